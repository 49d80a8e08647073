// Path planning in a room over hand-built nets: the stored path for each way the two ends attach,
// the route request, and the thinning of a point path.
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Room 5: N0-N1-N2 along x, 10 apart, and N3 alone at 100; floors at 0 and 10, a placed node
// linked to every node within 12.
class PathPlanningTest : public ThreeRoomsTest {
protected:
    void SetUp() override
    {
        n0_ = &nets_.Node(5, {0, 0, 0});
        n1_ = &nets_.Node(5, {10, 0, 0});
        n2_ = &nets_.Node(5, {20, 0, 0});
        nets_.Chain({n0_, n1_, n2_});
        nets_.Node(5, {100, 0, 0});
        game_.SetFloors(5, {0, 10}, 12);
    }

    NavNode* n0_ = nullptr;
    NavNode* n1_ = nullptr;
    NavNode* n2_ = nullptr;
};

TEST_F(PathPlanningTest, PlanPathStoresThePathForEachWayTheEndsAttach)
{
    const Vertex3 before{99, 99, 99};
    const Vertex3 unset = kUnsetPoint;
    struct Case {
        std::string name;
        std::int32_t room;
        Vertex3 start;
        Vertex3 destination;
        int searcher;
        std::vector<Vertex3> path;
        int placed;
        bool replanned;
    };
    const Case cases[] = {
        {"at the destination: nothing", 5, {10, 0, 0}, {10, 0, 0}, 0, {before}, 0, false},
        {"an unknown destination: nothing", 5, {0, 0, 0}, {1e8f, 0, 0}, 0, {before}, 0, false},
        {"both ends in one node's box: the destination alone",
         5,
         {0.5f, 0, 0},
         {-0.4f, 0.5f, 0},
         0,
         {{-0.4f, 0.5f, 0}},
         0,
         true},
        {"node to node", 5, {0.5f, 0, 0}, {20, 0.5f, 0}, 0, {{10, 0, 0}, {20, 0, 0}}, 0, true},
        {"node to node, the game thread's searcher",
         5,
         {0.5f, 0, 0},
         {20, 0.5f, 0},
         1,
         {{10, 0, 0}, {20, 0, 0}},
         0,
         true},
        // Both placed; the destination's node links to the start's, 10 away.
        {"placed at both ends", 5, {5, 0, 1}, {15, 0, 1}, 0, {{15, 0, 1}}, 2, true},
        // No floor within 3 of z 5.5: the destination goes on the floor at 10.
        {"the destination on the nearest floor", 5, {0.5f, 0, 0}, {15, 0, 5.5f}, 0, {{10, 0, 0}, {15, 0, 10}}, 1, true},
        // Each end's node handed back through its own iterator.
        {"both placed, the destination on the nearest floor",
         5,
         {5, 0, 1},
         {15, 0, 5.5f},
         1,
         {{10, 0, 0}, {15, 0, 10}},
         2,
         true},
        {"no way to N3: the path cleared", 5, {0.5f, 0, 0}, {100, 0.5f, 0}, 0, {}, 0, false},
        {"no node in the room: the path kept", 9, {5, 0, 1}, {15, 0, 1}, 0, {before}, 0, false},
    };
    for (const Case& k : cases) {
        NpcRecord& npc = AddNpc(*context_, 7, k.room, k.start);
        npc.destination = k.destination;
        npc.SetPath({before});
        npc.pathIndex = 1;
        npc.replanPoint = {1, 2, 3};
        context_->receiver.routeRequest = true;
        const int placedBefore = game_.PlacedCount();

        context_->receiver.PlanPath(npc, k.searcher);

        EXPECT_EQ(npc.path, k.path) << k.name;
        EXPECT_EQ(npc.replanPoint, k.replanned ? unset : Vertex3(1, 2, 3)) << k.name;
        if (k.replanned) {
            EXPECT_EQ(npc.pathIndex, 0) << k.name;
        }
        EXPECT_FALSE(context_->receiver.routeRequest) << k.name;
        EXPECT_EQ(game_.PlacedCount() - placedBefore, k.placed) << k.name;
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount()) << k.name;
        EXPECT_FALSE(context_->pathSearches[k.searcher].startFlag) << k.name;
        // Every temporary node went back: only the four built by hand are left.
        game_.FlushDeletions();
        EXPECT_EQ(game_.Room(5).nodes.size(), 4u) << k.name;
        context_->registry.Erase(7);
    }
    EXPECT_EQ(game_.DoubleDeletions(), 0);
    ExpectAtRest();
}

TEST_F(PathPlanningTest, TheRouteRequestRunsTheRoomRouteFirst)
{
    NpcRecord& npc = AddNpc(*context_, 7, 1, rooms_.h0->position);
    npc.destination = rooms_.h2->position;
    npc.destinationRoom = 2;
    context_->receiver.routeRequest = true;
    context_->receiver.PlanPath(npc, 0);
    EXPECT_EQ(npc.route, (std::vector<NavPortalNode*>{rooms_.p12}));
    EXPECT_EQ(npc.routeTarget, rooms_.p12->position);
    EXPECT_EQ(npc.path, (std::vector<Vertex3>{rooms_.h1->position, rooms_.h2->position}));
    EXPECT_FALSE(context_->receiver.routeRequest);

    // Without the request the route stays as it is.
    npc.ClearRoute();
    context_->receiver.PlanPath(npc, 0);
    EXPECT_TRUE(npc.route.empty());
    ExpectAtRest();
}

TEST(ThinPathPoints, KeepsTheTurnsAndTheLastPoint)
{
    struct Case {
        std::string name;
        Vertex3 start;
        std::vector<Vertex3> points;
        std::vector<Vertex3> kept;
    };
    const Case cases[] = {
        {"none", {0, 0, 0}, {}, {}},
        {"one point", {0, 0, 0}, {{5, 5, 0}}, {{5, 5, 0}}},
        {"a straight line, unevenly spaced", {0, 0, 0}, {{5, 0, 0}, {20, 0, 0}, {21, 0, 0}}, {{21, 0, 0}}},
        {"one turn", {0, 0, 0}, {{10, 0, 0}, {20, 0, 0}, {20, 10, 0}}, {{20, 0, 0}, {20, 10, 0}}},
        {"a turn at the first point", {0, 0, 0}, {{0, 10, 0}, {10, 10, 0}}, {{0, 10, 0}, {10, 10, 0}}},
        {"a step back", {0, 0, 0}, {{10, 0, 0}, {5, 0, 0}}, {{10, 0, 0}, {5, 0, 0}}},
    };
    for (const Case& k : cases) {
        std::vector<Vertex3> points = k.points;
        MessageReceiver::ThinPathPoints(points, k.start);
        // The count is the number of points kept.
        EXPECT_EQ(points, k.kept) << k.name;
    }
}

} // namespace
