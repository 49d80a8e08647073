// The game window on the offscreen video driver: SDL events pushed into its queue reach the
// handlers of its table, and the handlers reach the key table, pointer, speech, host and renderer.
#include "tests/app/AppFakes.h"
#include "tests/app/CommandFakes.h"
#include "tests/support/GlTestWindow.h"
#include "tests/support/KivErrorText.h"

#include "app/KeyEvent.h"
#include "app/ParentScreenEvent.h"
#include "app/WindowResizeEvent.h"
#include "platform/EventPump.h"

#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- the display mode of a full-screen start ----

struct ModeCase {
    const char* what;
    // Each mode is written as bits, width, height and index, in the order the chooser sees them.
    std::vector<DisplayMode> modes;
    std::int32_t wantedBits;
    std::int32_t chosen; // index of the chosen mode, -1 for none
};

class ModeChoice : public ::testing::TestWithParam<ModeCase> { };

TEST_P(ModeChoice, TakesTheFirstOfTheDepthAndSize)
{
    const std::optional<DisplayMode> mode = ChooseDisplayMode(GetParam().modes, GetParam().wantedBits, 640, 480);
    // An empty result becomes -1, which lets one comparison cover both a found mode and none.
    EXPECT_EQ(mode ? mode->index : -1, GetParam().chosen);
}

// In FirstOfTwoMatches the modes with index 1 and 2 fit equally well and the earlier one wins.
// TwentyFourCountsAsThirtyTwo puts index 3 at position 0, so the answer must be the mode's own
// index and not its place in the list. Depths 24 and 32 stand in for each other in both
// directions, while a 16-bit mode answers neither.
INSTANTIATE_TEST_SUITE_P(
    Window, ModeChoice,
    ::testing::Values(ModeCase{"None", {}, 32, -1},
                      ModeCase{"FirstOfTwoMatches", {{16, 800, 600, 0}, {32, 640, 480, 1}, {32, 640, 480, 2}}, 32, 1},
                      ModeCase{"DepthDiffers", {{16, 640, 480, 0}}, 32, -1},
                      ModeCase{"SizeDiffers", {{32, 640, 400, 0}, {32, 600, 480, 1}}, 32, -1},
                      ModeCase{"TwentyFourCountsAsThirtyTwo", {{24, 640, 480, 3}}, 32, 3},
                      ModeCase{"WantedTwentyFourTakesThirtyTwo", {{16, 640, 480, 0}, {32, 640, 480, 1}}, 24, 1},
                      ModeCase{"SixteenBits", {{32, 640, 480, 0}, {16, 640, 480, 1}}, 16, 1}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- the window and its events ----

class GameWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseHeadlessVideo();
        StartPlatform();
        Kinds(); // what earlier tests left in the queue
    }
    void TearDown() override
    {
        // The window goes before the queue is drained, so Kinds finds a null pointer and only
        // discards the leftover events instead of running handlers.
        window.reset();
        Kinds();
    }

    void Make()
    {
        window = std::make_unique<GameWindow>(host);
        host.window = window.get();
        window->CreateMainWindow();
        // Creation can leave events in the queue and leaves lines in the log. The queue is drained
        // first, because handlers run by Kinds may log too; after Take a test sees only what it
        // causes.
        Kinds();
        host.log.Take();
    }
    // Dispatches every pending event, those the handlers post included; their kinds. (One poll
    // stops at the events posted while it ran.)
    std::vector<WindowEvent::Kind> Kinds()
    {
        std::vector<WindowEvent::Kind> kinds;
        // Starting at 1 against an empty list forces the first round, and the loop ends after a
        // round that adds nothing. A close command shows why: its handler posts Quit, so the count
        // can go 0, 1, 2 and a last round finds it still 2.
        for (std::size_t before = 1; before != kinds.size();) {
            before = kinds.size();
            WindowEvent event;
            while (PollEvent(event)) {
                kinds.push_back(event.kind);
                if (window)
                    window->Dispatch(event);
            }
        }
        return kinds;
    }
    std::vector<std::string> Pump()
    {
        Kinds();
        return host.log.Take();
    }

    FakeHost host;
    std::unique_ptr<GameWindow> window;
};

SDL_Event Key(Uint32 type, SDL_Scancode code, Uint8 repeat = 0)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.repeat = repeat;
    return e;
}

SDL_Event Motion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event Motion(int x, int y, int dx, int dy)
{
    SDL_Event e = Motion(x, y);
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}

SDL_Event Button(Uint32 type, Uint8 button)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    return e;
}

SDL_Event OfWindow(SDL_WindowEventID id, int data1 = 0, int data2 = 0)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = id;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

SDL_Event Plain(Uint32 type)
{
    SDL_Event e{};
    e.type = type;
    return e;
}

