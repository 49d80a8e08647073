/*
 * Checks the node and portal queries of AIContext, and the walking distances and reachability its
 * receiver answers, against small hand-laid nets and a fake game. Most tests are tables of named
 * rows; in the first and the portal test the query already runs while the table is filled, so the
 * loop merely compares. The context, nets and game come from the base fixture and are changed in
 * place, so the order of steps within a test matters. The path tests also compare how many nodes
 * the game placed and deleted, since a search may add nodes for its end points and has to hand
 * them back.
 */
#include "ai/runtime/NodeQueries.h"
#include "ai/AIContext.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

class NodeQueriesTest : public ThreeRoomsTest {
protected:
    NpcRecord& Npc(std::int32_t id, std::int32_t room, const Vertex3& position)
    {
        return AddNpc(*context_, id, room, position);
    }
};

TEST_F(NodeQueriesTest, NodeForPositionAndNearestNode)
{
    AIContext& c = *context_;
    struct Case {
        std::string name;
        NavNode* found;
        NavNode* expected;
    };
    // The box is centred on the point and its size is the full width: 6 reaches 3 to each side, so
    // from x 13 it just touches H1 at 10, while from 15 it ends at 12. For x 24 the portal node
    // P12, 1 away, still loses to H2, because portal nodes are tried after ordinary ones.
    const Case cases[] = {
        {"a node exactly there", c.NodeForPosition({10, 0, 0}, 1, 0, 0), rooms_.h1},
        {"the nearest in the box", c.NodeForPosition({11, 1, 0}, 1, 6, 2), rooms_.h1},
        {"the box's bounds count", c.NodeForPosition({13, 0, 0}, 1, 6, 2), rooms_.h1},
        {"none in the box", c.NodeForPosition({15, 0, 0}, 1, 6, 2), nullptr},
        {"a portal node exactly there", c.NodeForPosition({25, 0, 0}, 1, 2, 2), rooms_.p12},
        {"ordinary nodes first", c.NodeForPosition({24, 0, 0}, 1, 20, 2), rooms_.h2},
        {"no such room", c.NodeForPosition({0, 0, 0}, 9, 6, 2), nullptr},
        // H0 has one link, H1 two: only a node exactly there may have fewer than two.
        {"the nearest with two links", c.NearestNode({-3, 0, 0}, 1), rooms_.h1},
        {"a node exactly there whatever its links", c.NearestNode({0, 0, 0}, 1), rooms_.h0},
        {"a room without such nodes", c.NearestNode({0, 0, 0}, 4), nullptr},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.found, k.expected) << k.name;
    EXPECT_EQ(AIContext::CountLinks(nullptr), 0);
    EXPECT_EQ(AIContext::CountLinks(rooms_.h0), 1);
    EXPECT_EQ(NavNodeLinkCount(rooms_.c1), 3);
    // The far end is matched by its position, not by a node pointer; a null node counts as having
    // no links.
    EXPECT_TRUE(NavNodeHasLinkTo(rooms_.c1, rooms_.q23b->position));
    EXPECT_FALSE(NavNodeHasLinkTo(rooms_.c1, rooms_.q23->position));
    EXPECT_FALSE(NavNodeHasLinkTo(nullptr, {}));
}

TEST_F(NodeQueriesTest, ClearLinkBetweenClosesTheSquaresSide)
{
    NavNode& a = nets_.Node(5, {0, 0, 0});
    NavNode& b = nets_.Node(5, {10, 0, 0});
    NavNode& c = nets_.Node(5, {10, 10, 0});
    NavNode& d = nets_.Node(5, {0, 10, 0});
    // Naming A again at the end closes the chain into a ring, which leaves a way round once one
    // side is closed.
    nets_.Chain({&a, &b, &c, &d, &a});
    context_->ClearLinkBetween({0.5f, 0, 0}, {9.5f, 0, 0}, 5, 2, 2);
    // The cleared link stays in A's list with width 0 and is not removed. A's first link, the one
    // to D, must keep its full width.
    EXPECT_EQ(a.links->NextFor(a)->width, 0.0f);
    EXPECT_EQ(a.links->width, NavNet::NodeSize);
    std::int32_t length = 0;
    // The path leaves out the start and includes the goal. With A to B closed it takes the other
    // three sides of 10, hence 30 and not 10.
    EXPECT_EQ(context_->pathSearches[0].Search(nullptr, &a, &b, length),
              (std::vector<Vertex3>{d.position, c.position, b.position}));
    EXPECT_EQ(length, 30);
    // Nothing when either end has no node.
    context_->ClearLinkBetween({0, 0, 0}, {50, 50, 0}, 5, 2, 2);
    EXPECT_EQ(a.links->width, NavNet::NodeSize);
}

