// The mouse pointer in each mode: moves and buttons in; events, warps, key calls and the back
// request out; the events run against a HUD manager of probe screens and a host that logs turns.
#include "tests/support/FakeHudHost.h"
#include "tests/support/HudProbe.h"
#include "tests/support/RecordingRenderer.h"

#include "hud/HudManager.h"
#include "hud/MousePointer.h"
#include "hud/PointerWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A 64 by 48 client: a warp lands on the pixel the point falls on.
class FakePointerWindow : public PointerWindow {
public:
    // Holds a reference to the host's log pointer, not the pointer itself: the fixture builds this
    // window before its constructor body sets host.log, so a copy taken here would miss that
    // assignment.
    explicit FakePointerWindow(std::vector<std::string>*& log) : log_(log) { }

    void WarpPointer(float& x, float& y) override
    {
        // The cast drops the fraction of the pixel and the result goes back through the reference,
        // so the caller sees where the pointer really landed. For x 0.51, 0.51 * 64 is 32.64,
        // pixel 32, and x becomes 0.5.
        x = static_cast<float>(static_cast<int>(x * 64.0f)) / 64.0f;
        // Rows are counted from the top while y grows upwards, hence the two subtractions. For y
        // 0.51, 0.49 * 48 is 23.52, row 23, and y becomes 1 - 23/48, about 0.521; the centre, 0.5,
        // comes back unchanged.
        y = 1.0f - static_cast<float>(static_cast<int>((1.0f - y) * 48.0f)) / 48.0f;
        log_->push_back(FormatText("Window.Warp(%g,%g)", static_cast<double>(x), static_cast<double>(y)));
    }
    void HoldPointer(bool hold) override { log_->push_back(FormatText("Window.Hold(%d)", hold ? 1 : 0)); }
    void PointerKeyDown(std::int32_t code) override { log_->push_back(FormatText("Window.KeyDown(%d)", code)); }
    void PointerKeyUp(std::int32_t code) override { log_->push_back(FormatText("Window.KeyUp(%d)", code)); }
    void PostParentScreen() override { log_->push_back("Window.Parent"); }

private:
    std::vector<std::string>*& log_;
};

class MousePointerTest : public ::testing::Test {
public:
    MousePointerTest()
    {
        host.app.renderer = &renderer;
        // Window, host and probe screens write into the renderer's call list, so one vector shows
        // the order of calls across all of them.
        host.log = &renderer.calls;
        host.files["Main.hud"] = "[Main]\nType=Probe\nName=Main\n";
        host.files["Cursor.hud"] = "[Cursor]\nType=Probe\nName=Cursor\n";
        renderer.Resize(64, 48);
        manager = std::make_unique<HudManager>(host, "", "", HudProbe::Creators(host));
        host.app.hud = manager.get();
        manager->OpenMainScreen("Main.hud");
        // Opening the main screen may log calls of its own; they are dropped so that a test starts
        // from an empty log.
        renderer.calls.clear();
    }

    // Replaces the pointer of an earlier call, so a reference returned before is dead after the
    // next Make. The warp and hold of construction and SetMode are run and thrown away, which
    // leaves a test with only what its own actions cause.
    MousePointer& Make(std::int32_t mode)
    {
        pointer = std::make_unique<MousePointer>(window, host);
        pointer->SetMode(mode);
        RunEvents();
        renderer.calls.clear();
        return *pointer;
    }
    // What the pointer asked and what its events did when they ran.
    std::vector<std::string> RunEvents()
    {
        // The largest time makes every queued event due whatever time it was posted for, and the
        // loop ends when the queue hands back null. Events posted by a running event are picked up
        // in the same drain.
        while (std::unique_ptr<Event> event = host.app.realTime.PopDue(std::numeric_limits<std::int32_t>::max()))
            event->Execute();
        // Hands over the log and leaves an empty one, so two calls in a row never report the same
        // entry twice.
        return std::exchange(renderer.calls, {});
    }

