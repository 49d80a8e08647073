#pragma once
// A memory surface that text is drawn into, as the text bitmaps need it: a 1-bit picture whose
// rows run bottom-up, each padded to 32 bits, the leftmost pixel in the top bit of its byte, a set
// bit being ink. Text is drawn in the selected font into the rectangle (0, 0, width, height) with
// y down from the top row, clipped to it, left, centred or right, each line on its own.
//
// Text is bytes of code page 1252. Lines break only at line breaks: CR LF, LF or CR alone; tabs
// are drawn as the font draws them. '&' is a prefix: "&&" draws one '&', a lone '&' is not drawn
// and underlines the character after it. The first line's top is the top row; lines advance by
// the font's cell.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class TextFont;

struct TextRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const TextRect&) const = default;
};

class TextDevice {
public:
    enum class Align { Left, Centre, Right };

    static constexpr std::int32_t MaxSide = 8192;

    // Sides from 1 to MaxSide; others are the caller's error and are clamped into that range.
    TextDevice(std::int32_t width, std::int32_t height);
    ~TextDevice();
    TextDevice(const TextDevice&) = delete;
    TextDevice& operator=(const TextDevice&) = delete;

    // Drawing uses it from then on; null draws and measures nothing.
    void SelectFont(std::unique_ptr<TextFont> font);
    bool HasFont() const { return font_ != nullptr; }
    const TextFont* Font() const { return font_.get(); }

    // Every bit 0, the padding too.
    void Clear();
    // The box the text needs from (0, 0): its widest line by its lines' cells.
    TextRect Measure(std::string_view text);
    void Draw(std::string_view text, Align align);

    std::int32_t Width() const { return width_; }
    // The next multiple of 32 at or above the width.
    std::int32_t PaddedWidth() const { return paddedWidth_; }
    std::int32_t Height() const { return height_; }
    // The bits stay where they are for the device's life.
    std::span<const std::uint8_t> Bits() const { return bits_; }

private:
    // Calls line(start, length) for each line of the text.
    template <class F> static void ForEachLine(std::string_view text, F&& line);
    std::int32_t LineWidth(std::string_view line);
    void DrawLine(std::string_view line, std::int32_t x, std::int32_t top);
    void DrawGlyph(std::int32_t x, std::int32_t baseline, std::uint8_t byte);
    void FillRow(std::int32_t x0, std::int32_t x1, std::int32_t y);

    std::int32_t width_;
    std::int32_t paddedWidth_;
    std::int32_t height_;
    std::size_t rowBytes_;
    std::vector<std::uint8_t> bits_;
    std::unique_ptr<TextFont> font_;
};
