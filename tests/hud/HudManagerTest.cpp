// The HUD manager on the game thread: what a frame draws and in which order, the loading screen,
// opening screens (and the events that may open others meanwhile), routing input to the screens
// as they stood, the menu sounds, the frame counter and the focus events.
#include "tests/support/FakeHudHost.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/HudProbe.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/RecordingRenderer.h"

#include "hud/HudManager.h"
#include "hud/NextSelectEvent.h"
#include "world/View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Hands back whatever renderer a test puts in it, and null until then. The pointer is borrowed,
// not owned.
class TestViewWindow : public ViewWindow {
public:
    Renderer* GetRenderer() override { return renderer; }
    Renderer* renderer = nullptr;
};

// Every test here reads one list, renderer.calls. The renderer, the probes and the host all write
// to it, so an expected list also checks the order between them.
class HudManagerTest : public ::testing::Test {
protected:
    HudManagerTest()
    {
        host.app.renderer = &renderer;
        // The host writes into the renderer's list, which is how "Host.DrawPointer" can be checked
        // against the draws around it.
        host.log = &renderer.calls;
        // Each name becomes a file with one probe in it: "Main" gives "Main.hud" holding [Main],
        // Type=Probe and Name=Main. The probe then logs as "Main.Draw(0,0)" and so on.
        for (const char* name : {"Main", "Over", "Top", "Stats", "Loading", "Other"})
            host.files[std::string(name) + ".hud"] = std::string("[") + name + "]\nType=Probe\nName=" + name + "\n";
    }

    // Sets the application's manager too, since code such as the select events looks it up there.
    // A second call destroys the manager of the first, so a reference from an earlier call must
    // not be used afterwards.
    HudManager& Make(const std::string& loading = "", const std::string& stats = "")
    {
        manager = std::make_unique<HudManager>(host, loading, stats, HudProbe::Creators(host));
        host.app.hud = manager.get();
        return *manager;
    }

    // The order of these members matters. The renderer is built on host.app and the manager on the
    // host, and the manager goes first at the end, when releasing its sounds still writes to the
    // host's log.
    FakeHudHost host;
    RecordingRenderer renderer{host.app};
    std::unique_ptr<HudManager> manager;
};

