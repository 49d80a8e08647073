// The real kiv with "Direct3D=1": the demo's start view shot with F12 against the same view drawn
// in this process through the Direct3D renderer, and beside the OpenGL one; full screen on 16-bit
// surfaces, play going on after the focus went and came back, and the failure where no window can
// show its frames.
#include "tests/app/KivProcess.h"
#include "tests/app/StartViewFrame.h"
#include "tests/support/ImageCompare.h"

#include "core/Image.h"
#include "core/Preferences.h"
#include "platform/dx6/Dx6Catalogue.h"
#include "render/direct3d/D3dRenderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Into play, one shot of the start view, out.
constexpr const char* StartShot = "wait-play 120000\nsleep 1000\nscreenshot\nsleep 500\nquit\n";

// The share of pixels whose channels all lie within tolerance of the other picture's.
double Within(const Image& a, const Image& b, int tolerance)
{
    std::int64_t close = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            const std::uint8_t* p = a.Row(y) + x * 4;
            const std::uint8_t* q = b.Row(y) + x * 4;
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(p[c] - q[c]) <= tolerance;
            close += near ? 1 : 0;
        }
    }
    return static_cast<double>(close) / (static_cast<double>(a.Width()) * a.Height());
}

class KivDirect3d : public KivProcess {
protected:
    // The demo level straight into play, windowed at 640 x 480 unless graphics says otherwise.
    std::unique_ptr<Image> PlayShot(const std::string& graphics, const std::string& script = StartShot,
                                    const std::vector<std::string>& more = {})
    {
        StraightToPlay();
        std::string preferences = ReadWholeFile(dir_.Path() / "Preferences.ini");
        preferences.replace(preferences.find("[Graphics]\n"), 11, "[Graphics]\n" + graphics + "\n");
        dir_.Write("Preferences.ini", preferences);
        dir_.Write("script.txt", script);
        std::vector<std::string> environment = more;
        environment.push_back("KIV_TEST_SCRIPT=" + Folder() + "/script.txt");
        std::filesystem::remove(dir_.Path() / "KivScr1.tga");
        const Outcome outcome = Run({"Demo.lev"}, "offscreen", environment);
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(BoxLog(), "");
        std::unique_ptr<Image> shot = Shot(1);
        // Rerun from the demo's own preferences.
        SetUp();
        return shot;
    }
};

TEST_F(KivDirect3d, TheStartViewIsTheGamesViewDrawnInThisProcess)
{
    const std::unique_ptr<Image> shot = PlayShot("Direct3D=1\nFullScreen=0\nXRes=640\nYRes=480\n24bpp=1");
    ASSERT_NE(shot, nullptr);
    // PlayShot left the folder with the preferences of its run.
    StraightToPlay();
    std::string preferences = ReadWholeFile(dir_.Path() / "Preferences.ini");
    preferences.replace(preferences.find("[Graphics]\n"), 11,
                        "[Graphics]\nDirect3D=1\nFullScreen=0\nXRes=640\nYRes=480\n24bpp=1\n");
    dir_.Write("Preferences.ini", preferences);
    // Drawn on the live device catalogue, as the game's window makes its renderer.
    const Dx6SeamScope seams;
    const std::unique_ptr<Image> expected =
        ::DrawStartView(dir_.Path(), [](::Preferences& prefs, AppContext& app, std::unique_ptr<SdlWindow>& window) {
            window = std::make_unique<SdlWindow>(StartViewWindowSpec(prefs));
            auto renderer = std::make_unique<D3dRenderer>(*window, app, &prefs);
            renderer->Resize(prefs.graphics.xRes, prefs.graphics.yRes);
            return std::unique_ptr<Renderer>(std::move(renderer));
        });
    ASSERT_NE(expected, nullptr);
    // The same pixels outside the objects, which only the game draws (measured: 0.005 % and
    // 0.06 %, at the objects' edges).
    EXPECT_LT(DifferingShareIn(*shot, *expected, 0, Region{CrateColumns, 0, WeaponColumn, 0}), 0.005);
    EXPECT_LT(DifferingShareIn(*shot, *expected, 0, Region{WeaponColumn, 0, PlacedCrateColumn, WeaponTop}), 0.005);
    EXPECT_GT(DifferingShareIn(*shot, *expected, 0, Region{WeaponColumn, WeaponTop, 0, 0}), 0.2) << "the rifle";
}

TEST_F(KivDirect3d, TheStartViewIsTheOpenGlOne)
{
    const std::string size = "FullScreen=0\nXRes=640\nYRes=480\n24bpp=1";
    const std::unique_ptr<Image> d3d = PlayShot("Direct3D=1\n" + size);
    const std::unique_ptr<Image> gl = PlayShot("Direct3D=0\n" + size);
    ASSERT_NE(d3d, nullptr);
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(d3d->Width(), 640);
    ASSERT_EQ(d3d->Height(), 480);
    ASSERT_EQ(gl->Width(), 640);
    // Near it: the texel edges of the player's close view fall a pixel apart here and there (the
    // in-process hall, from further away, agrees on 97 %).
    EXPECT_GE(Within(*d3d, *gl, 12), 0.85);
    EXPECT_NEAR(MeanBrightness(*d3d, 0, 0, 640, 480), MeanBrightness(*gl, 0, 0, 640, 480), 4.0);
    // Something is drawn: the hall is lit all over.
    EXPECT_GT(MeanBrightness(*d3d, 0, 0, 640, 480), 40.0);
}

TEST_F(KivDirect3d, FullScreenOnSixteenBitSurfacesIsTheWindowedPicture)
{
    const std::unique_ptr<Image> windowed = PlayShot("Direct3D=1\nFullScreen=0\nXRes=640\nYRes=480\n24bpp=1");
    const std::unique_ptr<Image> full =
        PlayShot("Direct3D=1\nFullScreen=1\nXRes=640\nYRes=480\n24bpp=0", StartShot, {"KIV_DISPLAY_MODES=640x480x32"});
    ASSERT_NE(windowed, nullptr);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->Width(), 640);
    ASSERT_EQ(full->Height(), 480);
    // 5-6-5 keeps the top bits of each channel.
    EXPECT_GE(Within(*full, *windowed, 8), 0.97);
}

TEST_F(KivDirect3d, FramesGoOnAfterTheFocusWentAndCame)
{
    const std::unique_ptr<Image> shot = PlayShot("Direct3D=1\nFullScreen=0\nXRes=320\nYRes=240\n24bpp=1",
                                                 "wait-play 120000\nfocus lost\nsleep 300\nfocus gained\n"
                                                 "sleep 1000\nscreenshot\nsleep 500\nquit\n");
    ASSERT_NE(shot, nullptr);
    EXPECT_GT(MeanBrightness(*shot, 0, 0, shot->Width(), shot->Height()), 40.0);
}

TEST_F(KivDirect3d, WithoutAWindowToShowFramesTheStartFails)
{
    Preferences("Direct3D=1\n");
    EXPECT_EQ(Run({"Demo.lev"}, "dummy").status, 1);
    EXPECT_THAT(BoxLog(), ::testing::StartsWith("Kiv Engine v0.08\tError creating 3D environment: "));
}

} // namespace
