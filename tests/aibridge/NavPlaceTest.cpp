// Placing and linking nodes over floors built in code: the spacing a build takes, PlaceNodeAt's
// reuse of a node, the slope rule, PlaceNode's floor rule, and the game's path search against
// Dijkstra's on random nets.
#include "tests/aibridge/NavTestSupport.h"

#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/WorldLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <queue>
#include <random>
#include <vector>

namespace {

// One floor and the spacing a build should take for it. The larger side over eight is capped by
// nodeSpacing, but never falls below 7.
struct SpacingCase {
    float width;
    float depth;
    double nodeSpacing;
    float expected;
};

class BuildSpacingTest : public ::testing::TestWithParam<SpacingCase> { };

TEST_P(BuildSpacingTest, TheLargerSideOverEightWithinTheBounds)
{
    const SpacingCase c = GetParam();
    // The room refers to both the template and the lock, so they are declared first and destroyed
    // after it.
    const auto roomTemplate = NavTemplate(FloorMeshes({{0, 0, c.width, c.depth, 0}}));
    WorldLock lock;
    Room room(*roomTemplate, 1, lock);
    NavAppContext app;
    app.prefs.nodes.nodeSpacing = c.nodeSpacing;
    // Derive has to follow the change, so that whatever it works out from the preferences sees the
    // new spacing.
    app.prefs.Derive();
    room.GetNavNet().Build(room, app);
    EXPECT_EQ(room.GetNavNet().spacing, c.expected);
    EXPECT_EQ(room.GetNavNet().room, &room);
    EXPECT_EQ(room.GetNavNet().roomTemplate, roomTemplate.get());
    // The grid builder covers the floor.
    EXPECT_FALSE(room.GetNavNet().nodes.empty());
}

// In order: 40 / 8 = 5 is raised to 7; 400 / 8 = 50 just meets its cap; the same 50 is cut to 20;
// with a cap of 5 the lower bound of 7 wins; 80 / 8 = 10 lies between the bounds and is used as it
// is.
INSTANTIATE_TEST_SUITE_P(Rooms, BuildSpacingTest,
                         ::testing::Values(SpacingCase{40, 24, 50.0, 7.0f}, SpacingCase{400, 100, 50.0, 50.0f},
                                           SpacingCase{400, 100, 20.0, 20.0f}, SpacingCase{100, 400, 5.0, 7.0f},
                                           SpacingCase{80, 80, 50.0, 10.0f}));

// How far along x from an existing node a new one is asked for, and whether the existing node
// should be handed back.
struct NearCase {
    float offset;
    bool same;
};

class PlaceNodeAtTest : public ::testing::TestWithParam<NearCase> { };

TEST_P(PlaceNodeAtTest, ANodeWithinAnEighthIsTheNodeThere)
{
    NavFixture f(NavTemplate(FloorMeshes({{0, 0, 20, 20, 0}})));
    NavNode& there = f.Add({5, 5, 0});
    NavNode* placed = f.net.PlaceNodeAt({5 + GetParam().offset, 5, 0}, 7.0f, 4.0f, 7.0f);
    if (GetParam().same) {
        EXPECT_EQ(placed, &there);
        EXPECT_EQ(f.net.nodes.size(), 1u);
        // Handing back the node that is there must not link it to itself.
        EXPECT_EQ(there.links, nullptr);
    } else {
        ASSERT_NE(placed, &there);
        EXPECT_EQ(f.net.nodes.size(), 2u);
        EXPECT_EQ(f.net.nodes.back().get(), placed);
        // Linked when apart by at least the link minimum.
        EXPECT_EQ(placed->links != nullptr, GetParam().offset * GetParam().offset >= 0.5f);
    }
}

// The limit of 0.125 is inclusive. At 0.13 a node is made but stays unlinked, as 0.13 squared is
// about 0.017 and below 0.5; at 1 and 3 it is linked.
INSTANTIATE_TEST_SUITE_P(Offsets, PlaceNodeAtTest,
                         ::testing::Values(NearCase{0.0f, true}, NearCase{0.1f, true}, NearCase{0.125f, true},
                                           NearCase{0.13f, false}, NearCase{1.0f, false}, NearCase{3.0f, false}));

// PlaceNodeAt keeps a node that found no link, unlike PlaceNode, which takes such a node out again
// and returns null.
TEST(PlaceNodeAtTest, ANewNodeGoesLastEvenWithoutALink)
{
    NavFixture f(NavTemplate(FloorMeshes({{0, 0, 20, 20, 0}, {40, 0, 60, 20, 0}})));
    f.Add({5, 5, 0});
    // Over another floor that no walk reaches.
    NavNode* placed = f.net.PlaceNodeAt({45, 5, 0}, 7.0f, 4.0f, 7.0f);
    EXPECT_EQ(f.net.nodes.back().get(), placed);
    EXPECT_EQ(placed->links, nullptr);
    EXPECT_EQ(f.net.nodes.front()->links, nullptr);
}

// The climb between two nodes 5 apart in plan, the "FloorAngle" preference in degrees, and whether
// they may be linked.
struct SlopeCase {
    float rise;
    double floorAngle;
    bool linked;
};

class SlopeTest : public ::testing::TestWithParam<SlopeCase> { };

// Two nodes 5 apart in plan on a ramp: a climb above 3.0 links only when rise^2 / distance^2 is at
// most sin^2 of "FloorAngle" (3.5 over 5: 12.25 / 37.25, between 34 and 36 degrees).
TEST_P(SlopeTest, ASteepLinkNeedsAWideFloorAngle)
{
    const SlopeCase c = GetParam();
    // Every ramp corner has z = x * slope, so both (0, 0, 0) and (5, 0, rise) lie exactly on the
    // surface.
    const float slope = c.rise / 5.0f;
    // A ramp through both nodes, floor at any angle that the test asks about.
    const std::vector<Corners> ramp{
        {Vertex3(-2, -2, -2 * slope), Vertex3(7, -2, 7 * slope), Vertex3(7, 2, 7 * slope)},
        {Vertex3(-2, -2, -2 * slope), Vertex3(7, 2, 7 * slope), Vertex3(-2, 2, -2 * slope)}};
    std::vector<std::unique_ptr<Drawable>> meshes;
    meshes.push_back(MeshOf(ramp));
    // The template's own angle of 80 is far above the steepest ramp here, about 39 degrees for 4
    // over 5, so that c.floorAngle alone decides the outcome.
    NavFixture f(NavTemplate(std::move(meshes), {}, "Ramp.kiv", 80.0), 7.0f, c.floorAngle);
    NavNode& low = f.Add({0, 0, 0});
    // This node never enters the net's list, so the test owns it and must delete it. ConnectNode
    // only needs the other end to be in the list.
    NavNode& high = *new NavNode({5, 0, c.rise}, 4.0f, 7.0f);
    const int made = f.net.ConnectNode(high, 7.0f);
    EXPECT_EQ(made, c.linked ? 1 : 0);
    if (c.linked) {
        // The lower node is node A.
        ASSERT_NE(low.links, nullptr);
        // The order comes from height and not from the call: high was the node handed to
        // ConnectNode, yet low is a.
        EXPECT_EQ(low.links->a, &low);
        EXPECT_EQ(low.links->b, &high);
        EXPECT_FLOAT_EQ(low.links->length, std::sqrt(25.0f + c.rise * c.rise));
    }
    // Deleting high takes its link out of low's chain as well, which the next check relies on.
    delete &high;
    EXPECT_EQ(low.links, nullptr);
}

// For a rise of 3.5 the ratio is 0.329, between sin^2 of 34 degrees (0.313) and of 36 (0.345). For
// 4 it is 16 / 41 = 0.390, between 38 degrees (0.379) and 40 (0.413). A rise of 3.0 would fail at
// 10 degrees, but it is not above 3.0, so the angle is not asked about.
INSTANTIATE_TEST_SUITE_P(Angles, SlopeTest,
                         ::testing::Values(SlopeCase{3.5f, 30.0, false}, SlopeCase{3.5f, 34.0, false},
                                           SlopeCase{3.5f, 36.0, true}, SlopeCase{3.5f, 60.0, true},
                                           SlopeCase{3.0f, 10.0, true}, SlopeCase{4.0f, 38.0, false},
                                           SlopeCase{4.0f, 40.0, true}));

TEST(ConnectNodeTest, ReachIsAboutTwoSpacingsAndPortalNodesAndWallsAreLeftOut)
{
    // A wall from (10, -5) to (10, 5), up to 8: links across it would pass through it.
    std::vector<std::unique_ptr<Drawable>> objects = FloorMeshes({{-20, -20, 40, 20, 0}});
    // Centre, normal, half width and half height: 5 to either side of y = 0 and 4 above and below
    // z = 4.
    objects.push_back(UprightQuad({10, 0, 4}, {-1, 0, 0}, 5, 4));
    NavFixture f(NavTemplate(std::move(objects)));
    // Against a reach of 13.951, near at 13.9 is just inside and far at 14.0 just outside.
    // beyondWall at 12 is well inside, so only the wall can keep it out.
    NavNode& near = f.Add({0, 13.9f, 0});
    NavNode& far = f.Add({0, -14.0f, 0});
    NavNode& beyondWall = f.Add({12, 0, 0});
    // Only 3 away with nothing between, so it stays unlinked only because ConnectNode leaves the
    // portal list out.
    f.net.portalNodes.push_back(std::make_unique<NavPortalNode>(Vertex3{-3, 0, 0}, 4.0f, 7.0f, nullptr, 1));
    // Declared after the fixture, so it is destroyed first and takes its links out of the net's
    // nodes while they still exist.
    NavNode node({0, 0, 0}, 4.0f, 7.0f);
    // Spacing 7: reach 7 x 1.993 = 13.951.
    EXPECT_EQ(f.net.ConnectNode(node, 7.0f), 1);
    EXPECT_NE(near.links, nullptr);
    EXPECT_EQ(far.links, nullptr);
    EXPECT_EQ(beyondWall.links, nullptr);
    EXPECT_EQ(f.net.portalNodes.front()->links, nullptr);
    // Width and clearance the smaller of the two nodes'.
    NavNode small({1.5f, 13.9f, 0}, 2.0f, 5.0f);
    ASSERT_EQ(f.net.ConnectNode(small, 1.0f), 1);
    EXPECT_EQ(small.links->width, 2.0f);
    EXPECT_EQ(small.links->clearance, 5.0f);
}

// ---- portal nodes ----

struct PortalCase {
    const char* name;
    // The portal's normal along x: -1 faces into the room, +1 out of it.
    float facing;
    // Heights of the room's floors, each covering the whole 10 by 10 square.
    std::vector<float> floors;
    bool placed;
    // Height expected of both the portal node and its floor node; not looked at when placed is
    // false.
    float z;
};

// gtest prints a parameter through this operator. Without it a failing case would show up as raw
// bytes instead of its name.
std::ostream& operator<<(std::ostream& out, const PortalCase& c)
{
    return out << c.name;
}

class PlacePortalNodeTest : public ::testing::TestWithParam<PortalCase> { };

// A room from x 0 to 10 with its portal in the wall at x = 10, foot at 0, centre (10, 5, 2).
TEST_P(PlacePortalNodeTest, TheFloorNodeStandsTwoInsideOnTheFloorNearestThePortalsFoot)
{
    const PortalCase c = GetParam();
    std::vector<FloorRect> rects;
    for (const float z : c.floors)
        rects.push_back({0, 0, 10, 10, z});
    const auto roomTemplate = NavTemplate(FloorMeshes(rects), Portals(MakePortal(1, {10, 5, 0}, {c.facing, 0, 0})));
    WorldLock lock;
    Room room(*roomTemplate, 3, lock);
    NavNet& net = room.GetNavNet();
    // Build would fill in these three members, but this test calls PlacePortalNode directly and
    // has to set them itself.
    net.room = &room;
    net.roomTemplate = roomTemplate.get();
    net.spacing = 7.0f;
    NavPortalNode* node = net.PlacePortalNode(*room.GetPortal(1), 4.0f, 7.0f, true);
    if (!c.placed) {
        EXPECT_EQ(node, nullptr);
        // A refused portal must leave no floor node behind either.
        EXPECT_TRUE(net.nodes.empty());
        EXPECT_TRUE(net.portalNodes.empty());
        return;
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(net.portalNodes.front().get(), node);
    // The node keeps the portal's x and y, but its height is that of the floor found.
    EXPECT_EQ(node->position, Vertex3(10, 5, c.z));
    EXPECT_EQ(node->roomIndex, 3);
    EXPECT_EQ(node->portal, room.GetPortal(1)->portal);
    // One room alone has nothing across the doorway to be partnered with.
    EXPECT_EQ(node->partner, nullptr);
    ASSERT_EQ(net.nodes.size(), 1u);
    const NavNode& floor = *net.nodes.front();
    // Two units in from the wall, 10 - 2 = 8, whichever way the portal's normal points. Following
    // the normal blindly would put the node at x = 12 in one of the two facings.
    EXPECT_EQ(floor.position, Vertex3(8, 5, c.z));
    ASSERT_NE(node->links, nullptr);
    const NavLink& link = *node->links;
    EXPECT_EQ(link.OtherEnd(*node), &floor);
    EXPECT_EQ(link.width, 4.0f);
    EXPECT_EQ(link.clearance, 7.0f);
    // "AdjPortalNodes" marks the link.
    EXPECT_EQ(link.state, 1);
}

// Heights are measured from the foot at 0. Of 2.5 and -2.0 the second is nearer and wins although
// it is listed later. A distance of exactly 3 still counts, 3.5 does not.
INSTANTIATE_TEST_SUITE_P(Portals, PlacePortalNodeTest,
                         ::testing::Values(PortalCase{"facing in", -1.0f, {0}, true, 0.0f},
                                           PortalCase{"facing out of the room", 1.0f, {0}, true, 0.0f},
                                           PortalCase{"the nearer of two floors", -1.0f, {2.5f, -2.0f}, true, -2.0f},
                                           PortalCase{"a floor three below", -1.0f, {-3.0f}, true, -3.0f},
                                           PortalCase{"no floor within three", -1.0f, {3.5f, -3.5f}, false, 0.0f},
                                           PortalCase{"no floor", -1.0f, {}, false, 0.0f}));

TEST(PlacePortalNodeTest, APortalWithoutAPolygonGetsNoNode)
{
    const auto roomTemplate = NavTemplate(FloorMeshes({{0, 0, 10, 10, 0}}));
    WorldLock lock;
    Room room(*roomTemplate, 1, lock);
    // The null last argument is the missing polygon. The template does have a floor, so a lack of
    // floor cannot explain the refusal.
    PortalLink unlinked(room, 7, PortalLink::None, PortalLink::None, 0.0f, nullptr);
    room.GetNavNet().roomTemplate = roomTemplate.get();
    EXPECT_EQ(room.GetNavNet().PlacePortalNode(unlinked, 4.0f, 7.0f, false), nullptr);
    EXPECT_TRUE(room.GetNavNet().nodes.empty());
}

// ---- PlaceNode ----

struct PlaceCase {
    // The floors over one point, the height and clearance asked for there, and whether a node
    // should come of it.
    const char* name;
    std::vector<float> floors;
    float z;
    float clearance;
    bool placed;
};

// Kept in the same namespace as PlaceCase, where gtest's printer finds it by argument-dependent
// lookup.
std::ostream& operator<<(std::ostream& out, const PlaceCase& c)
{
    return out << c.name;
}

// Every floor a square of its own over the point, in the order given; a helper node one unit
// away at the point's height so that the new node links whenever it is made.
class PlaceNodeTest : public ::testing::TestWithParam<PlaceCase> { };

TEST_P(PlaceNodeTest, AFloorWithinThreeAndTheClearanceFreeAbove)
{
    const PlaceCase c = GetParam();
    std::vector<FloorRect> rects;
    for (const float z : c.floors)
        rects.push_back({-5, -5, 5, 5, z});
    NavFixture f(NavTemplate(FloorMeshes(rects)));
    NavNode& helper = f.Add({1, 0, c.z});
    // Starting at a real node makes the failing cases meaningful: PlaceNode has to move the
    // position to the end itself.
    NavNodeIterator out = NavNodeIterator::Begin(f.net.nodes);
    NavNode* placed = f.net.PlaceNode(out, {0, 0, c.z}, false, 4.0f, c.clearance);
    if (!c.placed) {
        EXPECT_EQ(placed, nullptr);
        EXPECT_TRUE(out == NavNodeIterator::End(f.net.nodes));
        EXPECT_EQ(f.net.nodes.size(), 1u);
        // A refused node must not leave a link in the helper's chain.
        EXPECT_EQ(helper.links, nullptr);
        return;
    }
    ASSERT_NE(placed, nullptr);
    // The node stays at the height asked for and is not dropped to the floor: 2.9 above a floor at
    // 0 remains 2.9.
    EXPECT_EQ(placed->position, Vertex3(0, 0, c.z));
    EXPECT_EQ(placed->size, 4.0f);
    EXPECT_EQ(placed->clearance, c.clearance);
    EXPECT_EQ(*out, placed);
    EXPECT_EQ(f.net.nodes.size(), 2u);
    EXPECT_NE(helper.links, nullptr);
}

// Floors 10 apart starting at 0, so that fifty of them end at 490 and the 49th lies at 480.
std::vector<float> Storeys(int count)
{
    std::vector<float> floors;
    for (int i = 0; i < count; ++i)
        floors.push_back(10.0f * static_cast<float>(i));
    return floors;
}

// The bound of three is inclusive, and so is the clearance: a floor 7 above leaves room for 7, one
// 5 above does not, but does for 5. Only floors above matter, so a node on the topmost passes
// whatever lies below it. At 490 the point stands on the 50th floor, which is ignored, and the
// nearest one considered is 10 away.
INSTANTIATE_TEST_SUITE_P(Floors, PlaceNodeTest,
                         ::testing::Values(PlaceCase{"on the floor", {0}, 0.0f, 7.0f, true},
                                           PlaceCase{"just under three above", {0}, 2.9f, 7.0f, true},
                                           PlaceCase{"three above", {0}, 3.0f, 7.0f, true},
                                           PlaceCase{"over three above", {0}, 3.1f, 7.0f, false},
                                           PlaceCase{"just under three below", {0}, -2.9f, 7.0f, true},
                                           PlaceCase{"over three below", {0}, -3.1f, 7.0f, false},
                                           PlaceCase{"a floor five above with clearance 7", {0, 5}, 0.0f, 7.0f, false},
                                           PlaceCase{"a floor seven above with clearance 7", {0, 7}, 0.0f, 7.0f, true},
                                           PlaceCase{"a floor five above with clearance 5", {0, 5}, 0.0f, 5.0f, true},
                                           PlaceCase{"the upper one is the last", {0, 5}, 5.0f, 7.0f, true},
                                           PlaceCase{"the lower of two too close", {0, 1}, 1.0f, 7.0f, true},
                                           PlaceCase{"the 49th of 50", Storeys(50), 480.0f, 7.0f, true},
                                           PlaceCase{"the 50th of 50 is not looked at", Storeys(50), 490.0f, 7.0f,
                                                     false},
                                           PlaceCase{"no floor", {}, 0.0f, 7.0f, false}));

TEST(PlaceNodeTest, ANodeThatLinksToNothingLeavesTheNetAsItWas)
{
    // The point has a good floor of its own, so the floor rule is met and the missing link is the
    // only reason to refuse.
    NavFixture f(NavTemplate(FloorMeshes({{-5, -5, 5, 5, 0}, {20, -5, 30, 5, 0}})));
    NavNode& other = f.Add({25, 0, 0});
    NavNodeIterator out = NavNodeIterator::Begin(f.net.nodes);
    EXPECT_EQ(f.net.PlaceNode(out, {0, 0, 0}, false, 4.0f, 7.0f), nullptr);
    EXPECT_TRUE(out.AtEnd());
    EXPECT_EQ(f.net.nodes.size(), 1u);
    EXPECT_EQ(other.links, nullptr);
    // The same with the floor check off.
    EXPECT_EQ(f.net.PlaceNodes(out, {0, 0, 0}, true), nullptr);
    EXPECT_EQ(f.net.nodes.size(), 1u);
}

TEST(PlaceNodeTest, WithTheCheckOffTheBufferIsFilledAndNotExamined)
{
    NavFixture f(NavTemplate(FloorMeshes({{-5, -5, 5, 5, 0}, {-5, -5, 5, 5, 8}})));
    // The helper hangs at the same height as the point to be placed, 92 above the higher floor,
    // where the check would refuse any node.
    f.Add({1, 0, 100});
    // Slot 0 takes the number of floors found and the slots after it their heights. Filling with
    // -1 first shows which slots were written.
    float heights[51];
    std::fill(std::begin(heights), std::end(heights), -1.0f);
    NavNodeIterator out;
    NavNode* placed = f.net.PlaceNode(out, {0, 0, 100}, true, 4.0f, 7.0f, heights);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(*out, placed);
    EXPECT_EQ(heights[0], 2.0f);
    // Sorted because the test does not depend on the order in which the floors are found.
    EXPECT_EQ(Sorted({heights[1], heights[2]}), (std::vector<float>{0.0f, 8.0f}));
    EXPECT_EQ(heights[3], -1.0f);

    // With the check on, the buffer is filled the same way.
    std::fill(std::begin(heights), std::end(heights), -1.0f);
    // The floors lie 50 and 42 below the point, so the node is refused, yet the buffer has been
    // filled by then.
    EXPECT_EQ(f.net.PlaceNode(out, {0, 0, 50}, false, 4.0f, 7.0f, heights), nullptr);
    EXPECT_EQ(heights[0], 2.0f);
}

TEST(PlaceNodeTest, TheAiLibrarysPlacementIsTheGamesSizeAndClearance)
{
    NavFixture f(NavTemplate(FloorMeshes({{-5, -5, 5, 5, 0}})));
    // The helper's size of 9 is larger than the game's 4, so the link width of 4 checked below
    // must come from the new node.
    f.Add({1, 0, 0}, 9.0f);
    NavNodeIterator out;
    NavNode* placed = f.net.PlaceNodes(out, {0, 0, 0}, false);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->size, 4.0f);
    EXPECT_EQ(placed->clearance, 7.0f);
    EXPECT_EQ(placed->links->width, 4.0f);
}

// ---- the path search ----

TEST(FindPathTest, UnconnectedNodesHaveNoPath)
{
    NavNet net;
    net.nodes.push_back(std::make_unique<NavNode>(Vertex3{0, 0, 0}, 4.0f, 7.0f));
    net.nodes.push_back(std::make_unique<NavNode>(Vertex3{5, 0, 0}, 4.0f, 7.0f));
    net.nodes.push_back(std::make_unique<NavNode>(Vertex3{9, 0, 0}, 4.0f, 7.0f));
    NavNode& a = *net.nodes.front();
    NavNode& b = **std::next(net.nodes.begin());
    NavNode& c = *net.nodes.back();
    // Only b and c are joined, which leaves a with no way to anywhere.
    new NavLink(b, c, 4.0f, 7.0f);
    EXPECT_EQ(net.FindPath(a, c), NavNet::NoPath);
    EXPECT_EQ(net.FindPath(b, c), 4.0f);
    // A search that starts at its goal costs nothing and needs no link; c is not reported as
    // unreachable.
    EXPECT_EQ(net.FindPath(c, c), 0.0f);
}

// The cheapest cost by Dijkstra's search over the same links.
float Dijkstra(const NavNode& from, const NavNode& to)
{
    // The cheapest cost known so far for each node reached; a node without an entry has not been
    // reached.
    std::map<const NavNode*, float> best{{&from, 0.0f}};
    using Entry = std::pair<float, const NavNode*>;
    // std::greater turns the queue round so that the cheapest entry is on top.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    open.push({0.0f, &from});
    while (!open.empty()) {
        const auto [cost, node] = open.top();
        open.pop();
        // A node is pushed again whenever a cheaper way to it turns up, and its older entries stay
        // in the queue. They are recognised by their higher cost and dropped here.
        if (cost > best[node])
            continue;
        // No length is negative, so nothing still queued can lead to the goal for less than the
        // cost at which it is taken out.
        if (node == &to)
            return cost;
        for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
            const NavNode* next = link->OtherEnd(*node);
            const float c = cost + link->length;
            // The contains test has to come first: best[next] on an unknown node would insert a 0,
            // and no cost is less than that, so the node would never be queued.
            if (!best.contains(next) || c < best[next]) {
                best[next] = c;
                open.push({c, next});
            }
        }
    }
    return NavNet::NoPath;
}

