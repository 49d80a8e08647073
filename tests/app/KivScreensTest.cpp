// The demo's 2-D screens shot from the real kiv and compared whole with goldens (3-D view boxes
// masked, text in a pinned font), and the cursor HUD drawn where the pointer is. Every shot comes
// from the script's screenshot step, which waits until the game has taken what came before it, so
// no frame depends on a sleep.
#include "tests/app/KivProcess.h"
#include "tests/support/ImageCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Fontconfig sees the Liberation fonts alone (scripts/deps installs them), Arial standing for
// Liberation Sans, so a machine with more fonts draws the same text.
std::string PinnedFonts(const std::string& folder)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "  <dir>/usr/share/fonts/truetype/liberation</dir>\n"
           "  <alias><family>Arial</family><prefer><family>Liberation Sans</family></prefer></alias>\n"
           "  <cachedir>" +
        folder + "/fontcache</cachedir>\n</fontconfig>\n";
}

class KivScreens : public KivMenus {
protected:
    // The shots of a script played from the main menu, in order; the demo's main menu HUD file
    // replaced by mainMenu when given.
    std::vector<std::unique_ptr<Image>> Shots(const std::string& script, int count, const std::string& mainMenu = "")
    {
        if (!mainMenu.empty()) {
            std::string preferences = ReadWholeFile(dir_.Path() / "Preferences.ini");
            const std::string demo = "MainMenuHUD=MainMenu.hud";
            preferences.replace(preferences.find(demo), demo.size(), "MainMenuHUD=" + mainMenu);
            dir_.Write("Preferences.ini", preferences);
        }
        dir_.Write("fonts.conf", PinnedFonts(Folder()));
        const Outcome outcome = Menus(script + "quit\n", {"FONTCONFIG_FILE=" + Folder() + "/fonts.conf"});
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(BoxLog(), "");
        std::vector<std::unique_ptr<Image>> shots;
        for (int n = 1; n <= count; ++n) {
            std::unique_ptr<Image> shot;
            if (std::filesystem::exists(dir_.Path() / ("KivScr" + std::to_string(n) + ".tga")))
                shot = Shot(n);
            shots.push_back(std::move(shot));
        }
        return shots;
    }
};

struct ScreenCase {
    const char* golden; // under fixtures/goldens/, gzip-compressed TGA
    const char* mainMenu; // the HUD file shown as the main menu; empty: the demo's
    std::string script; // from the main menu to the screen
    std::vector<Region> masks; // view boxes, in pixels from the top left
};

void PrintTo(const ScreenCase& c, std::ostream* out)
{
    *out << c.golden;
}

class KivScreenGoldens : public KivScreens, public ::testing::WithParamInterface<ScreenCase> { };

TEST_P(KivScreenGoldens, TheScreenMatchesItsGolden)
{
    const ScreenCase& c = GetParam();
    const std::vector<std::unique_ptr<Image>> shots = Shots(c.script + "screenshot\n", 1, c.mainMenu);
    ASSERT_NE(shots[0], nullptr);
    EXPECT_TRUE(MatchesGoldenImage(std::string(KIV_FIXTURES) + "/goldens/" + c.golden, *shots[0], c.masks));
}

INSTANTIATE_TEST_SUITE_P(
    DemoScreens, KivScreenGoldens,
    ::testing::Values(
        // The menu's soldier scene is a view window: masked with its edge.
        ScreenCase{"MainMenu.tga.gz", "", "", {{358, 238, 622, 422}}},
        // Settings opens on its Volume row, highlighted, the gauge full.
        ScreenCase{"Settings.tga.gz", "", "tap Down\ntap Return\nsleep 300\n", {}},
        // Settings, down to Keys, Enter; Enter on the Forward row waits for a key.
        ScreenCase{"KeysCapturing.tga.gz",
                   "",
                   "tap Down\ntap Return\nsleep 300\ntap Down\ntap Down\ntap Down\ntap Down\ntap Return\nsleep 300\n"
                   "tap Return\nsleep 300\n",
                   {}},
        // The briefing is the loading screen, up only while the level loads; as the main menu it
        // stays, drawn the same.
        ScreenCase{"Briefing.tga.gz", "Briefing.hud", "", {}},
        // F11 in play, then Esc: the statistics stay up over the game menu, their labels low in
        // the middle, clear of its title and rows; the figures, which change from run to run, masked.
        ScreenCase{"GameMenuStatistics.tga.gz",
                   "",
                   std::string(IntoPlay) +
                       "sleep 1000\ntap F11\nsleep 1500\ntap Escape\nwait-state 5 10000\nsleep 1000\n",
                   {{358, 440, 412, 472}}}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) {
        const std::string name = info.param.golden;
        return name.substr(0, name.find('.'));
    });

// The cursor HUD's arrow in its colour (red and blue either way round, as Share reads them).
bool CursorInk(int r, int g, int b)
{
    return g >= 222 && g <= 238 && std::max(r, b) >= 247 && std::min(r, b) <= 60;
}

TEST_F(KivScreens, TheCursorHudIsDrawnAtThePointer)
{
    // The pointer starts at the middle of the window; the script moves it over the backdrop.
    const std::vector<std::unique_ptr<Image>> shots = Shots("screenshot\nmove 500 100\nscreenshot\n", 2);
    ASSERT_TRUE(shots[0] && shots[1]);
    const struct {
        int shot;
        int x;
        int y;
        bool drawn;
    } cases[] = {
        {0, 320, 240, true},
        {0, 500, 100, false},
        {1, 500, 100, true},
        {1, 320, 240, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shot " << c.shot + 1 << " at " << c.x << "," << c.y);
        // The arrow reaches 12 pixels right of and below the pointer's tip.
        const double inked = Share(*shots[c.shot], c.x, c.y, c.x + 13, c.y + 13, CursorInk);
        if (c.drawn)
            EXPECT_GT(inked, 0.25);
        else
            EXPECT_EQ(inked, 0.0);
    }
}

} // namespace