    // The order of these members matters: renderer and window take references into host and are
    // built after it, and manager and pointer, which use all three, are destroyed before them.
    FakeHudHost host;
    RecordingRenderer renderer{host.app};
    FakePointerWindow window{host.log};
    std::unique_ptr<HudManager> manager;
    std::unique_ptr<MousePointer> pointer;
};

struct PointerCase {
    // Doubles as the name of the generated test, so it must be unique and made of letters, digits
    // and underscores only.
    const char* what;
    std::int32_t mode;
    std::function<void(MousePointer&)> act;
    std::vector<std::string> calls;
};

// GoogleTest finds this by argument lookup and prints the case's name on a failure instead of the
// raw bytes of the struct.
void PrintTo(const PointerCase& c, std::ostream* out)
{
    *out << c.what;
}

class PointerCases : public MousePointerTest, public ::testing::WithParamInterface<PointerCase> { };

TEST_P(PointerCases, InAndOut)
{
    MousePointer& p = Make(GetParam().mode);
    GetParam().act(p);
    // Compares the whole list, so an extra call, a missing one or a changed order fails the case.
    EXPECT_EQ(RunEvents(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PointerCases,
    ::testing::Values(PointerCase{"MenuMovesGoToTheScreens",
                                  MousePointer::Menu,
                                  [](MousePointer& p) {
                                      p.OnMove(0.25f, 0.75f);
                                      // The same position again posts nothing: three moves go in
                                      // and two come out.
                                      p.OnMove(0.25f, 0.75f);
                                      p.OnMove(0.5f, 0.5f);
                                  },
                                  {"Main.OnPointerMove(0.25,0.75,host)", "Main.OnPointerMove(0.5,0.5,host)"}},
                      PointerCase{"MenuLeftClicksWhereThePointerIs",
                                  MousePointer::Menu,
                                  [](MousePointer& p) {
                                      p.OnMove(0.25f, 0.75f);
                                      // A press and its release make one click, not two, and it
                                      // carries the position of the last move because OnButton is
                                      // given none.
                                      p.OnButton(MousePointer::LeftButton, true);
                                      p.OnButton(MousePointer::LeftButton, false);
                                  },
                                  {"Main.OnPointerMove(0.25,0.75,host)", "Main.OnClick(0.25,0.75,host)"}},
                      PointerCase{"MenuRightGoesBackAndTheMiddleDoesNothing",
                                  MousePointer::Menu,
                                  [](MousePointer& p) {
                                      // Press and release of the right button together ask for the
                                      // parent screen once.
                                      p.OnButton(MousePointer::RightButton, true);
                                      p.OnButton(MousePointer::RightButton, false);
                                      p.OnButton(MousePointer::MiddleButton, true);
                                      p.OnButton(MousePointer::MiddleButton, false);
                                  },
                                  {"Window.Parent"}},
                      PointerCase{"ButtonsAsKeys",
                                  MousePointer::ButtonsAsKeys,
                                  [](MousePointer& p) {
                                      // Left, right and middle go out as codes 94, 95 and 96. The
                                      // middle release is passed on although no press came before
                                      // it, and moves still reach the screens in this mode.
                                      p.OnButton(MousePointer::LeftButton, true);
                                      p.OnButton(MousePointer::RightButton, true);
                                      p.OnButton(MousePointer::MiddleButton, false);
                                      p.OnMove(0.25f, 0.75f);
                                  },
                                  {"Window.KeyDown(94)", "Window.KeyDown(95)", "Window.KeyUp(96)",
                                   "Main.OnPointerMove(0.25,0.75,host)"}},
                      PointerCase{"MouseLookTurnsByMotionsNotPositions",
                                  MousePointer::MouseLook,
                                  [](MousePointer& p) {
                                      // The position is ignored here and the zero motion posts no
                                      // turn. The one real motion, (0.25, -0.25), arrives with
                                      // both signs flipped under the default preferences.
                                      p.OnMove(0.75f, 0.25f);
                                      p.OnMotion(0.25f, -0.25f);
                                      p.OnMotion(0.0f, 0.0f);
                                  },
                                  {"Host.TurnPlayer(-0.25,0.25)"}},
                      PointerCase{"MotionsOutsideMouseLookDoNothing",
                                  MousePointer::Menu,
                                  [](MousePointer& p) { p.OnMotion(0.25f, -0.25f); },
                                  {}},
                      PointerCase{"MouseLookButtonsAreKeys",
                                  MousePointer::MouseLook,
                                  [](MousePointer& p) {
                                      p.OnButton(MousePointer::LeftButton, true);
                                      p.OnButton(MousePointer::LeftButton, false);
                                  },
                                  {"Window.KeyDown(94)", "Window.KeyUp(94)"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MousePointerTest, StartsAtTheCentreInTheModeOfThePreferences)
{
    for (const bool look : {false, true}) {
        // The preference has to be set before the pointer is built, since the constructor takes
        // its mode from it. Make is not used here because it would set a mode and discard the very
        // calls under test.
        host.app.prefs.mouse.mouseLook = look;
        MousePointer p(window, host);
        EXPECT_EQ(p.GetMode(), look ? MousePointer::MouseLook : MousePointer::Menu);
        EXPECT_EQ(p.Position().x, 0.5f);
        EXPECT_EQ(p.Position().y, 0.5f);
        if (look)
            EXPECT_THAT(RunEvents(), ElementsAre("Window.Warp(0.5,0.5)", "Window.Hold(1)"));
        else
            EXPECT_THAT(RunEvents(), ElementsAre("Window.Warp(0.5,0.5)"));
    }
}

// Mouse look holds the window's pointer; leaving it (F8's next mode, or a menu) lets the pointer go
// at the centre, where the menu pointer starts.
TEST_F(MousePointerTest, ModesCycleAndMouseLookHoldsThePointer)
{
    MousePointer& p = Make(MousePointer::Menu);
    // Moves off the centre first, so that the return to 0.5 on a mode change can be told from
    // never having moved.
    p.OnMove(0.25f, 0.75f);
    RunEvents();
    std::vector<std::int32_t> modes;
    for (int i = 0; i < 3; ++i) {
        p.NextMode();
        modes.push_back(p.GetMode());
    }
    EXPECT_THAT(modes, ElementsAre(MousePointer::MouseLook, MousePointer::ButtonsAsKeys, MousePointer::Menu));
    // Of the three steps only those into and out of mouse look call the window: the first holds,
    // the second lets go and warps, and the step from ButtonsAsKeys to Menu adds nothing.
    EXPECT_THAT(RunEvents(), ElementsAre("Window.Hold(1)", "Window.Hold(0)", "Window.Warp(0.5,0.5)"));
    p.OnMove(0.25f, 0.75f);
    RunEvents();
    p.SetMode(MousePointer::MouseLook);
    // The position is read before any event runs, so SetMode itself must put it at the centre,
    // without a warp.
    EXPECT_EQ(p.Position().x, 0.5f);
    EXPECT_THAT(RunEvents(), ElementsAre("Window.Hold(1)"));
    p.SetMode(MousePointer::Menu);
    EXPECT_EQ(p.Position().x, 0.5f);
    EXPECT_THAT(RunEvents(), ElementsAre("Window.Hold(0)", "Window.Warp(0.5,0.5)"));
    p.SetMode(MousePointer::ButtonsAsKeys);
    EXPECT_THAT(RunEvents(), IsEmpty());
}

struct TurnCase {
    double speed;
    bool invert;
    const char* turned;
};

TEST_F(MousePointerTest, TurnSignsUnderSpeedAndInvert)
{
    // At speed 2, a motion of (0.25, -0.125) becomes (0.5, -0.25), and the flipped signs give
    // (-0.5, 0.25). A negative speed counts by its size only, and invert turns the sign of the
    // second value alone.
    for (const TurnCase c :
         {TurnCase{2.0, false, "Host.TurnPlayer(-0.5,0.25)"}, TurnCase{-2.0, false, "Host.TurnPlayer(-0.5,0.25)"},
          TurnCase{2.0, true, "Host.TurnPlayer(-0.5,-0.25)"}, TurnCase{-2.0, true, "Host.TurnPlayer(-0.5,-0.25)"}}) {
        host.app.prefs.mouse.mouseSpeed = c.speed;
        host.app.prefs.mouse.mouseInvert = c.invert;
        MousePointer& p = Make(MousePointer::MouseLook);
        // 0.25 right and 0.125 down.
        p.OnMotion(0.25f, -0.125f);
        EXPECT_THAT(RunEvents(), ElementsAre(c.turned)) << c.speed << c.invert;
    }
}

TEST_F(MousePointerTest, AMoveKeepsTheModeItWasPostedIn)
{
    MousePointer& p = Make(MousePointer::MouseLook);
    p.OnMotion(0.25f, 0.0f);
    p.SetMode(MousePointer::Menu);
    p.OnMove(0.25f, 0.5f);
    p.SetMode(MousePointer::MouseLook);
    // The window calls of the three mode changes stand ahead of the turn and the move, which wait
    // in the queue until RunEvents. Both are still delivered by the mode they were made in: the
    // turn survives the change to Menu, and the move survives the change back to MouseLook.
    EXPECT_THAT(RunEvents(),
                ElementsAre("Window.Hold(0)", "Window.Warp(0.5,0.5)", "Window.Hold(1)", "Host.TurnPlayer(-0.25,0)",
                            "Main.OnPointerMove(0.25,0.5,host)"));
}

TEST_F(MousePointerTest, TheMenuPointerIsAGreenCrossOrTheCursorHud)
{
    MousePointer& p = Make(MousePointer::Menu);
    p.OnMove(0.25f, 0.75f);
    RunEvents();
    p.Draw(renderer);
    RecordingRenderer expected(host.app);
    // The arms are five pixels long in each direction, given as fractions of the client: 5/64
    // across and 5/48 up and down, so they look equally long on screen.
    const Vertex2 cross[] = {{0.25f + 5.0f / 64.0f, 0.75f},
                             {0.25f - 5.0f / 64.0f, 0.75f},
                             {0.25f, 0.75f + 5.0f / 48.0f},
                             {0.25f, 0.75f - 5.0f / 48.0f}};
    expected.Draw2DLines(cross, Color4{0.0f, 1.0f, 0.0f, 1.0f}, Vertex2{0.0f, 0.0f});
    EXPECT_EQ(RunEvents(), expected.calls);

    for (const std::int32_t mode : {MousePointer::ButtonsAsKeys, MousePointer::MouseLook}) {
        p.SetMode(mode);
        RunEvents();
        p.Draw(renderer);
        EXPECT_THAT(RunEvents(), IsEmpty());
    }

    p.SetMode(MousePointer::Menu);
    RunEvents();
    p.LoadCursorHud("");
    p.Draw(renderer);
    EXPECT_EQ(RunEvents(), expected.calls);
    p.LoadCursorHud("Cursor.hud");
    // Drains whatever the load queued or logged, so that the next list holds the draw alone.
    RunEvents();
    p.Draw(renderer);
    // The cursor is drawn at the centre and not at (0.25, 0.75), because the loop above passed
    // through mouse look, which recentred the pointer.
    EXPECT_THAT(RunEvents(), ElementsAre("Cursor.Draw(0.5,0.5)"));
}

TEST_F(MousePointerTest, WithoutAHudTheEventsDoNothing)
{
    MousePointer& p = Make(MousePointer::Menu);
    // Taken away only after Make, so the pointer is built normally and it is the later events that
    // must cope with a null HUD.
    host.app.hud = nullptr;
    p.OnMove(0.25f, 0.75f);
    p.OnButton(MousePointer::LeftButton, true);
    p.LoadCursorHud("Cursor.hud");
    EXPECT_THAT(RunEvents(), IsEmpty());
    // Put back so that the fixture is torn down with the host in the state it was set up in.
    host.app.hud = manager.get();
}

} // namespace
