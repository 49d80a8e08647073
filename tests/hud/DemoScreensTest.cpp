// The demo game's screens (data/hud/) with the game's bindings over the fake host, driven by keys
// as a player would: the main menu's first item lit at the start and the highlight moving, Settings
// opened from the menu, Left on its volume and music rows stepping them down, every Settings row
// showing its value lit or not, Settings and Keys leading back (Back, Esc) to the screen that opened
// them, the Keys pages turned by the focus and by clicks, the briefing's Begin starting play only
// once the level has loaded, and the Keys screen opened by Enter.
#include "tests/support/FakeHudHost.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScanCodes.h"

#include "hud/Gauge.h"
#include "hud/HudFileRef.h"
#include "hud/HudManager.h"
#include "hud/KeyChoice.h"
#include "hud/List.h"
#include "hud/Selectable.h"
#include "hud/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The fake host, which opens a named screen as the runner does, with the volumes handed to the
// sound system logged.
class RunnerHost : public FakeHudHost {
public:
    void SetMasterVolume(std::int32_t volume) override
    {
        events.push_back("Host.SetMasterVolume(" + std::to_string(volume) + ")");
    }
    void SetCdVolume(std::int32_t volume) override
    {
        events.push_back("Host.SetCdVolume(" + std::to_string(volume) + ")");
    }
};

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
        // The game menu is another screen's; the tests only go back to it.
        host.files.try_emplace("GameMenu.hud", "[GameMenu]\nType=List\n");
        host.app.renderer = &renderer;
        host.app.hud = &manager;
    }
    ~DemoScreensTest() override { host.app.hud = nullptr; }

    // The Esc key: the open screen's parent is shown (the HUD table's ParentHUD).
    void Esc() { host.ShowScreen(manager.GetScreenName()); }
    // Whether the main screen is the tree loaded under that whole name.
    bool Showing(const std::string& name) { return manager.MainScreen() == manager.LoadHud(name); }
    // The label of the main screen's lit item: the first text of its lit look.
    std::string LitLabel()
    {
        auto& list = dynamic_cast<List&>(*manager.MainScreen());
        for (int i = 0; i < list.ChildCount(); ++i) {
            if (const Selectable* item = ItemOf(list.Child(i)); item && item->GetState() == Selectable::Selected)
                return FirstText(item->Look(Selectable::Selected));
        }
        return "(none)";
    }
    static std::string FirstText(const HudElement* look)
    {
        if (const auto* text = dynamic_cast<const Text*>(look))
            return text->Shown();
        if (const auto* list = dynamic_cast<const List*>(look)) {
            for (int i = 0; i < list->ChildCount(); ++i) {
                if (const auto* text = dynamic_cast<const Text*>(list->Child(i)))
                    return text->Shown();
            }
        }
        return "(no text)";
    }
    // The texts and gauges that an element draws as it stands: a selectable's current look only.
    static void Drawn(const HudElement* element, std::vector<std::string>& texts, int& gauges)
    {
        if (const auto* ref = dynamic_cast<const HudFileRef*>(element))
            return Drawn(&ref->Root(), texts, gauges);
        if (const auto* list = dynamic_cast<const List*>(element)) {
            for (int i = 0; i < list->ChildCount(); ++i)
                Drawn(list->Child(i), texts, gauges);
        } else if (const auto* item = dynamic_cast<const Selectable*>(element)) {
            Drawn(item->Look(item->GetState()), texts, gauges);
        } else if (const auto* text = dynamic_cast<const Text*>(element)) {
            texts.push_back(text->Shown());
        } else if (dynamic_cast<const Gauge*>(element)) {
            ++gauges;
        }
    }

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

    RunnerHost host;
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