struct EventCase {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<std::string> calls;
};

class WindowEvents : public GameWindowTest, public ::testing::WithParamInterface<EventCase> { };

TEST_P(WindowEvents, ReachTheirHandlers)
{
    Make();
    // The table writes to the host's log, so key calls and host calls land in one list and their
    // order is checked too, as in pause, up 0x148, resume.
    FakeCommandTable keys(host.log);
    window->SetCommandTable(&keys);
    // Each event is copied because the parameters are const and SDL_PushEvent takes a pointer to a
    // mutable event. SDL keeps its own copy, so the loop variable may die.
    for (SDL_Event e : GetParam().events)
        SDL_PushEvent(&e);
    EXPECT_EQ(Pump(), GetParam().calls);
}

// The client is 64 by 48. Motion(16, 12) gives 16/64 = 0.25 and 1 - 12/48 = 0.75, and the bottom
// edge at y 48 gives 0. A relative move of (16, -12) gives 16/64 and 12/48, both 0.25. F13, the X1
// button and SDL_APP_TERMINATING add no line to their logs. In TheFocusClick three clicks go in:
// the first comes before the focus, the second just after it, and only the third is logged.
INSTANTIATE_TEST_SUITE_P(
    Window, WindowEvents,
    ::testing::Values(
        EventCase{"KeysWithRepeats",
                  {Key(SDL_KEYDOWN, SDL_SCANCODE_UP), Key(SDL_KEYDOWN, SDL_SCANCODE_UP, 1),
                   Key(SDL_KEYUP, SDL_SCANCODE_UP), Key(SDL_KEYDOWN, SDL_SCANCODE_RCTRL),
                   Key(SDL_KEYDOWN, SDL_SCANCODE_F13)},
                  {"down 0x148", "down 0x148", "up 0x148", "down 0x11d"}},
        // The table holds no Enter (a table switch released it): its repeats are dropped.
        EventCase{"RepeatsOfAKeyNotHeld",
                  {Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 1), Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 1),
                   Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN), Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, 1)},
                  {"down 0x1c", "down 0x1c"}},
        EventCase{"MouseFromTheBottomLeft", {Motion(16, 12), Motion(0, 48)}, {"move 0.25 0.75", "move 0 0"}},
        // The mouse's own motion too, in fractions of the client, up positive.
        EventCase{"MouseMotion", {Motion(0, 0, 16, -12)}, {"move 0 1", "motion 0.25 0.25"}},
        EventCase{"Buttons",
                  {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT),
                   Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT), Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE),
                   Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1)},
                  {"button 94 1", "button 94 0", "button 95 1", "button 96 0"}},
        EventCase{"Focus",
                  {OfWindow(SDL_WINDOWEVENT_FOCUS_LOST), OfWindow(SDL_WINDOWEVENT_FOCUS_GAINED)},
                  {"pause", "resume"}},
        // Presses while the focus is away are dropped; a release still passes.
        EventCase{"KeysWhileUnfocused",
                  {OfWindow(SDL_WINDOWEVENT_FOCUS_LOST), Key(SDL_KEYDOWN, SDL_SCANCODE_UP),
                   Key(SDL_KEYUP, SDL_SCANCODE_UP), OfWindow(SDL_WINDOWEVENT_FOCUS_GAINED),
                   Key(SDL_KEYDOWN, SDL_SCANCODE_UP)},
                  {"pause", "up 0x148", "resume", "down 0x148"}},
        // The click that gives the focus (before or just after it) is dropped with its release;
        // the next one passes.
        EventCase{"TheFocusClick",
                  {OfWindow(SDL_WINDOWEVENT_FOCUS_LOST), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT),
                   Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT), OfWindow(SDL_WINDOWEVENT_FOCUS_GAINED),
                   Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT),
                   Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT)},
                  {"pause", "resume", "button 94 1", "button 94 0"}},
        EventCase{"Power",
                  {Plain(SDL_APP_WILLENTERBACKGROUND), Plain(SDL_APP_DIDENTERFOREGROUND), Plain(SDL_APP_TERMINATING)},
                  {"pause", "resume"}},
        EventCase{"ExposureHasNoHandler", {OfWindow(SDL_WINDOWEVENT_EXPOSED)}, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(GameWindowTest, CreationMakesThePointerAndTellsTheHost)
{
    window = std::make_unique<GameWindow>(host);
    window->CreateMainWindow();
    EXPECT_THAT(host.log.Take(), ElementsAre("pointer", "window created"));
    ASSERT_NE(window->Window(), nullptr);
    EXPECT_EQ(window->Client().width, 64);
    EXPECT_EQ(window->Client().height, 48);
    EXPECT_EQ(window->GetRenderer(), nullptr);
}

TEST_F(GameWindowTest, SizesOutsideTheRangeAreRefusedBeforeTheSystemIsAsked)
{
    // Each pair spoils one side and keeps the other valid, so width and height must each be
    // checked; 16385 tests the upper end, 0 and -1 the lower.
    const std::int32_t sizes[][2] = {{0, 48}, {-1, 48}, {16385, 48}, {64, 0}, {64, 16385}};
    for (const auto& size : sizes) {
        host.app.prefs.graphics.xRes = size[0];
        host.app.prefs.graphics.yRes = size[1];
        GameWindow refused(host);
        EXPECT_EQ(KivErrorText([&] { refused.CreateMainWindow(); }), "Can't create window.");
        EXPECT_EQ(refused.Window(), nullptr);
    }
    EXPECT_THAT(host.log.Take(), IsEmpty());
}

TEST_F(GameWindowTest, CommandsGoToSpeechOrCloseTheWindow)
{
    Make();
    FakeSpeech speech(host.log);
    PostCommand(GameWindow::SpeechCommand, 77);
    EXPECT_THAT(Pump(), IsEmpty()); // no recogniser yet
    window->SetSpeech(&speech);
    PostCommand(GameWindow::SpeechCommand, 77);
    PostCommand(12345, 1);
    EXPECT_THAT(Pump(), ElementsAre("speech 77"));
    window->SetSpeech(nullptr);

    PostCommand(GameWindow::CloseCommand, 0);
    // The test posted only the command; the Quit comes from the handler closing the window.
    EXPECT_THAT(Kinds(), ElementsAre(WindowEvent::Command, WindowEvent::Quit));
    EXPECT_THAT(host.log.Take(), ElementsAre("stop with window"));
    EXPECT_TRUE(window->Destroyed());
}

struct CloseCase {
    const char* what;
    std::function<void()> close;
};

class WindowCloses : public GameWindowTest, public ::testing::WithParamInterface<CloseCase> { };

TEST_P(WindowCloses, StopTheGameOnceWhileTheWindowIsThere)
{
    Make();
    GetParam().close();
    // A close box, an SDL quit and a posted close all arrive as the same Close kind; closing then
    // posts the Quit.
    EXPECT_THAT(Kinds(), ElementsAre(WindowEvent::Close, WindowEvent::Quit));
    EXPECT_THAT(host.log.Take(), ElementsAre("stop with window"));
    // A second close finds the window gone.
    GetParam().close();
    // Only the log is checked: the event itself may still pass through the queue, but the host is
    // not stopped again.
    EXPECT_THAT(Pump(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Window, WindowCloses,
                         ::testing::Values(CloseCase{"CloseBox",
                                                     [] {
                                                         SDL_Event e = OfWindow(SDL_WINDOWEVENT_CLOSE);
                                                         SDL_PushEvent(&e);
                                                     }},
                                           CloseCase{"SystemQuit",
                                                     [] {
                                                         SDL_Event e = Plain(SDL_QUIT);
                                                         SDL_PushEvent(&e);
                                                     }},
                                           CloseCase{"PostedClose", [] { PostClose(); }}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(GameWindowTest, AZeroSizeClientMovesNothing)
{
    Make();
    // Only the event says 0 by 0; SDL's own window keeps its size. The handlers must take the
    // client size from the event, and a position as a fraction of that client would mean dividing
    // by zero.
    SDL_Event resize = OfWindow(SDL_WINDOWEVENT_SIZE_CHANGED, 0, 0);
    SDL_PushEvent(&resize);
    SDL_Event motion = Motion(10, 10);
    SDL_PushEvent(&motion);
    EXPECT_THAT(Pump(), IsEmpty());
    float x = 0.5f;
    float y = 0.25f;
    // WarpPointer normally overwrites both arguments with the place reached; with no client area
    // it leaves them alone.
    window->WarpPointer(x, y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.25f);
    EXPECT_THAT(Pump(), IsEmpty());
}

TEST_F(GameWindowTest, AWarpFromAnotherThreadAnswersAtOnceAndMovesTheCursorOnTheMainThread)
{
    Make();
    float x = 0.3f;
    float y = 0.3f;
    // The join comes before anything pumps the queue, so a WarpPointer that waited for the main
    // thread would hang here. It has to work out its answer itself and leave the cursor move to
    // the Pump below.
    std::thread([&] { window->WarpPointer(x, y); }).join();
    // 64 x 0.3 = 19.2 and 48 x 0.7 = 33.6: pixel (19, 33).
    EXPECT_EQ(x, 19.0f / 64.0f);
    // y is counted from the bottom, the pixel row from the top: 1 - 33/48 = 0.3125, slightly above
    // the 0.3 asked for because the row was rounded down.
    EXPECT_EQ(y, 1.0f - 33.0f / 48.0f);
    // The offscreen driver reports the warp as a move to that pixel.
    EXPECT_THAT(Pump(), ElementsAre("move 0.296875 0.3125"));

    float farX = std::numeric_limits<float>::infinity();
    float farY = 0.5f;
    // An infinite x has no pixel. The call gives up, keeps y as it was and queues no move.
    window->WarpPointer(farX, farY);
    EXPECT_EQ(farY, 0.5f);
    EXPECT_THAT(Pump(), IsEmpty());
}

TEST_F(GameWindowTest, TheOutgoingCommandTableReleasesItsKeys)
{
    Make();
    CallLog first;
    CallLog second;
    FakeCommandTable a(first);
    FakeCommandTable b(second);
    // The first call replaces nothing, the second releases a and the third releases b. Separate
    // logs show that each table hears it once, and that an incoming table is not released.
    window->SetCommandTable(&a);
    window->SetCommandTable(&b);
    window->SetCommandTable(nullptr);
    EXPECT_THAT(first.Take(), ElementsAre("release all"));
    EXPECT_THAT(second.Take(), ElementsAre("release all"));
    EXPECT_EQ(window->GetCommandTable(), nullptr);
}

TEST_F(GameWindowTest, AResizeSizesTheNextReadBack)
{
    Make();
    FakeHud hud(host.log, host.app);
    host.hud = &hud;
    window->Window()->SetClientSize(100, 80);
    Pump();
    EXPECT_TRUE(host.app.realTime.Empty()); // no renderer, nothing to tell

    window->CreateRenderer();
    Renderer* renderer = window->GetRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetWindowSize().x, 100.0f);
    host.app.systemTime = 12345;
    window->Window()->SetClientSize(90, 70);
    Pump();
    ASSERT_EQ(host.app.realTime.Size(), 1u);
    // The largest time makes any queued event due, so the stamp can be checked afterwards.
    std::unique_ptr<Event> resize = host.app.realTime.PopDue(std::numeric_limits<std::int32_t>::max());
    ASSERT_NE(resize, nullptr);
    // A real-time event: stamped with the system timer, not the game clock.
    EXPECT_EQ(resize->time, 12345);
    resize->Execute();
    EXPECT_THAT(host.log.Take(), ElementsAre("hud refresh"));
    // With all arguments 0 the frame comes out as large as the window, 90 by 70 and no longer 100
    // by 80.
    const std::unique_ptr<Image> frame = renderer->ReadPixels(0, 0, 0, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Width(), 90);
    EXPECT_EQ(frame->Height(), 70);
    window->DestroyRenderer();
    EXPECT_EQ(window->GetRenderer(), nullptr);
    // The HUD is a local and dies before the host, so the host must not keep pointing at it.
    host.hud = nullptr;
}

// What the mouse pointer asks of the window: its buttons to the current table as keys, and the
// back request with the main screen's name (empty when none is open), once the host takes commands.
TEST_F(GameWindowTest, ThePointersButtonsAndBackRequest)
{
    Make();
    FakeCommandTable keys(host.log);
    // With no table set the press is dropped; the log below holds only the two later calls.
    window->PointerKeyDown(94);
    window->SetCommandTable(&keys);
    window->PointerKeyDown(94);
    window->PointerKeyUp(96);
    // The pointer's button codes go through unchanged: 94 is 0x5e and 96 is 0x60.
    EXPECT_THAT(host.log.Take(), ElementsAre("down 0x5e", "up 0x60"));

    window->PostParentScreen();
    EXPECT_TRUE(host.app.realTime.Empty());
    WorldFixture fixture;
    FakeCommandHost commands(fixture.world);
    host.commands = &commands;
    for (const std::string name : {"", "options.hud"}) {
        commands.mainScreen = name;
        window->PostParentScreen();
        std::unique_ptr<Event> event = host.app.realTime.PopDue(std::numeric_limits<std::int32_t>::max());
        // The cast gives null both for an empty queue and for another event type, so one check
        // covers both.
        const auto* back = dynamic_cast<const ParentScreenEvent*>(event.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->Name(), name);
        event->Execute();
        EXPECT_THAT(commands.log.Take(), ElementsAre("show screen " + name, "back sound"));
    }
    host.commands = nullptr;
    window->SetCommandTable(nullptr);
}

TEST_F(GameWindowTest, AKeyEventFindsTheHudWhenItRuns)
{
    FakeHud hud(host.log, host.app);
    // The event is built while the host has no HUD. It looks at the host on each Execute, so the
    // same object does nothing the first time and reaches the HUD the second.
    KeyEvent early(host, KeyEvent::EnterCode);
    early.Execute();
    EXPECT_THAT(host.log.Take(), IsEmpty());
    host.hud = &hud;
    early.Execute();
    EXPECT_THAT(host.log.Take(), ElementsAre("hud key 28"));
    host.hud = nullptr;
}

} // namespace
