// The cover and node searches: cover nodes, spots on the line toward them, strafe nodes, cover
// spots and hiding places, over hand-built nets.
#include "ai/AIContext.h"
#include "ai/behaviour/AIController.h"
#include "ai/runtime/AiVector.h"
#include "ai/runtime/NodeQueries.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/Draws.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/support/ExpectVertexNear.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Room 1: a 4 × 4 grid, nodes 10 apart from (0, 0) to (30, 30).
class CoverSearch : public ::testing::Test {
protected:
    CoverSearch() : grid_(HandNets(game_).Grid(1, 4)) { }
    AIController& Controller() { return context_->controller; }
    NpcRecord& Npc(const Vertex3& at, std::int32_t room = 1)
    {
        context_->registry.Clear();
        return AddNpc(*context_, 1, room, at);
    }
    // The positions of the node's neighbours, in link order.
    static std::vector<Vertex3> Neighbours(const NavNode& node)
    {
        std::vector<Vertex3> out;
        for (const NavLink* link = node.links; link; link = link->NextFor(node))
            out.push_back(link->OtherEnd(node)->position);
        return out;
    }
    NavNode& At(int i, int j) { return *grid_[static_cast<std::size_t>(i * 4 + j)]; }
    void ExpectHandedBack()
    {
        for (std::int32_t room = 1; room <= 4; ++room)
            EXPECT_TRUE(SlotsAtRest(game_.Room(room))) << "room " << room;
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        EXPECT_EQ(game_.DoubleDeletions(), 0);
        EXPECT_EQ(game_.Snapshots().live.load(), 0);
    }

    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
    std::vector<NavNode*> grid_;
};

TEST_F(CoverSearch, CoverNodeChoices)
{
    const std::vector<Vertex3> around = Neighbours(At(2, 2));
    ASSERT_EQ(around.size(), 4u);
    // With (30, 20) at distance 0 from the reference, the first of the two at 14.1 in link order.
    Vertex3 firstOfEquals;
    for (const Vertex3& at : around) {
        if (at == Vertex3(20, 10, 0) || at == Vertex3(20, 30, 0)) {
            firstOfEquals = at;
            break;
        }
    }
    struct Case {
        const char* what;
        bool nearest;
        std::int32_t draw;
        // Teammates standing at these points.
        std::vector<Vertex3> occupied;
        Vertex3 reference;
        Vertex3 expected;
    };
    const Case cases[] = {
        {"the nearest to the reference", true, -1, {}, {30, 24, 0}, {30, 20, 0}},
        {"a random one", false, 0, {}, {}, around[0]},
        {"the last random one", false, 3, {}, {}, around[3]},
        {"a draw of n picks none", false, 4, {}, {1, 2, 3}, {1, 2, 3}},
        {"the one free node, without a draw", false, -1, {{10, 20, 0}, {30, 20, 0}, {20, 10, 0}}, {}, {20, 30, 0}},
        {"all taken: the relaxed pass takes them all",
         true,
         -1,
         {{10, 20, 0}, {30, 20, 0}, {20, 10, 0}, {20, 30, 0}},
         {11, 20, 0},
         {10, 20, 0}},
        {"the nearest at distance 0 is never picked", true, -1, {}, {30, 20, 0}, firstOfEquals},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NpcRecord& npc = Npc({0, 0, 0});
        std::int32_t id = 2;
        for (const Vertex3& at : c.occupied)
            AddNpc(*context_, id++, 1, at);
        if (c.draw >= 0)
            context_->RandomState() = SeedDrawing(4, c.draw);
        Vertex3 out = c.reference;
        Controller().FindCoverNode(npc, {20, 20, 0}, out, c.nearest);
        ExpectVertexNear(c.expected, out);
    }
    ExpectHandedBack();
}

TEST_F(CoverSearch, APointWhoseNodeHasOnlyPortalLinksLeavesOutAlone)
{
    // Room 2: S - P, a portal by P. P's only other neighbour is the NPC's own node.
    HandNets nets(game_);
    NavNode& s = nets.Node(2, {0, 0, 0});
    NavNode& p = nets.Node(2, {10, 0, 0});
    nets.Link(s, p);
    nets.Portal(2, {15, 0, 0}, &p);
    NpcRecord& npc = Npc({0, 0, 0}, 2);
    Vertex3 out{10, 0, 0};
    Controller().FindCoverNode(npc, {10, 0, 0}, out, false);
    ExpectVertexNear({10, 0, 0}, out);
    Controller().FindCoverPointNear(npc, {10, 0, 0}, out);
    ExpectVertexNear({10, 0, 0}, out);
    EXPECT_EQ(game_.PlacedCount(), 0) << "ends at once";
    // Room 4: X, linked to a portal only: no cover spot round an NPC standing there.
    nets.Portal(4, {5, 0, 0}, &nets.Node(4, {0, 0, 0}));
    NpcRecord& alone = Npc({0, 0, 0}, 4);
    Vertex3 spot{1, 2, 3};
    EXPECT_FALSE(Controller().FindCoverSpot(alone, spot, true));
    ExpectVertexNear({1, 2, 3}, spot);
    ExpectHandedBack();
}