// The game's sounds and the CD music have a volume each, a row each: Volume, then Music, each
// written and handed to the sound system (95% of 127).
TEST_F(DemoScreensTest, LeftOnTheVolumeRowStepsTheVolumeDown)
{
    const struct {
        const char* written;
        std::int32_t SoundPreferences::*value;
        const char* applied;
    } rows[] = {{"Host.Write(Sounds,Volume,95)", &SoundPreferences::volume, "Host.SetMasterVolume(121)"},
                {"Host.Write(Sounds,CDVolume,95)", &SoundPreferences::cdVolume, "Host.SetCdVolume(121)"}};
    manager.OpenMainScreen("MainMenu.hud");
    manager.FocusNext();
    manager.FocusNext();
    manager.OnKey(Enter);
    ASSERT_EQ(manager.GetScreenName(), "MainMenu.hud");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        host.events.clear();
        manager.Draw(renderer);
        manager.OnKey(ArrowLeft);
        EXPECT_EQ(Log("Host.Write"), Calls{row.written});
        EXPECT_EQ(host.app.prefs.sounds.*row.value, 95);
        Calls applied = Log("Host.SetMasterVolume");
        for (const std::string& call : Log("Host.SetCdVolume"))
            applied.push_back(call);
        EXPECT_EQ(applied, Calls{row.applied});
        manager.FocusNext();
    }
}

// Every row shows its value whether it is lit or not, and the volume and gamma rows their gauge too.
TEST_F(DemoScreensTest, EverySettingsRowShowsItsValueLitOrNot)
{
    host.app.prefs.sounds.volume = 40;
    host.app.prefs.sounds.cdVolume = 60;
    host.app.prefs.mouse.mouseSpeed = 1.5;
    host.app.prefs.graphics.mipMap = true;
    host.app.prefs.graphics.gamma = 1.2;
    host.characters[0].name = "THE NEWCOMER";
    struct Row {
        int place; // in the screen's list
        const char* value;
        int gauges;
    };
    const std::map<std::string, Row> rows{{"Volume", {2, "40", 1}},       {"Music", {3, "60", 1}},
                                          {"Mouse speed", {4, "1.5", 0}}, {"Mip-maps", {5, "Yes", 0}},
                                          {"Gamma", {6, "1.2", 1}},       {"Name", {7, "THE NEWCOMER", 0}}};
    HudElement* settings = manager.OpenMainScreen("Settings.hud MainMenu.hud");
    ASSERT_NE(settings, nullptr);
    // Lit in turn, each row is drawn lit once and unlit at the other steps.
    for (std::size_t step = 0; step < rows.size(); ++step) {
        manager.Draw(renderer);
        for (const auto& [label, row] : rows) {
            const HudElement* item = dynamic_cast<List&>(*settings).Child(row.place);
            const bool lit = ItemOf(item)->GetState() == Selectable::Selected;
            SCOPED_TRACE(label + (lit ? " lit" : " unlit"));
            std::vector<std::string> texts;
            int gauges = 0;
            Drawn(item, texts, gauges);
            EXPECT_EQ(texts.front(), label);
            EXPECT_NE(std::find(texts.begin(), texts.end(), row.value), texts.end());
            EXPECT_EQ(gauges, row.gauges);
        }
        manager.FocusNext();
    }
}

// Settings from the menu, its Keys, Esc and Esc: back on the menu (not at a parent that cannot be
// opened), through the very Settings screen that opened Keys.
TEST_F(DemoScreensTest, FromTheMenuSettingsKeysEscEscIsBackOnTheMenu)
{
    HudElement* menu = manager.OpenMainScreen("MainMenu.hud");
    manager.FocusNext();
    manager.FocusNext();
    manager.OnKey(Enter);
    ASSERT_TRUE(Showing("Settings.hud MainMenu.hud"));
    HudElement* settings = manager.MainScreen();
    for (int step = 0; step < 6; ++step)
        manager.FocusNext();
    ASSERT_EQ(LitLabel(), "Keys");
    manager.OnKey(Enter);
    EXPECT_TRUE(Showing("Keys.hud \"Settings.hud MainMenu.hud\""));
    EXPECT_EQ(LitLabel(), "Forward");
    Esc();
    EXPECT_EQ(manager.MainScreen(), settings);
    // Gone back to, it keeps the row that opened Keys.
    EXPECT_EQ(LitLabel(), "Keys");
    Esc();
    EXPECT_EQ(manager.MainScreen(), menu);
}

