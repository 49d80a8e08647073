/*
 * Checks the node search inside one room, first on small nets with known answers, then against
 * Dijkstra's cost on random ones. A test builds nodes and links in room 1 through HandNets, runs
 * Search between two of them, and compares the points after the start and the length cut to a
 * whole number. The order of calls matters: exposureMode stays on the search object from one
 * search to the next, while a search clears avoidOccupied and startFlag. Working values live in
 * slots on the nodes themselves, so tests also check that a finished search left them at rest. The
 * two heaps are driven directly, without a search.
 */
#include "ai/AIContext.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/NodeHeap.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

class PathSearchTest : public ::testing::Test {
protected:
    PathSearch& First() { return context_->pathSearches[0]; }
    // The NPC comes last here and may be left out; with null, only the net decides the route.
    // Tests of exposure or occupied nodes must pass one.
    std::vector<Vertex3> Search(NavNode* start, NavNode* goal, std::int32_t& length, const NpcRecord* npc = nullptr)
    {
        return First().Search(npc, start, goal, length);
    }
    // An NPC of that team in room 1.
    NpcRecord& Npc(std::int32_t id, std::uint8_t team, const Vertex3& position)
    {
        // Tests hold on to the returned reference while adding more NPCs, so records must keep
        // their address in the registry.
        NpcRecord& npc = AddNpc(*context_, id, 1, position);
        npc.teamId = team;
        return npc;
    }

    // Declared first because the context and the nets are built from it; being destroyed in
    // reverse order, they also go before it.
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    HandNets nets_{game_};
};

