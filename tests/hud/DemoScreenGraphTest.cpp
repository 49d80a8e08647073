// The demo's screens (data/hud/) as a graph a player walks: from the main menu before a game, and
// from the game menu, help and briefing over one. Every item chosen with Enter, and Esc (or the
// right button, which asks for the same parent screen) on every screen, must lead to a screen that
// opens or to an action of the game, never to a HUD file that fails; and Esc pressed again and again
// from any screen must come back to play (over a game) or to the main menu (before one).
#include "tests/support/FakeHudHost.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScanCodes.h"

#include "core/KivError.h"
#include "hud/HudManager.h"
#include "hud/List.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::map<std::string, std::string> DemoScreenFiles()
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KIV_DATA) + "/hud")) {
        std::ostringstream text;
        text << std::ifstream(entry.path()).rdbuf();
        files[entry.path().filename().string()] = text.str();
    }
    // The menu's scene is a room file the test does not make.
    std::string& menu = files["MainMenu.hud"];
    if (const std::size_t scene = menu.find("Room=menuscene.kiv"); scene != std::string::npos)
        menu.replace(scene, 18, "Room=~");
    return files;
}

// One screen opened afresh, as the game would show it, with its own manager: what one key does
// there is not disturbed by what another did before.
class ScreenProbe {
public:
    ScreenProbe(const std::map<std::string, std::string>& files, std::int32_t runnerState)
    {
        host.files = files;
        host.app.hud = &manager;
        host.runnerState = runnerState;
        host.loadStatus = 3;
    }
    ~ScreenProbe() { host.app.hud = nullptr; }

    HudElement& Open(const std::string& name)
    {
        HudElement* root = manager.OpenMainScreen(name);
        if (!root)
            throw KivError("no screen");
        return *root;
    }
    // Where the focus is, as the path of list places from the root.
    std::vector<std::int32_t> FocusPath() const
    {
        std::vector<std::int32_t> path;
        for (const HudElement* element = manager.MainScreen(); const auto* list = dynamic_cast<const List*>(element);) {
            path.push_back(list->FocusIndex());
            element = list->FocusIndex() >= 0 ? list->Child(list->FocusIndex()) : nullptr;
        }
        return path;
    }
    // What the host was asked to do, in order.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> requests;
        for (const std::string& event : host.events) {
            for (const char* kind : {"Host.ShowScreen", "Host.LoadLevel", "Host.StartPlaying", "Host.ResumePlaying",
                                     "Host.PostClose", "Host.LoadSlot", "Host.SaveSlot", "Host.RestartLevel"}) {
                if (event.rfind(kind, 0) == 0)
                    requests.push_back(event);
            }
        }
        return requests;
    }

    FakeHudHost host;
    RecordingRenderer renderer{host.app};
    HudManager manager{host, "", ""};
};

// The screen named in a "Host.ShowScreen(NAME)" request.
std::string ShownScreen(const std::string& request)
{
    const std::string prefix = "Host.ShowScreen(";
    return request.substr(prefix.size(), request.size() - prefix.size() - 1);
}

struct Walk {
    // Every screen reached, with the parent Esc goes to.
    std::map<std::string, std::string> parents;
    std::vector<std::string> problems;
};

// Every screen reachable from the first ones by Enter on an item, each item tried once.
Walk WalkScreens(const std::map<std::string, std::string>& files, std::int32_t runnerState,
                 const std::vector<std::string>& first)
{
    Walk walk;
    std::deque<std::string> queue(first.begin(), first.end());
    std::set<std::string> seen(first.begin(), first.end());
    const auto reach = [&](const std::string& name) {
        if (!name.empty() && seen.insert(name).second)
            queue.push_back(name);
    };
    while (!queue.empty()) {
        const std::string screen = queue.front();
        queue.pop_front();
        try {
            ScreenProbe probe(files, runnerState);
            walk.parents[screen] = probe.Open(screen).GetName();
            reach(walk.parents[screen]);
        } catch (const KivError& e) {
            walk.problems.push_back(screen + ": " + e.what());
            continue;
        }
        // The items, one Down apart, until the focus comes round again.
        std::vector<std::int32_t> firstItem;
        for (int item = 0; item < 40; ++item) {
            ScreenProbe probe(files, runnerState);
            try {
                probe.Open(screen);
                for (int step = 0; step < item; ++step)
                    probe.manager.FocusNext();
                const std::vector<std::int32_t> focus = probe.FocusPath();
                if (item == 0)
                    firstItem = focus;
                else if (focus == firstItem)
                    break;
                probe.host.events.clear();
                probe.manager.OnKey(Enter);
                for (const std::string& request : probe.Requests()) {
                    if (request.rfind("Host.ShowScreen", 0) != 0)
                        continue;
                    const std::string next = ShownScreen(request);
                    // Back to play is the runner's: only a menu over the game has play to go back to.
                    if (next.empty() && runnerState == 2)
                        walk.problems.push_back(screen + " item " + std::to_string(item) + ": back to no game");
                    reach(next);
                }
            } catch (const KivError& e) {
                walk.problems.push_back(screen + " item " + std::to_string(item) + ": " + e.what());
            }
        }
    }
    return walk;
}