// Back, the last item, and Esc both lead to the screen the name string gives as the parent; with
// no parent, back to play (the runner resumes it from a menu over the game).
TEST_F(DemoScreensTest, BackAndEscLeadToTheParentOfSettingsAndKeys)
{
    const struct {
        const char* opened;
        const char* parent;
    } cases[] = {
        {"Settings.hud MainMenu.hud", "MainMenu.hud"},
        {"Settings.hud GameMenu.hud", "GameMenu.hud"},
        {"Settings.hud", ""},
        {"Keys.hud \"Settings.hud GameMenu.hud\"", "Settings.hud GameMenu.hud"},
        {"Keys.hud GameMenu.hud", "GameMenu.hud"},
        {"Keys.hud", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened);
        for (const bool back : {true, false}) {
            manager.OpenMainScreen(c.opened);
            host.events.clear();
            if (back) {
                // Back is the last item: one step up from the first.
                manager.FocusPrev();
                ASSERT_EQ(LitLabel(), "Back");
                manager.OnKey(Enter);
            } else {
                Esc();
            }
            EXPECT_EQ(Log("Host.ShowScreen"), Calls{"Host.ShowScreen(" + std::string(c.parent) + ")"});
            if (*c.parent) {
                EXPECT_TRUE(Showing(c.parent));
            }
        }
    }
}

// The focus turns the Keys pages: Down alone passes every row of every page in order, then the
// last page's Default keys and Back. Up past a page's first row, like Down past its Back, lights
// its Previous keys item without leaving the page, and Enter on that opens the page before on its
// first row. Every page leads back to Settings.
TEST_F(DemoScreensTest, TheFocusTurnsTheKeysPages)
{
    const std::string parent = "Settings.hud MainMenu.hud";
    const std::vector<std::string> pages{"Keys.hud \"" + parent + "\"", "Keys2.hud \"" + parent + "\"",
                                         "Keys3.hud \"" + parent + "\"", "Keys4.hud \"" + parent + "\""};
    const auto where = [&] {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (Showing(pages[i]))
                return std::to_string(i + 1) + " " + LitLabel();
        }
        return "elsewhere " + LitLabel();
    };
    manager.OpenMainScreen(pages[0]);
    std::vector<std::string> down{where()};
    for (int step = 0; step < 35; ++step) {
        manager.FocusNext();
        down.push_back(where());
    }
    EXPECT_EQ(down,
              (std::vector<std::string>{"1 Forward",
                                        "1 Backward",
                                        "1 Turn left",
                                        "1 Turn right",
                                        "1 Step left",
                                        "1 Step right",
                                        "1 Run",
                                        "1 Jump",
                                        "2 Look up",
                                        "2 Look down",
                                        "2 Look level",
                                        "2 Fire",
                                        "2 Block",
                                        "2 Reload",
                                        "2 Next weapon",
                                        "2 Next fire mode",
                                        "2 Previous fire mode",
                                        "3 Raise weapon",
                                        "3 Lower weapon",
                                        "3 Weapon 1",
                                        "3 Weapon 2",
                                        "3 Weapon 3",
                                        "3 Weapon 4",
                                        "3 Weapon 5",
                                        "3 Weapon 6",
                                        "3 Weapon 7",
                                        "3 Weapon 8",
                                        "4 Push to talk",
                                        "4 Help",
                                        "4 Briefing",
                                        "4 Next view",
                                        "4 Mouse mode",
                                        "4 Statistics",
                                        "4 Screenshot",
                                        "4 Default keys",
                                        "4 Back"}));
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        EXPECT_EQ(manager.LoadHud(page)->GetName(), parent);
    }

    // Up from the last page's first row, and Down from its Back, light Previous keys on the
    // page; Enter on it opens the page before, on its first row.
    for (int step = 0; step < 8; ++step)
        manager.FocusPrev();
    EXPECT_EQ(where(), "4 Push to talk");
    std::vector<std::string> round{where()};
    for (const bool up : {true, true, false, false}) {
        if (up)
            manager.FocusPrev();
        else
            manager.FocusNext();
        round.push_back(where());
    }
    EXPECT_EQ(
        round,
        (std::vector<std::string>{"4 Push to talk", "4 Previous keys", "4 Back", "4 Previous keys", "4 Push to talk"}));
    manager.FocusPrev();
    manager.OnKey(Enter);
    EXPECT_EQ(where(), "3 Raise weapon");
    // The same on a middle page, whose More keys still turns on at once.
    for (int step = 0; step < 2; ++step)
        manager.FocusPrev();
    EXPECT_EQ(where(), "3 Back");
    manager.FocusNext();
    EXPECT_EQ(where(), "3 Previous keys");
    manager.OnKey(Enter);
    EXPECT_EQ(where(), "2 Look up");
    Esc();
    EXPECT_TRUE(Showing(parent));
}

