// The demo's 2-D screens shot from the real kiv and compared whole with goldens (3-D view boxes
// masked, text in a pinned font), and the cursor HUD drawn where the pointer is. Every shot comes
// from the script's screenshot step, which waits until the game has taken what came before it, so
// no frame depends on a sleep.
#include "tests/app/KivProcess.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/ImageCompare.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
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
    std::vector<std::pair<std::string, std::string>> files = {}; // put in the run folder first: name, bytes
};

// A saved-game slot of strings alone, as a slot file holds them before its troop.
std::string SlotStrings(const std::string& level, const std::string& levelName, const std::string& description)
{
    return Bytes().I(68).I(1).S(level).S(levelName).S(description).str();
}

void PrintTo(const ScreenCase& c, std::ostream* out)
{
    *out << c.golden;
}

class KivScreenGoldens : public KivScreens, public ::testing::WithParamInterface<ScreenCase> { };

TEST_P(KivScreenGoldens, TheScreenMatchesItsGolden)
{
    const ScreenCase& c = GetParam();
    for (const auto& [name, bytes] : c.files)
        dir_.Write(name, bytes);
    const std::vector<std::unique_ptr<Image>> shots = Shots(c.script + "screenshot\n", 1, c.mainMenu);
    ASSERT_NE(shots[0], nullptr);
    EXPECT_TRUE(MatchesGoldenImage(std::string(KIV_FIXTURES) + "/goldens/" + c.golden, *shots[0], c.masks));
}

