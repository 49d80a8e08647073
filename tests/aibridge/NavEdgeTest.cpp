// The edge builder and its parts: octants, linking in an octant, straight chains shortened (rings
// too), the grid's usable floors, the rows a room's size allows, and the grid builder.
#include "tests/aibridge/NavTestSupport.h"

#include "aibridge/NavChains.h"
#include "aibridge/NavGrid.h"
#include "core/KivError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

namespace {

// An offset from the origin and the one octant it belongs to. Octants are numbered clockwise from
// the positive y axis, seen with x to the right and y up: (1, 2) lies in 0, (2, 1) in 1, (2, -1)
// in 2 and (-1, 2) in 7.
struct OctantCase {
    float dx;
    float dy;
    int octant;
};

class OctantTest : public ::testing::TestWithParam<OctantCase> { };

TEST_P(OctantTest, EveryPointLiesInExactlyOneOctant)
{
    const OctantCase c = GetParam();
    const Vertex3 origin(3, -2, 5);
    // z plays no part.
    const Vertex3 point(origin.x + c.dx, origin.y + c.dy, -40.0f);
    // Tries -1 and 8 as well, numbers outside the eight octants, which must hold nothing.
    for (int k = -1; k <= 8; ++k)
        EXPECT_EQ(OctantContains(origin, point, k), k == c.octant) << "octant " << k;
}

// Points on a border belong to one side only: the diagonals go to octants 0, 3, 4 and 7, the
// positive y axis to 0, positive x to 1, negative y to 3 and negative x to 6. The origin itself
// counts as octant 0.
INSTANTIATE_TEST_SUITE_P(Points, OctantTest,
                         ::testing::Values(OctantCase{0, 0, 0}, OctantCase{1, 1, 0}, OctantCase{1, 2, 0},
                                           OctantCase{0, 1, 0}, OctantCase{1, 0, 1}, OctantCase{2, 1, 1},
                                           OctantCase{2, -1, 2}, OctantCase{1, -1, 3}, OctantCase{0, -1, 3},
                                           OctantCase{-1, -1, 4}, OctantCase{-1, -2, 4}, OctantCase{-2, -1, 5},
                                           OctantCase{-1, 0, 6}, OctantCase{-2, 1, 6}, OctantCase{-1, 1, 7},
                                           OctantCase{-1, 2, 7}));

// An open floor; node at (10, 10) with a candidate in octant 0 and one farther on.
struct OctantFixture : NavFixture {
    OctantFixture() : NavFixture(NavTemplate(FloorMeshes({{-20, -20, 60, 60, 0}}))) { }