// What the log shows each time drawing in 2D is set up. Frames repeat it, so the tests splice it
// in with Join.
const std::vector<std::string> Enter2D{"Begin2D()", "SetBlendMode(1)", "BindTexture(0)"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(HudManagerTest, A2DFrameDrawsTheScreensInOrderThenThePointerAndStatistics)
{
    HudManager& hud = Make("", "Stats.hud");
    hud.OpenMainScreen("Main.hud");
    hud.OpenOverlay("Over.hud");
    hud.OpenTopOverlay("Top.hud");
    hud.ToggleStats();
    // Opening the screens has logged calls of its own; only the frame's are wanted.
    renderer.calls.clear();

    hud.Draw(renderer);
    // The 2D set-up comes three times: before the screens, before the pointer and before the
    // statistics. Each part thus starts from the same blend mode and texture, whatever the part
    // before it left.
    EXPECT_EQ(renderer.calls,
              Join({{"BeginFrame()", "Clear(1,1)"},
                    Enter2D,
                    {"Main.Draw(0,0)", "Over.Draw(0,0)", "Top.Draw(0,0)"},
                    Enter2D,
                    {"Host.DrawPointer"},
                    Enter2D,
                    {"Stats.Draw(0,0)", "Flush()", "Present()"}}));

    // Without screens or statistics: the bare frame.
    hud.ToggleStats();
    // An empty name empties the slot instead of opening anything.
    hud.OpenMainScreen("");
    hud.OpenOverlay("");
    hud.OpenTopOverlay("");
    renderer.calls.clear();
    hud.Draw(renderer);
    // All three set-ups remain even with nothing to draw after them, and so does the pointer.
    EXPECT_EQ(renderer.calls,
              Join({{"BeginFrame()", "Clear(1,1)"},
                    Enter2D,
                    Enter2D,
                    {"Host.DrawPointer"},
                    Enter2D,
                    {"Flush()", "Present()"}}));
}

TEST_F(HudManagerTest, A3DFrameDrawsThePlayersViewAndWeaponInsteadOfTheScreens)
{
    host.app.prefs.graphics.display2D = false;
    HudManager& hud = Make("", "Stats.hud");
    hud.OpenMainScreen("Main.hud");

    // Without a player there is no view.
    renderer.calls.clear();
    hud.Draw(renderer);
    // One set-up and no pointer, unlike the 2D frame. The main screen is open but does not show
    // either.
    EXPECT_EQ(renderer.calls, Join({{"BeginFrame()", "Clear(1,1)"}, Enter2D, {"Flush()", "Present()"}}));

    FakeWorld world;
    auto roomTemplate = MakeTemplate({}, {});
    Room room(*roomTemplate, 1, world.lock);
    TestViewWindow window;
    window.renderer = &renderer;
    View mainView;
    mainView.window = &window;
    host.mainView = &mainView;
    // The room is found by number: the player's roomIndex of 1 has to match this key.
    host.rooms[1] = &room;
    host.player = CharacterEye{};
    host.player->roomIndex = 1;
    hud.ToggleStats();
    renderer.calls.clear();
    hud.Draw(renderer);

    const std::vector<std::string> names = renderer.Names();
    // Stops the test before names.begin() + 4 could run past the end.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"BeginFrame", "Clear", "SetViewport", "SetCameraMatrix"}));
    // The window's whole area, in fractions from 0 to 1.
    EXPECT_EQ(renderer.calls[2], "SetViewport((0,0)-(1,1))");
    const auto weapon = std::find(renderer.calls.begin(), renderer.calls.end(), "Host.DrawPlayerWeapon");
    ASSERT_NE(weapon, renderer.calls.end());
    // The start and the end of the frame are compared exactly. What the view itself draws between
    // camera and weapon is left open, so changes to room drawing do not break this test.
    EXPECT_EQ(std::vector<std::string>(weapon, renderer.calls.end()),
              Join({{"Host.DrawPlayerWeapon"}, Enter2D, {"Stats.Draw(0,0)", "Flush()", "Present()"}}));
    EXPECT_EQ(std::count(renderer.calls.begin(), renderer.calls.end(), "Main.Draw(0,0)"), 0);
}

TEST_F(HudManagerTest, WithoutAPlayerA3DFrameDrawsNoViewEvenWithAMainView)
{
    host.app.prefs.graphics.display2D = false;
    HudManager& hud = Make();
    FakeWorld world;
    const Matrix34 camera = LookAt({1, 2, 3}, {4, 2, 3});
    auto roomTemplate = MakeTemplate({}, {}, camera);
    Room room(*roomTemplate, 1, world.lock);
    TestViewWindow window;
    window.renderer = &renderer;
    View mainView;
    mainView.window = &window;
    // The view has a window, a room and a camera, so the missing host.player is all that keeps it
    // from being drawn.
    mainView.room = &room;
    mainView.matrix = camera;
    host.mainView = &mainView;

    // A level being loaded makes no difference: the same bare frame comes out both times.
    for (const bool loading : {false, true}) {
        host.levelLoading = loading;
        renderer.calls.clear();
        hud.Draw(renderer);
        EXPECT_EQ(renderer.calls, Join({{"BeginFrame()", "Clear(1,1)"}, Enter2D, {"Flush()", "Present()"}}))
            << "loading " << loading;
    }
}

TEST_F(HudManagerTest, TheLoadingScreenDrawsWhenThereIsOne)
{
    HudManager& with = Make("Loading.hud");
    EXPECT_EQ(with.LoadingScreen(), host.probes.at("Loading"));
    renderer.calls.clear();
    with.DrawLoading(renderer);
    // Here the 2D set-up comes before BeginFrame, the other way round from Draw.
    EXPECT_EQ(renderer.calls,
              Join({Enter2D, {"BeginFrame()", "Clear(1,1)", "Loading.Draw(0,0)", "Flush()", "Present()"}}));
    // Each DrawLoading runs the host's pump once. The count belongs to the host, so it goes on to
    // 2 with the second manager below.
    EXPECT_EQ(host.pumps, 1);

    // This replaces the first manager, so "with" is dead from here on.
    HudManager& without = Make();
    renderer.calls.clear();
    without.DrawLoading(renderer);
    // Without a loading screen no frame is begun or presented, but the pump still runs.
    EXPECT_EQ(renderer.calls, Enter2D);
    EXPECT_EQ(host.pumps, 2);
}

TEST_F(HudManagerTest, OpeningTheMainScreenSetsItUpAfterTheDueEvents)
{
    HudManager& hud = Make();
    // Leaves a mark in the log where the due events run.
    host.onPump = [&] { renderer.calls.push_back("Pump"); };
    renderer.calls.clear();
    HudElement* const opened = hud.OpenMainScreen("Main.hud");
    EXPECT_EQ(opened, host.probes.at("Main"));
    // The calls before "Pump" belong to loading and get no host, shown as "-". Those after it set
    // the screen up and do get the host. Events therefore run when the screen is already in its
    // slot but not yet set up.
    EXPECT_EQ(renderer.calls,
              (std::vector<std::string>{"Main.Finish()", "Main.DropFocus(-)", "Main.FocusNext(1,-)", "Pump",
                                        "Main.Update(host)", "Main.ExpandText(host)", "Main.TakeFocus(host)"}));
    EXPECT_EQ(hud.MainScreen(), host.probes.at("Main"));

    // An event that opens another screen meanwhile: that one is set up, this one no more.
    host.onPump = [&] {
        host.onPump = nullptr;
        hud.OpenMainScreen("Other.hud");
    };
    // Main goes into the slot, then the pump opens Other over it. Back in the outer call Main is
    // no longer the open screen, so its set-up is skipped. The callback clears itself first
    // because the inner open pumps as well and would otherwise call it again.
    hud.OpenMainScreen("Main.hud");
    EXPECT_EQ(hud.MainScreen(), host.probes.at("Other"));
    renderer.calls.clear();
    host.onPump = [&] {
        host.onPump = nullptr;
        hud.OpenMainScreen("Other.hud");
    };
    // Neither screen logs Finish this time, as both were loaded by the calls above.
    hud.OpenMainScreen("Main.hud");
    // Each screen opened again in place of another starts over on its first item; only the one
    // still open at the end is set up.
    EXPECT_EQ(renderer.calls,
              (std::vector<std::string>{"Main.DropFocus(host)", "Main.DropFocus(-)", "Main.FocusNext(1,-)",
                                        "Other.DropFocus(host)", "Other.DropFocus(-)", "Other.FocusNext(1,-)",
                                        "Other.Update(host)", "Other.ExpandText(host)", "Other.TakeFocus(host)"}));
    // Opened again over itself it keeps its focus.
    renderer.calls.clear();
    hud.OpenMainScreen("Other.hud");
    EXPECT_EQ(renderer.calls,
              (std::vector<std::string>{"Other.Update(host)", "Other.ExpandText(host)", "Other.TakeFocus(host)"}));
}

TEST_F(HudManagerTest, AScreenThatFailsOrIsEmptyLeavesItsSlotEmpty)
{
    HudManager& hud = Make();
    // The file can be read but its type is unknown. That gives no screen and no error, unlike a
    // file that is missing.
    host.files["Odd.hud"] = "[Odd]\nType=Fancy\n";
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"Nope.hud", "Couldn't open HUD file: Nope.hud"}, {"Odd.hud", NothingThrown}, {"", NothingThrown}};
    for (const Case& c : cases) {
        // All three slots are filled again for each case. Otherwise the null checks below would
        // pass on slots left empty by the case before.
        hud.OpenMainScreen("Main.hud");
        hud.OpenOverlay("Over.hud");
        hud.OpenTopOverlay("Top.hud");
        renderer.calls.clear();
        EXPECT_EQ(KivErrorText([&] { hud.OpenMainScreen(c.name); }), c.error) << c.name;
        EXPECT_EQ(KivErrorText([&] { hud.OpenOverlay(c.name); }), c.error) << c.name;
        EXPECT_EQ(KivErrorText([&] { hud.OpenTopOverlay(c.name); }), c.error) << c.name;
        EXPECT_EQ(hud.MainScreen(), nullptr);
        EXPECT_EQ(hud.Overlay(), nullptr);
        EXPECT_EQ(hud.TopOverlay(), nullptr);
        // The screens that were open hear nothing when a failed or empty open removes them.
        EXPECT_TRUE(renderer.calls.empty()) << c.name;

        // With no main screen the screen operations do nothing.
        hud.ScrollUp(1);
        hud.ScrollDown(1);
        hud.FocusNext();
        hud.FocusPrev();
        hud.TakeFocus();
        hud.DropFocus();
        hud.Update();
        hud.OnKey(28);
        EXPECT_EQ(hud.GetScreenName(), "");
        EXPECT_TRUE(renderer.calls.empty()) << c.name;
    }
}

