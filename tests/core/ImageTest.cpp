/*
 * Checks images of 8, 16, 24 and 32 bits per pixel, from bare pixel buffers through conversion,
 * gamma mapping and stream output to the separate raw records and their expansion to 32 bits.
 * Expected values are mostly literal bytes worked out by hand, and one-pixel images keep them
 * short enough to follow bit by bit. The gamma tables are shared by the whole process, so the
 * check of their starting state runs in a process of its own, while the other gamma tests first
 * ask for the gamma they need. Pixel bytes are compared in memory order, red first, whereas a
 * written block holds blue first.
 */
#include "core/Image.h"
#include "core/BlockReader.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/PixelBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A one-pixel image of the given depth holding the given bytes (and palette).
Image OnePixel(int bits, std::vector<std::uint8_t> bytes, std::vector<std::uint32_t> palette = {})
{
    // The palette size is taken from the vector, so leaving it out gives an 8-bit image with no
    // palette at all, which the conversions treat as grey. The copy below checks no bounds: bytes
    // may hold at most bits / 8 entries.
    Image image(1, 1, bits, static_cast<int>(palette.size()));
    std::copy(bytes.begin(), bytes.end(), image.Data());
    for (std::size_t i = 0; i < palette.size(); ++i)
        image.Palette()[i] = palette[i];
    return image;
}

// Red lands in the lowest byte and alpha in the highest, so Word(1, 2, 3, 4) is 0x04030201.
std::uint32_t Word(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    // Alpha is widened first because a plain byte is promoted to signed int, where shifting 0x80
    // or more by 24 would run into the sign bit.
    return r | (g << 8) | (b << 16) | (static_cast<std::uint32_t>(a) << 24);
}

} // namespace

TEST(Image, NewImageIsZeroedAndRefusesBadShapes)
{
    // Only the 8-bit image gets a palette here. The other depths must report a null one.
    for (int bits : {8, 16, 24, 32}) {
        Image image(5, 3, bits, bits == 8 ? 256 : 0);
        EXPECT_EQ(image.Width(), 5);
        EXPECT_EQ(image.Height(), 3);
        EXPECT_EQ(image.Bits(), bits);
        EXPECT_EQ(image.TypeId(), 19);
        EXPECT_TRUE(image.GetBBox().empty);
        // Fifteen pixels with no padding between rows: at 24 bits that is 45 bytes, all zero.
        EXPECT_EQ(PixelBytes(image), std::vector<std::uint8_t>(15u * static_cast<unsigned>(bits / 8), 0));
        if (bits == 8) {
            ASSERT_EQ(image.PaletteCount(), 256);
            EXPECT_EQ(image.Palette()[255], 0u);
        } else {
            EXPECT_EQ(image.Palette(), nullptr);
        }
    }
    // An unsupported depth is checked by its message, and sides that are too long or negative by
    // the exception type. A picture of 0 by 0 is legal and must not throw.
    EXPECT_EQ(KivErrorText([] { Image bad(2, 2, 15); }), "Can't convert texture in tga.");
    EXPECT_THROW(Image(MaxImageSide + 1, 1, 24), KivError);
    EXPECT_THROW(Image(1, -1, 24), KivError);
    EXPECT_NO_THROW(Image(0, 0, 32));
}

