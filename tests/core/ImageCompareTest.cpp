// The whole-frame golden comparison of the process tests: where its tolerance and its share of
// differing pixels end, what its masks hide, the compressed golden written by the update switch,
// and the actual and diff frames a mismatch leaves behind.
#include "tests/support/ImageCompare.h"
#include "tests/support/TempDir.h"

#include "core/Image.h"
#include "core/InputFileStream.h"
#include "core/TgaFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int Side = 100; // 10000 pixels: 0.5 % is 50 of them

class ImageCompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* value = std::getenv("KIV_UPDATE_GOLDENS"))
            saved_ = value;
        unsetenv("KIV_UPDATE_GOLDENS");
        // These comparisons fail on purpose, several processes at a time: each keeps its frames in
        // its own folder.
        setenv("KIV_GOLDEN_FAILURES", (dir_.Path() / "golden-failures").c_str(), 1);
    }
    void TearDown() override
    {
        if (saved_)
            setenv("KIV_UPDATE_GOLDENS", saved_->c_str(), 1);
        else
            unsetenv("KIV_UPDATE_GOLDENS");
        unsetenv("KIV_GOLDEN_FAILURES");
    }

    // A 32-bit frame as screenshots are, each pixel its own colour, green 20 to 218.
    static Image Frame()
    {
        Image frame(Side, Side, 32);
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x)
                frame.Pixels().SetPixel(x, y,
                                        0xFF000000u | 77u << 16 | static_cast<std::uint32_t>(20 + y * 2) << 8 |
                                            static_cast<std::uint32_t>(x * 2));
        }
        return frame;
    }
    // The frame with the green of its first count pixels (row by row) moved by delta.
    static Image Altered(int count, int delta)
    {
        Image frame = Frame();
        for (int i = 0; i < count; ++i) {
            const std::uint32_t p = frame.Pixels().GetPixel(i % Side, i / Side);
            const auto green = static_cast<std::uint32_t>(static_cast<int>(p >> 8 & 0xFF) + delta);
            frame.Pixels().SetPixel(i % Side, i / Side, (p & 0xFFFF00FFu) | (green & 0xFF) << 8);
        }
        return frame;
    }
    ::testing::AssertionResult Update(const fs::path& golden, const Image& frame, const std::vector<Region>& masks)
    {
        setenv("KIV_UPDATE_GOLDENS", "1", 1);
        ::testing::AssertionResult result = MatchesGoldenImage(golden, frame, masks);
        unsetenv("KIV_UPDATE_GOLDENS");
        return result;
    }

    TempDir dir_;
    std::optional<std::string> saved_;
};

TEST_F(ImageCompareTest, TheToleranceAndTheShareAreTheLastThatPass)
{
    const struct {
        const char* what;
        int count;
        int delta;
        std::vector<Region> masks;
        bool matches;
    } cases[] = {
        {"every pixel 2 off", Side * Side, 2, {}, true},
        {"every pixel 2 off the other way", Side * Side, -2, {}, true},
        {"0.5 % 3 off", 50, 3, {}, true},
        {"one more", 51, 3, {}, false},
        {"one pixel far off", 1, 100, {}, true},
        {"two rows far off, masked", 2 * Side, 100, {{0, 0, 0, 2}}, true},
        {"two rows far off, half masked", 2 * Side, 100, {{0, 0, Side / 2, 2}}, false},
    };
    const fs::path golden = dir_.Path() / "Frame.tga.gz";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Update(golden, Frame(), c.masks));
        EXPECT_EQ(MatchesGoldenImage(golden, Altered(c.count, c.delta), c.masks), c.matches);
    }
}

TEST_F(ImageCompareTest, TheUpdateSwitchWritesTheMaskedFrameCompressed)
{
    const fs::path golden = dir_.Path() / "goldens" / "Frame.tga.gz";
    ASSERT_TRUE(Update(golden, Frame(), {{10, 20, 30, 40}}));
    // gzip's magic, then a TGA the game reads: 24 bits, the frame's colours, the mask magenta.
    const std::string bytes = ReadWholeFile(golden);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");
    EXPECT_LT(bytes.size(), static_cast<std::size_t>(Side * Side * 3));
    const std::unique_ptr<Image> stored = ReadGzippedTga(golden);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Bits(), 24);
    EXPECT_EQ(stored->Pixels().GetPixel(9, 20), Frame().Pixels().GetPixel(9, 20) & 0xFFFFFF);
    EXPECT_EQ(stored->Pixels().GetPixel(10, 20), MaskColour);
    EXPECT_EQ(stored->Pixels().GetPixel(29, 39), MaskColour);
    EXPECT_EQ(stored->Pixels().GetPixel(30, 39), Frame().Pixels().GetPixel(30, 39) & 0xFFFFFF);
}

TEST_F(ImageCompareTest, AMismatchKeepsTheFrameAndADiffAndSaysWhere)
{
    const fs::path golden = dir_.Path() / "Menu.tga.gz";
    ASSERT_TRUE(Update(golden, Frame(), {}));
    const Image altered = Altered(60, 3);
    const ::testing::AssertionResult result = MatchesGoldenImage(golden, altered, {});
    ASSERT_FALSE(result);
    const fs::path folder = GoldenFailureFolder();
    EXPECT_THAT(result.message(), ::testing::HasSubstr("0.60 % of the pixels differ"));
    EXPECT_THAT(result.message(), ::testing::HasSubstr(folder.string()));

    InputFileStream actualFile((folder / "Menu-actual.tga").string());
    const std::unique_ptr<Image> actual = ReadTGA(actualFile, "actual");
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(DifferingShareIn(*actual, altered, 0, Region{}), 0.0);
    // The differing pixels red, the others the frame at a quarter.
    InputFileStream diffFile((folder / "Menu-diff.tga").string());
    const std::unique_ptr<Image> diff = ReadTGA(diffFile, "diff");
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->Pixels().GetPixel(59, 0), 0x0000FFu);
    EXPECT_EQ(diff->Pixels().GetPixel(60, 0), (altered.Pixels().GetPixel(60, 0) & 0xFFFFFF) >> 2 & 0x3F3F3F);
}

TEST_F(ImageCompareTest, AMissingOrOtherSizedGoldenFails)
{
    EXPECT_THAT(MatchesGoldenImage(dir_.Path() / "None.tga.gz", Frame(), {}).message(),
                ::testing::HasSubstr("KIV_UPDATE_GOLDENS=1 writes it"));
    const fs::path golden = dir_.Path() / "Small.tga.gz";
    ASSERT_TRUE(Update(golden, Image(Side, Side - 1, 32), {}));
    EXPECT_THAT(MatchesGoldenImage(golden, Frame(), {}).message(),
                ::testing::HasSubstr("is 100x99, the frame 100x100"));
    // Bytes that are no gzip-compressed TGA read as no golden.
    dir_.Write("Plain.tga.gz", "TGA?");
    EXPECT_FALSE(MatchesGoldenImage(dir_.Path() / "Plain.tga.gz", Frame(), {}));
}

} // namespace