TEST_F(HudManagerTest, InputReachesTheScreensAsTheyStoodWhenItCame)
{
    // Makes the overlay open another main screen from inside its own OnClick, in the middle of the
    // manager handing out that click.
    host.files["Over.hud"] = "[Over]\nType=Probe\nName=Over\nClickOpens=Other.hud\n";
    HudManager& hud = Make();
    hud.OpenMainScreen("Main.hud");
    hud.OpenOverlay("Over.hud");
    renderer.calls.clear();

    // A key goes to the main screen first and then to the overlay; pointer moves and clicks go to
    // the overlay first.
    hud.OnKey(28);
    hud.OnPointerMove({0.25f, 0.5f});
    hud.OnClick({0.5f, 0.75f});
    // Over's click opens Other, which is fully set up before the click goes on. Main still gets
    // the click although it has left its slot, and Other does not, since it was not there when the
    // click came.
    EXPECT_EQ(
        renderer.calls,
        (std::vector<std::string>{"Main.OnKey(28,host)", "Over.OnKey(28,host)", "Over.OnPointerMove(0.25,0.5,host)",
                                  "Main.OnPointerMove(0.25,0.5,host)", "Over.OnClick(0.5,0.75,host)", "Other.Finish()",
                                  "Other.DropFocus(-)", "Other.FocusNext(1,-)", "Other.Update(host)",
                                  "Other.ExpandText(host)", "Other.TakeFocus(host)", "Main.OnClick(0.5,0.75,host)"}));
    EXPECT_EQ(hud.MainScreen(), host.probes.at("Other"));
}

