/*
 * Feeds hand-built portal and door-mesh records to the block reader and checks the objects that
 * come out, the bytes they write back and their text dumps. Where the mesh has triangles the
 * stored frame is a decoy: reading must replace it with one computed from the polygon, so the
 * bytes written differ from those read. Further tests build portals from door meshes and from
 * other portals, and the new portal must own its polygon. The rest cover failed reads, which share
 * one message, and hit tests, which the portal hands to its polygon.
 */
#include "RoomBytes.h"

#include "core/Plane.h"
#include "world/Portal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The types come from RoomFileTest::SetUp, so a SetUp added here must call that one, or its
// registration is skipped.
class PortalTest : public RoomFileTest { };

TEST_F(PortalTest, QuadPortalWithoutTextureVerticesIs264BytesAndReadsItsFrameFromThePolygon)
{
    // Lying flat, facing up: the y axis comes from n x (0,1,0).
    const Matrix34 flatFrame({0, -1, 0}, {-1, 0, 0}, {0, 0, 1}, {0.5f, 0.5f, 0});
    const std::string stored = PortalRecord(MeshRecord(QuadSpec()), StaleFrame(), 7);
    // Type and version take 8 bytes, the frame 48 and the id 4, which leaves 204 for the mesh.
    ASSERT_EQ(stored.size(), 264u);

    auto portal = ReadAs<Portal>(stored);
    ASSERT_TRUE(portal);
    EXPECT_EQ(portal->id, 7);
    EXPECT_EQ(portal->frame, flatFrame);
    ASSERT_TRUE(portal->polygon);
    EXPECT_EQ(portal->polygon->TypeId(), 3);
    EXPECT_TRUE(portal->GetBBox().Equals(BBox({0, 0, 0}, {1, 1, 0})));
    EXPECT_EQ(WrittenBytes(*portal), PortalRecord(MeshRecord(QuadSpec()), flatFrame, 7));
}

TEST_F(PortalTest, UprightPortalFrameHasItsNormalAsZAxis)
{
    // The wall's normal n is (-1,0,0). The rule for the flat quad, n x (0,1,0), would give
    // (0,0,-1); the upright frame expects n x (0,0,1) = (0,1,0) as its y axis instead.
    auto portal = ReadAs<Portal>(PortalRecord(MeshRecord(WallQuadSpec()), StaleFrame(), 1));
    ASSERT_TRUE(portal);
    EXPECT_EQ(portal->frame, WallQuadFrame());
}

TEST_F(PortalTest, QuadDoorMeshIs252BytesAndReadsItsFrameFromTheMesh)
{
    const std::string stored = DoorMeshRecord(WallQuadSpec(), StaleFrame());
    // 204 bytes of mesh and 48 of frame. The door has no header around the mesh and no id: type 30
    // stands in the mesh record itself.
    ASSERT_EQ(stored.size(), 252u);
    auto door = ReadAs<DoorMesh>(stored);
    ASSERT_TRUE(door);
    EXPECT_EQ(door->frame, WallQuadFrame());
    EXPECT_EQ(door->TriangleCount(), 2);
    EXPECT_EQ(WrittenBytes(*door), DoorMeshRecord(WallQuadSpec(), WallQuadFrame()));

    // A version-1 mesh record reads too and is written as version 2.
    auto old = ReadAs<DoorMesh>(DoorMeshRecord(WallQuadSpec(), StaleFrame(), 1));
    ASSERT_TRUE(old);
    EXPECT_EQ(WrittenBytes(*old), DoorMeshRecord(WallQuadSpec(), WallQuadFrame()));
}

TEST_F(PortalTest, PolygonWithoutTrianglesKeepsItsStoredFrame)
{
    // Two vertices and no triangle give no normal to build a frame from, so the stored one must
    // survive reading and writing.
    MeshSpec points;
    points.vertices = {{1, 2, 3}, {4, 5, 6}};

    auto portal = ReadAs<Portal>(PortalRecord(MeshRecord(points), StaleFrame(), 2));
    ASSERT_TRUE(portal);
    EXPECT_EQ(portal->frame, StaleFrame());
    EXPECT_EQ(WrittenBytes(*portal), PortalRecord(MeshRecord(points), StaleFrame(), 2));

    auto door = ReadAs<DoorMesh>(DoorMeshRecord(points, StaleFrame()));
    ASSERT_TRUE(door);
    EXPECT_EQ(door->frame, StaleFrame());
}

