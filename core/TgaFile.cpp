/*
 * Decodes and encodes Truevision TGA pictures. ReadTGA parses the header, refuses kinds it cannot
 * show correctly, checks that enough bytes remain before allocating, loads a colour map and fills
 * the image from plain rows or run-length packets. The stream position carries over between these
 * steps, so header, id field, map and pixels have to be read in that order. The other readers wrap
 * ReadTGA with path building and error messages, and the writers all end in WriteTga.
 */
#include "core/TgaFile.h"

#include "core/BinaryStream.h"
#include "core/InputFileStream.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/PathResolver.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

struct TgaHeader {
    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t imageType = 0;
    // First palette index the map fills; mapLength counts entries, not bytes.
    std::uint16_t mapFirst = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapEntryBits = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t bits = 0;
    std::uint8_t descriptor = 0;
};

constexpr std::uint8_t TopDownRows = 0x20;
constexpr std::uint8_t RightToLeftPixels = 0x10;

// Needs 18 readable bytes. Fields are picked out one by one because the file packs them without
// padding, low byte first: 0x40 0x01 is a width of 320. Bytes 8 to 11, the picture's origin, are
// passed over.
TgaHeader ParseHeader(const std::uint8_t* b)
{
    TgaHeader h;
    h.idLength = b[0];
    h.colourMapType = b[1];
    h.imageType = b[2];
    h.mapFirst = LoadLE16(b + 3);
    h.mapLength = LoadLE16(b + 5);
    h.mapEntryBits = b[7];
    h.width = LoadLE16(b + 12);
    h.height = LoadLE16(b + 14);
    h.bits = b[16];
    h.descriptor = b[17];
    return h;
}

// Its own inverse, so reading and writing share it. Touches p[2], so pixels must have at least
// three bytes; green and alpha stay in place.
void SwapRedBlue(std::uint8_t* p, std::size_t pixels, int bytesPerPixel)
{
    for (std::size_t i = 0; i < pixels; ++i, p += bytesPerPixel)
        std::swap(p[0], p[2]);
}

