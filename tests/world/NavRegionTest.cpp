/*
 * Checks navigation polygons and the regions built from them on small hand-made meshes. Point and
 * triangle tests run on one L-shaped ring, taken once as an outline and once as a hole, where the
 * answers turn round except at an edge. A region starts from a single mesh triangle and grows by
 * merging others across shared edges; its rings, box, heights and neighbours are then compared
 * with values worked out by hand. A merge takes over the other region's polygons and leaves that
 * region without them.
 */
#include "FloorTestSupport.h"

#include "world/NavRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The L-shaped ring (0,0) (4,0) (4,2) (2,2) (2,4) (0,4): its box holds the notch above (2,2).
NavPolygon LShape(bool hole)
{
    NavPolygon polygon;
    for (const Vertex3& p :
         {Vertex3(0, 0, 0), Vertex3(4, 0, 0), Vertex3(4, 2, 0), Vertex3(2, 2, 0), Vertex3(2, 4, 0), Vertex3(0, 4, 0)})
        polygon.AppendPoint(p, 0);
    polygon.hole = hole;
    return polygon;
}

// One point with the answer expected from the same ring as an outline and as a hole.
struct PointCase {
    Vertex3 point;
    bool inOutline;
    bool inHole;
};

TEST(NavPolygonTest, PointTestInvertsForHolesExceptOnEdges)
{
    const NavPolygon outline = LShape(false);
    const NavPolygon hole = LShape(true);
    // The second point has z 9 over a ring at z 0, so height must play no part. The last two
    // bracket the tolerance: 0.000005 off the edge still counts as on it, 0.0001 does not.
    const PointCase cases[] = {
        {{1, 1, 0}, true, false},
        {{1, 3.5f, 9}, true, false},
        // In the box, in the notch.
        {{3, 3, 0}, false, true},
        // Outside the box.
        {{5, 1, 0}, false, true},
        {{-0.5f, 1, 0}, false, true},
        // On the notch's edge x = 2, and within GeomEpsilon of it.
        {{2, 3, 0}, true, true},
        {{2.000005f, 3, 0}, true, true},
        {{2.0001f, 3, 0}, false, true},
    };
    for (const PointCase& c : cases) {
        EXPECT_EQ(outline.ContainsXY(c.point), c.inOutline) << c.point;
        EXPECT_EQ(hole.ContainsXY(c.point), c.inHole) << c.point;
    }
    // A polygon without points contains nothing, not even the origin.
    EXPECT_FALSE(NavPolygon().ContainsXY({0, 0, 0}));
}

TEST(NavPolygonTest, TriangleTestAsksTheBoxFirstThenEdgesThenTheCentre)
{
    const auto mesh = MeshOf({
        {Vertex3(1, 1, 0), Vertex3(1.5f, 1, 0), Vertex3(1, 1.5f, 0)}, // inside
        {Vertex3(3, 1, 0), Vertex3(6, 1, 0), Vertex3(3, 1.5f, 0)}, // across the edge x = 4
        {Vertex3(2.5f, 2.5f, 0), Vertex3(3.5f, 2.5f, 0), Vertex3(2.5f, 3.5f, 0)}, // in the notch
        {Vertex3(-10, -10, 0), Vertex3(30, -10, 0), Vertex3(-10, 30, 0)}, // covers it all
        {Vertex3(10, 10, 0), Vertex3(11, 10, 0), Vertex3(10, 11, 0)}, // far away
    });
    const NavPolygon outline = LShape(false);
    const NavPolygon hole = LShape(true);
    // The covering triangle is the odd one: it crosses no edge, so its centre (3.33, 3.33)
    // decides, and that lies in the notch. The outline therefore says false although the triangle
    // covers it. The second triangle crosses x = 4, which makes both answers true.
    const bool inOutline[] = {true, true, false, false, false};
    const bool inHole[] = {false, true, true, true, true};
    for (std::int32_t t = 0; t < 5; ++t) {
        EXPECT_EQ(outline.ContainsPolygon(FaceRef{mesh.get(), t}), inOutline[t]) << "triangle " << t;
        EXPECT_EQ(hole.ContainsPolygon(FaceRef{mesh.get(), t}), inHole[t]) << "triangle " << t;
    }
}