    // Seen from node, nearest is offset by (0.5, 3) and farther by (1, 30), both in octant 0. The
    // references stay valid as nodes are added, since the net holds each node by its own pointer.
    NavNode& node = Add({10, 10, 0});
    NavNode& nearest = Add({10.5f, 13, 0});
    NavNode& farther = Add({11, 40, 0});
};

TEST(LinkInOctantTest, TheNearestReachableNodeWhateverItsDistance)
{
    OctantFixture f;
    f.net.LinkInOctant(f.node, 0);
    ASSERT_EQ(ChainOf(f.node, f.node.links).size(), 1u);
    EXPECT_EQ(f.node.links->OtherEnd(f.node), &f.nearest);
    // The lower node, or the node itself at equal heights, is node A.
    EXPECT_EQ(f.node.links->a, &f.node);
    // Nothing of the other octants.
    f.net.LinkInOctant(f.node, 4);
    EXPECT_EQ(ChainOf(f.node, f.node.links).size(), 1u);

    // Nothing nearer than 3.0 is needed: the farther node, 27 away, for the nearest.
    f.net.LinkInOctant(f.nearest, 0);
    // nearest already has its link to node, but in octant 4, so octant 0 is still free. The new
    // link is found at the head of the chain, in front of the older one.
    EXPECT_EQ(f.nearest.links->OtherEnd(f.nearest), &f.farther);
}

TEST(LinkInOctantTest, NothingWhenTheOctantHoldsANeighbourAlready)
{
    OctantFixture f;
    // The pointer is not kept, because the constructor hooks the link into the chains of both
    // nodes. farther lies in octant 0, so that octant is taken although nearest is closer.
    new NavLink(f.node, f.farther, 4.0f, 7.0f);
    f.net.LinkInOctant(f.node, 0);
    EXPECT_EQ(ChainOf(f.node, f.node.links).size(), 1u);
    EXPECT_EQ(f.nearest.links, nullptr);
}

TEST(LinkInOctantTest, NothingWhenTheNearestHasANeighbourInTheOppositeOctant)
{
    OctantFixture f;
    // (10.2, 10.5) lies in octant 4 of the nearest candidate, which is opposite octant 0.
    NavNode& behind = f.Add({10.2f, 10.5f, 0});
    new NavLink(f.nearest, behind, 4.0f, 7.0f);
    f.net.LinkInOctant(f.node, 0);
    EXPECT_EQ(f.node.links, nullptr);
    // Not the farther node either.
    EXPECT_EQ(f.farther.links, nullptr);
}

TEST(LinkInOctantTest, AWallHidesTheNearestAndTheNextIsTaken)
{
    std::vector<std::unique_ptr<Drawable>> objects = FloorMeshes({{-20, -20, 60, 60, 0}});
    // Across the way to the nearest, high enough to stop a link 3.0 above the floor.
    objects.push_back(UprightQuad({10.25f, 11.5f, 4}, {0, -1, 0}, 0.5f, 4));
    NavFixture f(NavTemplate(std::move(objects)));
    NavNode& node = f.Add({10, 10, 0});
    f.Add({10.5f, 13, 0});
    // The line to (16, 18) crosses y 11.5 at x 11.125, past the wall's edge at 10.75. The
    // fixture's own farther node would not do here: the line to (11, 40) crosses at about 10.05
    // and meets the wall.
    NavNode& farther = f.Add({16, 18, 0});
    f.net.LinkInOctant(node, 0);
    ASSERT_NE(node.links, nullptr);
    EXPECT_EQ(node.links->OtherEnd(node), &farther);
}

// ---- straight chains ----

struct ChainCase {
    const char* name;
    std::vector<Vertex3> points;
    // Links as index pairs.
    std::vector<std::pair<int, int>> links;
    // The nodes that remain, by index.
    std::set<int> kept;
};

// Lets GoogleTest print the case by name in its messages instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const ChainCase& c)
{
    return out << c.name;
}

class PruneChainsTest : public ::testing::TestWithParam<ChainCase> { };

// Builds the net by hand, prunes it and compares the survivors by their original index. nodes
// keeps raw pointers to the nodes as they were before the prune, and some may dangle afterwards,
// so from then on they are only compared as addresses and must not be followed.
TEST_P(PruneChainsTest, StraightChainsBecomeOneLink)
{
    const ChainCase c = GetParam();
    NavNet net;
    std::vector<NavNode*> nodes;
    for (const Vertex3& p : c.points) {
        net.nodes.push_back(std::make_unique<NavNode>(p, 4.0f, 7.0f));
        nodes.push_back(net.nodes.back().get());
    }
    for (const auto& [a, b] : c.links)
        new NavLink(*nodes[static_cast<std::size_t>(a)], *nodes[static_cast<std::size_t>(b)], 4.0f, 7.0f);
    PruneChains(net.nodes, 0.99f);

    std::set<int> kept;
    for (const auto& node : net.nodes)
        kept.insert(static_cast<int>(std::ranges::find(nodes, node.get()) - nodes.begin()));
    EXPECT_EQ(kept, c.kept);
    // Every link joins two nodes still in the net.
    for (const NavLink* link : AllLinks(net)) {
        // Closing up a ring must not end in a link from a node to itself.
        EXPECT_NE(link->a, link->b);
        EXPECT_TRUE(std::ranges::any_of(net.nodes, [&](const auto& n) { return n.get() == link->b; }));
        EXPECT_TRUE(std::ranges::any_of(net.nodes, [&](const auto& n) { return n.get() == link->a; }));
    }
}

// In the straight row the two inner nodes go and 0 and 3 remain, while a turn keeps its corner,
// such as node 2 in the row turning a corner. Node 2 in the branch case stays because three links
// meet there, though 1, 2 and 4 lie in line. Rings depend on size: with sides of 0.5 only nodes 0
// and 1 remain, with sides of 3 all four do.
INSTANTIATE_TEST_SUITE_P(
    Chains, PruneChainsTest,
    ::testing::Values(
        ChainCase{
            "a straight row", {{0, 0, 0}, {1.5f, 0, 0}, {3, 0, 0}, {4.5f, 0, 0}}, {{0, 1}, {1, 2}, {2, 3}}, {0, 3}},
        ChainCase{"an L", {{0, 0, 0}, {1.5f, 0, 0}, {1.5f, 1.5f, 0}}, {{0, 1}, {1, 2}}, {0, 1, 2}},
        ChainCase{"a row turning a corner",
                  {{0, 0, 0}, {1.5f, 0, 0}, {3, 0, 0}, {3, 1.5f, 0}, {3, 3, 0}},
                  {{0, 1}, {1, 2}, {2, 3}, {3, 4}},
                  {0, 2, 4}},
        ChainCase{"a row ended by a branch",
                  {{0, 0, 0}, {1.5f, 0, 0}, {3, 0, 0}, {3, 1.5f, 0}, {4.5f, 0, 0}},
                  {{0, 1}, {1, 2}, {2, 3}, {2, 4}},
                  {0, 2, 3, 4}},
        ChainCase{"a row stepping up",
                  {{0, 0, 0}, {1.5f, 0, 1.5f}, {3, 0, 3}, {4.5f, 0, 4.5f}},
                  {{0, 1}, {1, 2}, {2, 3}},
                  {0, 3}},
        ChainCase{"a ring of four",
                  {{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}, {0, 0.5f, 0}},
                  {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
                  {0, 1}},
        ChainCase{"a ring of three", {{0, 0, 0}, {0.5f, 0, 0}, {0.25f, 0.4f, 0}}, {{0, 1}, {1, 2}, {2, 0}}, {0, 1}},
        // The trace comes round to the junction it started from, which stays the chain's end.
        ChainCase{"a ring through a junction",
                  {{0, 0, 0}, {0.4f, 0, 0}, {0.4f, 0.4f, 0}, {5, 0, 0}},
                  {{0, 3}, {0, 1}, {1, 2}, {2, 0}},
                  {0, 1, 3}},
        ChainCase{"two nodes joined twice", {{0, 0, 0}, {1.5f, 0, 0}}, {{0, 1}, {1, 0}}, {0, 1}},
        ChainCase{"a wide ring",
                  {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}},
                  {{0, 1}, {1, 2}, {2, 3}, {3, 0}},
                  {0, 1, 2, 3}}));

// ---- the grid ----

// A floor mesh that never stops a box: the headroom rule alone judges a floor under it.
class OpenMesh : public TriMesh {
public:
    explicit OpenMesh(const TriMesh& mesh) : TriMesh(mesh) { }
    bool Collide(float, const BBox&, const Vertex3&, float, SweepResult& result) override
    {
        // The result is filled on a miss too, so that no earlier hit is left in it for a caller
        // that looks at the distance.
        result.distance = NoContactDistance;
        return false;
    }
};

// upper is the height of the second floor over the first, which lies at 0. blocking says whether
// that floor's mesh can stop a swept box; if not, only the headroom rule can reject the lower
// floor.
struct HeadroomCase {
    float upper;
    bool blocking;
    bool lowerUsable;
};

class GridHeadroomTest : public ::testing::TestWithParam<HeadroomCase> { };

TEST_P(GridHeadroomTest, AFloorLessThanSixBelowAnotherIsNotUsable)
{
    const HeadroomCase c = GetParam();
    std::vector<std::unique_ptr<Drawable>> objects = FloorMeshes({{0, 0, 10, 10, 0}});
    auto upper = MeshOf(Quad(0, 0, 10, 10, c.upper));
    if (c.blocking)
        objects.push_back(std::move(upper));
    else
        objects.push_back(std::make_unique<OpenMesh>(*upper));
    NavFixture f(NavTemplate(std::move(objects)));
    BBox box;
    for (const auto& region : f.roomTemplate->floorRegions)
        box.Extend(region->box);
    NavGrid grid;
    grid.Init(*f.roomTemplate, f.net, 1.5f, 8, box, 3.0f, 2.0f);
    // (4.5, 4.5), well inside both floors.
    const int i = 4;
    const int j = 4;
    ASSERT_EQ(grid.GridPoint(i, j), Vertex3(4.5f, 4.5f, 0));
    ASSERT_EQ(grid.Count(i, j), 2);
    // Heights are numbered from 1 and their order is not assumed: lower becomes 1 or 2, and 3 -
    // lower is the other one.
    const float first = grid.Height(i, j, 1);
    const int lower = first == 0.0f ? 1 : 2;
    EXPECT_EQ(grid.Height(i, j, lower), 0.0f);
    EXPECT_EQ(grid.Usable(i, j, lower), c.lowerUsable);
    EXPECT_TRUE(grid.Usable(i, j, 3 - lower));
}

// The limit is inclusive: 5.99 of headroom fails and 6.0 is enough. The cases with a blocking mesh
// stay clear of the limit, at 1, 5 and 7.
INSTANTIATE_TEST_SUITE_P(Floors, GridHeadroomTest,
                         ::testing::Values(HeadroomCase{5.0f, false, false}, HeadroomCase{5.99f, false, false},
                                           HeadroomCase{6.0f, false, true}, HeadroomCase{1.0f, true, false},
                                           HeadroomCase{5.0f, true, false}, HeadroomCase{7.0f, true, true}));

TEST(NavGridTest, ACellKeepsTheFirstSevenHeights)
{
    std::vector<FloorRect> floors;
    for (int k = 0; k < 9; ++k)
        floors.push_back({0, 0, 4, 4, 10.0f * static_cast<float>(k)});
    NavFixture f(NavTemplate(FloorMeshes(floors)));
    NavGrid grid;
    grid.Init(*f.roomTemplate, f.net, 1.5f, 8, BBox({0, 0, 0}, {4, 4, 80}), 3.0f, 2.0f);
    EXPECT_EQ(grid.Count(2, 2), 7);
    std::vector<float> heights;
    for (int k = 1; k <= 7; ++k)
        heights.push_back(grid.Height(2, 2, k));
    // The expected list is what FloorHeightsAt returns first, in its own order, so nothing here
    // assumes that the seven kept are the lowest. Nine floors leave two out.
    const std::vector<float> all = f.roomTemplate->FloorHeightsAt(grid.GridPoint(2, 2));
    EXPECT_EQ(heights, std::vector<float>(all.begin(), all.begin() + 7));
    // Off the grid: nothing.
    EXPECT_EQ(grid.Count(-1, 0), 0);
    EXPECT_EQ(grid.Count(0, grid.Rows()), 0);
    float z = 0.0f;
    EXPECT_FALSE(grid.FindHeight(grid.Columns(), 0, z));
}

TEST(NavGridTest, AGridTooLargeOrNotFiniteIsRefused)
{
    NavFixture f(NavTemplate(FloorMeshes({{0, 0, 4, 4, 0}}), {}, "Huge.kiv"));
    NavGrid grid;
    // Sets the fields directly, so that infinity and NaN reach Init unchanged; the empty flag then
    // has to be cleared by hand.
    const auto box = [](const Vertex3& min, const Vertex3& max) {
        BBox made;
        made.min = min;
        made.max = max;
        made.empty = false;
        return made;
    };
    // At spacing 1.5, 3070.5 is 2047 steps, and a border cell on each side makes 2049. NaN needs
    // its own case, because an ordered comparison with it is false and a plain check of the form n
    // > limit would let it pass.
    const float inf = std::numeric_limits<float>::infinity();
    // 2049 x 2049 cells is one row and column too many.
    for (const BBox& b : {box({0, 0, 0}, {3070.5f, 3070.5f, 1}), box({0, 0, 0}, {inf, 4, 1}),
                          box({std::nanf(""), 0, 0}, {4, 4, 1}), box({-inf, 0, 0}, {4, 4, 1})}) {
        try {
            grid.Init(*f.roomTemplate, f.net, 1.5f, 8, b, 3.0f, 2.0f);
            ADD_FAILURE() << b;
        } catch (const KivError& e) {
            EXPECT_STREQ(e.what(), "Room too large for navigation net: Huge.kiv");
        }
    }
}

// ---- the builders ----

struct RowCase {
    float span;
    bool outer;
    bool inner;
};

class EdgeRowsTest : public ::testing::TestWithParam<RowCase> { };

// An open square floor (no walls): the first row stands 1.5 in from its edges, the second 21.
TEST_P(EdgeRowsTest, ASmallRoomGetsNoRowsItHasNoRoomFor)
{
    const RowCase c = GetParam();
    NavFixture f(NavTemplate(FloorMeshes({{0.1f, 0.1f, 0.1f + c.span, 0.1f + c.span, 0}})));
    f.net.BuildEdgeNodes();
    const auto sized = [&](float size) {
        return std::ranges::count_if(f.net.nodes, [size](const auto& n) { return n->size == size; });
    };
    EXPECT_EQ(sized(4.0f) > 0, c.outer);
    EXPECT_EQ(sized(45.0f) > 0, c.inner);
    // Every node kept has a link.
    for (const auto& node : f.net.nodes)
        EXPECT_NE(node->links, nullptr);
}

// A row needs room between opposite edges. 4.4 less 2 * 1.5 leaves 1.4, too little for the first
// row, while 9.0 leaves 6. For the second row 43.4 less 2 * 21 leaves 1.4 again, and 50.0 leaves
// 8.
INSTANTIATE_TEST_SUITE_P(Spans, EdgeRowsTest,
                         ::testing::Values(RowCase{4.4f, false, false}, RowCase{9.0f, true, false},
                                           RowCase{43.4f, true, false}, RowCase{50.0f, true, true}));

TEST(EdgeBuilderTest, AWalledRoomGetsARingOfLinkedNodesInsideItsWalls)
{
    // 20 x 14 with walls 8 high.
    std::vector<std::unique_ptr<Drawable>> objects = FloorMeshes({{0, 0, 20, 14, 0}});
    // Each wall is given by its centre, the way it faces, and half its width and height. All four
    // face inward, and a half height of 4 around z 4 spans 0 to 8.
    objects.push_back(UprightQuad({0, 7, 4}, {1, 0, 0}, 7, 4));
    objects.push_back(UprightQuad({20, 7, 4}, {-1, 0, 0}, 7, 4));
    objects.push_back(UprightQuad({10, 0, 4}, {0, 1, 0}, 10, 4));
    objects.push_back(UprightQuad({10, 14, 4}, {0, -1, 0}, 10, 4));
    NavFixture f(NavTemplate(std::move(objects)));
    f.net.BuildEdgeNodes();
    ASSERT_FALSE(f.net.nodes.empty());
    for (const auto& node : f.net.nodes) {
        const Vertex3& p = node->position;
        // Standing room, and a usable floor all round, keep every node two cells clear of the walls.
        EXPECT_GE(p.x, 3.0f);
        EXPECT_LE(p.x, 17.0f);
        EXPECT_GE(p.y, 3.0f);
        EXPECT_LE(p.y, 11.0f);
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_NE(node->links, nullptr);
    }
    // The ring stands on 24 grid points, 4.5 in from the walls; its straight runs were shortened.
    EXPECT_LT(f.net.nodes.size(), 24u);
}

TEST(GridBuilderTest, ANodeOnEveryFloorAtEveryGridPoint)
{
    NavFixture f(NavTemplate(FloorMeshes({{0, 0, 28, 14, 0}, {0, 0, 28, 14, 10}})), 7.0f);
    f.net.BuildGridNodes(false);
    // Columns at 3.5, 10.5, 17.5, 24.5; rows at 3.5, 10.5; both floors.
    std::multiset<std::tuple<float, float, float>> expected;
    // 4 columns, 2 rows and 2 floors make 16 nodes. Multisets are compared, so a node placed twice
    // on one spot fails as well.
    for (const float x : {3.5f, 10.5f, 17.5f, 24.5f})
        for (const float y : {3.5f, 10.5f})
            for (const float z : {0.0f, 10.0f})
                expected.insert({x, y, z});
    std::multiset<std::tuple<float, float, float>> placed;
    for (const auto& node : f.net.nodes)
        placed.insert({node->position.x, node->position.y, node->position.z});
    EXPECT_EQ(placed, expected);
    // Neighbours along a floor link; the floors stay apart.
    for (const NavLink* link : AllLinks(f.net))
        EXPECT_EQ(link->a->position.z, link->b->position.z);
    // Without this, a net with no links at all would pass the loop above.
    EXPECT_FALSE(AllLinks(f.net).empty());
}

TEST(GridBuilderTest, AHexGridShiftsOddRowsAndSpacesRowsFurther)
{
    NavFixture f(NavTemplate(FloorMeshes({{0, 0, 28, 30, 0}})), 7.0f);
    f.net.BuildGridNodes(true);
    std::set<std::pair<float, float>> placed;
    for (const auto& node : f.net.nodes)
        placed.insert({node->position.x, node->position.y});
    const float pitch = 1.732050808f * 7.0f;
    std::set<std::pair<float, float>> expected;
    // The pitch is about 12.12, so rows would stand at 6.06, 18.19 and 30.31, and the third falls
    // off the floor's 30. Row 1 is shifted to 7, 14, 21 and 28; the last lies right on the edge
    // and still counts, which gives 8 nodes.
    for (int j = 0; j < 3; ++j) {
        const float y = pitch / 2.0f + static_cast<float>(j) * pitch;
        if (y > 30.0f)
            continue;
        const float shift = j % 2 == 1 ? 3.5f : 0.0f;
        for (int i = 0; i < 4; ++i) {
            const float x = 3.5f + static_cast<float>(i) * 7.0f + shift;
            if (x <= 28.0f)
                expected.insert({x, y});
        }
    }
    EXPECT_EQ(placed, expected);
}

TEST(GridBuilderTest, ABoxTooLargeIsRefused)
{
    // 7 apart over 16,000 by 16,000: over 5 million points.
    NavFixture f(NavTemplate(FloorMeshes({{0, 0, 16000, 16000, 0}}), {}, "Plain.kiv"), 7.0f);
    EXPECT_THROW(f.net.BuildGridNodes(false), KivError);
    // The refusal must leave no nodes behind, so a caller that catches the error does not find a
    // half-built net.
    EXPECT_TRUE(f.net.nodes.empty());
}

} // namespace
