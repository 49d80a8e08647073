#pragma once
// Pictures in memory: what the TGA and JPEG readers produce, what textures upload, what a
// screenshot grabs. Colour pixels are stored red, green, blue (alpha) in that byte order; 16-bit
// pixels are little-endian words whose packing (1-5-5-5, 5-6-5, 4-4-4-4) the maker knows; 8-bit
// pixels index the palette, whose entries are words red | green << 8 | blue << 16 | alpha << 24.
// An 8-bit image without a palette is a grey picture: index i stands for (i, i, i).
#include "core/BlockTypes.h"
#include "core/GameObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

class BinaryReader;

// Largest width or height any picture may have; a file asking for more is broken or hostile, and
// refusing it keeps a few header bytes from claiming gigabytes.
inline constexpr int MaxImageSide = 8192;

// The pixel rows of one depth, top to bottom, without padding.
class PixelBuffer {
public:
    virtual ~PixelBuffer() = default;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    // A zeroed buffer of depth 8, 16, 24 or 32; null for any other depth.
    static std::unique_ptr<PixelBuffer> Make(int bits, int width, int height);

    // Coordinates outside the buffer write nothing and read 0.
    // 8 bits: the index; 16: the word; 24: the three bytes as red | green << 8 | blue << 16;
    // 32: the word. The 24-bit form writes its three bytes only.
    virtual void SetPixel(int x, int y, std::uint32_t value) = 0;
    virtual std::uint32_t GetPixel(int x, int y) const = 0;

    std::uint8_t* Data() { return data_.data(); }
    const std::uint8_t* Data() const { return data_.data(); }
    std::uint8_t* Row(int y) { return data_.data() + static_cast<std::size_t>(y) * RowBytes(); }
    const std::uint8_t* Row(int y) const { return data_.data() + static_cast<std::size_t>(y) * RowBytes(); }

    // Every byte 0; returns 0.
    int Clear();
    // Every byte 0xFF; returns -1.
    int Fill();
    // Pixel by pixel through GetPixel/SetPixel over the area both buffers have.
    void CopyPixelsFrom(const PixelBuffer& other);

    int Bits() const { return bits_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int BytesPerPixel() const { return bits_ / 8; }
    std::size_t RowBytes() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(bits_ / 8); }
    std::size_t ByteSize() const { return data_.size(); }

protected:
    PixelBuffer(int bits, int width, int height);
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    std::uint8_t* At(int x, int y)
    {
        return Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(bits_ / 8);
    }
    const std::uint8_t* At(int x, int y) const
    {
        return Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(bits_ / 8);
    }

private:
    int bits_;
    int width_;
    int height_;
    std::vector<std::uint8_t> data_;
};

class PixelBuffer8 final : public PixelBuffer {
public:
    PixelBuffer8(int width, int height) : PixelBuffer(8, width, height) { }
    void SetPixel(int x, int y, std::uint32_t value) override;
    std::uint32_t GetPixel(int x, int y) const override;
};

class PixelBuffer16 final : public PixelBuffer {
public:
    PixelBuffer16(int width, int height) : PixelBuffer(16, width, height) { }
    void SetPixel(int x, int y, std::uint32_t value) override;
    std::uint32_t GetPixel(int x, int y) const override;
};

class PixelBuffer24 final : public PixelBuffer {
public:
    PixelBuffer24(int width, int height) : PixelBuffer(24, width, height) { }
    void SetPixel(int x, int y, std::uint32_t value) override;
    std::uint32_t GetPixel(int x, int y) const override;
};

class PixelBuffer32 final : public PixelBuffer {
public:
    PixelBuffer32(int width, int height) : PixelBuffer(32, width, height) { }
    void SetPixel(int x, int y, std::uint32_t value) override;
    std::uint32_t GetPixel(int x, int y) const override;
};

// The 1-5-5-5 word as red, green, blue, each field moved to the top of its byte with its top bits
// repeated below (two for green, three for red and blue), alpha 0xFF: red in bits 0-7.
std::uint32_t Expand1555(std::uint16_t v);

class Image : public GameObject {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::Image;

    // A zeroed image; paletteCount > 0 adds that many zeroed palette entries. A depth other than
    // 8, 16, 24, 32, a negative size or one beyond MaxImageSide is a KivError.
    Image(int width, int height, int bits, int paletteCount = 0);
    // The body of a stored image block (a TGA body); the reader stands after the block header.
    explicit Image(BinaryReader& reader);
    Image(const Image& other);
    Image(Image&& other) noexcept = default;
    Image& operator=(const Image&) = delete;
    Image& operator=(Image&&) = delete;
    ~Image() override = default;

