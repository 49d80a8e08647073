/*
 * Finds a font file through fontconfig, loads it with FreeType and turns single bytes into cached
 * 1-bit glyphs. Open holds the library lock while it tries candidates until one loads as a
 * scalable face; the constructor then turns the requested height into ascent, descent and a
 * FreeType pixel size. GlyphOf renders later from that face, without the lock. FontLibrary shares
 * the FreeType library, the file contents and the last good match for each family across the
 * process.
 */
#include "platform/TextFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// A font file larger than this is no font we want to hold in memory.
constexpr long MaxFontFileBytes = 64L << 20;

// Code page 1252 from 0x80 to 0x9F; 0 marks the five holes, drawn as their own byte values.
constexpr std::array<char32_t, 32> Cp1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Outside 0x80 to 0x9F a byte is its own code point. Byte 0x80 becomes 0x20AC, while the hole 0x81
// stays 0x81.
char32_t CodePoint(std::uint8_t byte)
{
    if (byte >= 0x80 && byte < 0xA0) {
        const char32_t high = Cp1252High[byte - 0x80];
        return high ? high : byte;
    }
    return byte;
}

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct Candidate {
    std::string path;
    // Which face to take from a file that holds several.
    int index = 0;
    std::string family;
};

// The process's one FreeType library, with what is shared between fonts. Fontconfig's current
// configuration is part of a match's key, so a test that swaps it sees its own answers.
class FontLibrary {
public:
    static FontLibrary& Get()
    {
        // Built on first use, which C++ makes safe between threads. Fonts must be gone before it
        // is destroyed at exit, because ~Face locks its mutex.
        static FontLibrary library;
        return library;
    }
    ~FontLibrary()
    {
        if (library_)
            FT_Done_FreeType(library_);
    }
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // Not recursive, and ~Face takes it, so no Face may be destroyed while it is held.
    std::mutex lock;

    // Under the lock. Null when FreeType cannot start.
    FT_Library Library()
    {
        // A failed start leaves null behind, so the next Open tries again.
        if (!library_ && FT_Init_FreeType(&library_) != 0)
            library_ = nullptr;
        return library_;
    }

    // Under the lock: the family's candidates in fontconfig's order, the one that loaded last time
    // first.
    std::vector<Candidate> Candidates(FcConfig* config, const std::string& family)
    {
        std::vector<Candidate> result;
        // A remembered match becomes the whole list, since the sort below runs only for an empty
        // result. Its bytes are still in files_, so the file is not read again.
        const auto known = matches_.find({config, family});
        if (known != matches_.end())
            result.push_back(known->second);

        FcPattern* pattern = FcPatternCreate();
        if (!pattern)
            return result;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // The configuration's rules and then the defaults must be filled in before sorting, or the
        // order would ignore them.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult status = FcResultNoMatch;
        FcFontSet* fonts = result.empty() ? FcFontSort(config, pattern, FcTrue, nullptr, &status) : nullptr;
        if (fonts) {
            for (int i = 0; i < fonts->nfont; ++i) {
                FcChar8* file = nullptr;
                FcChar8* name = nullptr;
                int index = 0;
                // The strings belong to the font set and are copied before it is destroyed. An
                // entry without a file is skipped; a missing index stays 0.
                if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                    continue;
                FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
                FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name);
                result.push_back({reinterpret_cast<const char*>(file), index,
                                  name ? reinterpret_cast<const char*>(name) : std::string()});
            }
            FcFontSetDestroy(fonts);
        }
        FcPatternDestroy(pattern);
        return result;
    }

    // Called under the lock, and only after the candidate has given a usable face.
    void Remember(FcConfig* config, const std::string& family, const Candidate& candidate)
    {
        matches_[{config, family}] = candidate;
    }

    // Under the lock: the whole file, read once and kept.
    FontBytes Bytes(const std::string& path)
    {
        if (const auto found = files_.find(path); found != files_.end())
            return found->second;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return nullptr;
        std::vector<std::uint8_t> bytes;
        long size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0)
            size = std::ftell(file);
        // A failed seek or ftell leaves -1 here. That, an empty or oversized file and a short read
        // all end with empty bytes, hence null.
        if (size > 0 && size <= MaxFontFileBytes && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
                bytes.clear();
        }
        std::fclose(file);
        // Failures are not cached, so a later Open tries the path again.
        if (bytes.empty())
            return nullptr;
        auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        files_.emplace(path, shared);
        return shared;
    }

