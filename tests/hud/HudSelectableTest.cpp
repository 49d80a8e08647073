// Selectables as a menu uses them, scripted through the HUD manager: the focus given at load, the
// focus moving on, hovering and clicking, Enter and the arrows, timed changes and quick presses,
// with the states, binding calls (and the points they get), looks' calls and sounds each gives.
#include "tests/support/HudScreen.h"

#include "hud/Selectable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using State = Selectable::State;

// Three items one above the other: A (centre 0.5, 0.8) and B (0.5, 0.5) with every function, C
// (0.5, 0.2) with none. Each has the looks "<name>Off" and "<name>On", and with timedLooks
// "<name>In" and "<name>Out"; timing is added to each.
std::string Menu(const std::string& timing = "", bool timedLooks = true)
{
    std::string text = "[Screen]\nType=List\nNum=3\n1=A\n2=B\n3=C\n";
    const char* names[] = {"A", "B", "C"};
    const char* boxes[] = {"X1=0.1\nY1=0.7\nX2=0.9\nY2=0.9\n", "X1=0.1\nY1=0.4\nX2=0.9\nY2=0.6\n",
                           "X1=0.1\nY1=0.1\nX2=0.9\nY2=0.3\n"};
    for (int i = 0; i < 3; ++i) {
        const std::string n = names[i];
        text += "[" + n + "]\nType=Selectable\n" + boxes[i] + "Number=" + std::to_string(i + 1) + "\nUnselectHUD=" + n +
            "Off\nSelectHUD=" + n + "On\n" + timing;
        if (timedLooks)
            text += "SelectingHUD=" + n + "In\nUnselectingHUD=" + n + "Out\n";
        if (i < 2)
            text += "SelectFunc=bLogA\nUnselectFunc=bLogB\nLeftFunc=bLogC\nRightFunc=bLogD\n";
        for (const char* look : {"Off", "On", "In", "Out"})
            text += "[" + n + look + "]\nType=Probe\nName=" + n + look + "\n";
    }
    return text;
}

class HudSelectableTest : public ::testing::Test {
protected:
    void Open(const std::string& text)
    {
        root = &screen.Open(text);
        for (int i = 0; i < 3; ++i)
            items[static_cast<std::size_t>(i)] = &screen.Child<Selectable>(*root, i);
        screen.Clear();
    }
    std::array<State, 3> States() const { return {items[0]->GetState(), items[1]->GetState(), items[2]->GetState()}; }
    // What the step logged, without the looks' draws.
    template <class F> Calls Step(F&& step)
    {
        screen.Clear();
        step();
        return screen.renderer.calls;
    }

    HudScreen screen;
    HudElement* root = nullptr;
    std::array<Selectable*, 3> items{};
};

constexpr std::array<State, 3> FirstLit{Selectable::Selected, Selectable::Unselected, Selectable::Unselected};

TEST_F(HudSelectableTest, TheLoadSelectsTheFirstItemQuietly)
{
    screen.host.files["Screen.hud"] = Menu();
    screen.manager->LoadHud("Screen.hud");
    EXPECT_TRUE(screen.renderer.calls.empty());
    Open(Menu());
    EXPECT_EQ(States(), FirstLit);
    EXPECT_EQ(dynamic_cast<List*>(root)->FocusIndex(), 0);
}

TEST_F(HudSelectableTest, OpeningUpdatesTheSelectedAndUnselectedLooksAndExpandsEveryLookOnce)
{
    screen.host.files["Screen.hud"] = Menu();
    const Calls opened = Step([&] { screen.manager->OpenMainScreen("Screen.hud"); });
    // Update of every item comes first (the list runs one operation over all its children).
    EXPECT_EQ(Calls(opened.begin(), opened.begin() + 6),
              (Calls{"AOn.Update(host)", "AOff.Update(host)", "BOn.Update(host)", "BOff.Update(host)",
                     "COn.Update(host)", "COff.Update(host)"}));
    EXPECT_EQ(
        Calls(opened.begin() + 6, opened.begin() + 10),
        (Calls{"AOff.ExpandText(host)", "AIn.ExpandText(host)", "AOn.ExpandText(host)", "AOut.ExpandText(host)"}));
    EXPECT_EQ(opened.size(), 18u);
}