// Random nets whose link lengths are whole numbers at least as long as the links (so the straight
// line never overestimates, and sums are exact), often much longer: the straight-line estimate is
// then far from the truth, and nodes are reached again more cheaply after they were closed.
TEST(FindPathTest, EqualsDijkstraOnAThousandRandomNets)
{
    // A fixed seed gives the same nets on every run, so the net number in a failure message can be
    // found again.
    std::mt19937 random(20240601);
    for (int trial = 0; trial < 1000; ++trial) {
        NavNet net;
        // From 2 to 31 nodes.
        const int count = 2 + static_cast<int>(random() % 30);
        std::vector<NavNode*> nodes;
        for (int i = 0; i < count; ++i) {
            const Vertex3 p(static_cast<float>(random() % 20), static_cast<float>(random() % 20),
                            static_cast<float>(random() % 5));
            net.nodes.push_back(std::make_unique<NavNode>(p, 4.0f, 7.0f));
            nodes.push_back(net.nodes.back().get());
        }
        // From none to 3 * count - 1 tries, so some nets fall into separate pieces and NoPath is
        // compared as well. The same pair may be drawn twice and then has two links.
        const int links = static_cast<int>(random() % (3 * count));
        for (int l = 0; l < links; ++l) {
            NavNode& a = *nodes[random() % nodes.size()];
            NavNode& b = *nodes[random() % nodes.size()];
            // A link from a node to itself would make the NavLink constructor throw.
            if (&a == &b)
                continue;
            const float straight = std::ceil(std::sqrt((a.position - b.position).LengthSquared()));
            // About one link in four gets up to 39 extra. The minimum of 1 covers two nodes drawn
            // at the same place, whose straight distance is 0.
            const float length = std::max(1.0f, straight + static_cast<float>(random() % 4 == 0 ? random() % 40 : 0));
            new NavLink(a, b, 4.0f, 7.0f, length);
        }
        NavNode& from = *nodes[random() % nodes.size()];
        NavNode& to = *nodes[random() % nodes.size()];
        // Exact comparison is right here because sums of small whole numbers carry no rounding in
        // a float.
        ASSERT_EQ(net.FindPath(from, to), Dijkstra(from, to)) << "net " << trial;
        // The search leaves no trace.
        for (const NavNode* n : nodes) {
            // The marks live in the nodes themselves, so any left over would be taken for the next
            // search's own.
            ASSERT_EQ(n->searchState, 0) << "net " << trial;
            ASSERT_EQ(n->parent, nullptr) << "net " << trial;
        }
    }
}

