/*
 * Holds pixels at 8, 16, 24 or 32 bits and turns them into other depths and packings. PixelBuffer
 * owns the bytes; Image adds a palette, and its conversions walk source and target rows together
 * in MapPixels, most of them through ForEachColour, which first turns a pixel into a common colour
 * value. The gamma tables are shared by the whole process behind one mutex, so ApplyGamma works on
 * its own copy. RawImage is a separate record with its own row stride: StartExpansion checks the
 * source and makes the target, then ExpandRows fills it.
 */
#include "core/Image.h"

#include "core/BinaryStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "core/TgaFile.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <ostream>
#include <type_traits>

// ---- pixel buffers ----

PixelBuffer::PixelBuffer(int bits, int width, int height)
    : bits_(bits), width_(width), height_(height),
      data_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(bits / 8))
{
}

// The switch picks the subclass whose pixel access matches the depth. An unknown depth gives null,
// not an exception, so a caller must check the depth first, as the Image constructor does.
std::unique_ptr<PixelBuffer> PixelBuffer::Make(int bits, int width, int height)
{
    switch (bits) {
    case 8:
        return std::make_unique<PixelBuffer8>(width, height);
    case 16:
        return std::make_unique<PixelBuffer16>(width, height);
    case 24:
        return std::make_unique<PixelBuffer24>(width, height);
    case 32:
        return std::make_unique<PixelBuffer32>(width, height);
    default:
        return nullptr;
    }
}

int PixelBuffer::Clear()
{
    std::fill(data_.begin(), data_.end(), std::uint8_t{0});
    return 0;
}

int PixelBuffer::Fill()
{
    std::fill(data_.begin(), data_.end(), std::uint8_t{0xFF});
    return -1;
}

// Values are copied raw, with no conversion between depths: 0x123456 from a 24-bit buffer lands in
// an 8-bit one as 0x56. Pixels outside the shared area keep what they had.
void PixelBuffer::CopyPixelsFrom(const PixelBuffer& other)
{
    const int w = std::min(width_, other.width_);
    const int h = std::min(height_, other.height_);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(x, y, other.GetPixel(x, y));
}

void PixelBuffer8::SetPixel(int x, int y, std::uint32_t value)
{
    if (Inside(x, y))
        *At(x, y) = static_cast<std::uint8_t>(value);
}

std::uint32_t PixelBuffer8::GetPixel(int x, int y) const
{
    return Inside(x, y) ? *At(x, y) : 0u;
}

void PixelBuffer16::SetPixel(int x, int y, std::uint32_t value)
{
    if (Inside(x, y))
        StoreLE16(At(x, y), static_cast<std::uint16_t>(value));
}

std::uint32_t PixelBuffer16::GetPixel(int x, int y) const
{
    return Inside(x, y) ? LoadLE16(At(x, y)) : 0u;
}

void PixelBuffer24::SetPixel(int x, int y, std::uint32_t value)
{
    if (!Inside(x, y))
        return;
    // Blue ends up in the third byte and bits 24-31 of value are dropped, so GetPixel returns a
    // word whose top byte is 0.
    std::uint8_t* p = At(x, y);
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
    p[2] = static_cast<std::uint8_t>(value >> 16);
}

std::uint32_t PixelBuffer24::GetPixel(int x, int y) const
{
    if (!Inside(x, y))
        return 0;
    const std::uint8_t* p = At(x, y);
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
}

void PixelBuffer32::SetPixel(int x, int y, std::uint32_t value)
{
    if (Inside(x, y))
        StoreLE32(At(x, y), value);
}

std::uint32_t PixelBuffer32::GetPixel(int x, int y) const
{
    return Inside(x, y) ? LoadLE32(At(x, y)) : 0u;
}

// ---- pixel formulas ----

std::uint32_t Expand1555(std::uint16_t v)
{
    // Red sits in bits 10-14, green in 5-9, blue in 0-4, and bit 15 is ignored. For 0x7FFF red is
    // 0xF8 | 7 = 0xFF, green 0xF8 | 3 = 0xFB and blue 0xFF, which gives 0xFFFFFBFF.
    const std::uint32_t r = ((v >> 7) & 0xF8) | ((v >> 12) & 7);
    const std::uint32_t g = ((v >> 2) & 0xF8) | ((v >> 8) & 3);
    const std::uint32_t b = ((v << 3) & 0xF8) | ((v >> 2) & 7);
    return r | (g << 8) | (b << 16) | 0xFF000000u;
}

