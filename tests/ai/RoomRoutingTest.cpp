// Room routing and spot finding over hand-built nets: the portal step toward another room, route
// lengths and crossings between rooms, free spots on a line and on the way to a point, reachable
// spots near a point and the neighbours of a node.
#include "ai/AIContext.h"
#include "ai/runtime/AiVector.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

const Vertex3 Unknown{1e8f, 1e8f, 1e8f};

class RoomRoutingTest : public ThreeRoomsTest {
protected:
    NpcRecord& Npc(std::int32_t id, std::int32_t room, const Vertex3& position)
    {
        return AddNpc(*context_, id, room, position);
    }
    // Every node placed was handed back once, and no search left a mark.
    void ExpectAllHandedBack()
    {
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        EXPECT_EQ(game_.DoubleDeletions(), 0);
        ExpectAtRest();
    }
    MessageReceiver& Receiver() { return context_->receiver; }
};

TEST_F(RoomRoutingTest, StepTowardRoom)
{
    using Route = std::vector<NavPortalNode*>;
    struct Case {
        std::string name;
        std::int32_t room;
        Vertex3 position;
        std::int32_t targetRoom;
        Vertex3 point;
        Route heldRoute;
        std::int32_t outsideRoom;
        Route route;
        Vertex3 walkTo;
    };
    const ThreeRooms& r = rooms_;
    const Case cases[] = {
        {"one reachable portal, no point: a one-portal route",
         1,
         r.h0->position,
         2,
         Unknown,
         {},
         0,
         {r.p12},
         r.p12->position},
        {"one reachable portal, no point given", 1, r.h0->position, 2, {}, {}, 0, {r.p12}, r.p12->position},
        {"one reachable portal toward a point beyond it",
         1,
         r.h0->position,
         2,
         r.c2->position,
         {},
         0,
         {r.p12},
         r.p12->position},
        // Q23b and Q23 both lead into room 3: the route search picks the one that reaches O2.
        {"two portals: the route search decides",
         2,
         r.c0->position,
         3,
         r.o2->position,
         {},
         0,
         {r.q23b},
         r.q23b->position},
        // No node of room 3 reaches both of its portals: nothing to head for. The held route leads
        // elsewhere and stays.
        {"two portals and no point: nothing", 2, r.c0->position, 3, Unknown, {r.p12}, 0, {r.p12}, Unknown},
        {"a held route into the target room goes on",
         2,
         r.c1->position,
         3,
         Unknown,
         {r.q23b},
         0,
         {r.q23b},
         r.q23b->position},
        // The route holds the doors after the one to walk to.
        {"through two rooms", 1, r.h0->position, 3, r.o2->position, {}, 0, {r.q23b}, r.p12->position},
        // O3 is reached from room 4 only: the held route goes.
        {"no way in: the held route cleared", 1, r.h0->position, 3, r.o3->position, {r.p12}, 0, {}, r.o3->position},
        // From the outside room the backward plan asks for a portal into room 1, which room 1 has
        // not: the forward plan takes over.
        {"from the outside room", 1, r.h0->position, 3, r.o2->position, {}, 1, {r.q23b}, r.p12->position},
    };
    for (const Case& k : cases) {
        NpcRecord& npc = Npc(7, k.room, k.position);
        npc.SetRoute(k.heldRoute);
        Receiver().outsideRoom = k.outsideRoom;
        Vertex3 point = k.point;
        Receiver().StepTowardRoom(npc, k.targetRoom, point, 0);
        EXPECT_EQ(npc.route, k.route) << k.name;
        EXPECT_EQ(point, k.walkTo == Unknown ? k.point : k.walkTo) << k.name;
        if (point != k.point) {
            EXPECT_EQ(npc.routeStartRoom, k.room) << k.name;
        }
        context_->registry.Erase(7);
    }
    ExpectAllHandedBack();

    // A disabled NPC keeps its route and the point.
    NpcRecord& npc = Npc(8, 1, r.h0->position);
    npc.SetRoute({r.q23});
    npc.flags |= kFlagDisabled;
    Vertex3 point = Unknown;
    Receiver().StepTowardRoom(npc, 2, point, 0);
    EXPECT_EQ(npc.route, Route{r.q23});
    EXPECT_EQ(point, Unknown);
}

