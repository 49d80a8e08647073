// The polygon tree on squares in the three axis planes through the origin.
#include "CollisionTestSupport.h"

#include "core/KivError.h"
#include "core/PointList.h"
#include "world/PolygonTree.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// 2 x 2 squares centred on c in the planes z = c.z, x = c.x, y = c.y.
PointList SquareZ(const Vertex3& c = {})
{
    return PointList(
        {{c.x - 1, c.y - 1, c.z}, {c.x + 1, c.y - 1, c.z}, {c.x + 1, c.y + 1, c.z}, {c.x - 1, c.y + 1, c.z}});
}
PointList SquareX(const Vertex3& c = {})
{
    return PointList(
        {{c.x, c.y - 1, c.z - 1}, {c.x, c.y + 1, c.z - 1}, {c.x, c.y + 1, c.z + 1}, {c.x, c.y - 1, c.z + 1}});
}
PointList SquareY(const Vertex3& c = {})
{
    return PointList(
        {{c.x - 1, c.y, c.z - 1}, {c.x + 1, c.y, c.z - 1}, {c.x + 1, c.y, c.z + 1}, {c.x - 1, c.y, c.z + 1}});
}

const Vertex3 East{1, 0, 0};
const Vertex3 North{0, 1, 0};

struct Visit {
    std::int32_t id;
    Vertex3 centre;
};

std::vector<Visit> WalkOf(const BspTree& tree, const Vertex3& direction)
{
    std::vector<Visit> visits;
    tree.Walk(direction, [&](const PointList& points, const Vertex3&, std::int32_t id) {
        Vertex3 sum;
        for (const Vertex3& p : points.Points())
            sum += p;
        visits.push_back({id, sum * (1.0f / static_cast<float>(points.Count()))});
    });
    return visits;
}

void ExpectWalk(const std::vector<Visit>& actual, const std::vector<Visit>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_TRUE(Near(actual[i].centre, expected[i].centre, 1e-5f));
    }
}

TEST(PolygonTree, ThreeCrossingSquaresSplitIntoSevenNodes)
{
    BspTree tree;
    tree.Add(SquareZ(), WorldUp, 1);
    tree.Add(SquareX(), East, 2);
    tree.Add(SquareY(), North, 3);
    tree.Build(1);
    // The floor square splits the other two; the upright halves of x split those of y.
    EXPECT_EQ(tree.NodeCount(), 7);
    EXPECT_EQ(tree.SplitCount(), 4);
    EXPECT_EQ(tree.DeepestLevel(), 3);
    ASSERT_NE(tree.Root(), nullptr);
    EXPECT_EQ(tree.Root()->polygons.front().id, 1);

    // Looking up: what lies below the floor comes first.
    ExpectWalk(WalkOf(tree, WorldUp),
               {
                   {3, {-0.5f, 0, -0.5f}},
                   {2, {0, 0, -0.5f}},
                   {3, {0.5f, 0, -0.5f}},
                   {1, {0, 0, 0}},
                   {3, {-0.5f, 0, 0.5f}},
                   {2, {0, 0, 0.5f}},
                   {3, {0.5f, 0, 0.5f}},
               });
    // Looking down: above first; the upright planes order their sides the same way (normal .
    // direction is 0 for both).
    ExpectWalk(WalkOf(tree, {0, 0, -1}),
               {
                   {3, {-0.5f, 0, 0.5f}},
                   {2, {0, 0, 0.5f}},
                   {3, {0.5f, 0, 0.5f}},
                   {1, {0, 0, 0}},
                   {3, {-0.5f, 0, -0.5f}},
                   {2, {0, 0, -0.5f}},
                   {3, {0.5f, 0, -0.5f}},
               });
}

TEST(PolygonTree, CoplanarChainBuildsOneNode)
{
    BspTree tree;
    for (std::int32_t id = 1; id <= 3; ++id)
        tree.Add(SquareZ({3.0f * static_cast<float>(id), 0, 2}), WorldUp, id);
    // Before the build the walk is the chain.
    ExpectWalk(WalkOf(tree, WorldUp), {{1, {3, 0, 2}}, {2, {6, 0, 2}}, {3, {9, 0, 2}}});
    tree.Build(1);
    EXPECT_EQ(tree.NodeCount(), 1);
    EXPECT_EQ(tree.SplitCount(), 0);
    ASSERT_EQ(tree.Root()->polygons.size(), 3u);
    ExpectWalk(WalkOf(tree, WorldUp), {{1, {3, 0, 2}}, {2, {6, 0, 2}}, {3, {9, 0, 2}}});
}

