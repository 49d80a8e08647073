/*
 * Checks the TGA reader and writer on pictures spelled out in bytes. Most tests give a header and
 * a body to TgaBytes, read the result through a memory stream and compare PixelBytes, where 24-
 * and 32-bit pixels come out red first although the file stores them blue first. Expected results
 * rest on the header's defaults: a field left out means truecolour, one pixel wide or high, rows
 * top down. The last tests work on named files in a temporary working directory and in an archive.
 * Errors are compared as whole texts, so a change of wording fails here.
 */
#include "tests/support/ArchiveBytes.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/PixelBytes.h"

#include "core/Archive.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/TgaFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ByteVector = std::vector<std::uint8_t>;

// The stream's name matters only for errors, where it shows up in the message, as in "t.tga:
// unexpected end of data".
std::unique_ptr<Image> Read(const ByteVector& bytes, const std::string& name = "t.tga")
{
    MemoryInputStream in(bytes, name);
    return ReadTgaStream(in);
}

// Returns the text of the error that reading raises; the picture itself is dropped.
std::string ReadError(const ByteVector& bytes)
{
    return KivErrorText([&] { Read(bytes); });
}

// Joins parts in order, so that a colour map, packets and a trailing marker can be written
// separately and still form one body.
ByteVector Concat(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

// One small picture for each image type the reader takes.
TEST(ReadTga, ReadsEveryImageType)
{
    // One picture with its expected pixels. The body is everything after the 18-byte header,
    // including the colour map if there is one.
    struct Case {
        const char* name;
        TgaHeaderSpec header;
        ByteVector body;
        ByteVector pixels;
        std::vector<std::uint32_t> palette; // expected leading entries; empty: no palette
    };
    const ByteVector map = {0x30, 0x20, 0x10, 0x03, 0x02, 0x01}; // two entries, blue first
    // In a run-length body the high bit of a packet's first byte marks a run, and the low seven
    // bits plus one give the count. {0x81, 1, 0x00, 0} is therefore index 1 twice, then one
    // literal 0, which gives 1, 1, 0. Pixels of 24 and 32 bits swap blue and red and leave a
    // fourth byte last; 16-bit pixels keep their two bytes as stored. The palette packs the file's
    // bytes 0x30, 0x20, 0x10 as 0x00302010, with red lowest.
    const Case cases[] = {
        {"1 colour-mapped",
         {.colourMapType = 1, .imageType = 1, .mapLength = 2, .mapEntryBits = 24, .width = 2, .bits = 8},
         Concat({map, {1, 0}}),
         {1, 0},
         {0x00302010u, 0x00030201u}},
        {"2 truecolour 24", {.imageType = 2, .width = 2, .bits = 24}, {3, 2, 1, 6, 5, 4}, {1, 2, 3, 4, 5, 6}, {}},
        {"2 truecolour 32", {.imageType = 2, .width = 1, .bits = 32}, {3, 2, 1, 9}, {1, 2, 3, 9}, {}},
        // clang-format off
        {"2 truecolour 16", {.imageType = 2, .width = 2, .bits = 16}, {0x34, 0x12, 0xFF, 0x7F}, {0x34, 0x12, 0xFF, 0x7F}, {}},
        {"3 grey", {.imageType = 3, .width = 3, .bits = 8}, {7, 8, 9}, {7, 8, 9}, {}},
        {"9 run-length colour-mapped", {.colourMapType = 1, .imageType = 9, .mapLength = 2, .mapEntryBits = 24, .width = 3, .bits = 8},
         Concat({map, {0x81, 1, 0x00, 0}}), {1, 1, 0}, {0x00302010u, 0x00030201u}},
        {"10 run-length truecolour", {.imageType = 10, .width = 3, .bits = 24}, {0x01, 3, 2, 1, 6, 5, 4, 0x80, 9, 8, 7},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
        {"10 run-length 32", {.imageType = 10, .width = 2, .bits = 32}, {0x81, 3, 2, 1, 4}, {1, 2, 3, 4, 1, 2, 3, 4}, {}},
        {"10 run-length 16", {.imageType = 10, .width = 3, .bits = 16}, {0x81, 0x34, 0x12, 0x00, 0xFF, 0x7F},
         {0x34, 0x12, 0x34, 0x12, 0xFF, 0x7F}, {}},
        // clang-format on
        {"11 run-length grey", {.imageType = 11, .width = 4, .bits = 8}, {0x83, 5}, {5, 5, 5, 5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Read(TgaBytes(c.header, c.body));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->Bits(), c.header.bits);
        EXPECT_EQ(image->Width(), c.header.width);
        EXPECT_EQ(PixelBytes(*image), c.pixels);
        if (c.palette.empty()) {
            EXPECT_EQ(image->Palette(), nullptr);
        } else {
            // The palette has 256 entries however short the file's map is, so an 8-bit pixel can't
            // index past it. The entry just after the map's last one has to be zero.
            ASSERT_EQ(image->PaletteCount(), 256);
            for (std::size_t i = 0; i < c.palette.size(); ++i)
                EXPECT_EQ(image->Palette()[i], c.palette[i]);
            EXPECT_EQ(image->Palette()[c.palette.size()], 0u);
        }
    }
}

TEST(ReadTga, BottomUpFilesFillFromTheLastRow)
{
    // The file's first pixel (blue 1, green 2, red 3) starts the image's last row.
    const ByteVector body = {1, 2, 3, 10, 11, 12, 20, 21, 22, 30, 31, 32};
    // Descriptor 0 leaves bit 0x20 clear, so the file's first row goes to image row 1 and its
    // second to row 0. The order within a row stays as it is.
    auto image = Read(TgaBytes({.width = 2, .height = 2, .bits = 24, .descriptor = 0}, body));
    EXPECT_EQ(PixelBytes(*image), (ByteVector{22, 21, 20, 32, 31, 30, 3, 2, 1, 12, 11, 10}));
}

// A packet that runs past the end of a row carries on in the next row, in either row order.
TEST(ReadTga, RunLengthPacketsCarryAcrossRows)
{
    // 3 x 2: a run of four A, then two literals B, C.
    const ByteVector body = {0x83, 0xA3, 0xA2, 0xA1, 0x01, 0xB3, 0xB2, 0xB1, 0xC3, 0xC2, 0xC1};
    // The run of four fills the first file row of three and puts one A into the second, where B
    // and C follow. Bottom up, the same two rows trade places, but the packet still continues in
    // file order, not in image order.
    const ByteVector aaa = {0xA1, 0xA2, 0xA3, 0xA1, 0xA2, 0xA3, 0xA1, 0xA2, 0xA3};
    const ByteVector abc = {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3, 0xC1, 0xC2, 0xC3};
    auto topDown = Read(TgaBytes({.imageType = 10, .width = 3, .height = 2, .bits = 24, .descriptor = 0x20}, body));
    EXPECT_EQ(PixelBytes(*topDown), Concat({aaa, abc}));
    auto bottomUp = Read(TgaBytes({.imageType = 10, .width = 3, .height = 2, .bits = 24, .descriptor = 0}, body));
    EXPECT_EQ(PixelBytes(*bottomUp), Concat({abc, aaa}));

    // A literal packet spanning three rows of one pixel.
    auto column = Read(TgaBytes({.imageType = 11, .width = 1, .height = 3, .bits = 8}, {0x02, 4, 5, 6}));
    EXPECT_EQ(PixelBytes(*column), (ByteVector{4, 5, 6}));
}

// The last packet is read whole even when the image ends inside it, so a stored image block
// leaves the stream just after its body.
TEST(ReadTga, ThePacketThatEndsTheImageIsConsumedWhole)
{
    // The image needs two pixels, but the first packet holds four literals and the second is a run
    // of six.
    for (const ByteVector& packet : {ByteVector{0x03, 1, 2, 3, 4}, ByteVector{0x85, 1}}) {
        // The 0xEE byte stands for whatever follows the image in a larger stream. Reading has to
        // stop right before it, at size minus one.
        const ByteVector bytes = Concat({TgaBytes({.imageType = 11, .width = 2, .bits = 8}, packet), {0xEE}});
        MemoryInputStream in(bytes, "t.tga");
        auto image = ReadTgaStream(in);
        EXPECT_EQ(image->Data()[0], 1);
        EXPECT_EQ(in.Tell(), static_cast<std::int32_t>(bytes.size() - 1));
    }
}

// Many random packets over rows of an odd width: every pixel lands in place, and reading stops
// exactly after the last packet however the reader buffers, since further blocks may follow.
TEST(ReadTga, LongRunLengthStreamsDecodeInPlaceAndStopAtTheirEnd)
{
    // A fixed seed gives the same packets on each run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int bits : {8, 16, 24, 32}) {
        for (std::uint8_t descriptor : {std::uint8_t{0x20}, std::uint8_t{0}}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, descriptor " << int{descriptor});
            const int bpp = bits / 8;
            // With rows of 37 pixels, a packet of up to 128 can touch four or five rows, and
            // packet ends rarely meet row ends.
            const int width = 37;
            const int height = 29;
            ByteVector body;
            ByteVector filePixels; // red first, in file order
            // Appends a random pixel to the body in file order and returns it as the reader should
            // deliver it. The append has to come before the swap, which applies from three bytes
            // per pixel up; 8- and 16-bit pixels come back as stored.
            auto pixel = [&](ByteVector& out) {
                ByteVector p(static_cast<std::size_t>(bpp));
                for (auto& b : p)
                    b = static_cast<std::uint8_t>(random());
                out.insert(out.end(), p.begin(), p.end());
                if (bpp >= 3)
                    std::swap(p[0], p[2]);
                return p;
            };
            // The last packet may run past the image, which leaves filePixels longer than the
            // picture. The row comparison ignores the surplus, while the stream position still has
            // to count the packet's full length.
            while (filePixels.size() < static_cast<std::size_t>(width * height * bpp)) {
                const int count = 1 + static_cast<int>(random() % 128);
                if (random() % 2) {
                    // The count is stored less one: 1 becomes 0x80 and 128 becomes 0xFF.
                    body.push_back(static_cast<std::uint8_t>(0x80 | (count - 1)));
                    // A run stores its pixel once in the body but stands for count pixels in the
                    // expected picture.
                    const ByteVector p = pixel(body);
                    for (int i = 0; i < count; ++i)
                        filePixels.insert(filePixels.end(), p.begin(), p.end());
                } else {
                    body.push_back(static_cast<std::uint8_t>(count - 1));
                    for (int i = 0; i < count; ++i) {
                        const ByteVector p = pixel(body);
                        filePixels.insert(filePixels.end(), p.begin(), p.end());
                    }
                }
            }
            // A marker for the next block, which the reader must leave unread.
            body.push_back(0xEE);
            // Eight-bit pixels need the run-length grey type; the other depths go through
            // run-length truecolour.
            const auto type = static_cast<std::uint8_t>(bits == 8 ? 11 : 10);
            MemoryInputStream in(TgaBytes({.imageType = type,
                                           .width = width,
                                           .height = height,
                                           .bits = static_cast<std::uint8_t>(bits),
                                           .descriptor = descriptor},
                                          body),
                                 "t.tga");
            auto image = ReadTgaStream(in);
            // The 18 header bytes are followed directly by packets, as there is no image id or
            // colour map; the one byte taken off is the marker.
            EXPECT_EQ(in.Tell(), static_cast<std::int32_t>(18 + body.size() - 1));
            const std::size_t rowBytes = static_cast<std::size_t>(width * bpp);
            for (int r = 0; r < height; ++r) {
                // Maps a row of the file to its image row. With descriptor 0, file row 0 is image
                // row 28 and file row 28 is image row 0.
                const int y = descriptor ? r : height - 1 - r;
                const ByteVector want(filePixels.begin() + static_cast<std::ptrdiff_t>(r * rowBytes),
                                      filePixels.begin() + static_cast<std::ptrdiff_t>((r + 1) * rowBytes));
                // Stops at the first wrong row, since one misread packet shifts everything after
                // it.
                ASSERT_EQ(ByteVector(image->Row(y), image->Row(y) + rowBytes), want) << "file row " << r;
            }
        }
    }
}

TEST(ReadTga, SkipsImageIdAndColourMapsItDoesNotUse)
{
    // Image id of 3 bytes; a truecolour picture's map of 16-bit entries is skipped by its length.
    auto skipped =
        Read(TgaBytes({.idLength = 3, .colourMapType = 1, .mapLength = 3, .mapEntryBits = 16, .width = 1, .bits = 24},
                      {'a', 'b', 'c', 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Three id bytes and 3 x 2 map bytes come first, so the pixel is the last three bytes, 7, 8,
    // 9, turned red first. A wrong skip length would pick up other numbers.
    EXPECT_EQ(PixelBytes(*skipped), (ByteVector{9, 8, 7}));
    EXPECT_EQ(skipped->Palette(), nullptr);

    // A 24-bit picture's colour map is read and dropped, whatever the size of its entries.
    auto truecolour =
        Read(TgaBytes({.colourMapType = 1, .mapLength = 1, .mapEntryBits = 32, .bits = 24}, {1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(PixelBytes(*truecolour), (ByteVector{7, 6, 5}));
    EXPECT_EQ(truecolour->Palette(), nullptr);

    // Entries start at the first index; those past 255 are dropped.
    auto high = Read(
        TgaBytes({.colourMapType = 1, .imageType = 1, .mapFirst = 254, .mapLength = 3, .mapEntryBits = 24, .bits = 8},
                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF}));
    // Bytes 1, 2, 3 go to entry 254 and 4, 5, 6 to entry 255. The third entry would be number 256:
    // it is not stored, but its bytes have to be read, or the pixel below would be 7 instead of
    // 0xFF.
    EXPECT_EQ(high->Palette()[254], 0x00010203u);
    EXPECT_EQ(high->Palette()[255], 0x00040506u);
    EXPECT_EQ(high->Data()[0], 0xFF);
}

TEST(ReadTga, RefusesBadFilesWithClearTexts)
{
    struct Case {
        const char* name;
        ByteVector bytes;
        std::string text;
    };
    // The reader's own message comes first and the "Can't read TGA file" text is added behind it,
    // here with the stream's name in both.
    const std::string shortRead = "t.tga: unexpected end of data: Can't read TGA file t.tga.";
    const Case cases[] = {
        {"bad type", TgaBytes({.imageType = 4}, {1, 2, 3}), "ReadTGA error: Can't read TGA file t.tga."},
        {"depth 15", TgaBytes({.bits = 15}, {1, 2}),
         "Unknown bit depth 15 in tga file '?\?\?': Can't read TGA file t.tga."},
        {"too wide", TgaBytes({.width = 9000, .bits = 8}, ByteVector(9000)),
         "Image size 9000x1 too large in tga file '?\?\?': Can't read TGA file t.tga."},
        {"empty", {}, shortRead},
        {"short header", ByteVector(17), shortRead},
        {"short id", TgaBytes({.idLength = 4}, {1, 2, 3}), shortRead},
        {"short map",
         TgaBytes({.colourMapType = 1, .imageType = 1, .mapLength = 2, .mapEntryBits = 24, .bits = 8},
                  {1, 2, 3, 4, 5, 6}),
         shortRead},
        {"short plain pixels", TgaBytes({.width = 2, .height = 2, .bits = 24}, ByteVector(11)), shortRead},
        {"short run-length packet", TgaBytes({.imageType = 10, .width = 3, .bits = 24}, {0x02, 1, 2, 3, 4}), shortRead},
        {"run-length image short of packets",
         TgaBytes({.imageType = 11, .width = 200, .height = 2, .bits = 8}, {0xFF, 1}), shortRead},
        {"huge claim with no data", TgaBytes({.width = 8192, .height = 8192, .bits = 32}, {}), shortRead},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadError(c.bytes), c.text) << c.name;

    // Called directly, ReadTGA names the file it is given and adds no second part to the message.
    MemoryInputStream in(TgaBytes({.bits = 15}, {}), "x");
    EXPECT_EQ(KivErrorText([&] { ReadTGA(in, "wall.tga"); }), "Unknown bit depth 15 in tga file 'wall.tga'");
    // An unknown image type gives null here rather than an error. ReadTgaStream is the one that
    // reports it, as the "bad type" case shows.
    MemoryInputStream badType(TgaBytes({.imageType = 0}, {}), "x");
    EXPECT_EQ(ReadTGA(badType, "x"), nullptr);
}

// Kinds the reader would turn into a wrong picture: refused, naming the kind and the file.
TEST(ReadTga, RefusesKindsItDoesNotRead)
{
    // The text in kind is the part of the message that varies; the tests put the same sentence
    // around it for both ways of calling the reader.
    struct Case {
        const char* name;
        ByteVector bytes;
        std::string kind;
    };
    const ByteVector map16 = {0x00, 0x7C, 0xE0, 0x03}; // two 1-5-5-5 entries
    const ByteVector map32 = {0x30, 0x20, 0x10, 0xFF, 0x03, 0x02, 0x01, 0xFF};
    // Bit 0x10 of the descriptor means right to left, and it is tried with bit 0x20 set (0x30) and
    // clear (0x10), so the refusal can't depend on the row order. Map entries of 16 or 32 bits are
    // refused only where the pixels use the map; a truecolour picture with such a map is still
    // read.
    const Case cases[] = {
        {"3 grey 16", TgaBytes({.imageType = 3, .width = 2, .bits = 16}, {1, 0x80, 2, 0xFF}), "16-bit grey"},
        {"11 run-length grey 16", TgaBytes({.imageType = 11, .width = 2, .bits = 16}, {0x81, 1, 0x80}), "16-bit grey"},
        {"1 map of 16-bit entries",
         TgaBytes({.colourMapType = 1, .imageType = 1, .mapLength = 2, .mapEntryBits = 16, .width = 2, .bits = 8},
                  Concat({map16, {1, 0}})),
         "16-bit colour map entries"},
        {"9 map of 32-bit entries",
         TgaBytes({.colourMapType = 1, .imageType = 9, .mapLength = 2, .mapEntryBits = 32, .width = 2, .bits = 8},
                  Concat({map32, {0x81, 1}})),
         "32-bit colour map entries"},
        {"2 right to left, top down", TgaBytes({.width = 2, .bits = 24, .descriptor = 0x30}, {1, 2, 3, 4, 5, 6}),
         "right-to-left pixel order"},
        {"10 right to left, bottom up",
         TgaBytes({.imageType = 10, .width = 2, .bits = 32, .descriptor = 0x10}, {0x81, 1, 2, 3, 4}),
         "right-to-left pixel order"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadError(c.bytes), "Unsupported " + c.kind + " in tga file '?\?\?': Can't read TGA file t.tga.")
            << c.name;
        // A new stream is needed because ReadError has consumed one of its own.
        MemoryInputStream in(c.bytes, "x");
        EXPECT_EQ(KivErrorText([&] { ReadTGA(in, "wall.tga"); }), "Unsupported " + c.kind + " in tga file 'wall.tga'")
            << c.name;
    }
}

TEST(WriteTga, WritesTopDownRowsThatReadBackUnchanged)
{
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        // The 8-bit image gets a palette on purpose: the writer leaves it out, and the picture
        // read back has to have none.
        Image image(3, 2, bits, bits == 8 ? 256 : 0);
        // Values in steps of 7 keep the bytes distinct, so swapped rows, pixels or colour channels
        // can't go unnoticed.
        for (std::size_t i = 0; i < image.Pixels().ByteSize(); ++i)
            image.Data()[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::ostringstream out;
        WriteTgaStream(out, image);
        const std::string bytes = out.str();
        ASSERT_EQ(bytes.size(), 18 + image.Pixels().ByteSize());
        // Type 2, no colour map even for 8 bits, origin 0, descriptor 0x20.
        const ByteVector header = {0,   0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, static_cast<std::uint8_t>(bits),
                                   0x20};
        EXPECT_EQ(ByteVector(bytes.begin(), bytes.begin() + 18), header);
        // Eight-bit pixels are written as type 2, so this also shows that the reader takes that
        // type at this depth.
        auto back = Read(ByteVector(bytes.begin(), bytes.end()));
        EXPECT_EQ(PixelBytes(*back), PixelBytes(image));
        EXPECT_EQ(back->Palette(), nullptr);
    }

    std::ostringstream broken;
    // With badbit set beforehand nothing can be written, and the writer has to report that instead
    // of returning as if it had succeeded.
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(KivErrorText([&] { WriteTgaStream(broken, Image(1, 1, 24)); }),
              "Write failed: Can't write TGA file ???.");
}

TEST(TexturePath, TakesTheNameUpToItsFirstDotInUpperCase)
{
    struct Case {
        const char* name;
        const char* extension;
        const char* path;
    };
    // The name is cut at its first dot, so sub\a.b.c keeps its folder and becomes SUB\A. The
    // extension comes from the argument even if the name has another: sky.tga asked for as JPG
    // gives SKY.JPG.
    const Case cases[] = {
        {"wall01.tga", "TGA", "TGA\\WALL01.TGA"}, {"grass.jpg", "JPG", "TGA\\GRASS.JPG"},
        {"grass", "JPG", "TGA\\GRASS.JPG"},       {"sky.tga", "JPG", "TGA\\SKY.JPG"},
        {"sub\\a.b.c", "TGA", "TGA\\SUB\\A.TGA"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureImagePath(c.name, c.extension), c.path);
    std::string buffer = "x\\";
    // Appends behind what the buffer already holds, replaces the old extension and, unlike
    // TextureImagePath, leaves the case alone.
    AppendExtension(buffer, "name.old", "new");
    EXPECT_EQ(buffer, "x\\name.new");
}

// Base for tests that reach files by relative name. Files written through cwd_ are the ones
// ReadTgaFile finds, and picture_ is a single pixel that reads as 1, 2, 3.
class TgaFileTest : public testing::Test {
protected:
    WorkingDirectory cwd_;
    const ByteVector picture_ = TgaBytes({.width = 1, .bits = 24}, {3, 2, 1});
};

TEST_F(TgaFileTest, FindsTheFileOnDiskInAnyCase)
{
    cwd_.Dir().Write("Tga/Wall01.tga", picture_);
    // The .bmp gives way to .TGA, and the upper-case path with a backslash still has to lead to
    // Tga/Wall01.tga.
    auto image = ReadTgaFile("wall01.bmp", false, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(PixelBytes(*image), (ByteVector{1, 2, 3}));
}

TEST_F(TgaFileTest, ReadsTheArchiveMemberBeforeTheDisk)
{
    // A decoy with other pixels: 9, 9, 9 in the result would mean that the disk was asked first.
    // The archive member has no folder in its name.
    cwd_.Dir().Write("tga/wall01.tga", TgaBytes({.width = 1, .bits = 24}, {9, 9, 9}));
    const std::string path = cwd_.Dir().Write("pack.rx", BuildArchive({{"WALL01.TGA", picture_}}, true));
    Archive archive(path);
    auto image = ReadTgaFile("wall01", false, &archive);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(PixelBytes(*image), (ByteVector{1, 2, 3}));
}

TEST_F(TgaFileTest, MissingOrBrokenFilesThrowOrGiveNothingWhenQuiet)
{
    // Four pixels need 12 bytes and the file has 3, so it opens but can't be read to the end.
    // Together with a name that does not exist, this covers both ways to fail; with the second
    // argument true each gives null, with false each throws.
    cwd_.Dir().Write("tga/bad.tga", TgaBytes({.width = 4, .bits = 24}, {1, 2, 3}));
    EXPECT_EQ(ReadTgaFile("missing.tga", true, nullptr), nullptr);
    EXPECT_EQ(ReadTgaFile("bad.tga", true, nullptr), nullptr);
    EXPECT_EQ(KivErrorText([&] { ReadTgaFile("missing.tga", false, nullptr); }),
              "Can't open file for input: TGA\\MISSING.TGA: Can't read TGA file TGA\\MISSING.TGA.");
    EXPECT_EQ(KivErrorText([&] { ReadTgaFile("bad", false, nullptr); }),
              "TGA\\BAD.TGA: unexpected end of data: Can't read TGA file TGA\\BAD.TGA.");
}

TEST_F(TgaFileTest, ARefusedKindNamesTheFileOrGivesNothingWhenQuiet)
{
    // Descriptor 0x10 asks for right-to-left pixels. Here the reader knows the path, so both
    // halves of the message name it.
    cwd_.Dir().Write("tga/back.tga", TgaBytes({.width = 1, .bits = 24, .descriptor = 0x10}, {3, 2, 1}));
    EXPECT_EQ(ReadTgaFile("back", true, nullptr), nullptr);
    EXPECT_EQ(KivErrorText([&] { ReadTgaFile("back", false, nullptr); }),
              "Unsupported right-to-left pixel order in tga file 'TGA\\BACK.TGA': Can't read TGA "
              "file TGA\\BACK.TGA.");
}

TEST_F(TgaFileTest, WriteTgaFileCreatesTheUpperCaseName)
{
    Image image(2, 1, 32);
    // Four different bytes in one pixel reveal a swapped channel, and setting only the second
    // pixel reveals a swapped order.
    image.Pixels().SetPixel(1, 0, 0x11223344u);
    WriteTgaFile("shot.bmp", image);
    // The extension is replaced and the name put in upper case, but no TGA folder is put in front
    // as it is for reading.
    ASSERT_TRUE(std::filesystem::exists(cwd_.Dir().Path() / "SHOT.TGA"));
    InputFileStream in("SHOT.TGA");
    auto back = ReadTGA(in, "SHOT.TGA");
    EXPECT_EQ(PixelBytes(*back), PixelBytes(image));

    // The target folder is not created; the error names the path after its change to upper case.
    EXPECT_EQ(KivErrorText([&] { WriteTgaFile("nofolder\\shot", image); }),
              "Can't open file for output: NOFOLDER\\SHOT.TGA");
}
