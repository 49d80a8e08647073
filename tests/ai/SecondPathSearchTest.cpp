/*
 * Runs the second path search over the hand-built rooms and checks the portals it returns together
 * with the step count and cost it writes through its reference arguments. A search goes from a
 * start portal to a goal room; a target node, if given, must be reachable from the entry chosen,
 * and a cost limit of 0 means none. Most cases sit in one table that varies a single link's
 * length, while separate tests cover a longer route and the exposure mode of the first path
 * search, which the crossing tests use. After each search the context must be at rest.
 */
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class SecondPathSearchTest : public ThreeRoomsTest {
protected:
    SecondPathSearch& Second() { return context_->secondSearches[0]; }

    NpcRecord npc_;
};

TEST_F(SecondPathSearchTest, RoutesIntoTheGoalRoom)
{
    struct Case {
        std::string name;
        NavPortalNode* start;
        std::int32_t goalRoom;
        NavNode* target;
        std::int32_t maxCost;
        std::function<void()> change;
        std::vector<NavPortalNode*> route;
        std::int32_t steps;
        std::int32_t cost;
    };
    // The second link in Q21's list, so this relies on the order in which the net was linked.
    NavLink* q21ToQ23 = rooms_.q21->portalLinks->NextFor(*rooms_.q21);
    // Cost 31 is the 20 to Q23b plus the 11 also seen when starting there. With limit 15 the entry
    // at 10 would fit, but the step of 20 ends the whole search.
    const std::vector<Case> cases = {
        {"the cheapest entry without a target", rooms_.p12, 3, nullptr, 0, [] {}, {rooms_.q23}, 1, 10},
        // The first entry (R32's floor node) cannot reach O2: the second one is taken, with its
        // A* length added.
        {"the entry that reaches the target", rooms_.p12, 3, rooms_.o2, 0, [] {}, {rooms_.q23b}, 1, 31},
        {"the start leads into the goal room", rooms_.q23, 3, nullptr, 0, [] {}, {rooms_.q23}, 1, 1},
        {"the start's entry reaches the target", rooms_.q23b, 3, rooms_.o2, 0, [] {}, {rooms_.q23b}, 1, 11},
        {"a two-room route", rooms_.r32b, 1, nullptr, 0, [] {}, {rooms_.q21}, 1, 20},
        {"no portal leads there", rooms_.p12, 4, nullptr, 0, [] {}, {}, 0, 0},
        {"a step beyond the limit ends it", rooms_.p12, 3, nullptr, 15, [] {}, {}, 0, 0},
        {"a link of 1e8 is never followed",
         rooms_.p12,
         3,
         nullptr,
         0,
         [&] { q21ToQ23->length = 1e8f; },
         {rooms_.q23b},
         1,
         20},
        {"links shorter than 1 cost nothing",
         rooms_.p12,
         3,
         nullptr,
         0,
         [&] { q21ToQ23->length = 0.9f; },
         {rooms_.q23},
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases alter this shared link, so it is reset before each change is applied.
        q21ToQ23->length = 10.0f;
        c.change();
        // Preset to -1, so the failing cases show that 0 is really written.
        std::int32_t steps = -1;
        std::int32_t cost = -1;
        EXPECT_EQ(Second().Search(&npc_, c.start, c.goalRoom, steps, cost, c.maxCost, c.target), c.route);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(cost, c.cost);
        ExpectAtRest();
    }
}

TEST_F(SecondPathSearchTest, ALongerRouteListsItsPortalsInTravelOrder)
{
    // From room 4 to room 1: S43 crosses to R34, R34-R32 (3) leads on to R32, which crosses to Q23,
    // and Q23-Q21 (10) to Q21, which crosses into room 1.
    std::int32_t steps = 0;
    std::int32_t cost = 0;
    nets_.PortalLink(*rooms_.r34, *rooms_.r32, 3);
    EXPECT_EQ(Second().Search(&npc_, rooms_.s43, 1, steps, cost, 0, nullptr),
              (std::vector<NavPortalNode*>{rooms_.r32, rooms_.q21}));
    EXPECT_EQ(steps, 2);
    // 3 + 10: crossing through a portal adds nothing.
    EXPECT_EQ(cost, 13);
    ExpectAtRest();
}

TEST_F(SecondPathSearchTest, CrossingTestsRestoreTheFirstSearchsExposureMode)
{
    Second().mode = 2;
    context_->pathSearches[0].exposureMode = 1;
    std::int32_t steps = 0;
    std::int32_t cost = 0;
    // The target forces the crossing tests. The two modes differ, so one left behind in the first
    // search would show.
    EXPECT_EQ(Second().Search(&npc_, rooms_.p12, 3, steps, cost, 0, rooms_.o2),
              std::vector<NavPortalNode*>{rooms_.q23b});
    EXPECT_EQ(context_->pathSearches[0].exposureMode, 1);
    ExpectAtRest();
}

} // namespace