TEST_F(PortalTest, EveryReadFailureIsProblemReadingPortal)
{
    const std::string quad = MeshRecord(QuadSpec());
    const std::string whole = PortalRecord(quad, Matrix34(), 1);
    // Each row breaks the record at a different field, in file order: polygon, frame, id. The cut
    // frame keeps 20 of its 48 bytes, the cut id 2 of its 4.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"end block instead of the polygon", Bytes().I(49).I(1).End().str()},
        {"a list instead of the polygon", Bytes().I(49).I(1).Raw(ListRecord()).M34(Matrix34()).I(1).str()},
        {"an unreadable polygon", Bytes().I(49).I(1).I(3).I(2).I(4).I(0).I(0).str()},
        {"an unknown block instead of the polygon", Bytes().I(49).I(1).I(77).I(1).str()},
        {"frame cut short", whole.substr(0, 8 + quad.size() + 20)},
        {"id cut short", whole.substr(0, whole.size() - 2)},
        {"negative id", PortalRecord(quad, Matrix34(), -1)},
        {"id beyond the bound", PortalRecord(quad, Matrix34(), Portal::MaxId + 1)},
        {"huge id", PortalRecord(quad, Matrix34(), 0x7FFFFFFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.bytes), "Problem Reading portal.");
    }
    // Both ends of the id range are valid; one step beyond either, -1 and MaxId + 1, is refused
    // above.
    for (const std::int32_t id : {0, Portal::MaxId}) {
        auto portal = ReadAs<Portal>(PortalRecord(quad, Matrix34(), id));
        ASSERT_TRUE(portal);
        EXPECT_EQ(portal->id, id);
    }
}

TEST_F(PortalTest, EndBlockInPlaceOfThePolygonDoesNotEndTheList)
{
    const std::string bytes = Bytes().I(49).I(1).End().str();
    MemoryInputStream stream(bytes.data(), bytes.size(), "room.kiv");
    BlockReader reader(stream, registry);
    EXPECT_THROW(reader.ReadObject(), KivError);
    // A flag left set by the end block would look to an enclosing list like its own end, and the
    // members after the bad portal would be dropped without an error.
    EXPECT_FALSE(reader.EndFlag());
}

TEST_F(PortalTest, DumpsAsADoor)
{
    // The normal is (0,1,0) x (0,0,1) = (1,0,0), the third column of the dumped frame. The last
    // column is the mean of the vertices, (0, 1/3, 1/3); the middle of the box would have given
    // 0.5.
    MeshSpec triangle;
    triangle.vertices = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    triangle.triangles.resize(1);
    triangle.triangles[0].vertices = {0, 1, 2};
    const std::string expected = "Door:\n"
                                 "TriMesh: \n"
                                 " verts: \n"
                                 " 0: (0,0,0)\n"
                                 " 1: (0,1,0)\n"
                                 " 2: (0,0,1)\n"
                                 " texture verts: \n"
                                 " triangles:\n"
                                 " 0: 0 1 2.\n"
                                 "\n"
                                 "        0,        0,        1,        0\n"
                                 "        0,       -1,        0, 0.333333\n"
                                 "       -1,        0,        0, 0.333333\n"
                                 "\n";
    auto portal = ReadAs<Portal>(PortalRecord(MeshRecord(triangle), Matrix34(), 3));
    ASSERT_TRUE(portal);
    EXPECT_EQ(DumpOf(*portal), expected);
    auto door = ReadAs<DoorMesh>(DoorMeshRecord(triangle, Matrix34()));
    ASSERT_TRUE(door);
    EXPECT_EQ(DumpOf(*door), expected);
}

