// The demo game's screens (data/hud/) with the game's bindings over the fake host, driven by keys
// as a player would: the main menu's first item lit at the start and the highlight moving, Settings
// opened from the menu, Left on its volume row stepping the volume down, and the briefing's Begin
// starting play only once the level has loaded, and the Keys screen opened by Enter.
#include "tests/support/FakeHudHost.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScanCodes.h"

#include "hud/HudFileRef.h"
#include "hud/HudManager.h"
#include "hud/KeyChoice.h"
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
    // The selectable an item stands for: itself, or inside a one-child list or a file reference.
    static const Selectable* ItemOf(const HudElement* element)
    {
        if (const auto* ref = dynamic_cast<const HudFileRef*>(element))
            return ItemOf(&ref->Root());
        if (const auto* list = dynamic_cast<const List*>(element))
            return list->ChildCount() == 1 ? ItemOf(list->Child(0)) : nullptr;
        return dynamic_cast<const Selectable*>(element);
    }
    // The same as Lit, for screens whose items sit in lists of their own or other files.
    std::vector<int> LitItems(HudElement& screen)
    {
        std::vector<int> lit;
        auto& list = dynamic_cast<List&>(screen);
        for (int i = 0; i < list.ChildCount(); ++i) {
            if (const Selectable* item = ItemOf(list.Child(i)); item && item->GetState() == Selectable::Selected)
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
    // The items' places in the menu's list, after the backdrop, scene, frame, panels and title.
    constexpr int NewGame = 6;
    constexpr int LoadGame = 7;
    HudElement* menu = manager.OpenMainScreen("MainMenu.hud");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(LitItems(*menu), std::vector<int>{NewGame});
    manager.FocusNext();
    EXPECT_EQ(LitItems(*menu), std::vector<int>{LoadGame});
    manager.FocusPrev();
    EXPECT_EQ(LitItems(*menu), std::vector<int>{NewGame});
}

TEST_F(DemoScreensTest, LeftOnTheVolumeRowStepsTheVolumeDown)
{
    manager.OpenMainScreen("MainMenu.hud");
    manager.FocusNext();
    manager.FocusNext();
    manager.OnKey(Enter);
    ASSERT_EQ(manager.GetScreenName(), "MainMenu.hud");
    host.events.clear();
    manager.Draw(renderer);
    manager.OnKey(ArrowLeft);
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

// Keys opened by the Enter that acts on Settings' Keys item: its first row, Forward, holds the
// focus (lit, as a screen's first item is) but its key choice waits for Enter of its own; the
// sixth item, Default keys, is five steps down, and a sixth step wraps round to Forward.
TEST_F(DemoScreensTest, KeysOpenedByEnterLightForwardWithoutCapturing)
{
    constexpr int Forward = 2;
    constexpr int Defaults = 7;
    host.commandKeys = {{"Forward", "\x10\x48"}, {"Backward", "\x50"}};
    manager.OpenMainScreen("MainMenu.hud");
    manager.FocusNext();
    manager.FocusNext();
    manager.OnKey(Enter);
    for (int step = 0; step < 4; ++step)
        manager.FocusNext();
    host.events.clear();
    manager.OnKey(Enter);
    HudElement* keys = manager.MainScreen();
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->GetName(), "Settings.hud");
    EXPECT_EQ(LitItems(*keys), std::vector<int>{Forward});
    const auto* on =
        dynamic_cast<const List*>(ItemOf(dynamic_cast<List&>(*keys).Child(Forward))->Look(Selectable::Selected));
    ASSERT_NE(on, nullptr);
    const auto* choice = dynamic_cast<const Selectable*>(on->Child(2));
    ASSERT_NE(choice, nullptr);
    const auto* capture = dynamic_cast<const KeyChoice*>(choice->Look(Selectable::Selected));
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->GetState(), KeyChoice::Idle);
    EXPECT_EQ(host.keyTable, HudKeyTable::Hud);
    EXPECT_EQ(Log("Host.UnbindCommand"), Calls{});
    EXPECT_EQ(host.commandKeys["Forward"], "\x10\x48");

    for (int step = 0; step < 5; ++step)
        manager.FocusNext();
    EXPECT_EQ(LitItems(*keys), std::vector<int>{Defaults});
    manager.OnKey(Enter);
    EXPECT_EQ(Log("Host.InstallDefaultPlayKeys"), Calls{"Host.InstallDefaultPlayKeys"});
    EXPECT_EQ(capture->GetState(), KeyChoice::Idle);

    // Round to Forward: its Enter is a capture, which with two keys bound removes them at once.
    manager.FocusNext();
    EXPECT_EQ(LitItems(*keys), std::vector<int>{Forward});
    manager.OnKey(Enter);
    EXPECT_EQ(capture->GetState(), KeyChoice::WaitingFirst);
    EXPECT_EQ(host.keyTable, HudKeyTable::Capture);
    EXPECT_EQ(host.commandKeys["Forward"], "");
}

} // namespace