// Esc after Esc from the screen: the screens passed, ending with the one whose parent is empty;
// a screen seen twice ends it.
std::vector<std::string> EscapePath(const Walk& walk, const std::string& screen)
{
    std::vector<std::string> path{screen};
    for (std::string at = screen; walk.parents.contains(at) && !walk.parents.at(at).empty();) {
        at = walk.parents.at(at);
        for (const std::string& passed : path) {
            if (passed == at)
                return path;
        }
        path.push_back(at);
    }
    return path;
}

std::string PreferredScreen(const std::string& key)
{
    std::ostringstream text;
    text << std::ifstream(std::string(KIV_DATA) + "/Preferences.ini").rdbuf();
    const std::string preferences = text.str();
    std::istringstream lines(preferences);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

TEST(DemoScreenGraph, EveryItemAndEscLeadSomewhereThatOpens)
{
    const std::map<std::string, std::string> files = DemoScreenFiles();
    struct Case {
        const char* what;
        std::int32_t runnerState;
        std::vector<std::string> first;
        // Where Esc after Esc ends: play, or this screen.
        std::string last;
    };
    const Case cases[] = {
        {"before a game", 2, {PreferredScreen("MainMenuHUD")}, PreferredScreen("MainMenuHUD")},
        {"over a game", 5, {PreferredScreen("GameMenuHUD"), PreferredScreen("HelpHUD")}, ""},
        {"over a game, from the briefing", 7, {PreferredScreen("BriefingHUD")}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Walk walk = WalkScreens(files, c.runnerState, c.first);
        EXPECT_EQ(walk.problems, std::vector<std::string>{});
        for (const auto& [screen, parent] : walk.parents) {
            SCOPED_TRACE(screen);
            const std::vector<std::string> path = EscapePath(walk, screen);
            const std::string& end = path.back();
            EXPECT_TRUE(walk.parents.contains(end) && walk.parents.at(end).empty()) << "Esc goes round from " << end;
            if (!c.last.empty()) {
                EXPECT_EQ(end, c.last);
            }
        }
    }
}

// The walk itself finds the faults it is for: a parent that does not open, an item whose screen
// does not open, and Esc going round between two screens.
TEST(DemoScreenGraph, TheWalkFindsBrokenLinksAndLoops)
{
    const std::string item = "[Info]\nParent=%s\n[%n]\nType=List\nNum=1\n1=Go\n[Go]\nType=Selectable\nSelected=true\n"
                             "SelectHUD=Act\n[Act]\nType=Selectable\nSelected=true\nSelectFunc=bChangeHUD\nString=%t\n";
    const auto screen = [&](const std::string& name, const std::string& parent, const std::string& target) {
        std::string text = item;
        text.replace(text.find("%s"), 2, parent);
        text.replace(text.find("%n"), 2, name.substr(0, name.find('.')));
        text.replace(text.find("%t"), 2, target);
        return text;
    };
    const std::map<std::string, std::string> files{
        {"A.hud", screen("A.hud", "", "B.hud")},
        {"B.hud", screen("B.hud", "C.hud", "Missing.hud")},
        {"C.hud", screen("C.hud", "B.hud", "A.hud")},
    };
    const Walk walk = WalkScreens(files, 5, {"A.hud"});
    EXPECT_EQ(walk.problems, (std::vector<std::string>{"B.hud item 0: Couldn't open HUD file: Missing.hud"}));
    EXPECT_EQ(EscapePath(walk, "B.hud"), (std::vector<std::string>{"B.hud", "C.hud"}));
    EXPECT_EQ(walk.parents.at("C.hud"), "B.hud");
}

} // namespace
