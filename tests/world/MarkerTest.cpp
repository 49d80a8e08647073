/*
 * Checks the corners, triangles and colours of point and line markers, the list a room template
 * puts them in, the outlines drawn along floor edges, and the deletion of a marker list on the
 * render thread. The mesh tests compare positions and indices, then hand the mesh to one shared
 * check of its colours and planes. The outline tests build a small room and reduce each ribbon to
 * its centre in plan, which must lie on the floor region. Deletion is seen through a flag that a
 * probe sets in its destructor.
 */
#include "FloorTestSupport.h"
#include "MarkerTestSupport.h"

#include "tests/support/TestAppContext.h"

#include "world/Markers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

const Vertex3 Colour(0.2f, 0.4f, 0.6f);

// Material and corner colours must both hold the colour, because drawing takes it from one or the
// other depending on the graphics preferences.
void ExpectUntexturedIn(const TriMesh& mesh, const Vertex3& colour)
{
    for (const Triangle& t : mesh.triangles) {
        EXPECT_EQ(t.textureNumber, -1);
        EXPECT_EQ(t.material, colour);
        for (const Vertex3& corner : t.vertexColours)
            EXPECT_EQ(corner, colour);
    }
    EXPECT_TRUE(mesh.planesValid);
}

// The average of the mesh's vertices, in plan.
Vertex3 PlanCentre(const TriMesh& mesh)
{
    Vertex3 sum;
    for (const Vertex3& v : mesh.vertices)
        sum += v;
    // Needs at least one vertex, since the vertex count is the divisor.
    const Vertex3 centre = sum * (1.0f / static_cast<float>(mesh.vertices.size()));
    return {centre.x, centre.y, 0.0f};
}

TEST(MarkerTest, PointMarkerIsATetrahedronStandingOnThePoint)
{
    const auto mesh = MakePointMarker({1, 2, 3}, 2.0f, Colour);
    ASSERT_EQ(mesh->vertices.size(), 4u);
    // The size is the edge length: the base corners lie 2 apart around the point, and the apex
    // stands 2 * 0.8165 = 1.633 above it.
    EXPECT_EQ(mesh->vertices[0], Vertex3(1, 2, 3 + 2.0f * 0.81649658f));
    EXPECT_EQ(mesh->vertices[1], Vertex3(2, 2 - 2.0f * 0.288675134f, 3));
    EXPECT_EQ(mesh->vertices[2], Vertex3(1, 2 + 2.0f * 0.577350269f, 3));
    EXPECT_EQ(mesh->vertices[3], Vertex3(0, 2 - 2.0f * 0.288675134f, 3));
    // Three sides meet at the apex, vertex 0; the base 1, 2, 3 gets no triangle.
    ASSERT_EQ(mesh->triangles.size(), 3u);
    EXPECT_EQ(mesh->triangles[0].vertices, (std::array<std::int32_t, 3>{0, 3, 1}));
    EXPECT_EQ(mesh->triangles[1].vertices, (std::array<std::int32_t, 3>{0, 1, 2}));
    EXPECT_EQ(mesh->triangles[2].vertices, (std::array<std::int32_t, 3>{0, 2, 3}));
    EXPECT_TRUE(mesh->textureVertices.empty());
    ExpectUntexturedIn(*mesh, Colour);
    EXPECT_TRUE(mesh->GetBBox().Equals(
        BBox({0, 2 - 2.0f * 0.288675134f, 3}, {2, 2 + 2.0f * 0.577350269f, 3 + 2.0f * 0.81649658f})));
}

struct LineCase {
    Vertex3 from;
    Vertex3 to;
    float width;
    // The two corners at the "to" end come first, then the two at the "from" end.
    std::array<Vertex3, 4> vertices;
};

