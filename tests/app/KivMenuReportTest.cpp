// What a new player met on the menus, played with the real kiv: the game menu opens on Resume after
// a quit to the main menu and a new game, and after a restart; the save screen's description holds
// only what was typed over the empty slot's "Empty"; Down from Back on the third Keys page stays on
// that page; the name typed on the main menu's settings stays shown and goes to the preferences.
#include "tests/app/KivProcess.h"
#include "tests/support/ImageCompare.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

class KivMenuReport;

using Lines = std::vector<std::pair<std::string, std::string>>;

struct ReportCase {
    const char* what;
    // Preferences changed: key, value (in the key's own section).
    Lines preferences;
    // Put in the run folder first: name, text.
    Lines files;
    // From the main menu; quit is added.
    std::string script;
    // Holds what the run left behind.
    std::function<void(KivMenuReport&)> check;
};

void PrintTo(const ReportCase& c, std::ostream* out)
{
    *out << c.what;
}

class KivMenuReport : public KivMenus, public ::testing::WithParamInterface<ReportCase> {
public:
    std::unique_ptr<Image> TakenShot(int n) const { return Shot(n); }
    std::string WrittenPreferences() const { return Written(); }
    std::string File(const std::string& name) const { return ReadWholeFile(dir_.Path() / name); }
    void Prepare(const ReportCase& c)
    {
        std::istringstream demo(File("Preferences.ini"));
        std::string written;
        for (std::string line; std::getline(demo, line);) {
            for (const auto& [key, value] : c.preferences) {
                if (line.rfind(key + "=", 0) == 0)
                    line = key + "=" + value;
            }
            written += line + "\n";
        }
        dir_.Write("Preferences.ini", written);
        for (const auto& [name, text] : c.files)
            dir_.Write(name, text);
    }
};

// Help (F1) as a screen of one item, Restart: the demo has no other way to restart.
const std::string RestartScreen = "[Info]\nScaleX=640\nScaleY=480\n\n[Restart]\nType=List\nNum=1\n"
                                  "1=MenuItem.hud bRestart \"\" \"Restart\" true\nY1=300\n";

const std::string MenuOverPlay = "tap Escape\nwait-state 5 10000\nsleep 500\n";
// The demo's briefing once the level has loaded, then Begin.
const std::string Begin = "wait-state 3 120000\nwait-loaded 120000\nsleep 1500\ntap Return\nwait-state 4 120000\n"
                          "wait-play 120000\nsleep 500\n";

std::string Repeat(const std::string& line, int times)
{
    std::string lines;
    for (int i = 0; i < times; ++i)
        lines += line;
    return lines;
}

// The strings of a saved-game slot's file after its type id and version: level file, level name,
// description.
std::vector<std::string> SlotStrings(const std::string& bytes)
{
    std::vector<std::string> strings;
    std::size_t at = 8;
    while (strings.size() < 3 && at < bytes.size()) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            break;
        strings.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return strings;
}