TEST_F(PortalTest, PortalFromADoorMeshCopiesItsMeshFrameAndBox)
{
    auto door = ReadAs<DoorMesh>(DoorMeshRecord(WallQuadSpec(), Matrix34()));
    ASSERT_TRUE(door);
    const Portal portal(*door, 4);
    // Moved after the portal was built: a polygon shared with the door would show 100 in the box
    // and in vertex 0 below.
    door->vertices[0] = {100, 100, 100};

    EXPECT_EQ(portal.id, 4);
    EXPECT_EQ(portal.frame, WallQuadFrame());
    EXPECT_TRUE(portal.GetBBox().Equals(BBox({2, 0, 0}, {2, 1, 1})));
    ASSERT_TRUE(portal.polygon);
    // A plain mesh: the door's frame belongs to the portal now.
    EXPECT_EQ(portal.polygon->TypeId(), 3);
    EXPECT_EQ(portal.polygon->vertices[0], Vertex3(2, 1, 0));

    const Portal copy(portal);
    // Copying a portal clones the polygon, so neither portal depends on the other's lifetime.
    EXPECT_NE(copy.polygon.get(), portal.polygon.get());
    EXPECT_EQ(WrittenBytes(copy), WrittenBytes(portal));
}

// An old room's door meshes become portals through the mesh copy: the lightmap numbers stay,
// the twelve lightmap coordinates of the two triangles are written as zeros.
TEST_F(PortalTest, PortalFromADoorMeshWritesNoLightmapCoordinates)
{
    MeshSpec lit = WallQuadSpec();
    lit.triangles[0].lightmapNumber = 2;
    lit.triangles[0].lightmapCoords = {0.5f, 0.25f, 1, 0.75f, 0.125f, 1};
    lit.triangles[1].lightmapNumber = 3;
    lit.triangles[1].lightmapCoords = {1, 1, 0.5f, 0.5f, 0.25f, 0.0625f};
    auto door = ReadAs<DoorMesh>(DoorMeshRecord(lit, Matrix34()));
    ASSERT_TRUE(door);
    // The door itself must still write its coordinates; only the portal made from it loses them.
    EXPECT_EQ(WrittenBytes(*door), DoorMeshRecord(lit, WallQuadFrame()));

    MeshSpec cleared = lit;
    for (TriangleSpec& t : cleared.triangles)
        t.lightmapCoords = {};
    EXPECT_EQ(WrittenBytes(Portal(*door, 1)), PortalRecord(MeshRecord(cleared), WallQuadFrame(), 1));
}

TEST_F(PortalTest, HitTestsAskThePolygon)
{
    auto portal = ReadAs<Portal>(PortalRecord(MeshRecord(WallQuadSpec()), Matrix34(), 1));
    ASSERT_TRUE(portal);
    SegmentHit hit;
    // The segment runs from x = 3 to x = 1 and meets the wall at x = 2 from behind, since the wall
    // faces -x. The next call comes from the front, so a hit must count from either side.
    ASSERT_TRUE(portal->SegmentHitsAny(0, {3, 0.5f, 0.5f}, {1, 0.5f, 0.5f}, &hit));
    EXPECT_EQ(hit.mesh, portal->polygon.get());
    EXPECT_EQ(hit.point, Vertex3(2, 0.5f, 0.5f));
    EXPECT_TRUE(portal->SegmentNearestHit(0, {1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, &hit));
    EXPECT_TRUE(portal->RayHitsAny(0, Ray({3, 0.5f, 0.5f}, {-1, 0, 0})));
    // The wall spans y from 0 to 1, so a segment at y = 5 passes it.
    EXPECT_FALSE(portal->SegmentHitsAny(0, {3, 5, 0.5f}, {1, 5, 0.5f}, &hit));

    const Portal empty(0, 0, 0);
    // This is the segment that struck the wall above. The question goes to a copy, so copying such
    // a portal has to work as well.
    EXPECT_FALSE(Portal(empty).SegmentHitsAny(0, {3, 0.5f, 0.5f}, {1, 0.5f, 0.5f}, &hit));
}

} // namespace