TEST_F(NodeQueriesTest, PortalQueries)
{
    AIContext& c = *context_;
    NpcRecord& inCorridor = Npc(7, 2, rooms_.c0->position);
    NpcRecord& inOffice = Npc(8, 3, rooms_.o2->position);
    std::int32_t cost = -1;
    struct Case {
        std::string name;
        std::int64_t got;
        std::int64_t expected;
    };
    // Turns node pointers into numbers so that nodes, room numbers and yes/no answers fit one
    // table; no node is expected as 0.
    const auto id = [](const void* node) { return reinterpret_cast<std::int64_t>(node); };
    // NearestPortalNode answers with the room the portal leads to, or 0, and the given point
    // limits the search: a portal farther from the NPC than that point does not count.
    // SingleReachablePortal gives a portal if exactly one can be reached, so two give null just as
    // none does.
    const Case cases[] = {
        {"nearest portal: Q21, 5 away, leads to room 1", c.NearestPortalNode(&inCorridor, {100, 0, 0}), 1},
        {"nearest portal: none nearer than the point", c.NearestPortalNode(&inCorridor, {31, 0, 0}), 0},
        {"nearest portal: no NPC", c.NearestPortalNode(nullptr, {100, 0, 0}), 0},
        {"room 2 leads to 3", c.RoomHasPortalTo(2, 3), 1},
        {"room 3 leads to 2 through R32b", c.RoomHasPortalTo(3, 2), 1},
        {"R34's floor node has no other link", c.RoomHasPortalTo(3, 4), 0},
        {"room 1 has no portal to 3", c.RoomHasPortalTo(1, 3), 0},
        {"two portals to room 3 reachable", id(c.SingleReachablePortal(&inCorridor, 3)), 0},
        {"only R32b reachable", id(c.SingleReachablePortal(&inOffice, 2)), id(rooms_.r32b)},
        {"no NPC", id(c.SingleReachablePortal(nullptr, 2)), 0},
        {"walk: room 1", id(c.NodeAndPortalWalk(nullptr, 1)), id(rooms_.h0)},
        {"walk: room 2", id(c.NodeAndPortalWalk(nullptr, 2)), id(rooms_.c0)},
        {"walk: no node of room 3 reaches R32 and R32b", id(c.NodeAndPortalWalk(nullptr, 3)), 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.got, k.expected) << k.name;

    // A room without portal nodes gives its first node; the outside room none.
    NavNode& first = nets_.Node(5, {0, 0, 0});
    nets_.Node(5, {5, 0, 0});
    EXPECT_EQ(c.NodeAndPortalWalk(nullptr, 5), &first);
    c.receiver.outsideRoom = 5;
    EXPECT_EQ(c.NodeAndPortalWalk(nullptr, 5), nullptr);
    EXPECT_EQ(cost, -1);
    ExpectAtRest();
}

TEST_F(NodeQueriesTest, RouteThroughPortals)
{
    AIContext& c = *context_;
    struct Case {
        std::string name;
        Vertex3 point;
        std::int32_t room;
        std::int32_t targetRoom;
        NavNode* target;
        NavPortalNode* expected;
        std::int32_t cost;
    };
    // An x this large stands for "no point": there is then no walk to a first portal, and the cost
    // is the route's alone.
    const Vertex3 unset{1e8f, 0, 0};
    const Case cases[] = {
        // 25 to P12, then 10 from P12 to Q23.
        {"the walk plus the route", rooms_.h0->position, 1, 3, nullptr, rooms_.p12, 35},
        // Without an NPC the second search does not try the target.
        {"a target node and no NPC", rooms_.h0->position, 1, 3, rooms_.o2, rooms_.p12, 35},
        {"a point on a portal node", rooms_.p12->position, 1, 3, nullptr, rooms_.p12, -1},
        {"the same room and no point", unset, 2, 2, nullptr, nullptr, -1},
        // Q21 leads back into room 1, which has no way on; Q23b and Q23 lead into room 3 at once (1
        // each): the first wins.
        {"no point: the route's cost alone", unset, 2, 3, nullptr, rooms_.q23b, 1},
        {"the same room: the nearest portal", {40, 0, 0}, 2, 2, nullptr, rooms_.q23b, 10},
        {"no portal leads there", rooms_.o2->position, 3, 4, nullptr, nullptr, -1},
    };
    for (const Case& k : cases) {
        // Reset for each row, so a row that expects -1 shows that no cost was reported, even where
        // a portal was found, as for the point on P12.
        std::int32_t cost = -1;
        EXPECT_EQ(c.RouteThroughPortals(nullptr, k.point, k.room, k.targetRoom, cost, k.target), k.expected) << k.name;
        EXPECT_EQ(cost, k.cost) << k.name;
    }
    // With one, P12's route to O2 goes through Q23b: 25 + 20 + 11.
    const NpcRecord& npc = Npc(7, 1, rooms_.h0->position);
    std::int32_t cost = 0;
    // The table asks the same without an NPC and gets 35; here the walk to the target node itself
    // is part of the cost.
    EXPECT_EQ(c.RouteThroughPortals(&npc, npc.position, 1, 3, cost, rooms_.o2), rooms_.p12);
    EXPECT_EQ(cost, 56);
    ExpectAtRest();
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
}

TEST_F(NodeQueriesTest, FreeNodeNear)
{
    const BBox corridor(Vertex3{29, -1, -1}, Vertex3{51, 1, 1});
    struct Case {
        std::string name;
        std::vector<Vertex3> standing;
        BBox box;
        bool found;
        Vertex3 point;
    };
    const Vertex3 start{1, 2, 3};
    const Case cases[] = {
        {"the first free node", {}, corridor, true, rooms_.c0->position},
        {"past an occupied one", {rooms_.c0->position}, corridor, true, rooms_.c1->position},
        {"all occupied: the last in the box",
         {rooms_.c0->position, rooms_.c1->position, rooms_.c2->position},
         corridor,
         true,
         rooms_.c2->position},
        {"no node in the box", {}, BBox(Vertex3{0, 50, 0}, Vertex3{5, 55, 5}), false, start},
    };
    std::int32_t id = 100;
    for (const Case& k : cases) {
        // NPCs left from the row before would still occupy their nodes and change which one is
        // free.
        context_->registry.Clear();
        for (const Vertex3& at : k.standing)
            Npc(++id, 2, at);
        // The point is an output that must stay as it was when the box holds no node, which the
        // last row checks.
        Vertex3 point = start;
        EXPECT_EQ(context_->FreeNodeNear(k.box, 2, point), k.found) << k.name;
        EXPECT_EQ(point, k.point) << k.name;
    }
}

TEST_F(NodeQueriesTest, EveryQueryGivesUpWhileTheAiIsStopping)
{
    AIContext& c = *context_;
    NpcRecord& npc = Npc(7, 2, rooms_.c0->position);
    // A disabled NPC gets no distance, and no node is placed for it.
    npc.flags = kFlagDisabled;
    EXPECT_EQ(c.receiver.PathDistance(&npc, {0, 0, 0}, {100, 100, 0}, 2, false), 0);
    EXPECT_EQ(game_.PlacedCount(), 0);
    npc.flags = 0;
    // Mission end has to come first: it can be switched off again, whereas the stop stays in
    // force. The second pass clears the flag, so there the stop alone makes the queries give up.
    for (const bool missionEnd : {true, false}) {
        SCOPED_TRACE(missionEnd ? "mission end" : "stop");
        c.missionEnding = missionEnd;
        if (!missionEnd)
            c.RequestStop();
        Vertex3 point{30, 0, 0};
        std::int32_t cost = -1;
        EXPECT_EQ(c.NodeForPosition({30, 0, 0}, 2, 4, 4), nullptr);
        EXPECT_EQ(c.NearestNode({30, 0, 0}, 2), nullptr);
        EXPECT_EQ(c.NearestPortalNode(&npc, {100, 0, 0}), 0);
        EXPECT_FALSE(c.RoomHasPortalTo(2, 3));
        EXPECT_EQ(c.SingleReachablePortal(&npc, 1), nullptr);
        EXPECT_EQ(c.RouteThroughPortals(&npc, {30, 0, 0}, 2, 3, cost, nullptr), nullptr);
        EXPECT_EQ(c.NodeAndPortalWalk(&npc, 2), nullptr);
        EXPECT_FALSE(c.FreeNodeNear(BBox(Vertex3{29, -1, -1}, Vertex3{31, 1, 1}), 2, point));
        EXPECT_EQ(cost, -1);
    }
    // The NPC is enabled again by now, so this 0 comes from the stop and not from its flag.
    EXPECT_EQ(c.receiver.PathDistance(&npc, {0, 0, 0}, {100, 100, 0}, 2, false), 0);
    EXPECT_EQ(game_.PlacedCount(), 0);
}

TEST_F(NodeQueriesTest, PickNearestHeight)
{
    struct Case {
        std::string name;
        std::vector<float> buffer;
        float z;
        bool picked;
        float pickedZ;
    };
    // Element 0 holds the count and the candidates follow from 1, so sixty heights need 61 floats.
    // They run from 101 to 160, which makes the first one the nearest to 7 as long as the exact
    // match at 55 is not read.
    std::vector<float> sixty(61);
    sixty[0] = 60.0f;
    for (int i = 1; i <= 60; ++i)
        sixty[i] = 100.0f + static_cast<float>(i);
    // Only the first 49 count: the candidate at 55 would be exact.
    sixty[55] = 7.0f;
    std::vector<float> huge = sixty;
    huge[0] = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting an infinite or NaN float to an integer is undefined in C++, so a count has to be
    // checked and capped while it is still a float. In the tie row 2 and 6 are both 2 away from 4,
    // and the earlier one wins.
    const Case cases[] = {
        {"the nearest of two", {2, 0, 10}, 4, true, 0},
        {"a tie keeps the first", {2, 2, 6}, 4, true, 2},
        {"a count below 1", {0.5f, 3}, 4, false, 4},
        {"no count", {0}, 4, false, 4},
        {"a count that is not a number", {nan, 3}, 4, false, 4},
        {"heights that are not numbers", {2, nan, nan}, 4, false, 4},
        {"sixty candidates", sixty, 7, true, 101},
        {"an endless count reads 49", huge, 7, true, 101},
    };
    for (const Case& k : cases) {
        std::vector<float> buffer = k.buffer;
        // The filler lies so far from the heights asked for that reading past a row's own
        // candidates cannot pick it.
        buffer.resize(kNavHeightBufferFloats + 10, -1e9f);
        Vertex3 point{1, 2, k.z};
        EXPECT_EQ(PickNearestHeight(buffer.data(), point), k.picked) << k.name;
        EXPECT_EQ(point, (Vertex3{1, 2, k.pickedZ})) << k.name;
    }
}

TEST_F(NodeQueriesTest, PathDistanceHandsBackEveryNodeItPlaced)
{
    // Room 5: floors at 0 and 10; nodes along x at 0, 10, 20, each placed node linked within 12.
    NavNode& n0 = nets_.Node(5, {0, 0, 0});
    NavNode& n1 = nets_.Node(5, {10, 0, 0});
    NavNode& n2 = nets_.Node(5, {20, 0, 0});
    nets_.Chain({&n0, &n1, &n2});
    game_.SetFloors(5, {0, 10}, 12);
    NpcRecord& npc = Npc(7, 5, {0, 0, 0});
    MessageReceiver& r = context_->receiver;
    struct Case {
        std::string name;
        Vertex3 a;
        Vertex3 b;
        std::int32_t distance;
        int placed;
    };
    // In the height row the climb from 5.5 to 10 is 4.5, the way down to N1 is 11.18, still within
    // the 12 for a link, and N1 to N2 is 10: 25 in whole numbers. In the second row the half units
    // at both ends do not show in the 20.
    const Case cases[] = {
        {"one node's box: the straight distance", {0.5f, 0, 0}, {-0.4f, 0.5f, 0}, 1, 0},
        {"two nodes: A* and both attachments", {0.5f, 0, 0}, {20, 0.5f, 0}, 20, 0},
        // Placed at both ends, linked to the two nodes within 12 each.
        {"placed nodes", {5, 0, 1}, {15, 0, 1}, 10, 2},
        // No floor within 3 of z 5.5: placed on the floor at 10, the nearer candidate.
        {"a height picked", {5, 0, 5.5f}, {20, 0, 0}, 25, 1},
        {"no node of that room", {5, 0, 1}, {15, 0, 1}, 0, 0},
    };
    for (const Case& k : cases) {
        const int placedBefore = game_.PlacedCount();
        // The room hangs on the row's name. Renaming that row would ask in room 5 instead, where
        // the same two points are 10 apart.
        const std::int32_t room = k.name == "no node of that room" ? 9 : 5;
        EXPECT_EQ(r.PathDistance(&npc, k.a, k.b, room, false), k.distance) << k.name;
        EXPECT_EQ(game_.PlacedCount() - placedBefore, k.placed) << k.name;
        EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount()) << k.name;
    }
    // The fake game keeps deleted nodes in its list. The last row placed none, so the last entry
    // is the height row's node, on the upper floor.
    EXPECT_EQ(game_.Room(5).nodes.back()->position, (Vertex3{5, 0, 10}));
    EXPECT_EQ(game_.DoubleDeletions(), 0);
    // The second search answers the same.
    EXPECT_EQ(r.PathDistance(&npc, {0.5f, 0, 0}, {20, 0.5f, 0}, 5, true), 20);
    ExpectAtRest();

    // Reach: from the NPC's spot to a node of its room, not to one of another room.
    EXPECT_TRUE(r.CanReachNode(&npc, &n2));
    EXPECT_FALSE(r.CanReachNode(&npc, rooms_.o2));
    npc.position = {15, 0, 5.5f};
    EXPECT_TRUE(r.CanReachNode(&npc, &n2));
    EXPECT_FALSE(r.CanReachNode(nullptr, &n2));
    EXPECT_EQ(game_.PlacedCount(), game_.DeletedCount());
    ExpectAtRest();
}