TEST_F(CoverSearch, SpotsOnTheLineTowardTheCoverNode)
{
    // Room 3 per case: S (-10, 0) - P (0, 0) - Q (d, 0): Q is P's one candidate.
    struct Case {
        const char* what;
        float d;
        float radius;
        float halfHeight;
        std::vector<float> floors;
        bool occupied;
        Vertex3 expected;
        int placed;
    };
    const Case cases[] = {
        {"between s and 3s: the one spot at s", 10, 2, 4, {}, false, {6, 0, 0}, 1},
        {"farther: the first spot", 20, 2, 4, {}, false, {6, 0, 0}, 1},
        {"closer than s: the node", 5, 2, 4, {}, false, {5, 0, 0}, 0},
        {"a body of size 0: the node", 20, 0, 0, {}, false, {20, 0, 0}, 0},
        {"a negative size: the node", 20, -3, 1, {}, false, {20, 0, 0}, 0},
        {"off the floor: the nearest floor height", 10, 2, 4, {40, 60}, false, {6, 0, 40}, 0},
        {"the spot is taken: the next one", 20, 2, 4, {}, true, {12, 0, 0}, 1},
    };
    std::int32_t room = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++room;
        HandNets nets(game_);
        nets.Chain({&nets.Node(room, {-10, 0, 0}), &nets.Node(room, {0, 0, 0}), &nets.Node(room, {c.d, 0, 0})});
        if (!c.floors.empty())
            game_.SetFloors(room, c.floors, 0.0f);
        NpcRecord& npc = Npc({-10, 0, 0}, room);
        npc.radius = c.radius;
        npc.halfHeight = c.halfHeight;
        if (c.occupied)
            AddNpc(*context_, 2, room, {6, 0, 0});
        const int placedBefore = game_.PlacedCount();
        Vertex3 out{0, 0, 0};
        Controller().FindCoverPointNear(npc, {0, 0, 0}, out);
        ExpectVertexNear(c.expected, out);
        EXPECT_EQ(game_.PlacedCount() - placedBefore, c.placed);
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount()) << "the probe node is handed back";
        EXPECT_TRUE(SlotsAtRest(game_.Room(room)));
    }
}

