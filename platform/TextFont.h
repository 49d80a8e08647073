#pragma once
// A font face at one pixel height, as the text bitmaps draw with it: matched by family name through
// fontconfig (regular weight, upright; an unknown family takes fontconfig's default), drawn as
// monochrome FreeType glyphs of the bytes of Windows code page 1252.
//
// Height as the old font call meant it: a positive height is the cell, the font's win ascent and
// descent (OS/2 table) scaled so that they add up to exactly that; a negative height is the em
// height, the cell then being the two scaled separately; 0 is a 16-pixel cell. Heights beyond
// MaxHeight either way are taken as MaxHeight.
//
// Threads: one FreeType library serves the process; making and freeing faces, fontconfig look-ups
// and the caches of matches and font files are under one mutex. A font itself is used by one
// thread at a time (its glyphs are cached without a lock).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TextFont {
public:
    static constexpr std::int32_t MaxHeight = 8192;
    static constexpr std::int32_t DefaultCell = 16;

    // One byte's glyph: a 1-bit picture, rows top-down, leftmost pixel in the top bit of each row.
    struct Glyph {
        // Pen movement to the next character, in pixels.
        std::int32_t advance = 0;
        // From the pen to the picture's left column, and from the baseline up to its top row.
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t width = 0;
        std::int32_t rows = 0;
        std::int32_t pitch = 0;
        std::vector<std::uint8_t> bits;
    };

    // Null when no font file of the family (or of fontconfig's default) can be loaded.
    static std::unique_ptr<TextFont> Open(const std::string& family, std::int32_t height);
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    // The line advance: ascent + descent.
    std::int32_t Cell() const { return ascent_ + descent_; }
    // Baseline below the cell's top row.
    std::int32_t Ascent() const { return ascent_; }
    std::int32_t Descent() const { return descent_; }
    // The prefix underline: rows below the baseline to its first row, and its thickness.
    std::int32_t UnderlineOffset() const { return underlineOffset_; }
    std::int32_t UnderlineThickness() const { return underlineThickness_; }
    // Rendered on first use and kept.
    const Glyph& GlyphOf(std::uint8_t byte);

    // What fontconfig chose.
    const std::string& FamilyName() const { return familyName_; }
    const std::string& FilePath() const { return filePath_; }

private:
    struct Face;

    TextFont(std::unique_ptr<Face> face, std::int32_t height);

    std::unique_ptr<Face> face_;
    std::int32_t ascent_ = 0;
    std::int32_t descent_ = 0;
    std::int32_t underlineOffset_ = 1;
    std::int32_t underlineThickness_ = 1;
    std::string familyName_;
    std::string filePath_;
    std::array<std::unique_ptr<Glyph>, 256> glyphs_;
};