TEST_F(RoomRoutingTest, RouteDistanceAndRoomHops)
{
    const ThreeRooms& r = rooms_;
    NpcRecord& npc = Npc(7, 1, r.h0->position);
    NpcRecord& disabled = Npc(8, 1, r.h0->position);
    disabled.flags |= kFlagDisabled;
    struct Case {
        std::string name;
        const NpcRecord* npc;
        Vertex3 from;
        std::int32_t fromRoom;
        Vertex3 to;
        std::int32_t toRoom;
        // -1: not asked.
        std::int32_t distance;
        std::int32_t hops;
    };
    // Hall to O2: 25 to P12, 20 across to Q23b and 11 to O2, the walk to P12 counted once. Into
    // room 2: 25 to P12 and the route search's 20 from C0 on.
    const Case cases[] = {
        {"two rooms on", &npc, r.h0->position, 1, r.o2->position, 3, 56, 2},
        {"the next room", &npc, r.h0->position, 1, r.c2->position, 2, 45, 1},
        {"rooms joined both ways", &npc, r.o2->position, 3, r.c0->position, 2, -1, 1},
        {"no way into room 4", &npc, r.h0->position, 1, {75, 30, 0}, 4, 0, 0},
        {"a disabled NPC", &disabled, r.h0->position, 1, r.o2->position, 3, 0, 0},
    };
    for (const Case& k : cases) {
        if (k.distance >= 0) {
            EXPECT_EQ(Receiver().RouteDistance(*k.npc, k.from, k.fromRoom, k.to, k.toRoom, 0), k.distance) << k.name;
        }
        EXPECT_EQ(Receiver().RoomHops(*k.npc, k.from, k.fromRoom, k.to, k.toRoom, 0), k.hops) << k.name;
    }
    ExpectAllHandedBack();
}

