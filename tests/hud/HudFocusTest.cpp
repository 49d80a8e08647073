// Focus through nested lists: the load-time pass, moving on with and without wrap, a nested list
// running off its end, moving back, and taking and dropping the focus. The probes behave as
// focusable controls: asked to move on while they hold the focus, they let go and refuse.
#include "tests/support/FakeHudHost.h"
#include "tests/support/HudProbe.h"

#include "hud/HudBindings.h"
#include "hud/HudCache.h"
#include "hud/List.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Screen: P1, Inner (P2, P3), P4.
std::string Screen(const std::set<std::string>& focusable)
{
    // The file numbers its children from 1 while the lists count from 0, so Inner is key 2 here
    // but Child(1) in the code, and P3 is key 2 and index 1 within Inner.
    std::string text = "[Screen]\nType=List\nNum=3\n1=P1\n2=Inner\n3=P4\n[Inner]\nType=List\nNum=2\n1=P2\n2=P3\n";
    for (const char* probe : {"P1", "P2", "P3", "P4"}) {
        // Every probe gets its section whether or not it can take the focus, so the layout is the
        // same in all cases and only Focusable differs.
        text += std::string("[") + probe + "]\nType=Probe\nFocusable=" + (focusable.contains(probe) ? "1" : "0") + "\n";
    }
    return text;
}

// One call on the root list with the state expected after it. Steps of a case run on the same
// screen, so each starts from the focus the one before left.
struct Step {
    // "next", "next nowrap", "prev", "prev nowrap", "take", "drop", or "hold P<n>" (that probe
    // takes the focus by itself, as a click does).
    const char* op;
    // Stays false for "drop", whose call gives no result to compare.
    bool result;
    // The probe holding the focus afterwards, or "".
    const char* focused;
};

struct FocusCase {
    const char* name;
    std::set<std::string> focusable;
    // Who has the focus once the file has loaded.
    const char* loaded;
    std::vector<Step> steps;
};

// After a refused move nobody holds the focus, so the next move starts afresh from its own end: P1
// going forward, P3 going back when P2 and P3 are focusable. With wrap, a lone focusable control
// is found again after letting go. In the last case "hold P2" leaves P4's flag standing, hence "P2
// P4"; the drop must then clear both.
const FocusCase FocusCases[] = {
    {"forward through the nested list and round",
     {"P1", "P2", "P3", "P4"},
     "P1",
     {{"next", true, "P2"}, {"next", true, "P3"}, {"next", true, "P4"}, {"next", true, "P1"}}},
    {"without wrap the end clears the focus",
     {"P1", "P4"},
     "P1",
     {{"next nowrap", true, "P4"}, {"next nowrap", false, ""}, {"next nowrap", true, "P1"}}},
    {"backward from no focus starts at the last child",
     {"P1", "P2", "P3", "P4"},
     "P1",
     {{"drop", false, ""},
      {"prev", true, "P4"},
      {"prev", true, "P3"},
      {"prev", true, "P2"},
      {"prev", true, "P1"},
      {"prev", true, "P4"}}},
    {"backward without wrap runs off the front",
     {"P2", "P3"},
     "P2",
     {{"prev nowrap", false, ""}, {"prev nowrap", true, "P3"}}},
    {"the one focusable control gets the focus back",
     {"P2"},
     "P2",
     {{"next", true, "P2"}, {"prev", true, "P2"}, {"next nowrap", false, ""}}},
    {"the one focusable control before the focus, going back",
     {"P4"},
     "P4",
     {{"prev", true, "P4"}, {"prev nowrap", false, ""}}},
    {"nothing focusable", {}, "", {{"next", false, ""}, {"prev", false, ""}, {"take", false, ""}}},
    {"taking the focus finds the holder",
     {"P1", "P2", "P3", "P4"},
     "P1",
     {{"drop", false, ""},
      {"take", false, ""},
      {"hold P3", true, "P3"},
      {"next", true, "P4"},
      {"hold P2", true, "P2 P4"},
      {"drop", false, ""}}},
};

class HudFocusTest : public ::testing::TestWithParam<FocusCase> {
protected:
    // Joins the names of all holders with spaces, in the order host.probes gives them, so that a
    // second holder shows up in the comparison instead of being hidden by the first.
    std::string Focused() const
    {
        std::string names;
        for (const auto& [name, probe] : host.probes) {
            if (probe->focused)
                names += (names.empty() ? "" : " ") + name;
        }
        return names;
    }

    // The cache is built from the other two, so it has to be declared after them; it is also
    // destroyed before them.
    FakeHudHost host;
    HudBindings bindings;
    HudCache cache{host, bindings, HudProbe::Creators(host)};
};

TEST_P(HudFocusTest, FocusMovesAsScripted)
{
    const FocusCase& c = GetParam();
    host.files["Screen.hud"] = Screen(c.focusable);
    HudElement* root = cache.Load("Screen.hud");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Focused(), c.loaded);

    for (const Step& step : c.steps) {
        // Copied to a string so that the comparisons below test the text and not the pointer.
        const std::string op = step.op;
        bool result = false;
        if (op == "next")
            result = root->FocusNext(&host, true);
        else if (op == "next nowrap")
            result = root->FocusNext(&host, false);
        else if (op == "prev")
            result = root->FocusPrev(&host, true);
        else if (op == "prev nowrap")
            result = root->FocusPrev(&host, false);
        else if (op == "take")
            result = root->TakeFocus(&host);
        else if (op == "drop")
            root->DropFocus(&host);
        else if (op.starts_with("hold ")) {
            // Sets the flag behind the lists' backs, leaving their indices stale; TakeFocus on the
            // root then has to find the holder. The substr(5) skips "hold ".
            host.probes.at(op.substr(5))->focused = true;
            result = root->TakeFocus(&host);
        }
        EXPECT_EQ(result, step.result) << c.name << ": " << op;
        EXPECT_EQ(Focused(), step.focused) << c.name << ": " << op;
    }
}

// The cases are numbered because their names contain spaces, which gtest does not accept in a test
// name.
INSTANTIATE_TEST_SUITE_P(Cases, HudFocusTest, ::testing::ValuesIn(FocusCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(HudFocus, TheLoadTimePassReachesEveryControlWithoutAHost)
{
    FakeHudHost host;
    HudBindings bindings;
    HudCache cache{host, bindings, HudProbe::Creators(host)};
    host.files["Screen.hud"] = Screen({"P3"});
    auto* root = dynamic_cast<List*>(cache.Load("Screen.hud"));
    ASSERT_NE(root, nullptr);
    // The drops reach all four probes before any probe is asked to take the focus. The search then
    // stops at P3, the first that accepts, so P4 gets no FocusNext.
    EXPECT_EQ(host.events,
              (std::vector<std::string>{"P1.DropFocus(-)", "P2.DropFocus(-)", "P3.DropFocus(-)", "P4.DropFocus(-)",
                                        "P1.FocusNext(0,-)", "P2.FocusNext(0,-)", "P3.FocusNext(0,-)"}));
    // Each list keeps the index of its own child on the path to the focus: the root points at
    // Inner, and Inner at P3.
    EXPECT_EQ(root->FocusIndex(), 1);
    EXPECT_EQ(dynamic_cast<List&>(*root->Child(1)).FocusIndex(), 1);
}

} // namespace