void UpperAscii(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

// Bytes left in the stream from here, or -1 when the stream cannot tell.
std::int64_t RemainingBytes(InputStream& stream)
{
    const std::int32_t here = stream.Tell();
    stream.Seek(0, SeekDirection::End);
    const std::int32_t end = stream.Tell();
    // Puts the position back, so the size check does not disturb the reads that follow.
    stream.Seek(here, SeekDirection::Begin);
    if (here < 0 || end < here)
        return -1;
    return static_cast<std::int64_t>(end) - here;
}

// Maps a row's place in the file to its place in memory: in a bottom-up picture of 4 rows, file
// row 0 lands in image row 3.
std::uint8_t* ImageRow(Image& image, bool topDown, int fileRow)
{
    return image.Row(topDown ? fileRow : image.Height() - 1 - fileRow);
}

void ReadPlainPixels(BinaryReader& in, Image& image, bool topDown)
{
    const int bpp = image.Bits() / 8;
    for (int r = 0; r < image.Height(); ++r) {
        std::uint8_t* row = ImageRow(image, topDown, r);
        // TGA rows have no padding, so this relies on RowBytes being exactly width times bytes per
        // pixel.
        in.ReadBytes(row, image.Pixels().RowBytes());
        if (bpp >= 3)
            SwapRedBlue(row, static_cast<std::size_t>(image.Width()), bpp);
    }
}

// One file pixel of Bpp bytes stored red first.
template <int Bpp> void PutPixel(std::uint8_t* d, const std::uint8_t* s)
{
    // Pixels of one or two bytes have no separate colour bytes to reorder and are copied
    // unchanged.
    if constexpr (Bpp >= 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        if constexpr (Bpp == 4)
            d[3] = s[3];
    } else {
        std::memcpy(d, s, Bpp);
    }
}

// Writes pixels in file order into the image rows (bottom-up files fill from the last row); a
// packet that runs past the end of a row carries on in the next one.
template <int Bpp> class RowCursor {
public:
    RowCursor(Image& image, bool topDown) : image_(image), topDown_(topDown) { }

    void PutLiteral(const std::uint8_t* pixels, std::int64_t n)
    {
        while (n > 0) {
            const int span = Span(n);
            std::uint8_t* d = Here();
            for (int i = 0; i < span; ++i, d += Bpp, pixels += Bpp)
                PutPixel<Bpp>(d, pixels);
            Advance(span, n);
        }
    }

    void PutRepeated(const std::uint8_t* filePixel, std::int64_t n)
    {
        // Converted to memory order once, then copied for each repeat.
        std::uint8_t pixel[Bpp];
        PutPixel<Bpp>(pixel, filePixel);
        while (n > 0) {
            const int span = Span(n);
            std::uint8_t* d = Here();
            for (int i = 0; i < span; ++i, d += Bpp)
                std::memcpy(d, pixel, Bpp);
            Advance(span, n);
        }
    }

private:
    // Pixels that still fit in the current row. With width 10 and x_ at 7, a packet of 5 is
    // written as 3 pixels, then 2 in the next row.
    int Span(std::int64_t n) const { return static_cast<int>(std::min<std::int64_t>(n, image_.Width() - x_)); }
    std::uint8_t* Here() { return ImageRow(image_, topDown_, row_) + static_cast<std::size_t>(x_) * Bpp; }
    void Advance(int span, std::int64_t& n)
    {
        n -= span;
        x_ += span;
        // After the last pixel row_ equals the height and Here would point outside the image.
        // ReadRunLengthPixels prevents that by never passing more pixels than remain.
        if (x_ == image_.Width()) {
            x_ = 0;
            ++row_;
        }
    }

    Image& image_;
    bool topDown_;
    int row_ = 0;
    int x_ = 0;
};

// Packet bytes read in large chunks. A chunk never reaches past what the rest of the image must
// still hold, so the stream ends just after the last packet, as it would with exact reads (a
// stored image block is followed by further blocks).
class PacketReader {
public:
    explicit PacketReader(BinaryReader& in) : in_(in) { }

    // n bytes from the read position; the ahead bytes after them are known to be pixel data.
    const std::uint8_t* Take(std::size_t n, std::int64_t ahead)
    {
        // The returned pointer holds only until the next call, as Refill moves the buffer's
        // contents. n must not exceed the buffer; the largest request is 128 pixels of 4 bytes
        // plus one header, 513 bytes.
        if (end_ - pos_ < n)
            Refill(n, ahead);
        const std::uint8_t* p = buffer_.data() + pos_;
        pos_ += n;
        return p;
    }

private:
    void Refill(std::size_t n, std::int64_t ahead)
    {
        const std::size_t kept = end_ - pos_;
        std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
        pos_ = 0;
        end_ = kept;
        const std::size_t want = n - kept;
        // Reading ahead is limited by both the known pixel data and the free space: n = 1 with
        // 100000 bytes ahead asks for 8191 extra.
        const auto extra =
            static_cast<std::size_t>(std::clamp<std::int64_t>(ahead, 0, static_cast<std::int64_t>(buffer_.size() - n)));
        const std::size_t got = in_.Stream().Read(buffer_.data() + end_, want + extra);
        // Only the bytes needed now are required; getting fewer of the extra ones is no error.
        if (got < want)
            in_.ThrowShortRead();
        end_ += got;
    }

    BinaryReader& in_;
    std::array<std::uint8_t, 8192> buffer_;
    // Bytes from pos_ up to end_ are read but not yet taken.
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// Each packet is taken together with the header of the next one; the packet that ends the image
// is consumed whole even when the image ends inside it.
template <int Bpp> void ReadRunLengthPixels(BinaryReader& in, Image& image, bool topDown)
{
    const std::int64_t total = static_cast<std::int64_t>(image.Width()) * image.Height();
    if (total == 0)
        return;
    // Fewest bytes that can follow a packet header when pixels remain after its packet: the
    // rest of that packet's payload and a full packet per further 128 pixels.
    const auto following = [](std::int64_t pixels) -> std::int64_t {
        // With Bpp 3 and 300 pixels left, at least 3 packets of 4 bytes are needed; the first
        // header is already taken, so 11 bytes must follow.
        return pixels > 0 ? (pixels + 127) / 128 * (1 + Bpp) - 1 : 0;
    };
    PacketReader packets(in);
    RowCursor<Bpp> cursor(image, topDown);
    std::uint8_t header = *packets.Take(1, following(total));
    for (std::int64_t done = 0; done < total;) {
        // The low seven bits hold the count less one and the top bit marks a repeat: 0x83 is one
        // pixel repeated 4 times, 0x03 is 4 separate pixels.
        const int count = (header & 0x7F) + 1;
        const std::int64_t used = std::min<std::int64_t>(count, total - done);
        const bool more = done + used < total;
        const bool repeated = (header & 0x80) != 0;
        // Sized by count, not by used, so that a last packet reaching past the image is still
        // taken from the stream in full.
        const std::size_t payload = repeated ? Bpp : static_cast<std::size_t>(count) * Bpp;
        // The extra byte is the next packet's header. It is asked for only while pixels remain,
        // since after the last packet it would belong to whatever follows the picture.
        const std::uint8_t* p = packets.Take(payload + (more ? 1 : 0), following(total - done - used));
        if (repeated)
            cursor.PutRepeated(p, used);
        else
            cursor.PutLiteral(p, used);
        // Has to be saved before the next Take, which may overwrite the bytes p points to.
        if (more)
            header = p[payload];
        done += used;
    }
}

void ReadRunLengthPixels(BinaryReader& in, Image& image, bool topDown)
{
    switch (image.Bits()) {
    case 8:
        ReadRunLengthPixels<1>(in, image, topDown);
        break;
    case 16:
        ReadRunLengthPixels<2>(in, image, topDown);
        break;
    case 24:
        ReadRunLengthPixels<3>(in, image, topDown);
        break;
    // ReadTGA lets only 8, 16, 24 and 32 bits through, so this is the 32-bit case.
    default:
        ReadRunLengthPixels<4>(in, image, topDown);
        break;
    }
}

} // namespace

std::unique_ptr<Image> ReadTGA(InputStream& stream, const std::string& name)
{
    BinaryReader in(stream);
    std::uint8_t bytes[18];
    in.ReadBytes(bytes, sizeof bytes);
    const TgaHeader h = ParseHeader(bytes);

    // Types 9 to 11 are the run-length forms of types 1 to 3. Any other type gives null instead of
    // an exception, and the wrappers turn that null into a "ReadTGA error".
    const bool runLength = h.imageType >= 9 && h.imageType <= 11;
    if (!runLength && !(h.imageType >= 1 && h.imageType <= 3)) {
        std::printf("Bad image type %x\n", h.imageType);
        return nullptr;
    }
    if (h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        throw KivError(FormatText("Unknown bit depth %d in tga file '%s'", h.bits, name.c_str()));
    if (h.width > MaxImageSide || h.height > MaxImageSide)
        throw KivError(FormatText("Image size %dx%d too large in tga file '%s'", h.width, h.height, name.c_str()));
    // Kinds the pixel readers would turn into a wrong picture without a word.
    const bool grey = h.imageType == 3 || h.imageType == 11;
    if (grey && h.bits == 16)
        throw KivError(FormatText("Unsupported 16-bit grey in tga file '%s'", name.c_str()));
    const bool withPalette = h.bits == 8 && h.colourMapType != 0;
    if (withPalette && h.mapEntryBits != 24)
        throw KivError(
            FormatText("Unsupported %d-bit colour map entries in tga file '%s'", h.mapEntryBits, name.c_str()));
    if ((h.descriptor & RightToLeftPixels) != 0)
        throw KivError(FormatText("Unsupported right-to-left pixel order in tga file '%s'", name.c_str()));

    // idLength is a single byte, so 255 bytes hold the longest id field.
    std::array<std::uint8_t, 255> skipped;
    in.ReadBytes(skipped.data(), h.idLength);

    const int bpp = h.bits / 8;
    // Entry sizes round up to whole bytes, so a 15-bit entry takes 2. The map is counted for
    // truecolour pictures too, because it stands before their pixels.
    const std::int64_t mapBytes =
        h.colourMapType != 0 ? static_cast<std::int64_t>(h.mapLength) * ((h.mapEntryBits + 7) / 8) : 0;
    // Refuse data too short to hold the pixels before allocating for them: a run-length packet
    // covers at most 128 pixels.
    const std::int64_t pixels = static_cast<std::int64_t>(h.width) * h.height;
    // For 256x256 at 24 bits this is 196608 bytes plain, but only 512 packets of 4 bytes, 2048, in
    // run-length form.
    const std::int64_t leastPixelBytes = runLength ? (pixels + 127) / 128 * (1 + bpp) : pixels * bpp;
    const std::int64_t remaining = RemainingBytes(stream);
    // A stream that cannot tell its length gives -1 and skips this check.
    if (remaining >= 0 && remaining < mapBytes + leastPixelBytes)
        in.ThrowShortRead();

    auto image = std::make_unique<Image>(h.width, h.height, h.bits, withPalette ? 256 : 0);

    if (mapBytes > 0) {
        // A truecolour picture's map is not used, but its bytes stand before the pixels.
        std::vector<std::uint8_t> map(static_cast<std::size_t>(mapBytes));
        in.ReadBytes(map.data(), map.size());
        std::uint32_t* palette = image->Palette();
        // Entries past index 255 are dropped: a map of 10 starting at 250 fills 250 to 255. The
        // step of 3 bytes holds because a picture with a palette was refused above unless its
        // entries have 24 bits.
        for (int k = 0; palette && k < h.mapLength && h.mapFirst + k < 256; ++k) {
            const std::uint8_t* e = map.data() + 3 * k;
            // The file has blue first and the palette wants red in the low byte: bytes 0x10 0x20
            // 0x30 become 0x102030.
            palette[h.mapFirst + k] =
                e[2] | (static_cast<std::uint32_t>(e[1]) << 8) | (static_cast<std::uint32_t>(e[0]) << 16);
        }
    }

    const bool topDown = (h.descriptor & TopDownRows) != 0;
    if (runLength)
        ReadRunLengthPixels(in, *image, topDown);
    else
        ReadPlainPixels(in, *image, topDown);
    return image;
}

void AppendExtension(std::string& buffer, const std::string& name, const std::string& extension)
{
    // Cuts at the first dot, so "wall.01.bmp" gives "wall.TGA"; without a dot, find returns npos
    // and the whole name is taken.
    buffer.append(name, 0, name.find('.'));
    buffer += '.';
    buffer += extension;
}

std::string TextureImagePath(const std::string& name, const std::string& extension)
{
    std::string path = "tga\\";
    AppendExtension(path, name, extension);
    // The folder is upper-cased along with the name: "wall.bmp" with "TGA" gives "TGA\WALL.TGA".
    UpperAscii(path);
    return path;
}

std::unique_ptr<Image> ReadTextureImageFile(const std::string& name, const std::string& extension, bool quiet,
                                            Archive* archive, ImageDecoder decode)
{
    const std::string path = TextureImagePath(name, extension);
    try {
        InputFileStream stream(path, archive);
        auto image = decode(stream, path);
        // Thrown inside the try so that a null picture takes the same quiet or message path as any
        // other failure.
        if (!image)
            throw KivError("ReadTGA error");
        return image;
    } catch (const std::exception& e) {
        if (quiet)
            return nullptr;
        throw KivError(FormatText("%s: Can't read %s file %s.", e.what(), extension.c_str(), path.c_str()));
    }
}

std::unique_ptr<Image> ReadTgaFile(const std::string& name, bool quiet, Archive* archive)
{
    return ReadTextureImageFile(name, "TGA", quiet, archive, ReadTGA);
}

std::unique_ptr<Image> ReadTgaStream(InputStream& stream)
{
    try {
        auto image = ReadTGA(stream, "???");
        if (!image)
            throw KivError("ReadTGA error");
        return image;
    } catch (const std::exception& e) {
        throw KivError(FormatText("%s: Can't read TGA file %s.", e.what(), stream.Name().c_str()));
    }
}

void WriteTga(std::ostream& out, const Image& image)
{
    BinaryWriter w(out);
    // The zeros stand for no id field, no colour map and an origin of 0.
    std::uint8_t header[18] = {};
    header[2] = 2;
    StoreLE16(header + 12, static_cast<std::uint16_t>(image.Width()));
    StoreLE16(header + 14, static_cast<std::uint16_t>(image.Height()));
    header[16] = static_cast<std::uint8_t>(image.Bits());
    // Tells readers that the first row stored is the top one, matching the order of the loop
    // below.
    header[17] = TopDownRows;
    w.WriteBytes(header, sizeof header);

    const int bpp = image.Bits() / 8;
    std::vector<std::uint8_t> row(image.Pixels().RowBytes());
    for (int y = 0; y < image.Height(); ++y) {
        // Colours are swapped in a copy because the image is const and must keep red first.
        std::copy_n(image.Row(y), row.size(), row.data());
        if (bpp >= 3)
            SwapRedBlue(row.data(), static_cast<std::size_t>(image.Width()), bpp);
        w.WriteBytes(row.data(), row.size());
    }
    // A stream's error state stays set after a failed write, so one check after the last row
    // covers them all.
    if (!out)
        throw KivError("Write failed");
}

void WriteTgaStream(std::ostream& out, const Image& image)
{
    try {
        WriteTga(out, image);
    } catch (const std::exception& e) {
        throw KivError(FormatText("%s: Can't write TGA file %s.", e.what(), "???"));
    }
}

void WriteTgaFile(const std::string& name, const Image& image)
{
    std::string fileName;
    AppendExtension(fileName, name, "TGA");
    UpperAscii(fileName);
    WriteTgaFileAs(fileName, image);
}

void WriteTgaFileAs(const std::string& fileName, const Image& image)
{
    const std::string osPath = ResolveForWrite(fileName);
    std::ofstream out(osPath, std::ios::binary | std::ios::trunc);
    if (!out)
        throw KivError(FormatText("Can't open file for output: %s", fileName.c_str()));
    NotifyFileCreated(osPath);
    try {
        WriteTga(out, image);
        // Closing flushes what is still buffered, so a full disk may show only here; the
        // destructor would hide that failure.
        out.close();
        if (!out)
            throw KivError("Write failed");
    } catch (const std::exception& e) {
        throw KivError(FormatText("%s: Can't write TGA file %s.", e.what(), fileName.c_str()));
    }
}