TEST_F(CoverSearch, StrafeNodes)
{
    struct Case {
        const char* what;
        Vertex3 point;
        std::int32_t candidates;
        std::int32_t draw;
        bool chosen;
        Vertex3 expected;
    };
    // From (0, 0): (10, 0)'s neighbours other than the NPC's node are (20, 0) and (10, 10).
    const std::vector<Vertex3> around = [&] {
        std::vector<Vertex3> out;
        for (const Vertex3& at : Neighbours(At(1, 0))) {
            if (at != Vertex3(0, 0, 0))
                out.push_back(at);
        }
        return out;
    }();
    ASSERT_EQ(around.size(), 2u);
    const Case cases[] = {
        {"one of two, drawn", {10, 0, 0}, 2, 1, true, around[1]},
        {"a draw of n: none", {10, 0, 0}, 2, 2, false, {10, 0, 0}},
        {"two path points away", {10, 10, 0}, 4, 0, true, Neighbours(At(1, 1))[0]},
        {"more than two path points away", {30, 30, 0}, 4, 0, false, {30, 30, 0}},
        {"the NPC's own node", {1, 1, 0}, 4, 0, false, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NpcRecord& npc = Npc({0, 0, 0});
        context_->RandomState() = SeedDrawing(c.candidates, c.draw);
        Vertex3 point = c.point;
        EXPECT_EQ(Controller().PickStrafeNode(npc, point), c.chosen);
        ExpectVertexNear(c.expected, point);
    }
    ExpectHandedBack();
}

TEST_F(CoverSearch, CoverAndHidingSpots)
{
    NpcRecord& npc = Npc({10, 10, 0});
    Vertex3 spot{22, 12, 0};
    EXPECT_TRUE(Controller().FindCoverSpot(npc, spot, true));
    ExpectVertexNear({20, 10, 0}, spot);

    // An enemy at (40, 10) sees every point with y below 15.
    NpcRecord& enemy = AddNpc(*context_, 9, 1, {40, 10, 0});
    enemy.teamId = 100;
    game_.SetSightRule([](std::int32_t, std::int32_t, const Vertex3& at) { return at.y < 15.0f; });
    struct Case {
        const char* what;
        Vertex3 spot;
        bool hide;
        Vertex3 expected;
    };
    const Case cases[] = {
        {"the one hidden neighbour", {10, 10, 0}, true, {10, 20, 0}},
        {"of two hidden ones, the farther", {20, 20, 0}, true, {10, 20, 0}},
        {"nothing hidden: unchanged", {30, 0, 0}, true, {30, 0, 0}},
        {"without hide, the farthest from the enemy", {10, 0, 0}, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vertex3 at = c.spot;
        Controller().FindHidingSpot(npc, at, enemy.position, c.hide);
        ExpectVertexNear(c.expected, at);
    }
    ExpectHandedBack();
}

TEST_F(CoverSearch, TakeCoverOrReactSendsAnAiDrivenNpcToASpotNearItsNode)
{
    // Placed nodes join the net within 12 of them, so a spot off the nodes can be walked to.
    game_.SetFloors(1, {0.0f}, 12.0f);
    struct Case {
        const char* what;
        std::uint8_t control;
        std::uint8_t classId;
        bool sent;
    };
    // The kind that counts is who drives the character, not its class.
    const Case cases[] = {
        {"driven by the AI", 1, 3, true},
        {"driven by the AI, without a class", 1, 0, true},
        {"the player's own character", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The probe nodes of the case before leave the net.
        game_.FlushDeletions();
        NpcRecord& npc = Npc({0, 0, 0});
        npc.control = c.control;
        npc.classId = c.classId;
        game_.AddTroop(1, {1, {0, 0, 0}, TroopObjInfo::Kind});
        context_->RandomState() = SeedDrawing(2, 0);
        const std::size_t sentBefore = game_.SentCount();
        const Vertex3 first = Neighbours(At(0, 0)).front();
        EXPECT_EQ(Controller().TakeCoverOrReact(npc), c.sent);
        EXPECT_EQ(npc.moveState, c.sent ? 4 : 7);
        EXPECT_EQ(game_.SentCount() - sentBefore, c.sent ? 1u : 0u);
        if (c.sent) {
            // 6 (the body's size) along the line toward the first neighbour of (0, 0).
            ExpectVertexNear(first * 0.6f, npc.destination);
        } else {
            EXPECT_TRUE(npc.path.empty());
        }
    }
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
}

// The three rooms of HandNets.h: the room to head for.
class ApproachSpot : public ThreeRoomsTest { };

TEST_F(ApproachSpot, TheNearestUnknownRoomBeyondAPortal)
{
    struct Case {
        const char* what;
        std::int32_t room;
        Vertex3 at;
        std::int32_t outside;
        // Rooms of the NPC's map, and whether each is known.
        std::vector<std::pair<std::int32_t, bool>> knownRooms;
        std::uint32_t flags;
        std::int32_t wanted;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"the wanted room lies beyond a portal", 2, {40, 0, 0}, 1, {}, 0, 3, 3},
        {"the nearest portal's unknown room", 2, {40, 0, 0}, 1, {}, 0, 4, 3},
        {"the nearest portal's unknown room, the other way", 2, {30, 0, 0}, 1, {}, 0, 4, 1},
        {"every room beyond is known, none else unknown: its own room",
         2,
         {40, 0, 0},
         1,
         {{1, true}, {3, true}},
         0,
         4,
         2},
        {"an unknown room without a route is no place to head for",
         2,
         {30, 0, 0},
         1,
         {{1, true}, {3, true}, {4, false}},
         0,
         9,
         2},
        {"a room without portals: unchanged", 5, {0, 0, 0}, 1, {}, 0, 4, 4},
        {"a disabled NPC: unchanged", 2, {40, 0, 0}, 1, {}, kFlagDisabled, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->registry.Clear();
        NpcRecord& npc = AddNpc(*context_, 1, c.room, c.at);
        npc.flags = c.flags;
        for (const auto& [known, visited] : c.knownRooms)
            npc.knownRooms[known] = visited ? kRoomVisited : kRoomHasNodes;
        context_->receiver.outsideRoom = c.outside;
        std::int32_t room = c.wanted;
        context_->controller.FindApproachSpot(npc, room);
        EXPECT_EQ(room, c.expected);
    }
    // In the outside room the portals are not looked at: of the unknown rooms, the one with the
    // shortest route; rooms without a route (room 4; 0) are left out, and with none the NPC's own.
    context_->registry.Clear();
    NpcRecord& npc = AddNpc(*context_, 1, 2, {30, 0, 0});
    npc.knownRooms = {{1, kRoomHasNodes}, {3, kRoomHasNodes}, {4, kRoomHasNodes}};
    context_->receiver.outsideRoom = 2;
    std::int32_t expected = 2;
    std::int32_t best = 32767;
    for (const std::int32_t other : {1, 3, 4}) {
        const std::int32_t d = context_->receiver.RouteDistance(npc, npc.position, 2, kUnsetPoint, other, 0);
        if (d > 0 && d < best) {
            best = d;
            expected = other;
        }
    }
    EXPECT_NE(expected, 4);
    std::int32_t room = 3;
    context_->controller.FindApproachSpot(npc, room);
    EXPECT_EQ(room, expected) << "the wanted room beyond a portal does not count here";
    ExpectAtRest();
}

// The demo level's hall, corridor and office (rooms 1 to 3) as the game's grid builder makes them.
class DemoCover : public ::testing::Test {
protected:
    void SetUp() override { nets_.LendTo(game_); }
    // The portal node of the room that leads to the other room.
    NavNode* Doorway(std::int32_t room, std::int32_t to)
    {
        for (const auto& node : nets_.Net(room).portalNodes) {
            if (PortalValue(static_cast<const NavPortalNode&>(*node)) == to)
                return node.get();
        }
        return nullptr;
    }
    static bool IsNeighbour(const NavNode& node, const Vertex3& at)
    {
        for (const NavLink* link = node.links; link; link = link->NextFor(node)) {
            if (link->OtherEnd(node)->position == at)
                return true;
        }
        return false;
    }
    void ExpectAtRest()
    {
        for (std::int32_t room = 1; room <= DemoNets::Rooms; ++room)
            EXPECT_TRUE(SlotsAtRest(nets_.Net(room))) << "room " << room;
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
        EXPECT_EQ(game_.Snapshots().live.load(), 0);
    }

    TempDir dir_;
    DemoNets nets_{dir_.Path().string()};
    FakeGame game_;
    std::unique_ptr<AIContext> context_ = AIContext::Create(game_.Owner(), FakeGame::Table());
};

TEST_F(DemoCover, ACoverSpotNearThePlayersPositionInEachRoom)
{
    // The player's start in the hall, the corridor's middle and a point of the office.
    const std::pair<std::int32_t, Vertex3> places[] = {{1, {28, 15, 0}}, {2, {60, 16, 0}}, {3, {90.5f, 15.5f, 0}}};
    for (const auto& [room, at] : places) {
        SCOPED_TRACE("room " + std::to_string(room));
        context_->registry.Clear();
        NpcRecord& npc = AddNpc(*context_, 1, room, at);
        NavNode* own = context_->NearestNode(at, room);
        ASSERT_NE(own, nullptr);
        for (const bool exposed : {false, true}) {
            Vertex3 spot = at;
            context_->RandomState() = SeedDrawing(2, 0);
            ASSERT_TRUE(context_->controller.FindCoverSpot(npc, spot, exposed));
            EXPECT_TRUE(IsNeighbour(*own, spot)) << spot;
            EXPECT_NE(spot, own->position);
        }
    }
    ExpectAtRest();
}

TEST_F(DemoCover, HidingFromAnEnemyInTheDoorway)
{
    NavNode* doorway = Doorway(1, 2);
    ASSERT_NE(doorway, nullptr);
    const Vertex3 enemyAt = doorway->position;
    // The hall node nearest the doorway with neighbours, where the NPC stands.
    NavNode* own = context_->NearestNode(enemyAt, 1);
    ASSERT_NE(own, nullptr);
    NpcRecord& npc = AddNpc(*context_, 1, 1, own->position);
    NpcRecord& enemy = AddNpc(*context_, 9, 1, enemyAt);
    enemy.teamId = 100;
    // The enemy sees as far as the NPC's node and a little beyond.
    const float reach = Distance(enemyAt, own->position) + 0.5f;
    game_.SetSightRule([&](std::int32_t, std::int32_t, const Vertex3& at) { return Distance(enemyAt, at) < reach; });
    Vertex3 spot = own->position;
    context_->controller.FindHidingSpot(npc, spot, enemyAt, true);
    ASSERT_NE(spot, own->position) << "a hidden neighbour exists";
    EXPECT_TRUE(IsNeighbour(*own, spot));
    EXPECT_GE(Distance(enemyAt, spot), reach);
    // It is the farthest of the hidden, non-portal neighbours.
    for (const NavLink* link = own->links; link; link = link->NextFor(*own)) {
        const NavNode* other = link->OtherEnd(*own);
        if (!other->IsPortal()) {
            EXPECT_LE(Distance(enemyAt, other->position), Distance(enemyAt, spot) + 1e-4f);
        }
    }
    // Seen from everywhere: the spot stays.
    game_.SetSightRule([](std::int32_t, std::int32_t, const Vertex3&) { return true; });
    Vertex3 seen = own->position;
    context_->controller.FindHidingSpot(npc, seen, enemyAt, true);
    EXPECT_EQ(seen, own->position);
    ExpectAtRest();
}

} // namespace