// With the hall as the outside room, a route out of it is planned backwards, from the target's
// side: its length counts the walk to the portal it leaves by and the route search's cost from the
// target's side; its crossings are the route search's. A target no backward plan reaches has none.
TEST_F(RoomRoutingTest, RouteDistanceAndRoomHopsFromTheOutsideRoom)
{
    const ThreeRooms& r = rooms_;
    NpcRecord& npc = Npc(7, 1, r.h0->position);
    Receiver().outsideRoom = 1;
    struct Case {
        std::string name;
        Vertex3 to;
        std::int32_t toRoom;
        std::int32_t distance;
        std::int32_t hops;
    };
    // Hall to O2: 25 to P12 and the route search's 40 back from R32b (the forward plan measures
    // 56 from another room).
    const Case cases[] = {
        {"two rooms on", r.o2->position, 3, 65, 2},
        {"the next room", r.c2->position, 2, 45, 1},
        {"no way into room 4", {75, 30, 0}, 4, 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(Receiver().RouteDistance(npc, r.h0->position, 1, k.to, k.toRoom, 0), k.distance) << k.name;
        EXPECT_EQ(Receiver().RoomHops(npc, r.h0->position, 1, k.to, k.toRoom, 0), k.hops) << k.name;
    }
    ExpectAllHandedBack();
}

// Room 5: the NPC (radius 2, so steps of 6 on a line) at the origin, floors at 0 and 10.
class SpotFindingTest : public RoomRoutingTest {
protected:
    void SetUp() override
    {
        game_.Room(5);
        game_.SetFloors(5, {0, 10}, 12);
    }
};

TEST_F(SpotFindingTest, FindFreeSpotOnLineWalksBackFromThePoint)
{
    struct Case {
        std::string name;
        Vertex3 point;
        std::function<void(NpcRecord&)> setUp;
        bool found;
        Vertex3 spot;
    };
    const Case cases[] = {
        {"the step before the point", {30, 0, 0}, nullptr, true, {24, 0, 0}},
        {"closer than two steps", {10, 0, 0}, nullptr, false, {10, 0, 0}},
        {"an NPC stands there",
         {30, 0, 0},
         [this](NpcRecord&) {
             Npc(8, 5, {24, 0, 0});
         },
         true,
         {18, 0, 0}},
        {"a teammate heads there",
         {30, 0, 0},
         [this](NpcRecord&) {
             Npc(8, 5, {50, 50, 0}).destination = {24, 0, 0};
         },
         true,
         {18, 0, 0}},
        {"a teammate's waypoint",
         {30, 0, 0},
         [this](NpcRecord&) {
             Npc(8, 5, {50, 50, 0}).waypoint = {24, 0, 0};
         },
         true,
         {18, 0, 0}},
        {"a body not sized yet", {30, 0, 0}, [](NpcRecord& npc) { npc.radius = 0; }, false, {30, 0, 0}},
        {"a disabled NPC", {30, 0, 0}, [](NpcRecord& npc) { npc.flags |= kFlagDisabled; }, false, {30, 0, 0}},
        {"an unknown point", Unknown, nullptr, false, Unknown},
    };
    for (const Case& k : cases) {
        NpcRecord& npc = Npc(7, 5, {0, 0, 0});
        if (k.setUp)
            k.setUp(npc);
        Vertex3 point = k.point;
        EXPECT_EQ(Receiver().FindFreeSpotOnLine(npc, point), k.found) << k.name;
        EXPECT_EQ(point, k.spot) << k.name;
        context_->registry.Erase(7);
        context_->registry.Erase(8);
    }
}

TEST_F(SpotFindingTest, FindShootCoverSpotTakesTheFirstFittingStep)
{
    struct Case {
        std::string name;
        Vertex3 position;
        Vertex3 point;
        bool covered;
        bool enemySees;
        std::function<void(NpcRecord&)> setUp;
        Vertex3 spot;
    };
    // Steps of 6 (half-height 4 + radius 2).
    const Case cases[] = {
        {"covered, nobody looks", {0, 0, 0}, {30, 0, 0}, true, false, nullptr, {6, 0, 0}},
        {"open, an enemy looks", {0, 0, 0}, {30, 0, 0}, false, true, nullptr, {6, 0, 0}},
        {"covered, an enemy looks: none", {0, 0, 0}, {30, 0, 0}, true, true, nullptr, {30, 0, 0}},
        {"open, nobody looks: none", {0, 0, 0}, {30, 0, 0}, false, false, nullptr, {30, 0, 0}},
        {"the first step taken",
         {0, 0, 0},
         {30, 0, 0},
         true,
         false,
         [this](NpcRecord&) {
             Npc(8, 5, {6, 0, 0});
         },
         {12, 0, 0}},
        {"one step counts as two", {0, 0, 0}, {7, 0, 0}, true, false, nullptr, {6, 0, 0}},
        // No floor within 3 of z 5.5: the spot takes the floor at 10.
        {"on the nearest floor", {0, 0, 5.5f}, {30, 0, 5.5f}, true, false, nullptr, {6, 0, 10}},
        {"from the path's last leg",
         {0, 0, 0},
         {0, 42, 0},
         true,
         false,
         [](NpcRecord& npc) {
             npc.SetPath({{0, 12, 0}, {0, 42, 0}});
         },
         {0, 18, 0}},
        {"a body not sized yet",
         {0, 0, 0},
         {30, 0, 0},
         true,
         false,
         [](NpcRecord& npc) { npc.radius = npc.halfHeight = 0; },
         {30, 0, 0}},
    };
    for (const Case& k : cases) {
        NpcRecord& npc = Npc(7, 5, k.position);
        npc.SetPath({k.point});
        NpcRecord& enemy = Npc(9, 5, {100, 100, 0});
        enemy.teamId = 100;
        game_.SetVisible(9, 7, k.enemySees);
        if (k.setUp)
            k.setUp(npc);
        Vertex3 point = k.point;
        Receiver().FindShootCoverSpot(npc, point, k.covered);
        EXPECT_EQ(point, k.spot) << k.name;
        EXPECT_EQ(npc.path.back(), k.spot) << k.name;
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount()) << k.name;
        for (const std::int32_t id : {7, 8, 9})
            context_->registry.Erase(id);
    }
}

