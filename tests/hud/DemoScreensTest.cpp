// The demo game's screens (data/hud/) with the game's bindings over the fake host, driven by keys
// as a player would: the main menu's first item lit at the start and the highlight moving, Settings
// opened from the menu, Left on its volume row stepping the volume down, and the briefing's Begin
// starting play only once the level has loaded.
#include "tests/support/FakeHudHost.h"
#include "tests/support/RecordingRenderer.h"

#include "hud/HudManager.h"
#include "hud/List.h"
#include "hud/Selectable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

constexpr std::uint8_t Enter = 28;
constexpr std::uint8_t Left = 75;

class DemoScreensTest : public ::testing::Test {
protected:
    DemoScreensTest()
    {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(KIV_DATA) + "/hud")) {
            std::ostringstream text;
            text << std::ifstream(entry.path()).rdbuf();
            host.files[entry.path().filename().string()] = text.str();
        }
        // The menu's scene is a room file the test does not make: the host has none to give.
        host.files["MainMenu.hud"].replace(host.files["MainMenu.hud"].find("Room=menuscene.kiv"), 18, "Room=~");
        host.app.renderer = &renderer;
        host.app.hud = &manager;
    }
    ~DemoScreensTest() override { host.app.hud = nullptr; }

    // The items of a screen that are lit, by their place in the screen's list.
    std::vector<int> Lit(HudElement& screen)
    {
        std::vector<int> lit;
        auto& list = dynamic_cast<List&>(screen);
        for (int i = 0; i < list.ChildCount(); ++i) {
            if (const auto* item = dynamic_cast<const Selectable*>(list.Child(i));
                item && item->GetState() == Selectable::Selected)
                lit.push_back(i);
        }
        return lit;
    }
    Calls Log(const std::string& prefix) const
    {
        Calls found;
        for (const std::string& call : host.events) {
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        }
        return found;
    }

    FakeHudHost host;
    RecordingRenderer renderer{host.app};
    HudManager manager{host, "", ""};
};

TEST_F(DemoScreensTest, TheMenuStartsOnNewGameAndTheHighlightMoves)
{
    HudElement* menu = manager.OpenMainScreen("MainMenu.hud");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Lit(*menu), std::vector<int>{4});
    manager.FocusNext();
    EXPECT_EQ(Lit(*menu), std::vector<int>{5});
    manager.FocusPrev();
    EXPECT_EQ(Lit(*menu), std::vector<int>{4});
}

TEST_F(DemoScreensTest, LeftOnTheVolumeRowStepsTheVolumeDown)
{
    manager.OpenMainScreen("MainMenu.hud");
    manager.FocusNext();
    manager.OnKey(Enter);
    ASSERT_EQ(manager.GetScreenName(), "MainMenu.hud");
    host.events.clear();
    manager.Draw(renderer);
    manager.OnKey(Left);
    EXPECT_EQ(Log("Host.Write"), Calls{"Host.Write(Sounds,Volume,95)"});
    EXPECT_EQ(host.app.prefs.sounds.volume, 95);
}

TEST_F(DemoScreensTest, BeginStartsPlayOnlyOnceTheLevelHasLoaded)
{
    // The briefing while the level loads; the start prompt over the in-game display once it has.
    for (const auto& [screen, overlay] : {std::pair{"Briefing.hud", ""}, std::pair{"Player.hud", "Start.hud"}}) {
        SCOPED_TRACE(screen);
        host.events.clear();
        manager.OpenMainScreen(screen);
        manager.OpenOverlay(overlay);
        host.runnerState = 3;
        host.loadStatus = 2;
        manager.OnKey(Enter);
        EXPECT_EQ(Log("Host.StartPlaying"), Calls{});
        host.loadStatus = 3;
        manager.OnKey(Enter);
        EXPECT_EQ(Log("Host.StartPlaying"), Calls{"Host.StartPlaying"});
    }
}

} // namespace