// A node first reached the dear way is reached again more cheaply while it is still open: it is
// queued again with its lower cost, and the goal's cost is the cheaper sum.
TEST(FindPathTest, AnOpenNodeReachedMoreCheaplyIsQueuedAgain)
{
    NavNet net;
    const auto add = [&net](float x, float y) {
        net.nodes.push_back(std::make_unique<NavNode>(Vertex3{x, y, 0}, 4.0f, 7.0f));
        return net.nodes.back().get();
    };
    NavNode* s = add(0, 0);
    NavNode* a = add(5, 0);
    NavNode* b = add(0, 5);
    NavNode* m = add(6, 0);
    NavNode* t = add(20, 0);
    // s-a is short in plan but dear; s-b-m is longer in plan and cheaper.
    new NavLink(*s, *a, 4.0f, 7.0f, 30.0f);
    new NavLink(*a, *m, 4.0f, 7.0f, 1.0f);
    new NavLink(*s, *b, 4.0f, 7.0f, 5.0f);
    new NavLink(*b, *m, 4.0f, 7.0f, 8.0f);
    // Both ways share this last link: by a the total is 30 + 1 + 40 = 71, by b it is 5 + 8 + 40 =
    // 53.
    new NavLink(*m, *t, 4.0f, 7.0f, 40.0f);
    EXPECT_EQ(net.FindPath(*s, *t), Dijkstra(*s, *t));
    // The fixed figure guards against both searches being wrong alike, and the repeated call shows
    // that the first left the net fit for another.
    EXPECT_EQ(net.FindPath(*s, *t), 53.0f);
}

} // namespace