TEST_F(NodeQueriesTest, TheFiftiethDeletionLetsTheGameFlush)
{
    nets_.Chain({&nets_.Node(5, {0, 0, 0}), &nets_.Node(5, {10, 0, 0})});
    game_.SetFloors(5, {0}, 12);
    game_.SetAiReceiver([this](AiMessagePtr message) { context_->receiver.Receive(std::move(message)); });
    // Each question at a spot of its own, so each places two nodes.
    for (int i = 0; i < 25; ++i) {
        // The spots run from y 1 to y 4 in steps of 0.125, so no question repeats an earlier one:
        // 25 questions with two nodes each make exactly the fifty deletions.
        const float y = 1.0f + 0.125f * static_cast<float>(i);
        EXPECT_EQ(context_->receiver.PathDistance(nullptr, {2, y, 0}, {8, y, 0}, 5, false), 6);
    }
    EXPECT_EQ(game_.DeletedCount(), 50);
    EXPECT_EQ(game_.PlacedCount(), 50);
    const AiMessagePtr flush = context_->queue.Pop();
    ASSERT_NE(flush, nullptr);
    EXPECT_EQ(flush->GetType(), DeleteNodesMessage::Type);
    // One flush for the fifty deletions, not one for each question.
    EXPECT_TRUE(context_->queue.IsEmpty());
}

} // namespace
