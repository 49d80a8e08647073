/*
 * Encodes small pictures in memory, decodes them and compares the pixels within a tolerance,
 * because JPEG is lossy. Failure cases compare whole error texts, which grow as an error travels
 * outwards: the decoder appends the file name, and the reader that looks pictures up by name
 * appends a sentence of its own. One test calls the libjpeg source callbacks by hand to check
 * refills, skips and the supplied end marker. The fixture at the end covers lookup by name on disk
 * and in an archive.
 */
#include "tests/support/ArchiveBytes.h"
#include "tests/support/ImageTestSupport.h"
#include "tests/support/JpegTestSupport.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/PixelBytes.h"

#include "core/Archive.h"
#include "core/JpegDecoder.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using ByteVector = std::vector<std::uint8_t>;

// Smooth gradients, which JPEG keeps closely.
ByteVector Gradient(int width, int height, int components)
{
    // Values wrap at 256: in a three-component picture, x = 1, y = 2, k = 1 gives 4 + 4 + 60 = 68,
    // while x = 63, y = 0, k = 1 gives 312 - 256 = 56.
    ByteVector pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < components; ++k)
                pixels.push_back(static_cast<std::uint8_t>((x * 4 + y * 2 + k * 60) % 256));
    return pixels;
}

// Compares only the first count bytes, which lets a caller check the leading rows of a picture.
// Neither vector may be shorter than count.
int MaxDifference(const ByteVector& a, const ByteVector& b, std::size_t count)
{
    int worst = 0;
    for (std::size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

std::string DecodeError(const ByteVector& bytes)
{
    MemoryInputStream in(bytes, "x.jpg");
    return KivErrorText([&] { DecodeJpeg(in, "x.jpg"); });
}

} // namespace

TEST(DecodeJpeg, DecodesRgbTopRowFirst)
{
    // 3 x 2: a bright top row over a dark bottom row.
    const ByteVector rgb = {250, 240, 230, 245, 235, 225, 240, 230, 220, 10, 20, 30, 15, 25, 35, 20, 30, 40};
    MemoryInputStream in(EncodeJpeg(3, 2, rgb), "x.jpg");
    auto image = DecodeJpeg(in, "x.jpg");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 3);
    EXPECT_EQ(image->Height(), 2);
    EXPECT_EQ(image->Bits(), 24);
    EXPECT_EQ(image->Palette(), nullptr);
    EXPECT_LE(MaxDifference(PixelBytes(*image), rgb, rgb.size()), 8);
}

TEST(DecodeJpeg, ExpandsGreyscaleToRgb)
{
    const ByteVector grey = Gradient(16, 8, 1);
    // One component goes in and three come out, so each decoded pixel must hold three equal bytes;
    // one of them is kept for comparison with the source.
    MemoryInputStream in(EncodeJpeg(16, 8, grey, {.components = 1, .space = JCS_GRAYSCALE}), "g.jpg");
    auto image = DecodeJpeg(in, "g.jpg");
    ASSERT_EQ(image->Bits(), 24);
    ByteVector expanded;
    for (std::size_t i = 0; i < 16 * 8; ++i) {
        const std::uint8_t* p = image->Data() + 3 * i;
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << i;
        expanded.push_back(p[0]);
    }
    EXPECT_LE(MaxDifference(expanded, grey, grey.size()), 4);
}

TEST(DecodeJpeg, ProgressiveDecodesLikeBaseline)
{
    const ByteVector rgb = Gradient(40, 24, 3);
    MemoryInputStream baseline(EncodeJpeg(40, 24, rgb), "b.jpg");
    MemoryInputStream progressive(EncodeJpeg(40, 24, rgb, {.progressive = true}), "p.jpg");
    auto a = DecodeJpeg(baseline, "b.jpg");
    auto b = DecodeJpeg(progressive, "p.jpg");
    // Progressive mode changes only the order in which the coefficients are stored, so the pixels
    // must match exactly and not just closely.
    EXPECT_EQ(PixelBytes(*a), PixelBytes(*b));
    EXPECT_LE(MaxDifference(PixelBytes(*a), rgb, rgb.size()), 8);
}