INSTANTIATE_TEST_SUITE_P(
    DemoScreens, KivScreenGoldens,
    ::testing::Values(
        // The menu's soldier scene is a view window: masked with its edge.
        ScreenCase{"MainMenu.tga.gz", "", "", {{358, 238, 622, 422}}},
        // Settings opens on its Volume row, highlighted, the volume gauges full, every row's value shown.
        ScreenCase{"Settings.tga.gz", "", "tap Down\ntap Down\ntap Return\nsleep 300\n", {}},
        // Settings with its Mip-maps row highlighted: the value stays in sight.
        ScreenCase{"SettingsMipMaps.tga.gz",
                   "",
                   "tap Down\ntap Down\ntap Return\nsleep 300\ntap Down\ntap Down\ntap Down\nsleep 300\n",
                   {}},
        // Settings, down to Keys, Enter; Enter on the Forward row waits for a key.
        ScreenCase{"KeysCapturing.tga.gz",
                   "",
                   "tap Down\ntap Down\ntap Return\nsleep 300\n"
                   "tap Down\ntap Down\ntap Down\ntap Down\ntap Down\ntap Down\ntap Return\n"
                   "sleep 300\ntap Return\nsleep 300\n",
                   {}},
        // The briefing is the loading screen, up until the player begins; as the main menu it is
        // drawn the same.
        ScreenCase{"Briefing.tga.gz", "Briefing.hud", "", {}},
        // The game menu, shot as the main menu: no game behind it, so its view window stays black.
        ScreenCase{"GameMenu.tga.gz", "GameMenu.hud", "", {}},
        // F1 in play: the level's help text and Back.
        ScreenCase{"Help.tga.gz",
                   "",
                   "tap Return\nwait-loaded 120000\nsleep 500\ntap Return\nwait-play 120000\nsleep 500\ntap F1\n"
                   "wait-state 5 10000\nsleep 500\n",
                   {}},
        // Down past the first page's last row: the second page, its first row highlighted.
        ScreenCase{"KeysSecondPage.tga.gz",
                   "",
                   "tap Down\ntap Down\ntap Return\nsleep 300\n"
                   "tap Down\ntap Down\ntap Down\ntap Down\ntap Down\ntap Down\ntap Return\n"
                   "sleep 300\ntap Down\ntap Down\ntap Down\ntap Down\ntap Down\ntap Down\ntap Down\ntap Down\n"
                   "sleep 300\n",
                   {}},
        // The saved-game screens on their own: five slots, the first highlighted, and Back; the
        // second slot holds a save, the others are empty.
        ScreenCase{"Save.tga.gz", "Save.hud", "", {}},
        ScreenCase{"Load.tga.gz", "Load.hud", "", {}, {{"info2.sav", SlotStrings("Demo.lev", "Demo", "By the door")}}},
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

// A game menu of two items for the test, Save and Load, each opening its screen with the menu as
// its parent, as the game's own menu does.
std::string SaveLoadMenu()
{
    std::string menu = "[Info]\nScaleX=640\nScaleY=480\n\n[TestMenu]\nType=List\nNum=2\n1=Save\n2=Load\n\n";
    const struct {
        const char* name;
        int y;
    } items[] = {{"Save", 300}, {"Load", 260}};
    for (const auto& item : items) {
        const std::string box = "X1=40\nY1=" + std::to_string(item.y) + "\nX2=300\nY2=" + std::to_string(item.y + 30);
        menu += "[" + std::string(item.name) + "]\nType=Selectable\n" + (item.y == 300 ? "Selected=true\n" : "") + box +
            "\nSelectHUD=" + item.name + "Act\n\n";
        menu += "[" + std::string(item.name) + "Act]\nType=Selectable\nSelected=true\n" + box +
            "\nSelectFunc=bChangeHUD\nString=" + item.name + ".hud TestMenu.hud\n\n";
    }
    return menu;
}

// The preferences' line of that key replaced (kept in its section), and more sections added.
void SetPreference(TempDir& dir, const std::string& key, const std::string& value, const std::string& more = "")
{
    std::istringstream demo(ReadWholeFile(dir.Path() / "Preferences.ini"));
    std::string written;
    for (std::string line; std::getline(demo, line);)
        written += (line.rfind(key + "=", 0) == 0 ? key + "=" + value : line) + "\n";
    dir.Write("Preferences.ini", written + more);
}

float Apart(const Place& a, const Place& b)
{
    return std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
}

// Save in play into slot 2 with a description typed in, walk on and get hurt, then load slot 2: the
// player stands at the level's start again, as a save keeps the character and not its place, its
// bars and ammunition as they were at the save, and the lines say what was done. The Load list
// shows the slot's description and level.
TEST_F(KivScreens, ASaveLoadsBackAtTheStartWithTheSavedTroop)
{
    dir_.Write("TestMenu.hud", SaveLoadMenu());
    dir_.Write("GameKeys.dat", "GameMenu=1\r\nForward=72\r\nTrigger=29\r\nLocation=64\r\nHurtMe=35\r\n");
    SetPreference(dir_, "GameMenuHUD", "TestMenu.hud", "[Edit]\nWizardMode=1\n");
    dir_.Write("fonts.conf", PinnedFonts(Folder()));
    const std::string play = "wait-state 3 120000\nwait-loaded 120000\nsleep 1500\ntap Return\nwait-state 4 120000\n"
                             "wait-play 120000\nsleep 1000\n";
    const std::string walk = "down Up\nsleep 1500\nup Up\nsleep 500\n";
    const std::string script =
        // New game: the fresh troop (1); walked, hurt once and a shot fired, where the save is made (2).
        "tap Return\n" + play + "tap F6\nscreenshot\n" + walk +
        "tap H\ntap Left Ctrl\nsleep 1000\ntap F6\nscreenshot\n" +
        // The menu, Save, slot 2: its description "Empty" typed over with HALL; Enter saves.
        "tap Escape\nwait-state 5 10000\nsleep 500\ntap Return\nsleep 500\ntap Down\ntap Return\n"
        "tap Backspace\ntap Backspace\ntap Backspace\ntap Backspace\ntap Backspace\ntap H\ntap A\ntap L\ntap L\n"
        "tap Return\nwait-state 4 10000\nsleep 500\n" +
        // Walked on, hurt more and shooting (3).
        walk + "tap H\ntap H\ntap H\ntap H\ntap H\ntap H\ntap Left Ctrl\nsleep 1000\ntap F6\nscreenshot\n" +
        // The menu, Load: its list with the pointer out of the way (4); slot 2 loads, and plays (5).
        "tap Escape\nwait-state 5 10000\nsleep 500\ntap Down\ntap Return\nsleep 500\nmove 635 5\nsleep 300\n"
        "screenshot\ntap Down\ntap Return\n" +
        play + "tap F6\nscreenshot\nquit\n";
    const Outcome outcome = Menus(script, {"FONTCONFIG_FILE=" + Folder() + "/fonts.conf"});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    // With WizardMode the statistics box closes the run; no other box may come.
    const std::string boxes = BoxLog();
    EXPECT_THAT(boxes, ::testing::StartsWith("Kiv Engine v0.08\tGame Stats:\n"));
    EXPECT_EQ(boxes.find("Kiv Engine v0.08", 1), std::string::npos) << boxes;

    const std::string messages = ReadWholeFile(dir_.Path() / "messages.log");
    const std::size_t saved = messages.find("Game saved in slot 2.\n");
    const std::size_t loaded = messages.find("Loaded slot 2: HALL\n");
    EXPECT_NE(saved, std::string::npos) << messages;
    EXPECT_NE(loaded, std::string::npos) << messages;
    EXPECT_LT(saved, loaded);

    const std::vector<Place> places = PlacesIn(messages);
    // The start, the save's place, walked on, and after the load the start again.
    ASSERT_EQ(places.size(), 4u) << messages;
    EXPECT_GT(Apart(places[0], places[1]), 5.0f);
    EXPECT_GT(Apart(places[1], places[2]), 5.0f);
    EXPECT_LT(Apart(places[0], places[3]), 0.01f);
    EXPECT_EQ(places[3].room, places[0].room);
    EXPECT_EQ(places[3].heading, places[0].heading);

    std::vector<std::unique_ptr<Image>> shots;
    for (int n = 1; n <= 5; ++n) {
        shots.push_back(std::filesystem::exists(dir_.Path() / ("KivScr" + std::to_string(n) + ".tga")) ? Shot(n)
                                                                                                       : nullptr);
        ASSERT_NE(shots.back(), nullptr) << "shot " << n;
    }
    const Image& fresh = *shots[0];
    const Image& atSave = *shots[1];
    const Image& walkedOn = *shots[2];
    const Image& afterLoad = *shots[4];
    // The health and shield bars, and the ammunition count's white figures. The 3-D view shows
    // behind them, where a floor tile's edge moves a pixel with the least change of the eye, so
    // what must match is compared as ink alone: the bars' coloured fill, the figures' white.
    const Region health{20, 444, 220, 460};
    const Region shields{20, 422, 220, 438};
    const Region ammo{560, 430, 630, 462};
    using Ink = bool (*)(std::uint32_t);
    const Ink white = [](std::uint32_t p) {
        return (p & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p >> 16 & 0xFF) > 200;
    };
    const Ink barFill = [](std::uint32_t p) {
        const int r = static_cast<int>(p >> 16 & 0xFF), g = static_cast<int>(p >> 8 & 0xFF);
        const int b = static_cast<int>(p & 0xFF);
        return std::max({r, g, b}) - std::min({r, g, b}) > 80;
    };
    const auto inkDiffers = [](const Image& a, const Image& b, const Region& r, Ink ink) {
        int differing = 0;
        for (int y = r.y0; y < r.y1; ++y) {
            for (int x = r.x0; x < r.x1; ++x)
                differing += ink(a.Pixels().GetPixel(x, y)) != ink(b.Pixels().GetPixel(x, y));
        }
        return static_cast<double>(differing) / ((r.x1 - r.x0) * (r.y1 - r.y0));
    };
    // The hurt and the shot before the save tell the saved troop from a fresh one, those after it
    // show; the load brings back the save's shields and ammunition, and its health (HurtMe takes
    // shields alone, so health stays full throughout).
    EXPECT_GT(inkDiffers(fresh, atSave, shields, barFill), 0.1);
    EXPECT_GT(inkDiffers(atSave, walkedOn, shields, barFill), 0.1);
    EXPECT_GT(inkDiffers(fresh, atSave, ammo, white), 0.005);
    EXPECT_GT(inkDiffers(atSave, walkedOn, ammo, white), 0.005);
    EXPECT_EQ(inkDiffers(atSave, afterLoad, shields, barFill), 0.0);
    EXPECT_EQ(inkDiffers(atSave, afterLoad, health, barFill), 0.0);
    EXPECT_EQ(inkDiffers(atSave, afterLoad, ammo, white), 0.0);
    EXPECT_TRUE(MatchesGoldenImage(std::string(KIV_FIXTURES) + "/goldens/LoadInPlay.tga.gz", *shots[3], {}));
}

} // namespace