    void Dump(std::ostream&) const override { }
    // Type id, version 1, then the image as a TGA body.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }

    int Width() const { return pixels_->Width(); }
    int Height() const { return pixels_->Height(); }
    int Bits() const { return pixels_->Bits(); }
    PixelBuffer& Pixels() { return *pixels_; }
    const PixelBuffer& Pixels() const { return *pixels_; }
    std::uint8_t* Data() { return pixels_->Data(); }
    const std::uint8_t* Data() const { return pixels_->Data(); }
    std::uint8_t* Row(int y) { return pixels_->Row(y); }
    const std::uint8_t* Row(int y) const { return pixels_->Row(y); }

    // Null when the image has no palette.
    std::uint32_t* Palette() { return palette_.empty() ? nullptr : palette_.data(); }
    const std::uint32_t* Palette() const { return palette_.empty() ? nullptr : palette_.data(); }
    int PaletteCount() const { return static_cast<int>(palette_.size()); }
    // What an 8-bit pixel stands for: its palette entry, the last entry for an index past the
    // palette, and grey (i, i, i, alpha 0) without a palette.
    std::uint32_t PaletteEntry(int index) const;

    // Each returns a new image and leaves this one unchanged.
    std::unique_ptr<Image> ConvertTo32() const;
    // Red and blue exchanged, for uploads that want blue first.
    std::unique_ptr<Image> ConvertTo32Swapped() const;
    std::unique_ptr<Image> ConvertTo565() const;
    // Bit 15 set, or for 32-bit images the top bit of alpha.
    std::unique_ptr<Image> ConvertTo1555() const;
    // Only from 32 bits.
    std::unique_ptr<Image> ConvertTo4444() const;
    // Colour channels mapped through the process-wide gamma tables, rebuilt first for gamma.
    std::unique_ptr<Image> ApplyGamma(float gamma) const;

    // For a 32-bit image and an 8-bit mask: the mask's pixels become the alpha bytes where both
    // images have pixels. Other depths change nothing.
    void SetAlphaFrom(const Image& mask);
    // Swaps row y with row height - 1 - y; an odd middle row stays.
    void FlipVertical();

private:
    std::unique_ptr<PixelBuffer> pixels_;
    std::vector<std::uint32_t> palette_;
};

// The two process-wide lookup tables of ApplyGamma, for the gamma they were built for. They start
// as identity tables for gamma 1.0.
struct GammaTables {
    float gamma = 1.0f;
    std::array<std::uint8_t, 256> table8{};
    std::array<std::uint8_t, 32> table5{};
};

// Rebuilds the tables for gamma when 0 < gamma <= 4 and it differs from the gamma they hold;
// otherwise they stay as they are. Safe from any thread.
void BuildGammaTables(float gamma);
// A consistent copy of the tables as they are now.
GammaTables CurrentGammaTables();

// The 32-bit RGBA record that the OpenGL upload builds from an image of any depth and expands.
// Rows are bytesPerRow apart, top to bottom.
struct RawImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> data;
    // 256 entries in the palette word layout, or empty.
    std::vector<std::uint32_t> palette;
    int bytesPerRow = 0;
    // The index whose palette entry keeps its own alpha in Expand8To32; -1 for none.
    int transparentIndex = -1;
    int bits = 0;

    // A zeroed record of depth 8, 16, 24 or 32, with a zeroed 256-entry palette when asked;
    // null when the memory cannot be had or the depth or size is impossible.
    static std::unique_ptr<RawImage> Create(std::uint16_t width, std::uint16_t height, int bits, bool withPalette);
    // The record and its buffers go with the pointer; kept for the upload code's call shape.
    static void Free(std::unique_ptr<RawImage> raw) { raw.reset(); }

    // Each makes a new 32-bit record from a source of the depth in its name (another depth is a
    // KivError), or null when the memory cannot be had.
    // Palette entries with alpha 0xFF, but the transparent index keeps its entry's own alpha.
    static std::unique_ptr<RawImage> Expand8To32(const RawImage& source);
    static std::unique_ptr<RawImage> Expand16To32(const RawImage& source);
    static std::unique_ptr<RawImage> Expand24To32(const RawImage& source);
    // Alpha forced to 0xFF.
    static std::unique_ptr<RawImage> Copy32To32(const RawImage& source);
};