TEST_F(SpotFindingTest, FindReachableSpotNear)
{
    const IslandNet island(nets_);
    NavNode& a = island.a;
    NavNode& c = island.c;
    NavNode& d = island.d;
    struct Case {
        std::string name;
        Vertex3 point;
        float distance;
        bool nearest;
        bool disabled;
        Vertex3 out;
    };
    const Vertex3 before{-1, -1, -1};
    const Case cases[] = {
        {"a reachable node", c.position, 5, false, false, c.position},
        {"the NPC's own node", a.position, 5, true, false, a.position},
        {"a reachable spot placed on the floor", {15, 0, 1}, 5, true, false, {15, 0, 1}},
        // Toward M (its newest link, first): 39 links to nothing reachable; toward K: 29, 9 from C.
        {"the island: the spot toward the net", d.position, 5, false, false, {29, 0, 0}},
        {"the island, nearest", d.position, 5, true, false, {29, 0, 0}},
        {"the island, too far to link", d.position, 1, false, false, before},
        // Placed on the floor at 10, far from every node.
        {"far from the net", {200, 0, 50}, 5, false, false, before},
        {"a disabled NPC", c.position, 5, false, true, before},
    };
    for (const Case& kase : cases) {
        NpcRecord& npc = Npc(7, 5, a.position);
        if (kase.disabled)
            npc.flags |= kFlagDisabled;
        Vertex3 out = before;
        Receiver().FindReachableSpotNear(npc, kase.point, out, kase.distance, kase.nearest);
        EXPECT_EQ(out, kase.out) << kase.name;
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount()) << kase.name;
        // The game deletes them before the next question.
        game_.FlushDeletions();
        context_->registry.Erase(7);
    }
    EXPECT_EQ(game_.DoubleDeletions(), 0);
    ExpectAtRest();
}

TEST_F(SpotFindingTest, NeighbourPicks)
{
    // A 3 × 3 grid 10 apart; node (i, j) at index 3i + j, the middle at 4.
    const std::vector<NavNode*> grid = nets_.Grid(5, 3);
    NpcRecord& npc = Npc(7, 5, {0, 0, 0});
    const Vertex3 before{-1, -1, -1};

    // Nearest to the corner: (0, 10) and (10, 0) are both 10 away; the first in link order (the
    // newest link) stays.
    Vertex3 out = before;
    Receiver().PickFreeNeighbourPoint(npc, grid[4], {0, 0, 0}, out, true);
    EXPECT_EQ(Distance(out, {0, 0, 0}), 10.0f);
    Receiver().PickFreeNeighbourPoint(npc, grid[4], {0, 0, 0}, out, false);
    EXPECT_EQ(Distance(out, {0, 0, 0}), std::sqrt(500.0f));
    // With every neighbour taken by a body or a teammate's destination: out untouched.
    Npc(8, 5, {10, 0, 0});
    Npc(9, 5, {0, 10, 0});
    Npc(10, 5, {50, 50, 0}).destination = {20, 10, 0};
    Vertex3 alone = before;
    Receiver().PickFreeNeighbourPoint(npc, grid[4], {0, 0, 0}, alone, true);
    EXPECT_EQ(alone, (Vertex3{10, 20, 0}));
    Npc(11, 5, {10, 20, 0});
    Vertex3 none = before;
    Receiver().PickFreeNeighbourPoint(npc, grid[4], {0, 0, 0}, none, true);
    EXPECT_EQ(none, before);
    Receiver().PickRandomNeighbourNode(npc, grid[4]->position, none, 0);
    EXPECT_EQ(none, before);

    // One free neighbour is the pick; of several, the draw picks one or none (a draw of n).
    context_->registry.Erase(11);
    Vertex3 one = before;
    Receiver().PickRandomNeighbourNode(npc, grid[4]->position, one, 0);
    EXPECT_EQ(one, (Vertex3{10, 20, 0}));
    for (const std::int32_t id : {8, 9, 10})
        context_->registry.Erase(id);
    std::set<std::pair<float, float>> picked;
    for (int draw = 0; draw < 40; ++draw) {
        Vertex3 any = before;
        Receiver().PickRandomNeighbourNode(npc, grid[4]->position, any, draw % 2);
        if (any == before)
            continue;
        EXPECT_EQ(Distance(any, grid[4]->position), 10.0f);
        picked.insert({any.x, any.y});
    }
    EXPECT_GT(picked.size(), 1u);
    npc.flags |= kFlagDisabled;
    Vertex3 off = before;
    Receiver().PickRandomNeighbourNode(npc, grid[4]->position, off, 0);
    Receiver().PickFreeNeighbourPoint(npc, grid[4], {0, 0, 0}, off, true);
    EXPECT_EQ(off, before);
    ExpectAllHandedBack();
}

} // namespace