TEST_F(HudManagerTest, ScreenOperationsGoToTheMainScreen)
{
    host.files["Menu.hud"] = "[Info]\nParent=Main.hud\n[Menu]\nType=List\nNum=1\n1=P\n[P]\nType=Probe\nFocusable=1\n";
    HudManager& hud = Make();
    hud.OpenMainScreen("Menu.hud");
    // The name comes from the Parent entry under [Info], not from the file that was opened.
    EXPECT_EQ(hud.GetScreenName(), "Main.hud");
    renderer.calls.clear();
    hud.ScrollUp(2);
    hud.ScrollDown(3);
    hud.FocusNext();
    hud.FocusPrev();
    hud.DropFocus();
    hud.TakeFocus();
    hud.Update();
    hud.RefreshAll();
    // The list passes each operation to P, its only child. Each focus move asks P twice, as there
    // is no other item to go to.
    EXPECT_EQ(renderer.calls,
              (std::vector<std::string>{"P.ScrollUp(2)", "P.ScrollDown(3)", "P.FocusNext(0,host)",
                                        "P.FocusNext(0,host)", "P.FocusPrev(0,host)", "P.FocusPrev(0,host)",
                                        "P.DropFocus(host)", "P.TakeFocus(host)", "P.Update(host)", "P.Refresh()"}));
}

