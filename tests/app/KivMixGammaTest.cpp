// The real kiv's mix and picture: shots over the music and the hall's hum, recorded through SDL's
// disk driver, stay below full scale; the Gamma preference brightens the start view in both
// renderers where the display has no gamma ramp to carry it; and the Settings screen's Gamma row
// writes the preference.
#include "tests/app/KivProcess.h"

#include "core/Image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// SDL's disk driver writes what a device would play: 16-bit stereo, interleaved.
std::vector<std::int16_t> RecordedSamples(const fs::path& file)
{
    const std::string bytes = ReadWholeFile(file);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

// Eight rounds at the rifle's pace into a crate where the hall's stands, the CD's first track and
// the hall's hum playing under them, as in a fight: the sum of those would pass full scale.
TEST_F(KivProcess, ShotsOverTheMusicAndTheHumStayBelowFullScale)
{
    dir_.Write("Demo.LOB", std::string("[Room1]\nObjCount=1\nType1=crate.kof\nPos1=30 6.5 0 0\n"));
    dir_.Write("Preferences.ini",
               std::string("[Graphics]\nFullScreen=0\nXRes=640\nYRes=480\n"
                           "[Sounds]\nEnable=1\nCDTrack=2\n[Mouse]\nMouseLook=1\n"));
    // The mouse turns by 640 pixels a radian in a window of 640: towards the crate.
    std::string script = "wait-play 120000\nsleep 1000\nmotion 203 75\nsleep 500\n";
    for (int shot = 0; shot < 8; ++shot)
        script += "tap 29\nsleep 150\n";
    dir_.Write("script.txt", script + "sleep 1000\nquit\n");
    const fs::path output = dir_.Path() / "mix.raw";
    const Outcome outcome = Run({"Demo.lev"}, "offscreen",
                                {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output.string(),
                                 "KIV_TEST_SCRIPT=" + Folder() + "/script.txt"});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");

    const std::vector<std::int16_t> samples = RecordedSamples(output);
    ASSERT_GT(samples.size(), 2u * 22050) << "a few seconds of sound";
    int loudest = 0;
    std::size_t fullScale = 0;
    for (const std::int16_t sample : samples) {
        const int v = std::abs(static_cast<int>(sample));
        loudest = std::max(loudest, v);
        fullScale += v >= 32767 ? 1 : 0;
    }
    EXPECT_GT(loudest, 20000) << "the shots are heard";
    EXPECT_EQ(fullScale, 0u) << "samples at full scale, where the sum was cut";
}

// The demo level's start view, shot in play with the preference's gamma, by either renderer.
class KivGamma : public KivProcess {
protected:
    double StartViewBrightness(bool direct3D, const std::string& gamma)
    {
        SetUp();
        StraightToPlay();
        std::string preferences = ReadWholeFile(dir_.Path() / "Preferences.ini");
        preferences.replace(preferences.find("[Graphics]\n"), 11,
                            "[Graphics]\nDirect3D=" + std::string(direct3D ? "1" : "0") +
                                "\nFullScreen=0\nXRes=640\nYRes=480\n24bpp=1\nGamma=" + gamma + "\n");
        dir_.Write("Preferences.ini", preferences);
        dir_.Write("script.txt", "wait-play 120000\nsleep 1000\nscreenshot\nsleep 500\nquit\n");
        std::filesystem::remove(dir_.Path() / "KivScr1.tga");
        const Outcome outcome = Run({"Demo.lev"}, "offscreen", {"KIV_TEST_SCRIPT=" + Folder() + "/script.txt"});
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(BoxLog(), "");
        const std::unique_ptr<Image> shot = Shot(1);
        if (!shot)
            return -1.0;
        return MeanBrightness(*shot, 0, 0, shot->Width(), shot->Height());
    }
};

// The offscreen driver has no gamma ramp: the renderers give the textures the gamma themselves,
// and the screenshot shows it.
TEST_F(KivGamma, GammaTwoBrightensTheStartViewInBothRenderers)
{
    for (const bool direct3D : {false, true}) {
        SCOPED_TRACE(direct3D ? "Direct3D" : "OpenGL");
        const double plain = StartViewBrightness(direct3D, "1.0");
        const double bright = StartViewBrightness(direct3D, "2.0");
        ASSERT_GT(plain, 40.0) << "the hall is drawn";
        EXPECT_GT(bright, plain + 15.0) << plain << " then " << bright;
    }
}

// Down to the Gamma row (below Mip-maps); Right and Left step it by a tenth and write it, and it
// stays within 0.5 to 2.0.
TEST_F(KivMenus, TheGammaRowOfSettingsWritesThePreference)
{
    struct Case {
        const char* keys;
        const char* written;
    };
    const Case cases[] = {
        {"tap Right\nsleep 200\ntap Right\nsleep 200\n", "Gamma=1.2"},
        {"tap Left\nsleep 200\n", "Gamma=0.9"},
        {"tap Left\nsleep 200\ntap Left\nsleep 200\ntap Left\nsleep 200\ntap Left\nsleep 200\ntap Left\nsleep 200\n"
         "tap Left\nsleep 200\n",
         "Gamma=0.5"},
    };
    const std::string demo = ReadWholeFile(dir_.Path() / "Preferences.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        dir_.Write("Preferences.ini", demo);
        const Outcome outcome = Menus("tap Down\ntap Down\ntap Return\nsleep 500\ntap Down\ntap Down\ntap Down\n"
                                      "tap Down\nsleep 300\n" +
                                      std::string(c.keys) + "sleep 300\nquit\n");
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(BoxLog(), "");
        EXPECT_THAT(Written(), ::testing::HasSubstr(c.written));
    }
}

} // namespace