// A click on a page-turn item's text turns the page; the pointer passing over it does not, so a
// pointer resting there cannot run through the pages.
TEST_F(DemoScreensTest, AClickTurnsAKeysPageAndThePointerAloneDoesNot)
{
    const Vertex2 more{100.0f / 640.0f, 127.0f / 480.0f};
    const Vertex2 previous{100.0f / 640.0f, 397.0f / 480.0f};
    manager.OpenMainScreen("Keys.hud GameMenu.hud");
    manager.OnPointerMove(more);
    EXPECT_TRUE(Showing("Keys.hud GameMenu.hud"));
    EXPECT_EQ(LitLabel(), "Forward");
    manager.OnClick(more);
    EXPECT_TRUE(Showing("Keys2.hud \"GameMenu.hud\""));
    manager.OnClick(previous);
    EXPECT_TRUE(Showing("Keys.hud \"GameMenu.hud\""));
    EXPECT_EQ(manager.GetScreenName(), "GameMenu.hud");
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
// focus (lit, as a screen's first item is) but its key choice waits for Enter of its own; Default
// keys is two steps up (round past Back), and two steps down from it wrap round to Forward.
TEST_F(DemoScreensTest, KeysOpenedByEnterLightForwardWithoutCapturing)
{
    constexpr int Forward = 2;
    constexpr int Defaults = 11;
    host.commandKeys = {{"Forward", "\x10\x48"}, {"Backward", "\x50"}};
    manager.OpenMainScreen("MainMenu.hud");
    manager.FocusNext();
    manager.FocusNext();
    manager.OnKey(Enter);
    for (int step = 0; step < 6; ++step)
        manager.FocusNext();
    host.events.clear();
    manager.OnKey(Enter);
    HudElement* keys = manager.MainScreen();
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->GetName(), "Settings.hud MainMenu.hud");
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

    for (int step = 0; step < 2; ++step)
        manager.FocusPrev();
    EXPECT_EQ(LitItems(*keys), std::vector<int>{Defaults});
    manager.OnKey(Enter);
    EXPECT_EQ(Log("Host.InstallDefaultPlayKeys"), Calls{"Host.InstallDefaultPlayKeys"});
    EXPECT_EQ(capture->GetState(), KeyChoice::Idle);

    // Round to Forward: its Enter is a capture, which with two keys bound removes them at once.
    for (int step = 0; step < 2; ++step)
        manager.FocusNext();
    EXPECT_EQ(LitItems(*keys), std::vector<int>{Forward});
    manager.OnKey(Enter);
    EXPECT_EQ(capture->GetState(), KeyChoice::WaitingFirst);
    EXPECT_EQ(host.keyTable, HudKeyTable::Capture);
    EXPECT_EQ(host.commandKeys["Forward"], "");
}

} // namespace