private:
    FontLibrary() = default;

    FT_Library library_ = nullptr;
    std::map<std::pair<FcConfig*, std::string>, Candidate> matches_;
    std::map<std::string, FontBytes> files_;
};

// Rounds to the nearest integer, halves away from zero. The denominator must not be 0: Open
// rejects an em of 0, and the constructor makes the sum positive.
std::int32_t RoundScaled(std::int64_t units, std::int64_t numerator, std::int64_t denominator)
{
    return static_cast<std::int32_t>(
        std::llround(static_cast<double>(units) * static_cast<double>(numerator) / static_cast<double>(denominator)));
}

} // namespace

// The face keeps the bytes it was made from.
struct TextFont::Face {
    Face(FT_Face f, FontBytes b) : face(f), bytes(std::move(b)) { }
    ~Face()
    {
        // Freeing a face changes the shared FreeType library, hence the lock. The bytes member is
        // released only after this body, when FreeType no longer reads it.
        FontLibrary& library = FontLibrary::Get();
        const std::lock_guard hold(library.lock);
        FT_Done_Face(face);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    FT_Face face;
    FontBytes bytes;
};

std::unique_ptr<TextFont> TextFont::Open(const std::string& family, std::int32_t height)
{
    FontLibrary& library = FontLibrary::Get();
    std::unique_ptr<Face> face;
    Candidate chosen;
    {
        const std::lock_guard hold(library.lock);
        FT_Library ft = library.Library();
        // Holds a reference to the current configuration, so that a swap on another thread cannot
        // free it during the search.
        FcConfig* config = ft ? FcConfigReference(nullptr) : nullptr;
        if (!config)
            return nullptr;
        for (const Candidate& candidate : library.Candidates(config, family)) {
            FontBytes bytes = library.Bytes(candidate.path);
            FT_Face loaded = nullptr;
            if (!bytes ||
                FT_New_Memory_Face(ft, bytes->data(), static_cast<FT_Long>(bytes->size()), candidate.index, &loaded) !=
                    0)
                continue;
            // A bitmap-only face cannot be scaled to the height, and the em is a divisor later on.
            if (!FT_IS_SCALABLE(loaded) || loaded->units_per_EM == 0) {
                FT_Done_Face(loaded);
                continue;
            }
            face = std::make_unique<Face>(loaded, std::move(bytes));
            chosen = candidate;
            library.Remember(config, family, candidate);
            break;
        }
        FcConfigDestroy(config);
    }
    if (!face)
        return nullptr;
    // The lock is free again here, as it must be: a font rejected below destroys its face, which
    // takes the lock.
    std::unique_ptr<TextFont> font(new TextFont(std::move(face), height));
    // The constructor reports a failed size as a cell of zero.
    if (font->ascent_ + font->descent_ <= 0)
        return nullptr;
    font->familyName_ = chosen.family;
    font->filePath_ = chosen.path;
    return font;
}

TextFont::TextFont(std::unique_ptr<Face> face, std::int32_t height) : face_(std::move(face))
{
    const FT_Face f = face_->face;
    const std::int64_t em = f->units_per_EM;
    std::int64_t winAscent = f->ascender;
    // FreeType gives the descender as negative below the baseline; here descent counts downwards.
    std::int64_t winDescent = -static_cast<std::int64_t>(f->descender);
    // FreeType marks a missing OS/2 table with version 0xFFFF; the ascender and descender above
    // then stand.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    if (winAscent + winDescent <= 0) {
        winAscent = em * 4 / 5;
        winDescent = em - winAscent;
    }
    const std::int64_t sum = winAscent + winDescent;