// A cut file ends with a supplied end-of-image marker: the picture keeps its size and the rows
// that arrived.
TEST(DecodeJpeg, TruncatedFileDecodesWhatArrived)
{
    const ByteVector rgb = Gradient(64, 64, 3);
    const ByteVector whole = EncodeJpeg(64, 64, rgb);
    const ByteVector half(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    MemoryInputStream in(half, "cut.jpg");
    auto image = DecodeJpeg(in, "cut.jpg");
    ASSERT_EQ(image->Width(), 64);
    ASSERT_EQ(image->Height(), 64);
    // Only the first 8 rows, 8 * 64 * 3 = 1536 bytes, are compared; rows beyond the cut have no
    // dependable content.
    EXPECT_LE(MaxDifference(PixelBytes(*image), rgb, 8 * 64 * 3), 8);
}

TEST(DecodeJpeg, RefusesWhatItCannotDecode)
{
    // Four components for 2 x 2 pixels take 16 bytes.
    const ByteVector cmyk = EncodeJpeg(2, 2, ByteVector(16, 100), {.components = 4, .space = JCS_CMYK});
    // One column over the limit and a single row high, so the picture is refused for its side
    // length and not for its total size.
    const ByteVector wide =
        EncodeJpeg(MaxImageSide + 1, 1, ByteVector(MaxImageSide + 1, 7), {.components = 1, .space = JCS_GRAYSCALE});
    // A valid file whose first two bytes, the start-of-image marker, are used alone below: the
    // signature passes but no picture follows.
    const ByteVector header = EncodeJpeg(8, 8, Gradient(8, 8, 3));
    struct Case {
        const char* name;
        ByteVector bytes;
        std::string text;
    };
    const Case cases[] = {
        {"empty", {}, "Empty input file in jpg file 'x.jpg'"},
        {"not a jpeg", {1, 2, 3, 4}, "Not a JPEG file: starts with 0x01 0x02 in jpg file 'x.jpg'"},
        {"cmyk", cmyk, "Unsupported colour space in jpg file 'x.jpg'"},
        {"too wide", wide, "Image size 8193x1 too large in jpg file 'x.jpg'"},
        {"only the first marker", ByteVector(header.begin(), header.begin() + 2),
         "JPEG datastream contains no image in jpg file 'x.jpg'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeError(c.bytes), c.text) << c.name;
}

// Every buffer size decodes the same picture, the truncated one included: the smallest leaves
// room only for the supplied end marker, and odd sizes split markers and segments across refills.
TEST(DecodeJpeg, BufferSizeChangesNothingButTheReads)
{
    const ByteVector rgb = Gradient(48, 40, 3);
    const ByteVector whole = EncodeJpeg(48, 40, rgb);
    const ByteVector cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3));
    for (const ByteVector* bytes : {&whole, &cut}) {
        MemoryInputStream reference(*bytes, "r.jpg");
        // The default buffer size sets the reference that each explicit size must reproduce byte
        // for byte.
        const ByteVector expected = PixelBytes(*DecodeJpeg(reference, "r.jpg"));
        for (const std::size_t size :
             {std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{1000}, std::size_t{65536}}) {
            MemoryInputStream in(*bytes, "s.jpg");
            EXPECT_EQ(PixelBytes(*DecodeJpeg(in, "s.jpg", size)), expected) << size << " bytes at a time";
        }
    }
    // The supplied end marker takes two bytes, so a buffer of 0 or 1 could not hold it and is
    // refused by an error that gives the size.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}}) {
        MemoryInputStream in(whole, "z.jpg");
        try {
            DecodeJpeg(in, "z.jpg", size);
            FAIL() << size;
        } catch (const KivError& e) {
            EXPECT_EQ(std::string(e.what()), "JPEG source buffer of " + std::to_string(size) + " bytes is too small");
        }
    }
}

TEST(DecodeJpeg, StreamErrorsBecomeKivErrors)
{
    // Read fails at the first refill, beneath the decoder; the error must come out with its own
    // text first and the file name appended.
    class FailingStream : public InputStream {
    public:
        std::size_t Read(void*, std::size_t) override { throw KivError("disk gone"); }
        std::int32_t Tell() override { return 0; }
        InputStream& Seek(std::int32_t, SeekDirection) override { return *this; }
        const std::string& Name() const override { return name_; }

    private:
        std::string name_ = "failing";
    } stream;
    EXPECT_EQ(KivErrorText([&] { DecodeJpeg(stream, "f.jpg"); }), "disk gone in jpg file 'f.jpg'");
}