TEST(PolygonTree, SplitterIsReplacedOnlyByOneThatSplitsStrictlyFewer)
{
    // The upright square x = 0 splits the other two. A square high above (z = 5) splits none;
    // another upright one (y = 0) splits as many as the first.
    const struct {
        const char* name;
        std::int32_t rate;
        PointList third;
        Vertex3 thirdNormal;
        std::int32_t root;
        std::int32_t splits;
    } cases[] = {
        {"first polygon splits at rate 1", 1, SquareZ({0, 0, 5}), WorldUp, 1, 2},
        {"fewer splits replace it", 0, SquareZ({0, 0, 5}), WorldUp, 3, 1},
        {"as many splits keep it", 0, SquareY(), North, 1, 4},
        // A step of -n would never advance; it is 1, as for rate 0.
        {"a negative rate tries them all", -1, SquareZ({0, 0, 5}), WorldUp, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BspTree tree;
        tree.Add(SquareX(), East, 1);
        tree.Add(SquareZ(), WorldUp, 2);
        tree.Add(c.third, c.thirdNormal, 3);
        tree.Build(c.rate);
        EXPECT_EQ(tree.Root()->polygons.front().id, c.root);
        EXPECT_EQ(tree.SplitCount(), c.splits);
    }
}

TEST(PolygonTree, InsertSplitsAcrossNodesAndJoinsCoplanarOnes)
{
    BspTree tree;
    tree.Add(SquareZ(), WorldUp, 1);
    tree.Build(1);
    tree.Insert(SquareX(), East, 2);
    tree.Insert(SquareZ({5, 0, 0}), WorldUp, 3);
    EXPECT_EQ(tree.NodeCount(), 3);
    EXPECT_EQ(tree.SplitCount(), 1);
    ExpectWalk(WalkOf(tree, WorldUp), {{2, {0, 0, -0.5f}}, {1, {0, 0, 0}}, {3, {5, 0, 0}}, {2, {0, 0, 0.5f}}});
}

TEST(PolygonTree, DumpListsTheNodesDepthFirstWithTheirPlanesAndPolygons)
{
    BspTree tree;
    tree.Add(SquareZ(), WorldUp, 1);
    tree.Add(SquareX(), East, 2);
    std::ostringstream chain;
    tree.Dump(chain);
    EXPECT_EQ(chain.str(),
              "BspTree: 2 nodes, 0 splits, deepest level 0, not built\n"
              " chain (-1,-1,0), (0,0,1) | 1: (-1,-1,0) (1,-1,0) (1,1,0) (-1,1,0)\n"
              " chain (0,-1,-1), (1,0,0) | 2: (0,-1,-1) (0,1,-1) (0,1,1) (0,-1,1)\n");

    tree.Build(1);
    tree.Insert(SquareZ({5, 0, 0}), WorldUp, 3);
    tree.Insert(SquareY({0, 0, 5}), North, 4);
    std::ostringstream built;
    tree.Dump(built);
    // The upright square above the floor is cut by the x = 0 plane two levels down.
    EXPECT_EQ(
        built.str(),
        "BspTree: 5 nodes, 2 splits, deepest level 3\n"
        " root (-1,-1,0), (0,0,1) | 1: (-1,-1,0) (1,-1,0) (1,1,0) (-1,1,0) | 3: (4,-1,0) (6,-1,0) (6,1,0) (4,1,0)\n"
        "   front (0,-1,0), (1,0,0) | 2: (0,-1,0) (0,1,0) (0,1,1) (0,-1,1)\n"
        "     front (0,0,4), (0,1,0) | 4: (0,0,4) (1,0,4) (1,0,6) (0,0,6)\n"
        "     back (-1,0,4), (0,1,0) | 4: (-1,0,4) (0,0,4) (0,0,6) (-1,0,6)\n"
        "   back (0,-1,0), (1,0,0) | 2: (0,-1,0) (0,-1,-1) (0,1,-1) (0,1,0)\n");
}

TEST(PolygonTree, PolygonWithoutPointsIsRefused)
{
    BspTree tree;
    EXPECT_THROW(tree.Add(PointList(), WorldUp, 1), KivError);
    tree.Add(SquareZ(), WorldUp, 1);
    tree.Build(1);
    EXPECT_THROW(tree.Insert(PointList(), WorldUp, 2), KivError);
    EXPECT_EQ(tree.NodeCount(), 1);
}

} // namespace