TEST(NavRegionTest, RegionOfOneTriangleHoldsItsCentreAtThePlaneHeight)
{
    // The plane rises as z = x / 2, so the centre (2, 2) has height 1. The z of 50 in the query
    // must not matter. (4, 4) is in the box but past the slanted side x + y = 6.
    const auto mesh = MeshOf({{Vertex3(0, 0, 0), Vertex3(6, 0, 3), Vertex3(0, 6, 0)}});
    const NavRegion region(FaceRef{mesh.get(), 0});
    EXPECT_TRUE(region.box.Equals(BBox({0, 0, 0}, {6, 6, 3})));
    EXPECT_TRUE(region.ContainsPoint({2, 2, 50}));
    const auto height = region.HoldsPoint({2, 2, 50});
    ASSERT_TRUE(height);
    EXPECT_FLOAT_EQ(*height, 1.0f);
    // In the box, off the triangle; and outside the box.
    EXPECT_FALSE(region.ContainsPoint({4, 4, 0}));
    EXPECT_FALSE(region.HoldsPoint({4, 4, 0}));
    EXPECT_FALSE(region.ContainsPoint({7, 1, 0}));
    EXPECT_FALSE(region.HoldsPoint({7, 1, 0}));
}

TEST(NavRegionTest, NeighboursStaySortedAndUnique)
{
    const auto mesh = MeshOf(Quad(0, 0, 1, 1, 0));
    NavRegion a(FaceRef{mesh.get(), 0});
    NavRegion b(FaceRef{mesh.get(), 0});
    NavRegion c(FaceRef{mesh.get(), 1});
    a.AddNeighbour(&c);
    a.AddNeighbour(&b);
    // A second entry for c must be dropped, which keeps the count at two.
    a.AddNeighbour(&c);
    EXPECT_EQ(a.neighbours.size(), 2u);
    // The regions are separate objects, so the order is checked with std::less, which orders
    // unrelated pointers where a plain < promises nothing.
    EXPECT_TRUE(std::is_sorted(a.neighbours.begin(), a.neighbours.end(), std::less<NavRegion*>()));
    // The replacement is a neighbour already: one entry for it.
    a.ReplaceNeighbour(&b, &c);
    EXPECT_EQ(a.neighbours, std::vector<NavRegion*>{&c});
    // Here the replacement is not listed yet, so it takes the place of the old entry.
    a.ReplaceNeighbour(&c, &b);
    EXPECT_EQ(a.neighbours, std::vector<NavRegion*>{&b});
    EXPECT_TRUE(a.HasNeighbour(&b));
    EXPECT_FALSE(a.HasNeighbour(&c));
}

class TryMergeTest : public ::testing::Test {
protected:
    // Two halves of the square (0,0)-(4,4) and a third triangle whose shared corner lies a hair off.
    std::unique_ptr<TriMesh> mesh = MeshOf({
        {Vertex3(0, 0, 0), Vertex3(4, 0, 0), Vertex3(4, 4, 0)},
        {Vertex3(0, 0, 0), Vertex3(4, 4, 0), Vertex3(0, 4, 0)},
        {Vertex3(0, 0, 0), Vertex3(4, 4, 0.000001f), Vertex3(0, 4, 0)},
        {Vertex3(10, 10, 0), Vertex3(12, 10, 0), Vertex3(10, 12, 0)},
    });
    // Members are initialised in order of declaration, so the mesh must stay above the two regions
    // that take its address.
    NavRegion lower{FaceRef{mesh.get(), 0}};
    NavRegion upper{FaceRef{mesh.get(), 1}};
};

TEST_F(TryMergeTest, RegionsSharingAnEdgeBecomeOne)
{
    NavRegion other1{FaceRef{mesh.get(), 3}};
    NavRegion other2{FaceRef{mesh.get(), 3}};
    lower.AddNeighbour(&other1);
    upper.AddNeighbour(&other2);

    ASSERT_TRUE(lower.TryMerge(upper));
    ASSERT_EQ(lower.polygons.size(), 1u);
    // Two triangles have six sides; the shared diagonal (0,0)-(4,4) drops out of both, which
    // leaves a ring of four.
    EXPECT_EQ(lower.polygons.front().ring.size(), 4u);
    EXPECT_FALSE(lower.polygons.front().hole);
    EXPECT_TRUE(upper.polygons.empty());
    EXPECT_TRUE(lower.box.Equals(BBox({0, 0, 0}, {4, 4, 0})));
    // One point from each half and one on the diagonal, which must no longer count as a border.
    for (const Vertex3& p : {Vertex3(3, 1, 0), Vertex3(1, 3, 0), Vertex3(2, 2, 0)}) {
        EXPECT_TRUE(lower.ContainsPoint(p)) << p;
        // HoldsPoint gives an optional height; an empty one compares unequal to 0, so this checks
        // both that the point is held and how high the floor is.
        EXPECT_EQ(lower.HoldsPoint(p), 0.0f) << p;
    }
    EXPECT_FALSE(lower.ContainsPoint({5, 2, 0}));
    EXPECT_EQ(lower.triangles.size(), 2u);
    // The merged region has the neighbours of both. Their addresses come in no known order, so the
    // expected list is sorted just as the region sorts its own.
    std::vector<NavRegion*> both = {&other1, &other2};
    std::sort(both.begin(), both.end(), std::less<NavRegion*>());
    EXPECT_EQ(lower.neighbours, both);
}

