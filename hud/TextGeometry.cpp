/*
 * Turns fractions of a pixel box into whole bitmap and font sides, and normalised points into
 * unrounded pixel positions, taking the box's extent as max minus min.
 */
#include "hud/TextGeometry.h"

#include "render/TextBitmap.h"

namespace {

// size x fraction + 0.5, truncated, within 1..MaxSide; anything not a number is 1.
std::int32_t Side(float size, float fraction)
{
    const float pixels = size * fraction + 0.5f;
    // Negated because NaN fails the comparison too: it returns here and never reaches the integer
    // cast, which is undefined for it.
    if (!(pixels >= 1.0f))
        return 1;
    if (pixels >= static_cast<float>(TextBitmap::MaxSide))
        return TextBitmap::MaxSide;
    return static_cast<std::int32_t>(pixels);
}

} // namespace

TextPixels TextPixelsFor(const BBox2& pixelBox, float width, float height, float fontSize)
{
    const float w = pixelBox.max.x - pixelBox.min.x;
    const float h = pixelBox.max.y - pixelBox.min.y;
    return {Side(w, width), Side(h, height), Side(h, fontSize)};
}

Vertex2 PixelPoint(const BBox2& pixelBox, Vertex2 point)
{
    const float w = pixelBox.max.x - pixelBox.min.x;
    const float h = pixelBox.max.y - pixelBox.min.y;
    return {pixelBox.min.x + point.x * w, pixelBox.min.y + point.y * h};
}