TEST_F(PathSearchTest, EdgeCasesOnHandBuiltNets)
{
    // A line S-A-B-G (lengths 3, 4.5, 2), a node T at the goal's position joined to S, a node
    // beyond a closed link, and nodes joined by links too short to count.
    NavNode& s = nets_.Node(1, {0, 0, 0});
    NavNode& a = nets_.Node(1, {3, 0, 0});
    NavNode& b = nets_.Node(1, {7.5f, 0, 0});
    NavNode& g = nets_.Node(1, {9.5f, 0, 0});
    nets_.Chain({&s, &a, &b, &g});
    // This node has no links at all. It can be reached as a goal only because the search compares
    // positions and accepts the linked twin at the same place.
    NavNode& lone = nets_.Node(1, {50, 0, 0});
    NavNode& goalTwin = nets_.Node(1, {50, 0, 0});
    NavNode& beforeTwin = nets_.Node(1, {45, 0, 0});
    nets_.Link(beforeTwin, goalTwin);
    NavNode& t0 = nets_.Node(1, {0, 10, 0});
    NavNode& t1 = nets_.Node(1, {0.3f, 10, 0});
    NavNode& t2 = nets_.Node(1, {0.6f, 10, 0});
    nets_.Chain({&t0, &t1, &t2});
    NavNode& far = nets_.Node(1, {1e8f, 0, 0});
    NavNode& beforeFar = nets_.Node(1, {0, 20, 0});
    nets_.Link(beforeFar, far);

    struct Case {
        std::string name;
        NavNode* start;
        NavNode* goal;
        std::vector<Vertex3> points;
        std::int32_t length;
    };
    // Lengths are cut, not rounded: 3 + 4.5 + 2 = 9.5 gives 9. The short chain costs 0.3 + 0.3 =
    // 0.6, which cuts to 0, and its two points are then not returned.
    const Case cases[] = {
        {"a line gives the nodes after the start", &s, &g, {a.position, b.position, g.position}, 9},
        {"the start is the goal", &s, &s, {}, 0},
        {"a twin at the goal's position is the goal", &beforeTwin, &lone, {goalTwin.position}, 5},
        {"a chain longer than its whole cost", &t0, &t2, {}, 0},
        {"a node at 1e8 ends the search", &beforeFar, &far, {}, 0},
        {"no link leads there", &s, &lone, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from -1 shows that a search which finds nothing still writes 0.
        std::int32_t length = -1;
        EXPECT_EQ(Search(c.start, c.goal, length), c.points);
        EXPECT_EQ(length, c.length);
        EXPECT_TRUE(SlotsAtRest(game_.Room(1)));
    }
    // With a null end the search returns before it touches the length, unlike a search that merely
    // fails.
    std::int32_t untouched = 77;
    EXPECT_TRUE(Search(nullptr, &g, untouched).empty());
    EXPECT_TRUE(Search(&s, nullptr, untouched).empty());
    EXPECT_EQ(untouched, 77);
}

TEST_F(PathSearchTest, AClosedLinkIsNeverUsedButItsFarNodeStaysReachable)
{
    // S-G directly (closed) and S-A-G; then S-B with B-G closed: G through A.
    NavNode& s = nets_.Node(1, {0, 0, 0});
    NavNode& a = nets_.Node(1, {5, 5, 0});
    NavNode& g = nets_.Node(1, {10, 0, 0});
    NavNode& b = nets_.Node(1, {5, -1, 0});
    // Width 0 closes a link. Both closed ways would be shorter, 10 directly and about 10.2 through
    // B, so only the closing explains the route through A at 2 * sqrt(50) = 14.1.
    nets_.Link(s, g).width = 0.0f;
    nets_.Chain({&s, &a, &g});
    nets_.Link(s, b);
    nets_.Link(b, g).width = 0.0f;
    std::int32_t length = 0;
    EXPECT_EQ(Search(&s, &g, length), (std::vector<Vertex3>{a.position, g.position}));
    EXPECT_EQ(length, 14);
    EXPECT_TRUE(SlotsAtRest(game_.Room(1)));
}

TEST_F(PathSearchTest, EqualRoutesFollowTheHeapRules)
{
    // A diamond: S-A-G and S-B-G of equal length; S's chain lists B (linked last) first.
    NavNode& s = nets_.Node(1, {0, 0, 0});
    NavNode& a = nets_.Node(1, {5, 5, 0});
    NavNode& b = nets_.Node(1, {5, -5, 0});
    NavNode& g = nets_.Node(1, {10, 0, 0});
    nets_.Chain({&s, &a, &g});
    nets_.Chain({&s, &b, &g});
    std::int32_t length = 0;
    // B enters the heap before A with the same key and comes out first. Reaching G through A later
    // costs the same, and an equal cost does not replace the route already found.
    EXPECT_EQ(Search(&s, &g, length), (std::vector<Vertex3>{b.position, g.position}));
    EXPECT_EQ(length, 14);
}

TEST_F(PathSearchTest, BothHeapsKeepEqualKeysInTheirOwnOrder)
{
    struct Case {
        std::vector<float> pushed;
        // Indices into pushed, in pop order.
        std::vector<int> popped;
    };
    // A pushed key rises only past a larger one, so the first of equal keys stays at the root. In
    // 3, 1, 2, 1 the last key passes the 3 but stops below the other 1, which gives the order 1,
    // 3, 2, 0.
    const Case cases[] = {
        {{1, 1, 1}, {0, 1, 2}},
        // Popping the first of four equal keys lifts the right child (the third) to the root.
        {{1, 1, 1, 1}, {0, 2, 1, 3}},
        {{3, 1, 2, 1}, {1, 3, 2, 0}},
        {{5, 4, 3, 2, 1}, {4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<NavNode>> nodes;
        NodeHeap kept;
        LiveNodeHeap live;
        for (const float key : c.pushed) {
            // Each node is allocated on its own because the heaps hold plain pointers, which must
            // stay valid while the vector grows.
            nodes.push_back(std::make_unique<NavNode>(Vertex3{}, 1.0f, 1.0f));
            // The key must be in the slot before the push, which places the node by it.
            nodes.back()->searchSlots[0].f = key;
            HeapPush(kept, nodes.back().get(), 0);
            HeapPush(live, nodes.back().get(), 0);
        }
        const auto indexOf = [&](const NavNode* node) {
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                if (nodes[i].get() == node)
                    return static_cast<int>(i);
            }
            // No expected order contains -1, so a pointer that was never pushed fails the
            // comparison.
            return -1;
        };
        std::vector<int> keptOrder;
        while (!kept.empty())
            keptOrder.push_back(indexOf(HeapPop(kept)));
        std::vector<int> liveOrder;
        while (!live.empty())
            liveOrder.push_back(indexOf(HeapPop(live, 0)));
        EXPECT_EQ(keptOrder, c.popped) << ::testing::PrintToString(c.pushed);
        EXPECT_EQ(liveOrder, c.popped) << ::testing::PrintToString(c.pushed);
    }
}

TEST_F(PathSearchTest, ExposureAndOccupiedNodesChangeTheRoute)
{
    // S-A-G (A off the straight line) and S-B-G (longer); an enemy sees the NPC.
    NavNode& s = nets_.Node(1, {0, 0, 0});
    NavNode& a = nets_.Node(1, {5, 1, 0});
    NavNode& b = nets_.Node(1, {5, 8, 0});
    NavNode& g = nets_.Node(1, {10, 0, 0});
    nets_.Chain({&s, &a, &g});
    nets_.Chain({&s, &b, &g});
    const NpcRecord& npc = Npc(7, 50, s.position);
    Npc(9, 100, {20, 20, 0});
    game_.SetVisible(9, 7, true);
    std::int32_t length = 0;

    // Mode 1: the step into A costs twice its length, the goal's step does not.
    First().exposureMode = 1;
    // Through A the cost is 2 * 5.099 + 5.099 = 15.3, cut to 15. Through B it would be about 28.3,
    // so doubling the exposed step does not change the route yet.
    EXPECT_EQ(Search(&s, &g, length, &npc), (std::vector<Vertex3>{a.position, g.position}));
    EXPECT_EQ(length, TruncToInt(2.0f * std::sqrt(26.0f) + std::sqrt(26.0f)));
    // Mode 2 leaves out every exposed node but the goal; the mode stays for the next search.
    First().exposureMode = 2;
    // A and B are both exposed, so no way is left until S is linked straight to G, which is exempt
    // as the goal.
    EXPECT_TRUE(Search(&s, &g, length, &npc).empty());
    EXPECT_EQ(First().exposureMode, 2);
    nets_.Link(s, g);
    EXPECT_EQ(Search(&s, &g, length, &npc), std::vector<Vertex3>{g.position});
    // The mode must be reset by hand, or the searches below would still leave out A and B.
    First().exposureMode = 0;

    // Another NPC on A: around it through B; avoid-occupied and the start flag are then cleared.
    Npc(8, 50, a.position);
    // The newest link heads the chain, so this is the S-G link added above. Left open, its length
    // of 10 would beat both detours.
    NavLink* direct = s.links;
    direct->width = 0.0f;
    First().avoidOccupied = true;
    First().startFlag = true;
    EXPECT_EQ(Search(&s, &g, length, &npc), (std::vector<Vertex3>{b.position, g.position}));
    EXPECT_FALSE(First().avoidOccupied);
    EXPECT_FALSE(First().startFlag);
    // The NPC still stands on A; the shorter route returns only because the previous search
    // cleared avoidOccupied.
    EXPECT_EQ(Search(&s, &g, length, &npc), (std::vector<Vertex3>{a.position, g.position}));
    EXPECT_TRUE(SlotsAtRest(game_.Room(1)));
}

TEST_F(PathSearchTest, IsPointExposedAsksOnlyActiveArmedEnemiesInTheRoom)
{
    const NpcRecord& npc = Npc(7, 50, {0, 0, 0});
    NpcRecord& enemy = Npc(9, 100, {5, 0, 0});
    game_.SetVisible(9, 7, true);
    struct Case {
        std::string name;
        std::function<void(NpcRecord&)> change;
        bool exposed;
    };
    const Case cases[] = {
        {"seen", [](NpcRecord&) {}, true},
        {"same team", [](NpcRecord& e) { e.teamId = 50; }, false},
        {"no team", [](NpcRecord& e) { e.teamId = 0; }, false},
        {"class 20", [](NpcRecord& e) { e.classId = 20; }, false},
        {"captured", [](NpcRecord& e) { e.flags = kFlagCaptured; }, false},
        {"disabled", [](NpcRecord& e) { e.flags = kFlagDisabled; }, false},
        {"not in the game", [](NpcRecord& e) { e.flags = kFlagNotInGame; }, false},
        {"another room", [](NpcRecord& e) { e.room = 2; }, false},
        {"dead", [](NpcRecord& e) { e.health = 0; }, false},
    };
    for (const Case& c : cases) {
        // The changes act on one shared record, so each field a case may alter is put back first.
        // Each case then differs from the exposed one in a single condition.
        enemy.teamId = 100;
        enemy.classId = 1;
        enemy.flags = 0;
        enemy.room = 1;
        enemy.health = 100;
        c.change(enemy);
        EXPECT_EQ(First().IsPointExposed(&npc, {1, 2, 3}), c.exposed) << c.name;
    }
    EXPECT_FALSE(First().IsPointExposed(nullptr, {1, 2, 3}));
    game_.SetVisible(9, 7, false);
    EXPECT_FALSE(First().IsPointExposed(&npc, {1, 2, 3}));
}

TEST_F(PathSearchTest, StopAndTheClosedNodeCapEndASearchWithEverySlotAtRest)
{
    // A 40 x 40 grid with the goal cut off in a corner of its own.
    const std::vector<NavNode*> grid = nets_.Grid(1, 40);
    NavNode& cutOff = nets_.Node(1, {1000, 1000, 0});
    std::int32_t length = 0;
    // The grid has 1600 nodes, more than the cap on closed nodes, so this search ends at the cap
    // before it runs out of nodes.
    EXPECT_TRUE(Search(grid.front(), &cutOff, length).empty());
    EXPECT_TRUE(SlotsAtRest(game_.Room(1)));
    // The grid's far corner lies beyond 1501 closed nodes too.
    EXPECT_TRUE(Search(grid.front(), grid.back(), length).empty());
    EXPECT_FALSE(Search(grid.front(), grid[5 * 40 + 5], length).empty());
    EXPECT_EQ(length, 100);
    // The same search has just succeeded, so the empty result below comes from the stop. Nothing
    // here withdraws the stop, so it has to come last.
    context_->RequestStop();
    EXPECT_TRUE(Search(grid.front(), grid[5 * 40 + 5], length).empty());
    EXPECT_TRUE(SlotsAtRest(game_.Room(1)));
}

TEST_F(PathSearchTest, AStarNeverCostsLessThanDijkstraAndEqualsItOnTrees)
{
    // The fixed seed repeats the same nets on each run with a given standard library, so a failing
    // net number can be run again.
    std::mt19937 random(4049);
    std::uniform_real_distribution<float> coordinate(0.0f, 60.0f);
    std::uniform_int_distribution<int> extra(0, 6);
    for (int net = 0; net < 1000; ++net) {
        // A new game for each net keeps nodes of earlier nets out of room 1.
        FakeGame game;
        auto context = AIContext::Create(game.Owner(), FakeGame::Table());
        HandNets nets(game);
        // Kinds: 0 a line, 1 a tree, others a random net; whole-number lengths at least the straight
        // distance, so the estimate never overshoots and the sums are exact.
        const int kind = net % 4;
        // Gives 3 to 14 nodes. As 12 is a multiple of 4, each kind has its own sizes: lines have
        // 3, 7 or 11 nodes, trees 4, 8 or 12.
        const int count = 3 + net % 12;
        std::vector<NavNode*> nodes;
        const auto join = [&](NavNode& a, NavNode& b) {
            const float straight = std::sqrt((a.position - b.position).LengthSquared());
            // Nodes 5 apart get a link of 5 to 11. The minimum of 1 keeps two nodes at the same
            // place from being joined by a link of length 0.
            nets.Link(a, b, std::max(1.0f, std::ceil(straight)) + static_cast<float>(extra(random)));
        };
        for (int i = 0; i < count; ++i) {
            nodes.push_back(&nets.Node(1, {std::round(coordinate(random)), std::round(coordinate(random)), 0}));
            if (i == 0)
                continue;
            if (kind == 0)
                join(*nodes[i - 1], *nodes[i]);
            else if (kind == 1)
                join(*nodes[std::uniform_int_distribution<int>(0, i - 1)(random)], *nodes[i]);
        }
        if (kind >= 2) {
            // Pairs are drawn freely, so a net may have parallel links or fall apart into pieces;
            // the latter gives the cases with no route.
            for (int e = 0; e < 2 * count; ++e) {
                const int a = std::uniform_int_distribution<int>(0, count - 1)(random);
                const int b = std::uniform_int_distribution<int>(0, count - 1)(random);
                if (a != b)
                    join(*nodes[a], *nodes[b]);
            }
        }
        NavNode& from = *nodes.front();
        NavNode& to = *nodes.back();
        // Equal positions count as already being at the goal, and the empty path would be read
        // below as no route found.
        if (from.position == to.position)
            continue;
        std::int32_t length = 0;
        const bool found = !context->pathSearches[0].Search(nullptr, &from, &to, length).empty();
        const float best = DijkstraCost(from, to);
        SCOPED_TRACE("net " + std::to_string(net));
        // A negative cost is Dijkstra's sign that no route exists.
        if (best < 0.0f) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_GE(length, static_cast<std::int32_t>(best));
        // A line or tree has just one route without turning back, so the search has to match the
        // best cost exactly; random nets are held only to the lower bound.
        if (kind < 2) {
            EXPECT_EQ(length, static_cast<std::int32_t>(best));
        }
        EXPECT_TRUE(SlotsAtRest(game.Room(1)));
    }
}

} // namespace