TEST(MarkerTest, LineMarkerIsARibbonAboveTheLineOrBesideAnUprightOne)
{
    // The ribbon is lifted by its width and spreads half the width to either side. For the line to
    // (3, 0, 4), of length 5, the up direction is (-0.8, 0, 0.6), so its end moves to (2.2, 0,
    // 4.6).
    const LineCase cases[] = {
        {{0, 0, 0}, {10, 0, 0}, 0.5f, {{{10, -0.25f, 0.5f}, {10, 0.25f, 0.5f}, {0, 0.25f, 0.5f}, {0, -0.25f, 0.5f}}}},
        // Rising 4 over 3: the ribbon's up is square to the line.
        {{0, 0, 0},
         {3, 0, 4},
         1.0f,
         {{{2.2f, -0.5f, 4.6f}, {2.2f, 0.5f, 4.6f}, {-0.8f, 0.5f, 0.6f}, {-0.8f, -0.5f, 0.6f}}}},
        // Upright, both ways.
        {{1, 1, 0}, {1, 1, 5}, 1.0f, {{{2, 1.5f, 5}, {2, 0.5f, 5}, {2, 0.5f, 0}, {2, 1.5f, 0}}}},
        {{1, 1, 5}, {1, 1, 0}, 1.0f, {{{2, 0.5f, 0}, {2, 1.5f, 0}, {2, 1.5f, 5}, {2, 0.5f, 5}}}},
    };
    for (const LineCase& c : cases) {
        const auto mesh = MakeLineMarker(c.from, c.to, Colour, c.width);
        ASSERT_TRUE(mesh);
        ASSERT_EQ(mesh->vertices.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_TRUE(Near(mesh->vertices[k], c.vertices[k])) << c.from << " to " << c.to << ", vertex " << k;
        ASSERT_EQ(mesh->triangles.size(), 2u);
        EXPECT_EQ(mesh->triangles[0].vertices, (std::array<std::int32_t, 3>{0, 1, 2}));
        EXPECT_EQ(mesh->triangles[1].vertices, (std::array<std::int32_t, 3>{0, 2, 3}));
        ExpectUntexturedIn(*mesh, Colour);
    }
    // A line of no length has no direction to build a ribbon from, so the result is null.
    EXPECT_FALSE(MakeLineMarker({1, 2, 3}, {1, 2, 3}, Colour, 1.0f));
}

TEST(MarkerTest, TemplateMarkersGoToItsOwnListUnlessAnotherIsGiven)
{
    RoomTemplate room;
    // The list is created with the first marker that goes into it, so a line that yields no marker
    // must leave it null.
    room.AddLineMarker({1, 2, 3}, {1, 2, 3}, Colour, 1.0f);
    EXPECT_FALSE(room.markers);

    room.AddPointMarker({0, 0, 0}, 1.0f, Colour);
    ASSERT_TRUE(room.markers);
    room.AddLineMarker({0, 0, 0}, {10, 20, 0}, Colour, 0.5f);
    EXPECT_EQ(room.markers->Size(), 2u);
    EXPECT_TRUE(room.markers->GetBBox().Contains(BBox({0, 0, 0}, {10, 20, 0.5f})));

    DrawableList other;
    room.AddPointMarker({5, 5, 5}, 1.0f, Colour, &other);
    room.AddLineMarker({5, 5, 5}, {5, 5, 5}, Colour, 1.0f, &other);
    // The line of no length is dropped here too, which leaves the point marker alone.
    EXPECT_EQ(other.Size(), 1u);
    EXPECT_EQ(room.markers->Size(), 2u);
    EXPECT_TRUE(other.GetBBox().Contains(Vertex3(5, 5, 5)));
}

TEST(MarkerTest, FloorOutlinesAreDrawnJustInsideTheFloor)
{
    const auto room = RoomOf({{{Vertex3(0, 0, 0), Vertex3(6, 0, 0), Vertex3(0, 6, 0)}}});
    room->DrawFloorRegions();
    ASSERT_TRUE(room->markers);
    // One ribbon for each edge of the triangular floor.
    ASSERT_EQ(room->markers->Size(), 3u);
    const auto& floor = *room->floorRegions.front();
    for (const auto& member : room->markers->Members()) {
        const auto* ribbon = dynamic_cast<const TriMesh*>(member.get());
        ASSERT_TRUE(ribbon);
        ExpectUntexturedIn(*ribbon, {1, 1, 0});
        const Vertex3 centre = PlanCentre(*ribbon);
        EXPECT_TRUE(floor.ContainsPoint(centre)) << centre;
    }

    // A hole's outline is red and lies on the floor around it.
    GridLayout grid;
    grid.columns = 3;
    grid.rows = 3;
    grid.cell = 2.0f;
    // Leaves out the middle one of nine cells, so the hole has the four sides counted below.
    grid.keep = [](int i, int j) { return !(i == 1 && j == 1); };
    const auto holed = RoomOf({Grid(grid)});
    holed->DrawFloorRegions();
    ASSERT_TRUE(holed->markers);
    int red = 0;
    for (const auto& member : holed->markers->Members()) {
        const auto* ribbon = dynamic_cast<const TriMesh*>(member.get());
        ASSERT_TRUE(ribbon);
        // Ribbons of the outer outline have another colour and are passed over.
        if (ribbon->triangles.front().material != Vertex3(1, 0, 0))
            continue;
        ++red;
        EXPECT_TRUE(holed->floorRegions.front()->ContainsPoint(PlanCentre(*ribbon)));
    }
    EXPECT_EQ(red, 4);
}

TEST(MarkerTest, MarkerListDeletedOnTheRenderThreadGoesAtOnce)
{
    TestAppContext app;
    auto deleted = std::make_shared<std::atomic<bool>>(false);
    auto list = std::make_unique<DrawableList>();
    list->Append(std::make_unique<DeletionProbe>(deleted));
    DeleteMarkerList(app, std::move(list));
    // The list is gone when the call returns, without an event having been queued.
    EXPECT_TRUE(*deleted);
    EXPECT_TRUE(app.RealTimeQueue().Empty());
    DeleteMarkerList(app, nullptr);
    EXPECT_TRUE(app.RealTimeQueue().Empty());
}

} // namespace
