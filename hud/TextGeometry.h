#pragma once
// Where HUD text lands in pixels. Sizes in HUD files are fractions of the window's pixel box, so a
// text's bitmap and font follow the window; they are rounded to whole pixels and kept within the
// sides a text bitmap accepts, so that a tiny window or a zero width still gets a 1-pixel bitmap
// and a huge size no gigabytes.
#include "core/BBox.h"
#include "core/Vertex3.h"

#include <cstdint>

struct TextPixels {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t fontHeight = 1;
};

// width, height and fontSize are fractions of the pixel box's width, height and height.
TextPixels TextPixelsFor(const BBox2& pixelBox, float width, float height, float fontSize);
// The pixel of a normalised point: the box's corner plus the point times the box's size.
Vertex2 PixelPoint(const BBox2& pixelBox, Vertex2 point);
