#pragma once
// HUD text: a string drawn once into a 1-bit bitmap in memory (rows bottom-up, padded to 32 bits)
// and handed to the renderer's DrawBitmap every frame. A HUD text element keeps one per text area
// and draws its text again only when the text changes.
//
// The drawing is the platform text layer's (platform/TextDevice.h): fonts matched by family name,
// a positive font height the cell and a negative one the em height, lines breaking only at line
// breaks, '&' a prefix. Without a font nothing is drawn.
//
// The operations are virtual so that tests can record what HUD elements ask of their bitmaps.
#include "core/Color4.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class Renderer;
class TextDevice;

// The part of the bitmap the last text covered, from its top left corner, y down.
struct TextExtent {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const TextExtent&) const = default;
};

class TextBitmap {
public:
    static constexpr std::int32_t MaxSide = 8192;

    // "Error creating text buffer." when a side is outside 1..MaxSide.
    static std::unique_ptr<TextBitmap> Create(std::int32_t width, std::int32_t height);
    virtual ~TextBitmap();
    TextBitmap(const TextBitmap&) = delete;
    TextBitmap& operator=(const TextBitmap&) = delete;

    // The family's regular upright face at that height (an unknown family is fontconfig's
    // default); "Can't create font." when no font file loads. A height beyond MaxSide either way
    // is taken as MaxSide.
    virtual void CreateFont(const std::string& face, std::int32_t height);
    // Clears the bitmap and draws the text from its firstLine-th line on: the part after that many
    // line feeds, nothing when it has fewer or firstLine is negative. Right alignment wins over
    // centring; otherwise the text is left-aligned.
    virtual void DrawText(std::string_view text, bool rightAlign, bool centre, std::int32_t firstLine);
    // The set bits at raster position (x, y) of the 2-D overlay, in the colour.
    virtual void Draw(Renderer& renderer, float x, float y, const Color4& colour) const;

    std::int32_t Width() const { return width_; }
    // The next multiple of 32 at or above the width: the bitmap's row length.
    std::int32_t PaddedWidth() const { return paddedWidth_; }
    std::int32_t Height() const { return height_; }
    // Empty until a font is made or a text drawn: a bitmap never drawn into is blank.
    std::span<const std::uint8_t> Pixels() const;
    // Measured for the last text drawn, clipped to the bitmap; all 0 until then.
    const TextExtent& Extent() const { return extent_; }
    // Names the pixels as they stand: a new number, never used before by any bitmap, each time a
    // font or text is drawn into them (handed to the renderer with them).
    std::uint64_t Revision() const { return revision_; }

protected:
    // Sides already checked.
    TextBitmap(std::int32_t width, std::int32_t height);

private:
    // The memory is taken when the bitmap is first drawn into; the pixels may change from here on,
    // so they take a new revision.
    TextDevice& Device();

    std::int32_t width_;
    std::int32_t paddedWidth_;
    std::int32_t height_;
    TextExtent extent_;
    std::uint64_t revision_ = 0;
    std::unique_ptr<TextDevice> device_;
    // The device's bits, which stay where they are for its life: drawn each frame, they are read
    // without going through the device.
    std::span<const std::uint8_t> pixels_;
};