// The source counts what the stream delivered, supplies an end marker after the end, skips across
// refills, and is made once per decompressor; a new size gets a new buffer.
TEST(JpegStreamSource, FillsWhatWasReadAndSkipsAcrossBuffers)
{
    // With a 4096-byte buffer, 5000 bytes arrive as one full fill and a second of 904. The factor
    // 7 is odd, so values repeat only after 256 positions and a wrong offset shows.
    ByteVector bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    MemoryInputStream in(bytes, "s.jpg");
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    // Replaces the libjpeg handler that prints messages to stderr, which keeps the test output
    // quiet.
    err.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&d);
    InstallJpegStreamSource(d, in, 4096);
    jpeg_source_mgr* src = d.src;
    // Installing reads nothing: the empty buffer makes the decompressor ask for a fill first.
    EXPECT_EQ(src->bytes_in_buffer, 0u);
    src->init_source(&d);

    ASSERT_TRUE(src->fill_input_buffer(&d));
    EXPECT_EQ(src->bytes_in_buffer, 4096u);
    src->skip_input_data(&d, 4000);
    EXPECT_EQ(*src->next_input_byte, bytes[4000]);
    // The first skip left 96 bytes. This one uses them up, refills with 904 and drops 804 more,
    // leaving 100 with the next byte at 4096 + 804 = 4900.
    src->skip_input_data(&d, 900);
    EXPECT_EQ(src->bytes_in_buffer, 100u);
    EXPECT_EQ(*src->next_input_byte, bytes[4900]);
    // A skip of zero must neither move the position nor trigger a refill.
    src->skip_input_data(&d, 0);
    EXPECT_EQ(src->bytes_in_buffer, 100u);

    // The stream is used up, so the fill delivers the two-byte end marker instead of reporting
    // failure.
    ASSERT_TRUE(src->fill_input_buffer(&d));
    EXPECT_EQ(src->bytes_in_buffer, 2u);
    EXPECT_EQ(src->next_input_byte[0], 0xFF);
    EXPECT_EQ(src->next_input_byte[1], JPEG_EOI);

    MemoryInputStream other(bytes, "t.jpg");
    // Installing again on the same decompressor keeps the source object but drops the unread
    // marker bytes, so nothing from the old stream reaches the new one.
    InstallJpegStreamSource(d, other, 4096);
    EXPECT_EQ(d.src, src);
    EXPECT_EQ(src->bytes_in_buffer, 0u);
    ASSERT_TRUE(src->fill_input_buffer(&d));
    EXPECT_EQ(src->bytes_in_buffer, 4096u);

    MemoryInputStream third(bytes, "u.jpg");
    // With the smaller size the same 5000 bytes must arrive as 3000 and then 2000; an unchanged
    // buffer size would show here as 4096.
    InstallJpegStreamSource(d, third, 3000);
    EXPECT_EQ(d.src, src);
    ASSERT_TRUE(src->fill_input_buffer(&d));
    EXPECT_EQ(src->bytes_in_buffer, 3000u);
    EXPECT_EQ(src->next_input_byte[2999], bytes[2999]);
    ASSERT_TRUE(src->fill_input_buffer(&d));
    EXPECT_EQ(src->bytes_in_buffer, 2000u);
    EXPECT_EQ(*src->next_input_byte, bytes[3000]);
    EXPECT_THROW(InstallJpegStreamSource(d, third, 1), KivError);
    jpeg_destroy_decompress(&d);
}

// Runs lookups by name inside a temporary working directory, because the reader builds paths
// relative to the current one. The shared picture is 4 x 4 RGB, hence 48 bytes.
class JpgFileTest : public testing::Test {
protected:
    WorkingDirectory cwd_;
    const ByteVector picture_ = EncodeJpeg(4, 4, ByteVector(48, 128));
};

TEST_F(JpgFileTest, ReadsFromDiskOrArchive)
{
    cwd_.Dir().Write("tga/Grass.jpg", picture_);
    // The extension given is replaced and the TGA folder put in front, so "grass.tga" finds
    // tga/Grass.jpg, whatever the case of the letters.
    auto disk = ReadJpgFile("grass.tga", false, nullptr);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->Width(), 4);

    const std::string path =
        cwd_.Dir().Write("pack.rx", BuildArchive({{"SKY.JPG", EncodeJpeg(2, 3, ByteVector(18, 50))}}, false));
    Archive archive(path);
    // The member is stored without a folder and still answers to the bare name, with the extension
    // added.
    auto member = ReadJpgFile("sky", false, &archive);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->Height(), 3);
}

TEST_F(JpgFileTest, FailuresThrowOrGiveNothingWhenQuiet)
{
    cwd_.Dir().Write("tga/cmyk.jpg", EncodeJpeg(2, 2, ByteVector(16, 9), {.components = 4, .space = JCS_CMYK}));
    // The quiet flag turns both kinds of failure, a missing file and one that can't be decoded,
    // into a null result. Without it the inner error text comes first and the reader's own
    // sentence follows.
    EXPECT_EQ(ReadJpgFile("missing", true, nullptr), nullptr);
    EXPECT_EQ(ReadJpgFile("cmyk", true, nullptr), nullptr);
    EXPECT_EQ(KivErrorText([] { ReadJpgFile("missing.jpg", false, nullptr); }),
              "Can't open file for input: TGA\\MISSING.JPG: Can't read JPG file TGA\\MISSING.JPG.");
    EXPECT_EQ(KivErrorText([] { ReadJpgFile("cmyk", false, nullptr); }),
              "Unsupported colour space in jpg file 'TGA\\CMYK.JPG': Can't read JPG file TGA\\CMYK.JPG.");
}
