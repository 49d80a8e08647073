// The ways out of every screen over the game, played through the real kiv as a player would: each
// key sequence opens a screen from play and leaves it, and play must come back looking as it did
// before (the clock and the message lines masked), with status 0 and no box. And a new game: the
// briefing while the level loads, Begin, and a first frame of play that shows the level.
#include "tests/app/KivProcess.h"
#include "tests/support/ImageCompare.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string GameMenu = "tap Escape\nwait-state 5 10000\nsleep 300\n";

struct PathCase {
    const char* what;
    std::string keys; // from play, back to play
};

// The game menu opens on Resume each time from play; gone back to from a screen it opened, it keeps
// the item that opened it. Steps between two items: Downs, or Ups back.
std::string Steps(int from, int to)
{
    std::string keys;
    for (int i = from; i < to; ++i)
        keys += "tap Down\n";
    for (int i = to; i < from; ++i)
        keys += "tap Up\n";
    return keys;
}

enum MenuItem { Resume, Save, Load, Settings, Keys, Help };

std::vector<PathCase> Paths()
{
    const std::string back = "sleep 300\ntap Escape\nsleep 300\ntap Escape\n";
    const auto via = [&](MenuItem item) { return GameMenu + Steps(Resume, item) + "tap Return\n"; };
    std::vector<PathCase> paths{
        {"game menu, Esc", GameMenu + "tap Escape\n"},
        {"game menu, Resume", via(Resume)},
        {"game menu, the right button", GameMenu + "button tap 2\n"},
        {"help, Esc", "tap F1\nwait-state 5 10000\nsleep 300\ntap Escape\n"},
        {"help, Enter on Back", "tap F1\nwait-state 5 10000\nsleep 300\ntap Return\n"},
        {"briefing, Esc", "tap F2\nwait-state 7 10000\nsleep 300\ntap Escape\n"},
        {"briefing, Enter on Begin", "tap F2\nwait-state 7 10000\nsleep 300\ntap Return\n"},
        {"game menu, Settings, Esc, Esc", via(Settings) + back},
        {"game menu, Keys, Esc, Esc", via(Keys) + back},
        {"game menu, Save, Esc, Esc", via(Save) + back},
        {"game menu, Load, Esc, Esc", via(Load) + back},
    };
    paths.push_back({"game menu, Help, Back, Resume",
                     via(Help) + "sleep 300\ntap Return\nsleep 300\n" + Steps(Help, Resume) + "tap Return\n"});
    return paths;
}

// What changes by itself in play: the clock, top right, and the message lines, top left.
const std::vector<Region> Moving{{550, 10, 636, 32}, {16, 18, 624, 96}};

TEST_F(KivMenus, EveryWayOutOfAScreenComesBackToPlayAsItWas)
{
    const std::vector<PathCase> paths = Paths();
    std::string script = std::string(IntoPlay) + "sleep 1500\nscreenshot\n";
    for (const PathCase& path : paths)
        script += path.keys + "wait-state 4 10000\nsleep 500\nscreenshot\n";
    const Outcome outcome = Menus(script + "quit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    const std::unique_ptr<Image> before = Shot(1);
    ASSERT_NE(before, nullptr);
    const std::unique_ptr<Image> play = MaskedCopy(*before, Moving);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].what);
        const std::unique_ptr<Image> after = Shot(static_cast<int>(i) + 2);
        ASSERT_NE(after, nullptr);
        EXPECT_LT(DifferingShareIn(*play, *MaskedCopy(*after, Moving), 12, {}), 0.002);
    }
}

bool Dark(int r, int g, int b)
{
    return r < 24 && g < 24 && b < 24;
}

// The briefing's title in its gold (red and blue either way round).
bool Gold(int r, int g, int b)
{
    return g > 150 && std::max(r, b) > 200 && std::min(r, b) < 120;
}

TEST_F(KivMenus, ANewGameShowsTheBriefingThenTheLevel)
{
    struct Case {
        const char* what;
        const char* preferences; // more [Misc] lines
        const char* begin; // from Begin to play
        int shots;
    };
    const Case cases[] = {
        {"the demo's", "", "", 2},
        // A start prompt waits over the level's first frame, which must show the level.
        {"with a start prompt", "StartGameHUD=Start.hud\n", "sleep 500\nscreenshot\ntap Return\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string preferences = ReadWholeFile(dir_.Path() / "Preferences.ini");
        preferences.replace(preferences.find("[Misc]\n"), 7, std::string("[Misc]\n") + c.preferences);
        dir_.Write("Preferences.ini", preferences);
        const Outcome outcome = Menus("tap Return\nwait-loaded 120000\nsleep 500\nscreenshot\ntap Return\n" +
                                      std::string(c.begin) + "wait-state 4 120000\nscreenshot\nquit\n");
        EXPECT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(BoxLog(), "");
        std::vector<std::unique_ptr<Image>> shots;
        for (int n = 1; n <= c.shots; ++n) {
            shots.push_back(Shot(n));
            ASSERT_NE(shots.back(), nullptr);
        }
        // The briefing stays once the level has loaded: its title, top left.
        EXPECT_GT(Share(*shots[0], 40, 20, 200, 60, &Gold), 0.05);
        // The level behind the prompt and in play: no black view.
        for (std::size_t n = 1; n < shots.size(); ++n)
            EXPECT_LT(Share(*shots[n], 0, 0, 640, 480, &Dark), 0.3) << "shot " << n + 1;
    }
}

} // namespace