TEST_F(TryMergeTest, RegionsThatMayNotMergeStayApart)
{
    // The corner is 0.000001 off in z, less than the point test lets pass at an edge, yet enough
    // to refuse the merge.
    NavRegion offByAHair{FaceRef{mesh.get(), 2}};
    EXPECT_FALSE(lower.TryMerge(offByAHair));
    NavRegion farAway{FaceRef{mesh.get(), 3}};
    EXPECT_FALSE(lower.TryMerge(farAway));
    EXPECT_FALSE(lower.TryMerge(lower));

    // A region listed as lying over or under the other, either way round.
    lower.AddNeighbour(&upper);
    EXPECT_FALSE(lower.TryMerge(upper));
    EXPECT_FALSE(upper.TryMerge(lower));
    // Cleared so that the next refusal can come from the upper region's list alone.
    lower.neighbours.clear();
    upper.AddNeighbour(&lower);
    EXPECT_FALSE(lower.TryMerge(upper));
    // A refused merge must leave both sides with their polygons.
    EXPECT_EQ(lower.polygons.size(), 1u);
    EXPECT_EQ(upper.polygons.size(), 1u);
}

// Merges the faces one by one into the region of the first, each as soon as it shares an edge.
void MergeAll(NavRegion& region, const TriMesh& mesh, std::int32_t first)
{
    std::vector<std::int32_t> pending;
    for (std::int32_t t = first; t < mesh.TriangleCount(); ++t)
        pending.push_back(t);
    while (!pending.empty()) {
        // The predicate does the merging itself. find_if stops at the first success, so one face
        // is taken in per round, and faces that share no edge yet are tried again in a later
        // round.
        const auto merged = std::find_if(pending.begin(), pending.end(), [&](std::int32_t t) {
            NavRegion one(FaceRef{&mesh, t});
            return region.TryMerge(one);
        });
        // Returns from this helper when a whole round merges nothing; without it the end iterator
        // would be erased.
        ASSERT_NE(merged, pending.end()) << pending.size() << " triangles share no edge";
        pending.erase(merged);
    }
}

TEST(NavRegionTest, RingOfCellsMakesAHoleThatTheMiddleCellCloses)
{
    GridLayout grid;
    grid.columns = 3;
    grid.rows = 3;
    grid.cell = 2.0f;
    // Leaves out the middle cell, the square from (2,2) to (4,4) of a 6 by 6 floor.
    grid.keep = [](int i, int j) { return !(i == 1 && j == 1); };
    std::vector<Corners> faces = Grid(grid);
    const auto ring = MeshOf(faces);
    NavRegion region(FaceRef{ring.get(), 0});
    MergeAll(region, *ring, 1);

    // The outer border and the border of the gap are kept as separate rings, the latter marked as
    // a hole.
    ASSERT_EQ(region.polygons.size(), 2u);
    EXPECT_EQ(std::ranges::count_if(region.polygons, [](const NavPolygon& p) { return p.hole; }), 1);
    EXPECT_FALSE(region.ContainsPoint({3, 3, 0}));
    for (const Vertex3& p : {Vertex3(1, 1, 0), Vertex3(3, 1, 0), Vertex3(5, 5, 0), Vertex3(1, 5, 0)})
        EXPECT_TRUE(region.ContainsPoint(p)) << p;
    EXPECT_FALSE(region.ContainsPoint({7, 3, 0}));

    // GridCell is asked directly for the cell that keep leaves out. With it merged in, the inner
    // ring must vanish and not linger as an empty hole.
    Append(faces, GridCell(grid, 1, 1));
    const auto filled = MeshOf(faces);
    NavRegion whole(FaceRef{filled.get(), 0});
    MergeAll(whole, *filled, 1);
    ASSERT_EQ(whole.polygons.size(), 1u);
    EXPECT_FALSE(whole.polygons.front().hole);
    EXPECT_TRUE(whole.ContainsPoint({3, 3, 0}));
    EXPECT_EQ(whole.HoldsPoint({3, 3, 0}), 0.0f);
}

} // namespace