TEST_F(HudManagerTest, MenuSoundsLoadByPreferenceAndPlayWhenLoaded)
{
    host.app.prefs.sounds.menuSelect = "select.wav";
    host.app.prefs.sounds.menuAdjust = "adjust.wav";
    host.app.prefs.sounds.menuBack = "back.wav";
    // This sound is asked for but not found, so it must be neither played nor released.
    host.missingSounds = {"adjust.wav"};
    // The sounds are fetched while the manager is made, so the preferences have to be set before
    // this.
    HudManager& hud = Make();
    hud.PlaySelectSound();
    // Logs nothing, because no button sound is set in the preferences.
    hud.PlayButtonSound();
    hud.PlayAdjustSound();
    hud.PlayBackSound();
    // Destroying the manager here brings its releases into the log before the comparison.
    manager.reset();
    EXPECT_EQ(renderer.calls,
              (std::vector<std::string>{"Host.GetSound(select.wav,1)", "Host.GetSound(adjust.wav,1)",
                                        "Host.GetSound(back.wav,1)", "Host.PlaySound(select.wav,4)",
                                        "Host.PlaySound(back.wav,4)", "Host.ReleaseSound(select.wav)",
                                        "Host.ReleaseSound(back.wav)"}));
}

TEST_F(HudManagerTest, TheFrameCounterRollsTheDrawCountersEverySecond)
{
    // The first window starts at the clock's value when the manager is made, so this comes before
    // Make.
    host.app.systemTime = 5000;
    HudManager& hud = Make();
    renderer.drawCount = 300;
    // 500 and 1000 ms into the window. Both frames are counted but neither ends it.
    for (const std::int32_t now : {5500, 6000}) {
        host.app.systemTime = now;
        hud.CountFrame(renderer);
    }
    // 1000 ms is not more than a second.
    EXPECT_EQ(hud.FrameRate(), 0.0f);
    EXPECT_EQ(renderer.drawCount, 300);

    host.app.systemTime = 6001;
    hud.CountFrame(renderer);
    // Three frames in 6001 - 5000 = 1001 ms, just under 3 a second.
    EXPECT_FLOAT_EQ(hud.FrameRate(), 3.0f / 1001.0f * 1000.0f);
    EXPECT_EQ(renderer.drawCount, 0);
    EXPECT_EQ(renderer.lastCount, 300);
    EXPECT_EQ(renderer.sampleTime, 6001);
    // 300 draws over the 3 frames of the window.
    EXPECT_FLOAT_EQ(renderer.callsPerFrame, 100.0f);

    // The next window starts there.
    renderer.drawCount = 50;
    host.app.systemTime = 8001;
    hud.CountFrame(renderer);
    // One frame in 8001 - 6001 = 2000 ms is half a frame a second, and its 50 draws are the
    // average.
    EXPECT_FLOAT_EQ(hud.FrameRate(), 0.5f);
    EXPECT_FLOAT_EQ(renderer.callsPerFrame, 50.0f);

    // Draw counts its frame too.
    host.app.systemTime = 10000;
    hud.Draw(renderer);
    // 1999 ms after the last window began, so the frame counted by Draw ends this one.
    EXPECT_EQ(renderer.sampleTime, 10000);
}