TEST_F(HudSelectableTest, MovingTheFocusUnselectsThenSelectsTheNext)
{
    Open(Menu());
    EXPECT_EQ(Step([&] { screen.manager->FocusNext(); }),
              (Calls{"bLogB(0.5,0.8,1)", "AOn.Deactivate(host)", "Host.PlaySound(select,4)", "bLogA(0.5,0.5,2)",
                     "BOn.Activate(host)"}));
    EXPECT_EQ(States(), (std::array{Selectable::Unselected, Selectable::Selected, Selectable::Unselected}));
    // C has no functions: only its look hears of it.
    EXPECT_EQ(Step([&] { screen.manager->FocusNext(); }),
              (Calls{"bLogB(0.5,0.5,2)", "BOn.Deactivate(host)", "Host.PlaySound(select,4)", "COn.Activate(host)"}));
    // Round to the first again.
    EXPECT_EQ(Step([&] { screen.manager->FocusNext(); }),
              (Calls{"COn.Deactivate(host)", "Host.PlaySound(select,4)", "bLogA(0.5,0.8,1)", "AOn.Activate(host)"}));
    EXPECT_EQ(Step([&] { screen.manager->FocusPrev(); }),
              (Calls{"bLogB(0.5,0.8,1)", "AOn.Deactivate(host)", "Host.PlaySound(select,4)", "COn.Activate(host)"}));
    EXPECT_EQ(dynamic_cast<List*>(root)->FocusIndex(), 2);
}

TEST_F(HudSelectableTest, KeysActOnTheSelectedItemAndGoOnToItsLook)
{
    Open(Menu());
    struct KeyCase {
        std::uint8_t key;
        Calls calls;
    };
    for (const KeyCase& c : {KeyCase{75, {"Host.PlaySound(adjust,4)", "bLogC(0.5,0.8,1)", "AOn.OnKey(75,host)"}},
                             KeyCase{77, {"Host.PlaySound(adjust,4)", "bLogD(0.5,0.8,1)", "AOn.OnKey(77,host)"}},
                             KeyCase{28, {"Host.PlaySound(button,4)", "bLogA(0.5,0.8,1)", "AOn.OnKey(28,host)"}},
                             KeyCase{30, {"AOn.OnKey(30,host)"}}})
        EXPECT_EQ(Step([&] { screen.manager->OnKey(c.key); }), c.calls) << int(c.key);

    // Without the matching function no sound: the look (an editable, say) sounds for itself.
    screen.manager->FocusPrev();
    ASSERT_EQ(items[2]->GetState(), Selectable::Selected);
    for (const std::uint8_t key : {75, 77, 28})
        EXPECT_EQ(Step([&] { screen.manager->OnKey(key); }), Calls{"COn.OnKey(" + std::to_string(key) + ",host)"});
}

TEST_F(HudSelectableTest, HoverSelectsTheItemUnderThePointer)
{
    Open(Menu());
    screen.manager->FocusNext();
    EXPECT_EQ(Step([&] {
                  screen.manager->OnPointerMove({0.5f, 0.2f});
              }),
              (Calls{"Host.PlaySound(select,4)", "bLogB(0.5,0.5,2)", "BOn.Deactivate(host)", "COn.Activate(host)",
                     "COn.OnPointerMove(0.5,0.2,host)"}));
    EXPECT_EQ(dynamic_cast<List*>(root)->FocusIndex(), 2);
    // Moving within it only reaches its look; moving between items selects nothing.
    EXPECT_EQ(Step([&] { screen.manager->OnPointerMove({0.25f, 0.15f}); }), Calls{"COn.OnPointerMove(0.25,0.15,host)"});
    EXPECT_TRUE(Step([&] { screen.manager->OnPointerMove({0.5f, 0.35f}); }).empty());
    EXPECT_EQ(States(), (std::array{Selectable::Unselected, Selectable::Unselected, Selectable::Selected}));
}

TEST_F(HudSelectableTest, AClickSelectsAndCallsTheSelectFuncOnceWithTheClickPoint)
{
    Open(Menu());
    screen.manager->FocusPrev();
    // From C, which has no SelectFunc, to A, which has one: the button sound instead of the select
    // sound, and one call, at the point clicked (not the centre, 0.5, 0.8).
    EXPECT_EQ(Step([&] {
                  screen.manager->OnClick({0.3f, 0.75f});
              }),
              (Calls{"COn.Deactivate(host)", "AOn.Activate(host)", "Host.PlaySound(button,4)", "bLogA(0.3,0.75,1)",
                     "AOn.OnClick(0.3,0.75,host)"}));
    EXPECT_EQ(States(), FirstLit);
    EXPECT_EQ(dynamic_cast<List*>(root)->FocusIndex(), 0);
    // Clicking the selected item again calls it again, as Enter would.
    EXPECT_EQ(Step([&] {
                  screen.manager->OnClick({0.6f, 0.85f});
              }),
              (Calls{"Host.PlaySound(button,4)", "bLogA(0.6,0.85,1)", "AOn.OnClick(0.6,0.85,host)"}));
    // A click on C selects it with the select sound; outside every item nothing happens.
    EXPECT_EQ(Step([&] {
                  screen.manager->OnClick({0.5f, 0.2f});
              }),
              (Calls{"Host.PlaySound(select,4)", "bLogB(0.5,0.8,1)", "AOn.Deactivate(host)", "COn.Activate(host)",
                     "COn.OnClick(0.5,0.2,host)"}));
    EXPECT_TRUE(Step([&] { screen.manager->OnClick({0.95f, 0.5f}); }).empty());
}