TEST(PixelBuffer, GetAndSetPerDepth)
{
    // The value carries more bits than the smaller depths can hold. readBack is what survives, and
    // bytes is how it lies in memory, lowest byte first: 0xABCD1234 at 16 bits reads back as
    // 0x1234 and is stored as 34 12.
    struct Case {
        int bits;
        std::uint32_t value;
        std::uint32_t readBack;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {8, 0x1234u, 0x34u, {0x34}},
        {16, 0xABCD1234u, 0x1234u, {0x34, 0x12}},
        {24, 0xAA030201u, 0x030201u, {0x01, 0x02, 0x03}},
        {32, 0x04030201u, 0x04030201u, {0x01, 0x02, 0x03, 0x04}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        auto buffer = PixelBuffer::Make(c.bits, 2, 2);
        // Filling sets the bytes to 0xFF, so a pixel that was written can be told from one that
        // was not.
        buffer->Fill();
        buffer->SetPixel(1, 1, c.value);
        EXPECT_EQ(buffer->GetPixel(1, 1), c.readBack);
        // Pixel (1, 1) is the second one of the second row, hence one pixel width past the start
        // of Row(1).
        const std::uint8_t* p = buffer->Row(1) + buffer->BytesPerPixel();
        EXPECT_EQ(std::vector<std::uint8_t>(p, p + c.bytes.size()), c.bytes);
        // Outside the buffer nothing is written or read.
        buffer->SetPixel(2, 0, 0);
        buffer->SetPixel(-1, 0, 0);
        // Row 2 does not exist in a buffer two rows high. The expected 0 cannot be a pixel of this
        // buffer that was left alone, since those hold 0xFF bytes.
        EXPECT_EQ(buffer->GetPixel(0, 2), 0u);
        EXPECT_EQ(buffer->Row(0)[0], 0xFF);
    }
    // Two pixels of three bytes: byte 3 is the first byte of the second pixel. Storing a whole
    // 32-bit word at pixel 0 would overwrite it with the zero top byte of the value.
    auto buffer = PixelBuffer::Make(24, 2, 1);
    EXPECT_EQ(buffer->Fill(), -1);
    buffer->SetPixel(0, 0, 0x00010203u);
    // The 24-bit write leaves the byte after its three alone.
    EXPECT_EQ(buffer->Data()[3], 0xFF);
    EXPECT_EQ(buffer->Clear(), 0);
    EXPECT_EQ(buffer->GetPixel(0, 0), 0u);
    // The buffer factory answers an unsupported depth with null, where the Image constructor
    // throws.
    EXPECT_EQ(PixelBuffer::Make(12, 1, 1), nullptr);
}

TEST(Image, Expand1555RepeatsTheTopBitsOfEachField)
{
    // Red and blue append their top three bits, green only its top two. Field 10000b becomes 0x80
    // | 4 = 0x84 in blue but 0x80 | 2 = 0x82 in green, and a full field of 31 becomes 255 in blue
    // but 248 | 3 = 251 in green.
    struct Case {
        std::uint16_t v;
        std::uint32_t rgba;
    };
    const Case cases[] = {
        {0x7FFF, Word(255, 251, 255, 255)}, {0x001F, Word(0, 0, 255, 255)},     {0x0000, Word(0, 0, 0, 255)},
        {0x7C00, Word(255, 0, 0, 255)},     {0x0210, Word(0, 0x82, 0x84, 255)}, // green 10000b, blue 10000b
        {0x8000, Word(0, 0, 0, 255)}, // the alpha bit is ignored
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand1555(c.v), c.rgba) << std::hex << c.v;
}

// Every conversion of one pixel, against the bit formulas written out by hand.
TEST(Image, ConversionsFollowTheBitFormulas)
{
    using Convert = std::unique_ptr<Image> (Image::*)() const;
    // The member pointer lets one table drive all the conversions. With a single pixel, the length
    // of expected also gives the depth the result must have: two bytes mean 16 bits.
    struct Case {
        const char* name;
        Image source;
        Convert convert;
        std::vector<std::uint8_t> expected;
    };
    // Both entries have alpha 0, yet the 32-bit results below expect 255: a palette's alpha is not
    // carried over by the conversions.
    const std::vector<std::uint32_t> palette = {Word(10, 20, 30, 0), Word(255, 128, 0, 0)};
    // For 255, 128, 0 the 565 word is 31 << 11 | 32 << 5 = 0xFC00, and the 1555 word is 0x8000 |
    // 31 << 10 | 16 << 5 = 0xFE00, both stored low byte first. Sources without an alpha channel
    // get the alpha bit set in 1555, so 0x5627 comes out as 0xD627. Swapping exchanges red and
    // blue and leaves alpha in the last byte.
    Case cases[] = {
        {"24 to 32", OnePixel(24, {255, 128, 0}), &Image::ConvertTo32, {255, 128, 0, 255}},
        {"24 to 32 swapped", OnePixel(24, {255, 128, 0}), &Image::ConvertTo32Swapped, {0, 128, 255, 255}},
        {"24 to 565", OnePixel(24, {255, 128, 0}), &Image::ConvertTo565, {0x00, 0xFC}},
        {"24 to 1555", OnePixel(24, {255, 128, 0}), &Image::ConvertTo1555, {0x00, 0xFE}},
        {"32 to 32", OnePixel(32, {1, 2, 3, 4}), &Image::ConvertTo32, {1, 2, 3, 4}},
        {"32 to 32 swapped", OnePixel(32, {1, 2, 3, 4}), &Image::ConvertTo32Swapped, {3, 2, 1, 4}},
        {"32 to 565", OnePixel(32, {255, 128, 0, 0}), &Image::ConvertTo565, {0x00, 0xFC}},
        // Bit 15 is the top bit of alpha.
        {"32 to 1555 alpha low", OnePixel(32, {255, 128, 0, 0x7F}), &Image::ConvertTo1555, {0x00, 0x7E}},
        {"32 to 1555 alpha high", OnePixel(32, {255, 128, 0, 0x80}), &Image::ConvertTo1555, {0x00, 0xFE}},
        // (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4 = 0xCF80
        {"32 to 4444", OnePixel(32, {0xFF, 0x80, 0x0F, 0xC0}), &Image::ConvertTo4444, {0x80, 0xCF}},
        {"16 to 32", OnePixel(16, {0xFF, 0x7F}), &Image::ConvertTo32, {255, 251, 255, 255}},
        {"16 to 32 swapped", OnePixel(16, {0x1F, 0x00}), &Image::ConvertTo32Swapped, {255, 0, 0, 255}},
        // Red 10101, green 10001, blue 00111: red and green move up, green's new low bit = its top bit.
        // 1555: 0 10101 10001 00111 = 0x5627; 565: 10101 100011 00111 = 0xAC67
        {"16 to 565", OnePixel(16, {0x27, 0x56}), &Image::ConvertTo565, {0x67, 0xAC}},
        {"16 to 565 green top clear", OnePixel(16, {0xE0, 0x01}), &Image::ConvertTo565, {0xC0, 0x03}},
        {"16 to 1555", OnePixel(16, {0x27, 0x56}), &Image::ConvertTo1555, {0x27, 0xD6}},
        {"8 to 32", OnePixel(8, {1}, palette), &Image::ConvertTo32, {255, 128, 0, 255}},
        {"8 to 32 swapped", OnePixel(8, {0}, palette), &Image::ConvertTo32Swapped, {30, 20, 10, 255}},
        {"8 to 565", OnePixel(8, {1}, palette), &Image::ConvertTo565, {0x00, 0xFC}},
        {"8 to 1555", OnePixel(8, {1}, palette), &Image::ConvertTo1555, {0x00, 0xFE}},
        // Past the palette: the last entry.
        {"8 index past palette", OnePixel(8, {200}, palette), &Image::ConvertTo32, {255, 128, 0, 255}},
        // Without a palette the index is a grey level.
        {"8 grey to 32", OnePixel(8, {77}), &Image::ConvertTo32, {77, 77, 77, 255}},
        {"8 grey to 565", OnePixel(8, {0xFF}), &Image::ConvertTo565, {0xFF, 0xFF}},
        {"8 grey to 1555", OnePixel(8, {0x00}), &Image::ConvertTo1555, {0x00, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the call so that the last check can show the conversion left its source
        // alone.
        const std::vector<std::uint8_t> before = PixelBytes(c.source);
        auto result = (c.source.*c.convert)();
        // Stops this test on null, because the checks after it dereference the result.
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->Bits(), static_cast<int>(c.expected.size() * 8));
        EXPECT_EQ(PixelBytes(*result), c.expected);
        EXPECT_EQ(PixelBytes(c.source), before);
    }
}

TEST(Image, ConversionsWorkRowByRowOverWholeImages)
{
    // The 18 bytes run from 0 to 17 * 13 = 221 without wrapping, so they are all different and a
    // byte taken from the wrong pixel or row shows up.
    Image source(3, 2, 24);
    for (int i = 0; i < 18; ++i)
        source.Data()[i] = static_cast<std::uint8_t>(i * 13);
    auto swapped = source.ConvertTo32Swapped();
    // One index can walk both rows because they lie back to back: pixel 3, the first of row 1,
    // starts at source byte 9 and at result byte 12.
    for (int i = 0; i < 6; ++i) {
        const std::uint8_t* s = source.Data() + 3 * i;
        const std::uint8_t* d = swapped->Data() + 4 * i;
        EXPECT_EQ(std::vector<std::uint8_t>(d, d + 4), (std::vector<std::uint8_t>{s[2], s[1], s[0], 255}));
    }
}

TEST(Image, PicturesWithoutPixelsConvertCopyAndFlip)
{
    // With no width the height of 3 must still survive, so a result cannot be replaced by a blank
    // 0 by 0 image. Flipping has rows to visit but no bytes to move.
    for (int bits : {8, 16, 24, 32}) {
        const Image empty(0, 3, bits);
        EXPECT_EQ(empty.ConvertTo32()->Height(), 3);
        EXPECT_EQ(empty.ConvertTo32Swapped()->Width(), 0);
        EXPECT_EQ(empty.ConvertTo565()->Bits(), 16);
        EXPECT_EQ(empty.ConvertTo1555()->Bits(), 16);
        EXPECT_EQ(empty.ApplyGamma(1.5f)->Bits(), bits);
        Image copy(empty);
        copy.FlipVertical();
        EXPECT_EQ(copy.Pixels().ByteSize(), 0u);
    }
}

TEST(Image, ConversionsThatCannotBeMadeThrow)
{
    // Among the supported depths only 32 bits has a 4444 conversion; the other three throw and do
    // not return null.
    for (int bits : {8, 16, 24}) {
        Image image(2, 2, bits);
        EXPECT_EQ(KivErrorText([&] { image.ConvertTo4444(); }), "Unable to convert bit depth in tga file.") << bits;
    }
}

TEST(Image, CopyIsDeepAndKeepsDepthPixelsAndPalette)
{
    Image source = OnePixel(8, {1}, {Word(1, 2, 3, 4), Word(5, 6, 7, 8)});
    Image copy(source);
    // The source is changed after the copy, once in its pixels and once in its palette. Shared
    // storage for either would show in the copy.
    source.Data()[0] = 0;
    source.Palette()[1] = 0;
    EXPECT_EQ(copy.Bits(), 8);
    EXPECT_EQ(copy.Data()[0], 1);
    ASSERT_EQ(copy.PaletteCount(), 2);
    EXPECT_EQ(copy.Palette()[1], Word(5, 6, 7, 8));
}

TEST(Image, SetAlphaFromTakesTheMaskWhereBothHavePixels)
{
    // Alpha sits at bytes 3, 7, 11 and 15. The mask is one column wide, so only pixels (0, 0) and
    // (0, 1), bytes 3 and 11, take its values, and the right column keeps 8 and 16.
    Image image(2, 2, 32);
    for (int i = 0; i < 16; ++i)
        image.Data()[i] = static_cast<std::uint8_t>(i + 1);
    Image mask(1, 2, 8);
    mask.Data()[0] = 0xA0;
    mask.Data()[1] = 0xB0;
    image.SetAlphaFrom(mask);
    EXPECT_EQ(PixelBytes(image),
              (std::vector<std::uint8_t>{1, 2, 3, 0xA0, 5, 6, 7, 8, 9, 10, 11, 0xB0, 13, 14, 15, 16}));

    // An image without an alpha byte stays as it was, and nothing is thrown.
    Image rgb(1, 1, 24);
    rgb.SetAlphaFrom(mask);
    EXPECT_EQ(PixelBytes(rgb), (std::vector<std::uint8_t>{0, 0, 0}));
    // A mask of another depth than 8 bits is ignored too: the alpha is still the 0xA0 set earlier.
    Image notMask(2, 2, 16);
    image.SetAlphaFrom(notMask);
    EXPECT_EQ(image.Data()[3], 0xA0);
}

TEST(Image, FlipVerticalSwapsRowsAndKeepsAnOddMiddleRow)
{
    // Each pixel is marked y * 10 + x. With height 3 the top row reads 20, 21 after the flip and
    // the middle row keeps 10, 11; height 4 has no middle row.
    for (int height : {3, 4}) {
        Image image(2, height, 16);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 2; ++x)
                image.Pixels().SetPixel(x, y, static_cast<std::uint32_t>(y * 10 + x));
        image.FlipVertical();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(image.Pixels().GetPixel(x, y), static_cast<std::uint32_t>((height - 1 - y) * 10 + x));
    }
}

bool GammaTablesAreFreshIdentity()
{
    // The copy must be taken before the first ApplyGamma in the process, because the tables are
    // shared. The result is returned as a bool since the caller turns it into an exit code.
    const GammaTables t = CurrentGammaTables();
    bool identity = t.gamma == 1.0f;
    for (int i = 0; i < 256; ++i)
        identity = identity && t.table8[static_cast<std::size_t>(i)] == i;
    for (int i = 0; i < 32; ++i)
        identity = identity && t.table5[static_cast<std::size_t>(i)] == i;
    // A first request out of range builds nothing: the picture must come back unchanged.
    const auto out = OnePixel(24, {10, 128, 250}).ApplyGamma(7.0f);
    return identity && PixelBytes(*out) == std::vector<std::uint8_t>{10, 128, 250};
}

// The tables are process-wide, so this runs in a fresh process of its own: before any table was
// built they must be identity tables, not zeros that turn every picture black.
TEST(GammaTablesDeathTest, StartAsIdentity)
{
    // In this style the child runs the test program anew. A child that was merely forked would
    // inherit tables built by tests that ran earlier.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(GammaTablesAreFreshIdentity() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(GammaTables, BuildFollowsTheFormulaAndIgnoresBadValues)
{
    // An entry is floor((i / max) ^ (1 / gamma) * max + 0.5). For i = 128 and gamma 2 that is
    // floor(180.67 + 0.5) = 181, and the 5-bit table with max 31 turns 16 into floor(22.27 + 0.5)
    // = 22.
    BuildGammaTables(2.0f);
    GammaTables t = CurrentGammaTables();
    EXPECT_EQ(t.gamma, 2.0f);
    EXPECT_EQ(t.table8[128], 181);
    EXPECT_EQ(t.table5[16], 22);
    EXPECT_EQ(t.table8[0], 0);
    EXPECT_EQ(t.table8[255], 255);
    EXPECT_EQ(t.table5[31], 31);
    for (int i = 1; i < 255; ++i)
        EXPECT_EQ(t.table8[static_cast<std::size_t>(i)],
                  static_cast<int>(std::floor(std::pow(i / 255.0, 0.5) * 255.0 + 0.5)));

    // A refused value must leave the last good tables in place. NaN is listed because it compares
    // false with both limits, so a test for "too small or too large" alone would let it in.
    for (float bad : {0.0f, -1.0f, 4.5f, NAN}) {
        BuildGammaTables(bad);
        EXPECT_EQ(CurrentGammaTables().gamma, 2.0f) << bad;
        EXPECT_EQ(CurrentGammaTables().table8, t.table8);
    }
    // The upper limit itself is accepted: 4.0 works where 4.5 was refused.
    BuildGammaTables(4.0f);
    EXPECT_EQ(CurrentGammaTables().gamma, 4.0f);
    // Gamma 1 gives exponent 1 and so the identity, which also leaves the shared tables neutral
    // for whatever runs next.
    BuildGammaTables(1.0f);
    t = CurrentGammaTables();
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t.table8[static_cast<std::size_t>(i)], i);
}

TEST(Image, ApplyGammaMapsColourChannelsPerDepth)
{
    // Gamma 2.0: 8-bit 128 -> 181, 64 -> 128; 5-bit 16 -> 22, 8 -> 16, 4 -> 11.
    auto g32 = OnePixel(32, {128, 64, 0, 0x40}).ApplyGamma(2.0f);
    // Alpha is not a colour channel and passes through as 0x40.
    EXPECT_EQ(PixelBytes(*g32), (std::vector<std::uint8_t>{181, 128, 0, 0x40}));
    auto g24 = OnePixel(24, {128, 64, 255}).ApplyGamma(2.0f);
    EXPECT_EQ(PixelBytes(*g24), (std::vector<std::uint8_t>{181, 128, 255}));
    // 1 10000 01000 00100 -> 0 10110 10000 01011
    auto g16 = OnePixel(16, {0x04, 0xC1}).ApplyGamma(2.0f);
    // Bit 15 was set in the source and is clear in the result, while the three 5-bit fields go
    // through table5.
    EXPECT_EQ(LoadLE16(g16->Data()), 0x5A0B);

    // With a palette the index stays and the palette colours are mapped. Alpha goes in as 0 and
    // comes out as 255.
    auto g8 = OnePixel(8, {1}, {Word(0, 0, 0, 0), Word(128, 64, 255, 0)}).ApplyGamma(2.0f);
    EXPECT_EQ(g8->Data()[0], 1);
    ASSERT_EQ(g8->PaletteCount(), 2);
    EXPECT_EQ(g8->Palette()[1], Word(181, 128, 255, 255));
    // Without a palette the grey levels themselves are mapped.
    auto grey = OnePixel(8, {128}).ApplyGamma(2.0f);
    EXPECT_EQ(grey->PaletteCount(), 0);
    EXPECT_EQ(grey->Data()[0], 181);
}

TEST(Image, WritesAndReadsItsBlock)
{
    // The pixels are given red first and expected blue first in the block, so 1, 2, 3 is written
    // as 3, 2, 1. Reading must undo this.
    Image image(2, 1, 24);
    const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    std::copy(std::begin(rgb), std::end(rgb), image.Data());
    std::ostringstream out;
    image.Write(out);
    // The length is passed explicitly because the bytes contain zeros, at which a plain literal
    // would be cut off: 8 + 18 + 6 = 32 bytes.
    const std::string expected("\x13\0\0\0\x01\0\0\0" // type 19, version 1
                               "\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x01\0\x18\x20" // TGA header
                               "\x03\x02\x01\x06\x05\x04", // blue first
                               8 + 18 + 6);
    EXPECT_EQ(out.str(), expected);

    // The reader picks the factory by the type number at the head of the block, so Image has to be
    // registered before ReadObject is called.
    TypeRegistry registry;
    registry.Register(Image::BlockTypeId, std::make_unique<BlockFactoryFor<Image>>());
    MemoryInputStream in(out.str().data(), out.str().size(), "room.kiv");
    BlockReader reader(in, registry);
    auto object = reader.ReadObject();
    auto* read = dynamic_cast<Image*>(object.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Width(), 2);
    EXPECT_EQ(PixelBytes(*read), PixelBytes(image));
    // The reader must stop exactly behind the block, or a following block would be read from the
    // wrong place.
    EXPECT_EQ(in.Tell(), static_cast<std::int32_t>(expected.size()));
}

TEST(RawImage, CreateMakesZeroedRecords)
{
    // Rows are packed: 3 pixels of 3 bytes make 9. The last argument alone asks for the palette,
    // which has 256 entries even at 24 bits.
    auto raw = RawImage::Create(3, 2, 24, true);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->width, 3);
    EXPECT_EQ(raw->height, 2);
    EXPECT_EQ(raw->bytesPerRow, 9);
    EXPECT_EQ(raw->data, std::vector<std::uint8_t>(18, 0));
    EXPECT_EQ(raw->palette.size(), 256u);
    EXPECT_TRUE(RawImage::Create(3, 2, 32, false)->palette.empty());
    // A bad depth or side gives null here and not an exception.
    EXPECT_EQ(RawImage::Create(3, 2, 12, false), nullptr);
    EXPECT_EQ(RawImage::Create(MaxImageSide + 1, 2, 8, false), nullptr);
    // Free takes over the record, so it has to be moved in, and null is accepted.
    RawImage::Free(std::move(raw));
    RawImage::Free(nullptr);
}