namespace {

// The common form between reading one depth and packing another, always with 8 bits a channel.
struct Rgba {
    std::uint8_t r, g, b, a;
};

// Red is the lowest byte, the layout of palette entries and of Expand1555, so both can be fed in
// directly.
Rgba FromWord(std::uint32_t w)
{
    return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
            static_cast<std::uint8_t>(w >> 24)};
}

void Put32(std::uint8_t* d, Rgba c)
{
    d[0] = c.r;
    d[1] = c.g;
    d[2] = c.b;
    d[3] = c.a;
}

// Only red and blue trade places; alpha stays the fourth byte.
void Put32Swapped(std::uint8_t* d, Rgba c)
{
    d[0] = c.b;
    d[1] = c.g;
    d[2] = c.r;
    d[3] = c.a;
}

// Low bits are cut, not rounded: (255, 128, 64) gives 31, 32 and 8, packed as 0xFC08.
std::uint16_t Pack565(Rgba c)
{
    return static_cast<std::uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

// Bit 15 is the top bit of alpha; every source but 32 bits has alpha 0xFF, so it is set.
std::uint16_t Pack1555(Rgba c)
{
    return static_cast<std::uint16_t>(((c.a >> 7) << 15) | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
}

// Alpha takes the top four bits, then red, green and blue: (0x12, 0x34, 0x56) with alpha 0x78
// packs to 0x7135.
std::uint16_t Pack4444(Rgba c)
{
    return static_cast<std::uint16_t>(((c.a >> 4) << 12) | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
}

// Calls fn(sourcePixel, targetPixel) for every pixel, row by row.
template <int SourceBytes, int TargetBytes, class Fn> void MapPixels(const Image& source, Image& target, Fn fn)
{
    // The source alone sets the extent, and the raw pointers are not checked. The target must have
    // at least this width and height, and both depths must match the byte counts given as template
    // arguments.
    const int w = source.Width();
    for (int y = 0; y < source.Height(); ++y) {
        const std::uint8_t* s = source.Row(y);
        std::uint8_t* d = target.Row(y);
        for (int x = 0; x < w; ++x, s += SourceBytes, d += TargetBytes)
            fn(s, d);
    }
}

// Calls put(colour, targetPixel) for every pixel of an 8-, 24- or 32-bit source, alpha 0xFF but
// from 32 bits; false for another depth, which these conversions cannot take.
template <class Fn> bool ForEachColour(const Image& source, Image& target, int targetBytes, Fn put)
{
    // The target size arrives as a type, so that it can serve as a template argument of MapPixels;
    // a plain int parameter could not.
    auto run = [&](auto targetSize) {
        constexpr int TB = decltype(targetSize)::value;
        switch (source.Bits()) {
        case 8: {
            // The palette is resolved once for all 256 byte values, so any pixel can index the
            // table. PaletteEntry clamps, which covers a palette shorter than that. Alpha is
            // overwritten because the entries may hold 0 there, as the grey ones do.
            std::array<Rgba, 256> lookup;
            for (int i = 0; i < 256; ++i) {
                lookup[static_cast<std::size_t>(i)] = FromWord(source.PaletteEntry(i));
                lookup[static_cast<std::size_t>(i)].a = 0xFF;
            }
            MapPixels<1, TB>(source, target, [&](const std::uint8_t* s, std::uint8_t* d) { put(lookup[*s], d); });
            return true;
        }
        case 24:
            MapPixels<3, TB>(source, target, [&](const std::uint8_t* s, std::uint8_t* d) {
                put(Rgba{s[0], s[1], s[2], 0xFF}, d);
            });
            return true;
        case 32:
            MapPixels<4, TB>(source, target, [&](const std::uint8_t* s, std::uint8_t* d) {
                put(Rgba{s[0], s[1], s[2], s[3]}, d);
            });
            return true;
        // 16-bit sources end here as well; the callers deal with them before calling.
        default:
            return false;
        }
    };
    // Any targetBytes other than 2 is taken as 4.
    return targetBytes == 2 ? run(std::integral_constant<int, 2>{}) : run(std::integral_constant<int, 4>{});
}

// Swapped selects the byte order at compile time. The depth test at the top lets the ForEachColour
// call below ignore its result, since only 8, 24 and swapped 32 bits get that far.
template <bool Swapped> std::unique_ptr<Image> ConvertTo32Impl(const Image& source)
{
    if (source.Bits() != 8 && source.Bits() != 16 && source.Bits() != 24 && source.Bits() != 32)
        throw KivError("Unknown bit depth in tga file.");
    auto target = std::make_unique<Image>(source.Width(), source.Height(), 32);
    const auto put = [](std::uint8_t* d, Rgba c) {
        if constexpr (Swapped)
            Put32Swapped(d, c);
        else
            Put32(d, c);
    };
    if (source.Bits() == 16) {
        // An Image does not record how its 16-bit words are packed; this path reads them as
        // 1-5-5-5.
        MapPixels<2, 4>(source, *target,
                        [&](const std::uint8_t* s, std::uint8_t* d) { put(d, FromWord(Expand1555(LoadLE16(s)))); });
    } else if (source.Bits() == 32 && !Swapped) {
        // Source and target have the same layout here, so the bytes are copied whole, alpha
        // included.
        std::copy_n(source.Data(), source.Pixels().ByteSize(), target->Data());
    } else {
        ForEachColour(source, *target, 4, [&](Rgba c, std::uint8_t* d) { put(d, c); });
    }
    return target;
}

// ---- gamma tables ----

class GammaTableStore {
public:
    // Identity tables match the initial gamma of 1.0. BuildLocked skips a gamma equal to the
    // stored one, so a first call with 1.0 relies on these values.
    GammaTableStore()
    {
        for (int i = 0; i < 256; ++i)
            tables_.table8[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        for (int i = 0; i < 32; ++i)
            tables_.table5[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    }

    void Build(float gamma)
    {
        std::lock_guard lock(mutex_);
        BuildLocked(gamma);
    }

    // Building and copying happen under one lock. With two separate locks another thread could
    // rebuild for a different gamma in between, and the caller would get the wrong tables.
    GammaTables BuildAndCopy(float gamma)
    {
        std::lock_guard lock(mutex_);
        BuildLocked(gamma);
        return tables_;
    }

    GammaTables Copy()
    {
        std::lock_guard lock(mutex_);
        return tables_;
    }

private:
    // The caller must hold mutex_; locking again here would be an error, as std::mutex is not
    // recursive.
    void BuildLocked(float gamma)
    {
        // The range test is negated so that NaN fails it too. A refused gamma leaves the last
        // accepted tables in place, and ApplyGamma then uses those.
        if (!(gamma > 0.0f && gamma <= 4.0f) || gamma == tables_.gamma)
            return;
        tables_.gamma = gamma;
        // A gamma above 1 gives an exponent below 1 and lifts the middle tones. With gamma 2,
        // entry 64 of table8 becomes 128 and entry 8 of table5 becomes 16.
        const double exponent = 1.0 / static_cast<double>(gamma);
        Fill(tables_.table8, exponent);
        Fill(tables_.table5, exponent);
    }

    template <std::size_t N> static void Fill(std::array<std::uint8_t, N>& table, double exponent)
    {
        const double top = static_cast<double>(N - 1);
        // Both ends are set directly, so black and full intensity stay exact whatever pow returns;
        // adding 0.5 before floor rounds the entries between to the nearest.
        table[0] = 0;
        table[N - 1] = static_cast<std::uint8_t>(N - 1);
        for (std::size_t i = 1; i < N - 1; ++i)
            table[i] =
                static_cast<std::uint8_t>(std::floor(std::pow(static_cast<double>(i) / top, exponent) * top + 0.5));
    }

    std::mutex mutex_;
    GammaTables tables_;
};

// The store is created on first use, and the language makes that initialisation happen once even
// when threads race for it.
GammaTableStore& GammaStore()
{
    static GammaTableStore store;
    return store;
}

} // namespace

void BuildGammaTables(float gamma)
{
    GammaStore().Build(gamma);
}

GammaTables CurrentGammaTables()
{
    return GammaStore().Copy();
}

// ---- Image ----

Image::Image(int width, int height, int bits, int paletteCount)
{
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw KivError("Can't convert texture in tga.");
    if (width < 0 || height < 0 || width > MaxImageSide || height > MaxImageSide)
        throw KivError(FormatText("Image size %dx%d is out of range.", width, height));
    // The depth was checked above, so Make cannot return null here. The size limit caps the buffer
    // at 8192 * 8192 * 4 bytes, which is 256 MiB.
    pixels_ = PixelBuffer::Make(bits, width, height);
    if (paletteCount > 0)
        palette_.assign(static_cast<std::size_t>(paletteCount), 0u);
}

// Takes over the buffer and palette of the image just read through the move constructor. A
// moved-from Image has no pixel buffer, so its size and pixel accessors must not be called.
Image::Image(BinaryReader& reader) : Image(std::move(*ReadTgaStream(reader.Stream())))
{
}

// The pixel buffer has a single owner, so a copy needs a new one of the same depth and size; equal
// shapes make the byte counts match for the copy below.
Image::Image(const Image& other)
    : GameObject(other), pixels_(PixelBuffer::Make(other.Bits(), other.Width(), other.Height())),
      palette_(other.palette_)
{
    std::copy_n(other.Data(), other.Pixels().ByteSize(), pixels_->Data());
}

void Image::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    // Version 1 is below SizedBlockVersion, so the header carries no size word and the TGA body
    // follows at once.
    WriteBlockHeader(writer, BlockTypeId, 1);
    WriteTgaStream(out, *this);
}

std::uint32_t Image::PaletteEntry(int index) const
{
    // Without a palette, index 128 gives 0x00808080. Since alpha is 0 here, code that needs opaque
    // pixels must set it itself.
    if (palette_.empty()) {
        const auto i = static_cast<std::uint32_t>(std::clamp(index, 0, 255));
        return i | (i << 8) | (i << 16);
    }
    return palette_[static_cast<std::size_t>(std::clamp(index, 0, PaletteCount() - 1))];
}

std::unique_ptr<Image> Image::ConvertTo32() const
{
    return ConvertTo32Impl<false>(*this);
}

std::unique_ptr<Image> Image::ConvertTo32Swapped() const
{
    return ConvertTo32Impl<true>(*this);
}

std::unique_ptr<Image> Image::ConvertTo565() const
{
    auto target = std::make_unique<Image>(Width(), Height(), 16);
    if (Bits() == 16) {
        // Red and green move up a bit; green's new low bit repeats its top bit.
        MapPixels<2, 2>(*this, *target, [](const std::uint8_t* s, std::uint8_t* d) {
            // Bit 15 is shifted out and blue stays where it is. For 0x0200, green 16 of 31, the
            // shift gives 0x0400 and the repeated bit 0x0020, so the result 0x0420 holds green 33
            // of 63.
            const std::uint16_t v = LoadLE16(s);
            StoreLE16(d, static_cast<std::uint16_t>(((v << 1) & 0xFFC0) | ((v >> 4) & 0x20) | (v & 0x1F)));
        });
    } else if (!ForEachColour(*this, *target, 2, [](Rgba c, std::uint8_t* d) { StoreLE16(d, Pack565(c)); })) {
        throw KivError("Unable to convert bit depth in tga file.");
    }
    return target;
}

std::unique_ptr<Image> Image::ConvertTo1555() const
{
    auto target = std::make_unique<Image>(Width(), Height(), 16);
    // A 16-bit source is taken as already 1-5-5-5, so only bit 15 changes and the colour fields
    // stay as they are.
    if (Bits() == 16) {
        MapPixels<2, 2>(*this, *target,
                        [](const std::uint8_t* s, std::uint8_t* d) { StoreLE16(d, LoadLE16(s) | 0x8000); });
    } else if (!ForEachColour(*this, *target, 2, [](Rgba c, std::uint8_t* d) { StoreLE16(d, Pack1555(c)); })) {
        throw KivError("Unable to convert bit depth in tga file.");
    }
    return target;
}

std::unique_ptr<Image> Image::ConvertTo4444() const
{
    // Only 32-bit images store alpha of their own, and this packing spends four bits on it.
    if (Bits() != 32)
        throw KivError("Unable to convert bit depth in tga file.");
    auto target = std::make_unique<Image>(Width(), Height(), 16);
    MapPixels<4, 2>(*this, *target, [](const std::uint8_t* s, std::uint8_t* d) {
        StoreLE16(d, Pack4444(Rgba{s[0], s[1], s[2], s[3]}));
    });
    return target;
}

std::unique_ptr<Image> Image::ApplyGamma(float gamma) const
{
    // The loops below run on this private copy, without the lock, and a rebuild by another thread
    // cannot change the tables halfway through the picture.
    const GammaTables t = GammaStore().BuildAndCopy(gamma);
    const auto& g8 = t.table8;
    const auto& g5 = t.table5;
    auto target = std::make_unique<Image>(Width(), Height(), Bits(), PaletteCount());
    switch (Bits()) {
    case 32:
        MapPixels<4, 4>(*this, *target, [&](const std::uint8_t* s, std::uint8_t* d) {
            d[0] = g8[s[0]];
            d[1] = g8[s[1]];
            d[2] = g8[s[2]];
            // Alpha is coverage, not brightness, so it bypasses the table.
            d[3] = s[3];
        });
        break;
    case 24:
        MapPixels<3, 3>(*this, *target, [&](const std::uint8_t* s, std::uint8_t* d) {
            d[0] = g8[s[0]];
            d[1] = g8[s[1]];
            d[2] = g8[s[2]];
        });
        break;
    case 16:
        MapPixels<2, 2>(*this, *target, [&](const std::uint8_t* s, std::uint8_t* d) {
            // The word is read as 1-5-5-5 and each field goes through the 32-entry table. Bit 15
            // is not carried over and is 0 in the result; ConvertTo1555 sets it.
            const std::uint16_t v = LoadLE16(s);
            StoreLE16(
                d,
                static_cast<std::uint16_t>((g5[(v >> 10) & 0x1F] << 10) | (g5[(v >> 5) & 0x1F] << 5) | g5[v & 0x1F]));
        });
        break;
    case 8:
        if (palette_.empty()) {
            // Grey levels: the indices are the colours.
            MapPixels<1, 1>(*this, *target, [&](const std::uint8_t* s, std::uint8_t* d) { *d = g8[*s]; });
        } else {
            // With a palette the indices must stay as they are, because the correction goes into
            // the colours they point to. The target was made with the same number of entries, and
            // each comes out with alpha 0xFF.
            std::copy_n(Data(), Pixels().ByteSize(), target->Data());
            for (std::size_t i = 0; i < palette_.size(); ++i) {
                const Rgba c = FromWord(palette_[i]);
                target->palette_[i] = g8[c.r] | (static_cast<std::uint32_t>(g8[c.g]) << 8) |
                    (static_cast<std::uint32_t>(g8[c.b]) << 16) | 0xFF000000u;
            }
        }
        break;
    default:
        throw KivError("Unable to convert bit depth in tga file.");
    }
    return target;
}

void Image::SetAlphaFrom(const Image& mask)
{
    if (Bits() != 32 || mask.Bits() != 8)
        return;
    const int w = std::min(Width(), mask.Width());
    const int h = std::min(Height(), mask.Height());
    // The 8-bit mask value fills the top byte exactly: pixel 0x80112233 under mask 0x40 becomes
    // 0x40112233. Pixels beyond the mask keep their alpha.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels_->SetPixel(x, y, (pixels_->GetPixel(x, y) & 0x00FFFFFFu) | (mask.Pixels().GetPixel(x, y) << 24));
}

void Image::FlipVertical()
{
    const std::size_t rowBytes = pixels_->RowBytes();
    // Stops at half the height, since going on would swap every pair back. With 5 rows it
    // exchanges 0 with 4 and 1 with 3.
    for (int y = 0; y < Height() / 2; ++y)
        std::swap_ranges(Row(y), Row(y) + rowBytes, Row(Height() - 1 - y));
}

// ---- RawImage ----

std::unique_ptr<RawImage> RawImage::Create(std::uint16_t width, std::uint16_t height, int bits, bool withPalette)
{
    // The sizes are unsigned, so only the upper limit needs a test; a zero width or height passes
    // and gives an empty record.
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || width > MaxImageSide || height > MaxImageSide)
        return nullptr;
    try {
        auto raw = std::make_unique<RawImage>();
        raw->width = width;
        raw->height = height;
        raw->bits = bits;
        raw->bytesPerRow = width * bits / 8;
        raw->data.assign(static_cast<std::size_t>(raw->bytesPerRow) * height, 0);
        if (withPalette)
            raw->palette.assign(256, 0u);
        return raw;
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes null like a bad size, and whatever was already allocated
        // is released as raw goes out of scope.
        return nullptr;
    }
}

namespace {

// Checks that source is a well-formed record of the given depth and makes the 32-bit target.
std::unique_ptr<RawImage> StartExpansion(const RawImage& source, int bits)
{
    // The order matters: the sign and size limits come first, so the products after them cannot
    // overflow and a negative stride is refused before its cast. A stride wider than the pixels is
    // accepted.
    const bool shaped = source.bits == bits && source.width >= 0 && source.height >= 0 &&
        source.width <= MaxImageSide && source.height <= MaxImageSide &&
        source.bytesPerRow >= source.width * bits / 8 &&
        source.data.size() >= static_cast<std::size_t>(source.bytesPerRow) * static_cast<std::size_t>(source.height);
    if (!shaped)
        throw KivError("Unable to convert bit depth in tga file.");
    // The limits checked above make both narrowing casts exact. Null from Create means no memory,
    // and the callers pass it on.
    return RawImage::Create(static_cast<std::uint16_t>(source.width), static_cast<std::uint16_t>(source.height), 32,
                            false);
}

// Each row starts at its own stride, so padding is skipped: a 24-bit row of 3 pixels with a stride
// of 12 uses 9 bytes and ignores 3.
template <int SourceBytes, class Fn> void ExpandRows(const RawImage& source, RawImage& target, Fn fn)
{
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t* s =
            source.data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(source.bytesPerRow);
        std::uint8_t* d =
            target.data.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(target.bytesPerRow);
        for (int x = 0; x < source.width; ++x, s += SourceBytes, d += 4)
            fn(s, d);
    }
}

} // namespace

// Builds the 256 output words first, so each pixel costs one lookup. Without a palette index i
// becomes grey i * 0x010101, and a short palette repeats its last entry.
std::unique_ptr<RawImage> RawImage::Expand8To32(const RawImage& source)
{
    auto target = StartExpansion(source, 8);
    if (!target)
        return nullptr;
    std::array<std::uint32_t, 256> lookup;
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint32_t entry = source.palette.empty() ? static_cast<std::uint32_t>(i * 0x010101u)
                                                           : source.palette[std::min(i, source.palette.size() - 1)];
        // A transparentIndex of -1 matches no i, so every entry becomes opaque. A transparent
        // index in a grey picture ends with alpha 0, as the grey word has none.
        lookup[i] = static_cast<int>(i) == source.transparentIndex ? entry : (entry | 0xFF000000u);
    }
    ExpandRows<1>(source, *target, [&](const std::uint8_t* s, std::uint8_t* d) { StoreLE32(d, lookup[*s]); });
    target->transparentIndex = source.transparentIndex;
    return target;
}

// Reads the words as 1-5-5-5. Storing the result little-endian puts red in the first byte, the
// order the other expansions write.
std::unique_ptr<RawImage> RawImage::Expand16To32(const RawImage& source)
{
    auto target = StartExpansion(source, 16);
    if (target)
        ExpandRows<2>(source, *target,
                      [](const std::uint8_t* s, std::uint8_t* d) { StoreLE32(d, Expand1555(LoadLE16(s))); });
    return target;
}

std::unique_ptr<RawImage> RawImage::Expand24To32(const RawImage& source)
{
    auto target = StartExpansion(source, 24);
    if (target)
        ExpandRows<3>(source, *target, [](const std::uint8_t* s, std::uint8_t* d) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 0xFF;
        });
    return target;
}

// Not a plain block copy: alpha is replaced, and the target rows are packed even when the source
// rows have padding.
std::unique_ptr<RawImage> RawImage::Copy32To32(const RawImage& source)
{
    auto target = StartExpansion(source, 32);
    if (target)
        ExpandRows<4>(source, *target, [](const std::uint8_t* s, std::uint8_t* d) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 0xFF;
        });
    return target;
}