std::vector<ReportCase> Cases()
{
    return {
        // Each Enter on the menu's first item must resume play; on another item the wait for play
        // runs out (or the game quits) and the run fails.
        {"the game menu opens on Resume after a restart and after a new game",
         {{"HelpHUD", "Restart.hud"}},
         {{"Restart.hud", RestartScreen}},
         std::string(IntoPlay) + MenuOverPlay + "tap Down\ntap Return\nsleep 500\ntap Escape\nsleep 500\n" +
             "tap Escape\nwait-state 4 10000\n" + "tap F1\nwait-state 5 10000\nsleep 500\ntap Return\n" + Begin +
             MenuOverPlay + "tap Return\nwait-state 4 10000\n" + MenuOverPlay + Repeat("tap Down\n", 6) +
             "tap Return\nwait-state 2 30000\nsleep 1000\ntap Return\n" + Begin + MenuOverPlay +
             "tap Return\nwait-state 4 10000\n" +
             // Down and Enter: Save, not Quit; its Esc goes back to the menu on Save, the item
             // that opened it, and Up is Resume.
             MenuOverPlay +
             "tap Down\ntap Return\nsleep 500\ntap Escape\nsleep 500\ntap Up\ntap Return\n"
             "wait-state 4 10000\n",
         [](KivMenuReport&) {}},
        {"the save screen's description holds only what was typed",
         {},
         {},
         std::string(IntoPlay) + MenuOverPlay + "tap Down\ntap Return\nsleep 500\ntap Return\nsleep 300\n" +
             "tap H\ntap A\ntap L\ntap L\ntap Space\ntap S\ntap T\ntap A\ntap R\ntap T\ntap Return\n"
             "wait-state 4 10000\nsleep 500\n",
         [](KivMenuReport& run) {
             const std::vector<std::string> slot = SlotStrings(run.File("info1.sav"));
             ASSERT_EQ(slot.size(), 3u);
             EXPECT_EQ(slot[0], "Demo.lev");
             EXPECT_EQ(slot[2], "HALL START");
             EXPECT_NE(run.File("messages.log").find("Game saved in slot 1.\n"), std::string::npos);
         }},
        // Keys as the main menu: down the rows to the third page's first row (1), Up lights its
        // Previous keys (2), Up again Back (3), Down from Back Previous keys again (4), and Enter
        // on it turns to the second page (5).
        {"Down from Back on the third Keys page stays on the page",
         {{"MainMenuHUD", "Keys.hud"}},
         {},
         Repeat("tap Down\n", 17) +
             "sleep 300\nscreenshot\ntap Up\nsleep 300\nscreenshot\ntap Up\nsleep 300\n"
             "screenshot\ntap Down\nsleep 300\nscreenshot\ntap Return\nsleep 300\nscreenshot\n",
         [](KivMenuReport& run) {
             std::vector<std::unique_ptr<Image>> shots;
             for (int n = 1; n <= 5; ++n) {
                 shots.push_back(run.TakenShot(n));
                 ASSERT_NE(shots.back(), nullptr) << "shot " << n;
             }
             const auto differing = [](const Image& a, const Image& b, Region region) {
                 return DifferingShareIn(a, b, 12, region);
             };
             // The page's title, top left, tells the pages apart; the rest, the lit item.
             const Region title{0, 0, 640, 70};
             const Region rest{0, 70, 640, 480};
             for (int n = 1; n < 4; ++n)
                 EXPECT_EQ(differing(*shots[0], *shots[n], title), 0.0) << "shot " << n + 1 << "'s page";
             EXPECT_GT(differing(*shots[0], *shots[4], title), 0.0);
             EXPECT_GT(differing(*shots[0], *shots[1], rest), 0.0);
             EXPECT_GT(differing(*shots[1], *shots[2], rest), 0.0);
             EXPECT_EQ(differing(*shots[1], *shots[3], Region{}), 0.0);
         }},
        // Settings from the main menu, its Name row three up from the first (past Back and
        // Keys), then Keys lit below it (1); the name typed there, and Keys lit again (2): the
        // name must show in the row.
        {"the name typed on the main menu's settings stays",
         {},
         {},
         "tap Down\ntap Down\ntap Return\nsleep 300\ntap Up\ntap Up\ntap Up\ntap Down\nsleep 300\nscreenshot\n"
         "tap Up\ntap Return\ntap P\ntap E\ntap L\ntap M\ntap A\ntap R\ntap Return\nsleep 300\ntap Down\nsleep 300\n"
         "screenshot\n",
         [](KivMenuReport& run) {
             EXPECT_NE(run.WrittenPreferences().find("PlayerName=PELMAR"), std::string::npos)
                 << run.WrittenPreferences();
             const std::unique_ptr<Image> before = run.TakenShot(1);
             const std::unique_ptr<Image> after = run.TakenShot(2);
             ASSERT_TRUE(before && after);
             EXPECT_GT(DifferingShareIn(*before, *after, 12, Region{}), 0.0);
         }},
    };
}

TEST_P(KivMenuReport, PlaysAsThePlayerExpects)
{
    const ReportCase& c = GetParam();
    Prepare(c);
    const Outcome outcome = Menus(c.script + "quit\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(BoxLog(), "");
    c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Report, KivMenuReport, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReportCase>& info) { return std::to_string(info.index); });

} // namespace
