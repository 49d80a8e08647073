// The display modes a test fixture names, and where a frame shows when it is scaled to a window of
// another size.
#include "platform/GlContext.h"
#include "platform/SdlWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DisplayModeTest, AFixtureTextNamesItsModesAndLeavesOutWhatIsNoMode)
{
    struct Case {
        const char* text;
        std::vector<std::vector<int>> modes; // width, height, bits
    };
    const Case cases[] = {
        {"1024x768x32", {{1024, 768, 32}}},
        {"1024x768x32,640x480x16", {{1024, 768, 32}, {640, 480, 16}}},
        {"", {}},
        {"1024x768", {}},
        {"0x768x32,800x600x24", {{800, 600, 24}}},
        {"1024*768*32,-5x4x32,12x34x56x7", {}},
        {"1024x768x32 junk, 640x480x32", {{640, 480, 32}}},
    };
    for (const Case& c : cases) {
        const std::vector<DisplayMode> modes = ParseDisplayModes(c.text);
        ASSERT_EQ(modes.size(), c.modes.size()) << c.text;
        for (std::size_t i = 0; i < modes.size(); ++i) {
            EXPECT_EQ(modes[i].width, c.modes[i][0]) << c.text;
            EXPECT_EQ(modes[i].height, c.modes[i][1]) << c.text;
            EXPECT_EQ(modes[i].bitsPerPixel, c.modes[i][2]) << c.text;
            EXPECT_EQ(modes[i].index, static_cast<int>(i)) << c.text;
        }
    }
}

TEST(DisplayModeTest, AScaledFrameKeepsItsShapeCentredWithBarsWhereTheWindowDiffers)
{
    struct Case {
        int frameWidth, frameHeight, windowWidth, windowHeight;
        FrameRect shown;
    };
    const Case cases[] = {
        {640, 480, 1024, 768, {0, 0, 1024, 768}}, // the same shape fills the window
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {640, 480, 1920, 1080, {240, 0, 1440, 1080}}, // bars left and right
        {640, 400, 1024, 768, {0, 64, 1024, 640}}, // bars above and below
        {800, 600, 640, 480, {0, 0, 640, 480}}, // a larger frame shrinks
        {640, 480, 0, 768, {}},
        {0, 480, 1024, 768, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LetterboxRect(c.frameWidth, c.frameHeight, c.windowWidth, c.windowHeight), c.shown)
            << c.frameWidth << "x" << c.frameHeight << " in " << c.windowWidth << "x" << c.windowHeight;
    }
}

} // namespace