    height = std::clamp(height, -MaxHeight, MaxHeight);
    if (height == 0)
        height = DefaultCell;
    std::int64_t pixelsPerEm = 0;
    if (height > 0) {
        // The descent is the remainder, so rounding cannot break the exact cell. With win ascent
        // 1854, descent 434, em 2048 and height 16, this gives 13, 3 and 14 pixels per em.
        ascent_ = RoundScaled(winAscent, height, sum);
        descent_ = height - ascent_;
        pixelsPerEm = RoundScaled(height, em, sum);
    } else {
        // The same font at -16 gives ascent 14 and descent 3, a cell of 17.
        pixelsPerEm = -height;
        ascent_ = RoundScaled(winAscent, pixelsPerEm, em);
        descent_ = RoundScaled(winDescent, pixelsPerEm, em);
    }
    pixelsPerEm = std::clamp<std::int64_t>(pixelsPerEm, 1, MaxHeight);
    if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelsPerEm)) != 0) {
        ascent_ = descent_ = 0;
        return;
    }
    underlineThickness_ = std::max(1, RoundScaled(f->underline_thickness, pixelsPerEm, em));
    // The font gives the underline's centre, negative below the baseline, so half the thickness
    // comes off to reach its first row. A centre 10 rows down with thickness 5 starts at 8.
    const std::int32_t centre = RoundScaled(-static_cast<std::int64_t>(f->underline_position), pixelsPerEm, em);
    underlineOffset_ = std::max(1, centre - underlineThickness_ / 2);
}

TextFont::~TextFont() = default;

const TextFont::Glyph& TextFont::GlyphOf(std::uint8_t byte)
{
    std::unique_ptr<Glyph>& slot = glyphs_[byte];
    if (slot)
        return *slot;
    // The slot is filled before loading, so a failed glyph is cached too, empty and with no
    // advance.
    slot = std::make_unique<Glyph>();
    Glyph& glyph = *slot;
    const FT_Face f = face_->face;
    const FT_UInt index = FT_Get_Char_Index(f, CodePoint(byte));
    if (FT_Load_Glyph(f, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
        return glyph;
    const FT_GlyphSlot g = f->glyph;
    // The advance is in 64ths of a pixel, rounded here: 480, or 7.5 pixels, becomes 8.
    glyph.advance = static_cast<std::int32_t>((g->advance.x + 32) >> 6);
    glyph.left = g->bitmap_left;
    glyph.top = g->bitmap_top;
    const FT_Bitmap& bitmap = g->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return glyph;
    glyph.width = static_cast<std::int32_t>(bitmap.width);
    glyph.rows = static_cast<std::int32_t>(bitmap.rows);
    // Rows are packed to whole bytes, whatever FreeType's pitch: 10 pixels take 2 bytes.
    glyph.pitch = (glyph.width + 7) / 8;
    glyph.bits.assign(static_cast<std::size_t>(glyph.pitch) * static_cast<std::size_t>(glyph.rows), 0);
    for (std::int32_t y = 0; y < glyph.rows; ++y) {
        // A negative pitch stores the rows bottom-up.
        const std::uint8_t* row = bitmap.buffer +
            static_cast<std::ptrdiff_t>(bitmap.pitch < 0 ? glyph.rows - 1 - y : y) * std::abs(bitmap.pitch);
        std::uint8_t* out = glyph.bits.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(glyph.pitch);
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            std::copy(row, row + glyph.pitch, out);
            continue;
        }
        for (std::int32_t x = 0; x < glyph.width; ++x) {
            // Grey of at least half coverage becomes ink. Column 10 is bit 0x20 of byte 1.
            if (row[x] >= 128)
                out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    return glyph;
}