TEST_F(HudSelectableTest, TimedChangesPassThroughTheirLooks)
{
    Open(Menu("SelectingTime=120\nUnselectingTime=60\n"));
    screen.host.app.systemTime = 1000;
    screen.manager->FocusNext();
    EXPECT_EQ(States(), (std::array{Selectable::Unselecting, Selectable::Selecting, Selectable::Unselected}));
    // The functions are called when the change begins.
    screen.Clear();
    screen.Draw(*root);
    EXPECT_EQ(screen.renderer.calls, (Calls{"AOut.Draw(0,0)", "BIn.Draw(0,0)", "COff.Draw(0,0)"}));
    // Looks on their way move the frame on by themselves.
    screen.manager->Draw(screen.renderer);
    EXPECT_TRUE(screen.manager->FrameMoves());
    screen.Advance(60);
    EXPECT_EQ(States(), (std::array{Selectable::Unselected, Selectable::Selecting, Selectable::Unselected}));
    screen.Advance(59);
    EXPECT_EQ(items[1]->GetState(), Selectable::Selecting);
    // A selecting item holds the focus.
    EXPECT_TRUE(items[1]->TakeFocus(&screen.host));
    screen.Advance(1);
    EXPECT_EQ(States(), (std::array{Selectable::Unselected, Selectable::Selected, Selectable::Unselected}));
    screen.manager->Draw(screen.renderer);
    EXPECT_FALSE(screen.manager->FrameMoves());
}

// The longest time a file can give ends at the end of the timer's range, wherever the clock stands:
// the timed look stays until the next change.
TEST_F(HudSelectableTest, ATimeAsLongAsTheTimerKeepsItsLookUntilTheNextChange)
{
    Open(Menu("UnselectingTime=2147483647\n"));
    screen.host.app.systemTime = 2367;
    screen.manager->FocusNext();
    EXPECT_EQ(States(), (std::array{Selectable::Unselecting, Selectable::Selected, Selectable::Unselected}));
    screen.Advance(1000000);
    EXPECT_EQ(items[0]->GetState(), Selectable::Unselecting);
    screen.manager->FocusNext();
    EXPECT_EQ(States(), (std::array{Selectable::Unselecting, Selectable::Unselecting, Selectable::Selected}));
}

TEST(HudSelectableTimingTest, WithoutATimedLookOrTimeTheChangeIsAtOnce)
{
    // A time without a SelectingHUD, and a SelectingHUD with time 0: each selects at once, its
    // SelectFunc called once.
    for (const auto& [timing, looks] :
         {std::pair{std::string("SelectingTime=120\n"), false}, std::pair{std::string("SelectingTime=0\n"), true}}) {
        HudScreen screen;
        HudElement& menu = screen.Open(Menu(timing, looks));
        screen.Clear();
        screen.manager->FocusNext();
        EXPECT_EQ(screen.Child<Selectable>(menu, 1).GetState(), Selectable::Selected) << timing;
        EXPECT_EQ(std::count(screen.renderer.calls.begin(), screen.renderer.calls.end(), "bLogA(0.5,0.5,2)"), 1)
            << timing;
        EXPECT_TRUE(screen.host.app.realTime.Empty()) << timing;
    }
}

TEST_F(HudSelectableTest, QuickPressesLeaveOneItemLit)
{
    Open(Menu("SelectingTime=100\nUnselectingTime=10\n"));
    screen.host.app.systemTime = 1000;
    screen.manager->FocusNext();
    screen.Advance(30);
    // B is still selecting when the focus moves on: its selection's end must not light it later.
    screen.manager->FocusNext();
    EXPECT_EQ(States(), (std::array{Selectable::Unselected, Selectable::Unselecting, Selectable::Selecting}));
    screen.Advance(10);
    EXPECT_EQ(States(), (std::array{Selectable::Unselected, Selectable::Unselected, Selectable::Selecting}));
    screen.Advance(60);
    EXPECT_EQ(States(), (std::array{Selectable::Unselected, Selectable::Unselected, Selectable::Selecting}));
    screen.Advance(100);
    EXPECT_EQ(States(), (std::array{Selectable::Unselected, Selectable::Unselected, Selectable::Selected}));
    EXPECT_EQ(dynamic_cast<List*>(root)->FocusIndex(), 2);
}

} // namespace