// What changes the screens other than time is counted, so that the game can leave out a frame
// that would show what the last one showed: a frame of still screens changes nothing and does not
// move, a message line running out does.
TEST_F(HudManagerTest, ChangesToTheScreensAreCountedAndStillScreensDoNotMove)
{
    host.app.systemTime = 1000;
    HudManager& hud = Make();
    // Tells only whether the count moved, not by how much, so an operation may count more than one
    // change.
    const auto changes = [&](const char* what, auto&& act) {
        const std::uint64_t before = hud.Changes();
        act();
        return ::testing::AssertionResult(hud.Changes() != before) << what;
    };
    EXPECT_TRUE(changes("main", [&] { hud.OpenMainScreen("Main.hud"); }));
    EXPECT_TRUE(changes("overlay", [&] { hud.OpenOverlay("Over.hud"); }));
    EXPECT_TRUE(changes("top", [&] { hud.OpenTopOverlay("Top.hud"); }));
    EXPECT_TRUE(changes("key", [&] { hud.OnKey(5); }));
    EXPECT_TRUE(changes("click", [&] { hud.OnClick({0.5f, 0.5f}); }));
    EXPECT_TRUE(changes("pointer", [&] { hud.OnPointerMove({0.5f, 0.5f}); }));
    EXPECT_TRUE(changes("focus", [&] { hud.FocusNext(); }));
    // Counted even though the distance is 0.
    EXPECT_TRUE(changes("scroll", [&] { hud.ScrollDown(0); }));
    EXPECT_TRUE(changes("statistics", [&] { hud.ToggleStats(); }));
    EXPECT_TRUE(changes("refresh", [&] { hud.RefreshAll(); }));
    EXPECT_TRUE(changes("message", [&] { hud.AddMessage("line", Color4(1, 1, 1, 1), 100); }));
    EXPECT_FALSE(changes("still frame", [&] { hud.Draw(renderer); }));
    EXPECT_FALSE(hud.FrameMoves());
    // The line was added at 1000 for 100 ms, so it lasts through 1100 and is gone at 1101.
    host.app.systemTime = 1101;
    EXPECT_TRUE(changes("line run out", [&] { hud.Draw(renderer); }));
    EXPECT_TRUE(hud.Messages().empty());
    // Clearing counts as a change even when no line is left.
    EXPECT_TRUE(changes("cleared", [&] { hud.ClearMessages(); }));
}

TEST_F(HudManagerTest, SelectEventsMoveTheFocusOfTheManagerTheyFindWhenTheyRun)
{
    host.files["Menu.hud"] = "[Menu]\nType=List\nNum=2\n1=A\n2=B\n[A]\nType=Probe\nName=A\nFocusable=1\n"
                             "[B]\nType=Probe\nName=B\nFocusable=1\n";
    const auto runDue = [&] {
        // Takes events until none is due; the late time given makes those posted at 0 due at once.
        while (auto event = host.app.realTime.PopDue(1000000))
            event->Execute();
    };
    // Posted before there is a manager, run after: they find it then.
    host.app.realTime.Post(0, std::make_unique<NextSelectEvent>());
    HudManager& hud = Make();
    hud.OpenMainScreen("Menu.hud");
    runDue();
    // Opening the menu put the focus on A, and the event moved it on to B.
    EXPECT_TRUE(host.probes.at("B")->focused);
    host.app.realTime.Post(0, std::make_unique<PrevSelectEvent>());
    runDue();
    EXPECT_TRUE(host.probes.at("A")->focused);

    // Without a manager, or without an owner, they do nothing.
    host.app.hud = nullptr;
    host.app.realTime.Post(0, std::make_unique<NextSelectEvent>());
    runDue();
    // Never posted to a queue, so it has no owner through which to find a manager.
    NextSelectEvent ownerlessNext;
    ownerlessNext.Execute();
    PrevSelectEvent ownerlessPrev;
    ownerlessPrev.Execute();
    EXPECT_TRUE(host.probes.at("A")->focused);
}

} // namespace
