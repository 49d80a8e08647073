/*
 * Draws lines of text into a one-bit-per-pixel bitmap held in memory. Measure and Draw split the
 * text with the same line walker and resolve '&' prefixes with the same byte walker, so measured
 * and drawn widths agree. Draw places each line, DrawLine moves a pen along it, and DrawGlyph and
 * FillRow clip to the bitmap and set bits. Ink is ORed onto what is already there, so a fresh
 * picture needs Clear first; without a font, Measure gives an empty box and Draw does nothing.
 */
#include "platform/TextDevice.h"

#include "platform/TextFont.h"

#include <algorithm>

namespace {

constexpr char Prefix = '&';

// The bytes a line draws, prefixes resolved: calls glyph(byte, underlined) for each.
template <class F> void ForEachDrawn(std::string_view line, F&& glyph)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != Prefix) {
            glyph(static_cast<std::uint8_t>(line[i]), false);
            continue;
        }
        // Steps to the byte after the prefix; a '&' that ends the line draws nothing.
        if (++i >= line.size())
            break;
        // "&&" is one '&', not underlined; '&' before anything else underlines it.
        glyph(static_cast<std::uint8_t>(line[i]), line[i] != Prefix);
    }
}

} // namespace

// Rows are padded to a multiple of 32 pixels: width 100 gives (100 + 31) & ~31 = 128, or 16 bytes.
// Each initializer uses earlier members, so their declaration order matters. Sides below 1 become
// 1.
TextDevice::TextDevice(std::int32_t width, std::int32_t height)
    : width_(std::clamp(width, 1, MaxSide)), paddedWidth_((width_ + 31) & ~31), height_(std::clamp(height, 1, MaxSide)),
      rowBytes_(static_cast<std::size_t>(paddedWidth_) / 8),
      bits_(rowBytes_ * static_cast<std::size_t>(height_), std::uint8_t{0})
{
}

TextDevice::~TextDevice() = default;

void TextDevice::SelectFont(std::unique_ptr<TextFont> font)
{
    font_ = std::move(font);
}

void TextDevice::Clear()
{
    std::fill(bits_.begin(), bits_.end(), std::uint8_t{0});
}

// "\r\n" counts as one break, a lone '\r' or '\n' as one each. The piece after the last break is
// passed on even when empty, so "a\n" has two lines and an empty text has one.
template <class F> void TextDevice::ForEachLine(std::string_view text, F&& line)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        line(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    line(text.substr(start));
}

// Needs a selected font; Measure and Draw check for one first. The sum is kept in 64 bits and
// capped, so a very long line cannot wrap to a negative width.
std::int32_t TextDevice::LineWidth(std::string_view line)
{
    std::int64_t width = 0;
    ForEachDrawn(line, [&](std::uint8_t byte, bool) { width += font_->GlyphOf(byte).advance; });
    return static_cast<std::int32_t>(std::min<std::int64_t>(width, INT32_MAX));
}

TextRect TextDevice::Measure(std::string_view text)
{
    TextRect box;
    if (!font_)
        return box;
    std::int64_t lines = 0;
    ForEachLine(text, [&](std::string_view line) {
        box.right = std::max(box.right, LineWidth(line));
        ++lines;
    });
    box.bottom = static_cast<std::int32_t>(std::min<std::int64_t>(lines * font_->Cell(), INT32_MAX));
    return box;
}

void TextDevice::Draw(std::string_view text, Align align)
{
    if (!font_)
        return;
    std::int64_t top = 0;
    ForEachLine(text, [&](std::string_view line) {
        // Lines below the bottom row draw nothing; the rest of the text is only walked past.
        if (top >= height_)
            return;
        std::int32_t x = 0;
        if (align != Align::Left) {
            // Negative when the line is wider than the bitmap: with width 100 and a line of 130,
            // right alignment starts at -30 and centring at -15, cutting the left side or both
            // sides.
            const std::int64_t spare = std::int64_t{width_} - LineWidth(line);
            x = static_cast<std::int32_t>(std::max<std::int64_t>(align == Align::Right ? spare : spare / 2, INT32_MIN));
        }
        DrawLine(line, x, static_cast<std::int32_t>(top));
        top += font_->Cell();
    });
}

void TextDevice::DrawLine(std::string_view line, std::int32_t x, std::int32_t top)
{
    const std::int32_t baseline = top + font_->Ascent();
    std::int64_t pen = x;
    ForEachDrawn(line, [&](std::uint8_t byte, bool underlined) {
        // Past the right edge nothing more shows.
        if (pen >= width_)
            return;
        const std::int32_t advance = font_->GlyphOf(byte).advance;
        const std::int64_t end = pen + advance;
        // A glyph that ends at or before the left edge is skipped, but the pen still moves past
        // it.
        if (end > 0) {
            DrawGlyph(static_cast<std::int32_t>(pen), baseline, byte);
            if (underlined) {
                const std::int32_t first = baseline + font_->UnderlineOffset();
                for (std::int32_t y = first; y < first + font_->UnderlineThickness(); ++y)
                    FillRow(static_cast<std::int32_t>(pen),
                            static_cast<std::int32_t>(std::min<std::int64_t>(end, width_)), y);
            }
        }
        pen = end;
    });
}

void TextDevice::DrawGlyph(std::int32_t x, std::int32_t baseline, std::uint8_t byte)
{
    const TextFont::Glyph& glyph = font_->GlyphOf(byte);
    const std::int64_t left = std::int64_t{x} + glyph.left;
    // First and last glyph columns that fall inside the bitmap: with left at -3, drawing starts at
    // column 3. Clipping here spares the inner loop a test per pixel.
    const std::int64_t firstColumn = std::max<std::int64_t>(0, -left);
    const std::int64_t lastColumn = std::min<std::int64_t>(glyph.width, width_ - left);
    if (firstColumn >= lastColumn)
        return;
    for (std::int32_t r = 0; r < glyph.rows; ++r) {
        const std::int64_t y = std::int64_t{baseline} - glyph.top + r;
        if (y < 0)
            continue;
        if (y >= height_)
            break;
        const std::uint8_t* source = glyph.bits.data() + static_cast<std::size_t>(r) * glyph.pitch;
        // Rows are stored bottom-up: y = 0, the top of the picture, is the last row in memory.
        std::uint8_t* row = bits_.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes_;
        for (std::int64_t c = firstColumn; c < lastColumn; ++c) {
            // In both bitmaps the highest bit of a byte is the leftmost pixel, so column 10 is bit
            // 0x20 of byte 1.
            if (source[c >> 3] & (0x80 >> (c & 7))) {
                const std::int64_t column = left + c;
                row[column >> 3] |= static_cast<std::uint8_t>(0x80 >> (column & 7));
            }
        }
    }
}

// Fills x0 up to but not including x1. Underlines can fall below the bitmap or start left of it,
// so row and columns are both clipped here.
void TextDevice::FillRow(std::int32_t x0, std::int32_t x1, std::int32_t y)
{
    if (y < 0 || y >= height_)
        return;
    std::uint8_t* row = bits_.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes_;
    for (std::int32_t x = std::max(x0, 0); x < std::min(x1, width_); ++x)
        row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
}
