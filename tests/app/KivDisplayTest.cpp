// How the real kiv shows its frames: full screen over a desktop without a mode of the frame's size
// (the frame scaled to the desktop, its shape kept, bars where the shapes differ), and the Gamma
// preference in the picture.
#include "tests/app/KivProcess.h"

#include "core/Image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The main menu shot once it is up.
constexpr const char* ShotScript = "screenshot\nquit\n";

TEST_F(KivMenus, FullScreenWithoutAModeOfItsSizeScalesTheFrameToTheDesktop)
{
    // The fixture display has one mode, the desktop's 1024 by 768, which the offscreen driver's
    // desktop is too.
    struct Case {
        int width;
        int height;
        // Where the frame shows in the shot, from the top left.
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {640, 480, 0, 0, 1024, 768}, // the desktop's shape: filled
        {640, 400, 0, 64, 1024, 704}, // wider: bars above and below
    };
    const std::string demo = ReadWholeFile(dir_.Path() / "Preferences.ini");
    for (const Case& c : cases) {
        const std::string size = "XRes=" + std::to_string(c.width) + "\nYRes=" + std::to_string(c.height);
        SCOPED_TRACE(size);
        dir_.Write("Preferences.ini", demo);
        Outcome outcome = Menus(ShotScript, {}, "FullScreen=0\n" + size);
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
        const std::unique_ptr<Image> windowed = Shot(1);
        ASSERT_NE(windowed, nullptr);
        ASSERT_EQ(windowed->Width(), c.width);
        ASSERT_EQ(windowed->Height(), c.height);
        std::filesystem::remove(dir_.Path() / "KivScr1.tga");

        dir_.Write("Preferences.ini", demo);
        outcome = Menus(ShotScript, {"KIV_DISPLAY_MODES=1024x768x32"}, "FullScreen=1\n" + size);
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(BoxLog(), "");
        const std::unique_ptr<Image> full = Shot(1);
        ASSERT_NE(full, nullptr);
        ASSERT_EQ(full->Width(), 1024);
        ASSERT_EQ(full->Height(), 768);
        // The bars are black; the frame in between is the windowed one, block by block.
        const auto lit = [](int r, int g, int b) { return r + g + b > 0; };
        if (c.top > 0) {
            EXPECT_EQ(Share(*full, 0, 0, 1024, c.top, lit), 0.0);
            EXPECT_EQ(Share(*full, 0, c.bottom, 1024, 768, lit), 0.0);
        }
        constexpr int Blocks = 8;
        for (int by = 0; by < Blocks; ++by) {
            for (int bx = 0; bx < Blocks; ++bx) {
                const auto span = [](int from, int to, int i) { return from + (to - from) * i / Blocks; };
                const double small = MeanBrightness(*windowed, span(0, c.width, bx), span(0, c.height, by),
                                                    span(0, c.width, bx + 1), span(0, c.height, by + 1));
                const double large = MeanBrightness(*full, span(c.left, c.right, bx), span(c.top, c.bottom, by),
                                                    span(c.left, c.right, bx + 1), span(c.top, c.bottom, by + 1));
                EXPECT_NEAR(large, small, 6.0) << "block " << bx << ", " << by;
            }
        }
        std::filesystem::remove(dir_.Path() / "KivScr1.tga");
    }
}

// The pointer points into the scaled frame, not the whole screen: a 640 by 400 frame on the
// 1024 by 768 desktop, bars of 64 above and below. 461 down is Quit's top edge in the frame; read
// against the whole screen it would fall in the gap above Quit. A Quit that works ends the run
// before the screenshot.
TEST_F(KivMenus, ThePointerPointsIntoTheScaledFrame)
{
    const Outcome outcome = Menus("move 272 461\nsleep 300\nbutton tap 1\nsleep 3000\nscreenshot\nquit\n",
                                  {"KIV_DISPLAY_MODES=1024x768x32"}, "FullScreen=1\nXRes=640\nYRes=400\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "KivScr1.tga"));
}

TEST_F(KivMenus, AHigherGammaFromThePreferencesBrightensTheMenu)
{
    // The preference as a run reads it at its start. The textures carry it, whatever the display,
    // here the menu's background.
    double brightness[2] = {};
    const char* gammas[2] = {"1.0", "1.6"};
    const std::string demo = ReadWholeFile(dir_.Path() / "Preferences.ini");
    for (int i = 0; i < 2; ++i) {
        dir_.Write("Preferences.ini", demo);
        const Outcome outcome =
            Menus(ShotScript, {}, "FullScreen=0\nXRes=640\nYRes=480\nGamma=" + std::string(gammas[i]));
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
        const std::unique_ptr<Image> shot = Shot(1);
        ASSERT_NE(shot, nullptr);
        brightness[i] = MeanBrightness(*shot, 0, 0, shot->Width(), shot->Height());
        std::filesystem::remove(dir_.Path() / "KivScr1.tga");
    }
    EXPECT_GT(brightness[1], brightness[0] + 10.0) << brightness[0] << " then " << brightness[1];
}

} // namespace