TEST(RawImage, ExpansionsMakeRgbaRows)
{
    // Index 0 is transparent; its map entry (alpha 0, as from a TGA colour map) keeps alpha 0.
    auto indexed = RawImage::Create(2, 2, 8, true);
    indexed->palette[0] = Word(1, 2, 3, 0);
    // This entry also has alpha 0, but 7 is not the transparent index, so its pixels come out with
    // 255.
    indexed->palette[7] = Word(9, 8, 7, 0);
    indexed->transparentIndex = 0;
    indexed->data = {0, 7, 7, 0};
    auto e8 = RawImage::Expand8To32(*indexed);
    ASSERT_NE(e8, nullptr);
    EXPECT_EQ(e8->bits, 32);
    EXPECT_EQ(e8->bytesPerRow, 8);
    EXPECT_EQ(e8->data, (std::vector<std::uint8_t>{1, 2, 3, 0, 9, 8, 7, 255, 9, 8, 7, 255, 1, 2, 3, 0}));

    // No palette: the byte is repeated as red, green and blue.
    auto grey = RawImage::Create(1, 1, 8, false);
    grey->data = {0x42};
    EXPECT_EQ(RawImage::Expand8To32(*grey)->data, (std::vector<std::uint8_t>{0x42, 0x42, 0x42, 255}));

    // The words 0x7FFF and 0x001F follow the same widening as Expand1555, including the 251 for a
    // full green field.
    auto w16 = RawImage::Create(2, 1, 16, false);
    w16->data = {0xFF, 0x7F, 0x1F, 0x00};
    EXPECT_EQ(RawImage::Expand16To32(*w16)->data, (std::vector<std::uint8_t>{255, 251, 255, 255, 0, 0, 255, 255}));

    auto rgb = RawImage::Create(1, 2, 24, false);
    rgb->data = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(RawImage::Expand24To32(*rgb)->data, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));

    // Despite its name the copy is not exact: alpha 4 is replaced by 255.
    auto rgba = RawImage::Create(1, 1, 32, false);
    rgba->data = {1, 2, 3, 4};
    EXPECT_EQ(RawImage::Copy32To32(*rgba)->data, (std::vector<std::uint8_t>{1, 2, 3, 255}));

    // A record of another depth, or one whose rows do not fit its data, is refused.
    EXPECT_THROW(RawImage::Expand16To32(*rgb), KivError);
    // Two rows of 3 bytes need 6, so 5 is one byte short, and the expansion must throw before it
    // reads past the end.
    rgb->data.resize(5);
    EXPECT_THROW(RawImage::Expand24To32(*rgb), KivError);
}
