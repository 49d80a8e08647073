// WAV images decoded by SDL, and the PCM header the virtual disc reads itself.
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include "platform/audio/WavImage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Checks three ways of handling WAV bytes: decoding a whole image to PCM, cutting chunk sizes down
// to what the image holds, and reading just the header from a stream. The images are built in
// memory, and some are then damaged at fixed byte offsets. Decoding has to survive the same false
// sizes that the clamp corrects, and the header reader has to limit them by itself.
std::optional<WavHeader> Header(const std::vector<std::uint8_t>& bytes)
{
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    return ReadWavHeader(in);
}

// A chunk of any id with size bytes of body (padded to even).
std::vector<std::uint8_t> Chunk(const char* id, std::uint32_t size)
{
    std::vector<std::uint8_t> out(id, id + 4);
    PutLe(out, size, 4);
    // The pad byte is not counted in the size field: size 5 gives an 8-byte chunk head and 6 bytes
    // of body.
    out.resize(out.size() + size + (size & 1), 0xEE);
    return out;
}

} // namespace

TEST(WavImage, PcmImagesDecodeAsTheyAre)
{
    const struct {
        int channels;
        int bits;
        int rate;
        std::vector<std::uint8_t> data;
    } rows[] = {
        {1, 8, 8000, {0, 128, 255}},
        {2, 8, 11025, {1, 2, 3, 4}},
        {1, 16, 22050, Pcm16({-32768, 0, 32767})},
        {2, 16, 44100, Pcm16({1, -1, 2, -2})},
    };
    for (const auto& row : rows) {
        PcmSound pcm;
        ASSERT_TRUE(DecodeWav(WavFile(row.channels, row.bits, row.rate, row.data), pcm)) << row.channels << row.bits;
        EXPECT_EQ(pcm.format, (PcmFormat{row.channels, row.bits, row.rate}));
        EXPECT_EQ(pcm.bytes, row.data);
        // A frame holds one sample for each channel: 8 bytes of 16-bit stereo are 8 / 4 = 2
        // frames.
        EXPECT_EQ(pcm.Frames(), static_cast<std::int64_t>(row.data.size()) / (row.channels * row.bits / 8));
    }
}

TEST(WavImage, ImagesSdlCannotReadOrWithMoreChannelsDoNotDecode)
{
    const std::vector<std::uint8_t> rows[] = {
        {},
        {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
        WavFile(3, 16, 22050, Pcm16({1, 2, 3})),
        WavFile(1, 16, 0, Pcm16({1, 2, 3})),
    };
    for (const auto& bytes : rows) {
        PcmSound pcm;
        // Filled beforehand to show that a failed decode empties the result instead of leaving old
        // sound in it.
        pcm.bytes = {1, 2, 3};
        EXPECT_FALSE(DecodeWav(bytes, pcm)) << bytes.size();
        EXPECT_TRUE(pcm.bytes.empty());
    }
}

TEST(WavImage, ClaimsBeyondTheImageAreCutBeforeSdlSeesThem)
{
    const auto fine = WavFile(1, 16, 22050, Pcm16({5, 6}), Chunk("LIST", 3));
    // An empty result means nothing had to be cut. The odd LIST size with its pad byte must not
    // pass for an overrun.
    EXPECT_FALSE(ClampWavChunks(fine));
    EXPECT_FALSE(ClampWavChunks(std::vector<std::uint8_t>{'R', 'I', 'F', 'F'}));

    // RIFF claims 0x100, LIST claims 0x20000000 with 4 bytes there.
    std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F', 0x00, 0x01, 0, 0,    'W', 'A', 'V', 'E',
                                       'L', 'I', 'S', 'T', 0x00, 0x00, 0, 0x20, 1,   2,   3,   4};
    const auto cut = ClampWavChunks(bytes);
    ASSERT_TRUE(cut);
    // The image has 24 bytes, so RIFF may claim 24 - 8 = 16. The LIST size at offset 16 becomes 4,
    // the bytes that follow its head.
    bytes[4] = 16;
    bytes[5] = 0;
    bytes[16] = 4;
    bytes[19] = 0;
    EXPECT_EQ(*cut, bytes);

    // Without its RIFF header the chunks follow the WAVE mark; data claims 0xBE000003 with 2 there.
    std::vector<std::uint8_t> bare = {'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 3, 0, 0, 0xBE, 7, 8};
    const auto bareCut = ClampWavChunks(bare);
    ASSERT_TRUE(bareCut);
    // The data size sits at offset 8 here, and two bytes follow it.
    bare[8] = 2;
    bare[11] = 0;
    EXPECT_EQ(*bareCut, bare);
}

TEST(WavImage, ChunksClaimingMoreThanTheImageHoldsDecodeWhatItHolds)
{
    // SDL would allocate what the data chunk claims, here near 4 GiB.
    auto bytes = WavFile(1, 16, 22050, Pcm16({5, 6, 7, 8}));
    // Offsets 40 to 43 hold the data size, low byte first, so the claim becomes 0xF0000000. The
    // RIFF size at offset 4 is raised past the image as well.
    bytes[40] = 0x00;
    bytes[41] = 0x00;
    bytes[42] = 0x00;
    bytes[43] = 0xF0;
    bytes[4] = 0xFF;
    PcmSound pcm;
    ASSERT_TRUE(DecodeWav(bytes, pcm));
    EXPECT_EQ(pcm.bytes, Pcm16({5, 6, 7, 8}));

    TempDir dir;
    PcmSound fromFile;
    ASSERT_TRUE(DecodeWavFile(dir.Write("claim.wav", bytes), fromFile));
    EXPECT_EQ(fromFile.bytes, pcm.bytes);
    EXPECT_FALSE(DecodeWavFile((dir.Path() / "nosuch.wav").string(), fromFile));
}

TEST(WavImage, TheHeaderSkipsOtherChunksAndClampsTheDataToTheFile)
{
    auto bytes = WavFile(2, 16, 44100, Pcm16({1, 2, 3, 4, 5, 6}), Chunk("LIST", 5));
    auto header = Header(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->format, (PcmFormat{2, 16, 44100}));
    // Six 16-bit samples are 12 bytes, or three stereo frames. To reach them the reader must step
    // over the 5-byte LIST body and its pad byte.
    EXPECT_EQ(header->dataBytes, 12);
    EXPECT_EQ(header->Frames(), 3);

    // A data chunk that claims more than the file holds counts its whole frames.
    bytes.resize(bytes.size() - 5);
    header = Header(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->dataBytes, 4);
}

TEST(WavImage, HeadersOfOtherFormsAreRefused)
{
    auto floatTag = WavFile(1, 16, 22050, Pcm16({1}));
    floatTag[20] = 3; // IEEE float
    auto noFmt = WavFile(1, 16, 22050, Pcm16({1}));
    // Offset 12 starts the id of the format chunk. Renamed, it is skipped like any unknown chunk,
    // and the image has no format.
    noFmt[12] = 'x';
    auto wide = WavFile(1, 24, 22050, {1, 2, 3});
    const std::vector<std::uint8_t> rows[] = {
        {},       {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '},
        floatTag, noFmt,
        wide,     WavFile(3, 8, 22050, {1, 2, 3}),
    };
    for (const auto& bytes : rows)
        EXPECT_FALSE(Header(bytes)) << bytes.size();
}
