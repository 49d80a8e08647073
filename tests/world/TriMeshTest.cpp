/*
 * Exercises triangle meshes from their stored bytes to the questions asked of them. Most tests
 * fill a MeshSpec, turn it into bytes with MeshRecord and read those through ReadAs, so reading
 * also supplies the planes, box and vertex normals that later checks use. Comparing WrittenBytes
 * with the input shows what survives a round trip. Malformed records must fail with an exact
 * message instead of being used. The query tests share a fixture holding a unit square, while the
 * rest cover copying, meshes built from counts, binding of lightmaps and textures, export and the
 * running totals.
 */
#include "MeshBytes.h"
#include "tests/support/KivErrorText.h"

#include "core/Image.h"
#include "core/Plane.h"
#include "render/Lightmap.h"
#include "world/ResourceList.h"
#include "world/TriMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using TriMeshTest = WorldBlockTest;

// The sizes follow from 12 bytes per vertex, 8 per texture vertex and 68 per triangle after the
// 20-byte header. The quad is 20 + 4 * 12 + 2 * 68 = 204, and four texture vertices add 32 to make
// 236.
TEST_F(TriMeshTest, RecordsHaveTheirSizesAndWriteBackUnchanged)
{
    MeshSpec single;
    single.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    single.triangles.resize(1);
    single.triangles[0].vertices = {0, 1, 2};
    single.triangles[0].lightmapNumber = 3;
    // Six different values, so that a coordinate dropped or swapped on the way through the mesh
    // shows up in the byte comparison.
    single.triangles[0].lightmapCoords = {1, 2, 3, 4, 5, 6};

    const struct {
        const char* name;
        MeshSpec mesh;
        std::size_t size;
    } cases[] = {
        {"quad", QuadSpec(), 204},
        {"quad with texture vertices", TexturedQuadSpec(), 236},
        // One triangle of 68 bytes after 20 bytes of header and 36 of vertices.
        {"single triangle", single, 124},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = MeshRecord(c.mesh);
        EXPECT_EQ(bytes.size(), c.size);
        auto mesh = ReadAs<TriMesh>(bytes);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->TypeId(), 3);
        EXPECT_EQ(mesh->Category(), 1);
        EXPECT_EQ(WrittenBytes(*mesh), bytes);
    }
}

TEST_F(TriMeshTest, VersionOneTrianglesReadWithoutLightmapAndWriteBackAsVersionTwo)
{
    MeshSpec parts = TexturedQuadSpec();
    const std::string v1 = MeshRecord(parts, 1);
    // A version 1 triangle takes 40 bytes instead of 68. The missing 28 are the lightmap number
    // and its six coordinates.
    EXPECT_EQ(v1.size(), 20u + 48u + 32u + 2u * 40u);

    auto mesh = ReadAs<TriMesh>(v1);
    ASSERT_TRUE(mesh);
    for (const Triangle& t : mesh->triangles) {
        EXPECT_EQ(t.lightmapNumber, -1);
        EXPECT_EQ(t.texture, nullptr);
        EXPECT_EQ(t.lightmap, nullptr);
    }
    // Writing uses the newer layout whatever was read, so the expected record needs the values a
    // version 1 triangle gets by default: no lightmap (-1) and zero coordinates.
    for (TriangleSpec& t : parts.triangles) {
        t.lightmapNumber = -1;
        t.lightmapCoords = {};
    }
    EXPECT_EQ(WrittenBytes(*mesh), MeshRecord(parts, 2));
}

TEST_F(TriMeshTest, ReadingComputesBoxPlanesAndProjectionAxes)
{
    // Each triangle's normal points along one axis, either way; the dropped axis is the
    // normal's largest by magnitude.
    const struct {
        // The normal follows the winding: a, b, c run counter-clockwise seen from the side it
        // points to, so swapping b and c turns "up" into "down". The distance is the one that
        // makes normal . point + distance zero on the plane: at z = 2 it is -2 for the upward
        // normal and 2 for the downward one.
        const char* name;
        Vertex3 a, b, c;
        Vertex3 normal;
        float distance;
        std::array<std::int32_t, 2> axes;
    } cases[] = {
        {"up", {0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 0, 1}, -2, {0, 1}},
        {"down", {0, 0, 2}, {1, 1, 2}, {1, 0, 2}, {0, 0, -1}, 2, {0, 1}},
        {"+x", {3, 0, 0}, {3, 1, 0}, {3, 1, 1}, {1, 0, 0}, -3, {1, 2}},
        {"-x", {3, 0, 0}, {3, 1, 1}, {3, 1, 0}, {-1, 0, 0}, 3, {1, 2}},
        {"-y", {0, 4, 0}, {1, 4, 0}, {1, 4, 1}, {0, -1, 0}, 4, {0, 2}},
        // x and y tie: x is dropped first.
        {"diagonal", {1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0.70710677f, 0.70710677f, 0}, -0.70710677f, {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshSpec parts;
        parts.vertices = {c.a, c.b, c.c};
        parts.triangles.resize(1);
        parts.triangles[0].vertices = {0, 1, 2};
        auto mesh = ReadAs<TriMesh>(MeshRecord(parts));
        ASSERT_TRUE(mesh);
        const Triangle& t = mesh->triangles[0];
        // Nothing here asks for the planes to be computed: reading the record alone must leave
        // them valid.
        EXPECT_TRUE(mesh->planesValid);
        EXPECT_FLOAT_EQ(t.normal.x, c.normal.x);
        EXPECT_FLOAT_EQ(t.normal.y, c.normal.y);
        EXPECT_FLOAT_EQ(t.normal.z, c.normal.z);
        EXPECT_FLOAT_EQ(t.distance, c.distance);
        EXPECT_EQ(t.axes, c.axes);
    }

    auto quad = ReadAs<TriMesh>(MeshRecord(QuadSpec(5)));
    ASSERT_TRUE(quad);
    // A flat mesh has a box of no thickness, z from 5 to 5, and that box must not count as empty.
    EXPECT_TRUE(quad->GetBBox().Equals(BBox({0, 0, 5}, {1, 1, 5})));
}

TEST_F(TriMeshTest, VertexNormalsOnlyPastOneHundredTriangles)
{
    // A roof: two faces meeting at the ridge 1-2, tilted 45 degrees either way.
    auto roof = [](std::size_t copies) {
        // The copies reuse the same four vertices, so the triangle count grows while the vertex
        // count stays at 4 and each copy adds its normal to the same vertices.
        MeshSpec parts;
        parts.vertices = {{-1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 0}};
        for (std::size_t i = 0; i < copies; ++i) {
            TriangleSpec left;
            left.vertices = {0, 1, 2};
            TriangleSpec right;
            right.vertices = {1, 3, 2};
            parts.triangles.push_back(i % 2 == 0 ? left : right);
        }
        return parts;
    };
    // Exactly 100 triangles is still below the limit; 101 is the first count that gets vertex
    // normals.
    auto hundred = ReadAs<TriMesh>(MeshRecord(roof(100)));
    ASSERT_TRUE(hundred);
    EXPECT_FALSE(hundred->HasVertexNormals());

    // With 101 copies there are 51 left faces and 50 right ones, so the ridge would lean slightly
    // to the left. This count therefore only checks that the normals exist.
    auto more = ReadAs<TriMesh>(MeshRecord(roof(101)));
    ASSERT_TRUE(more);
    EXPECT_TRUE(more->HasVertexNormals());
    // As many faces each way, so the ridge sums to straight up.
    more = ReadAs<TriMesh>(MeshRecord(roof(102)));
    ASSERT_TRUE(more);
    ASSERT_TRUE(more->HasVertexNormals());
    ASSERT_EQ(more->vertexNormals.size(), 4u);
    // The ridge sums both faces: straight up. The eaves keep their own face's normal.
    EXPECT_NEAR(more->vertexNormals[1].x, 0.0f, 1e-6f);
    EXPECT_NEAR(more->vertexNormals[1].z, 1.0f, 1e-6f);
    // Vertex 0 belongs to left faces alone. Their 51 equal normals add up to a longer vector in
    // the same direction, and scaling it back to unit length gives the face normal again.
    const Vertex3& leftNormal = more->triangles[0].normal;
    EXPECT_NEAR(more->vertexNormals[0].x, leftNormal.x, 1e-6f);
    EXPECT_NEAR(more->vertexNormals[0].z, leftNormal.z, 1e-6f);
    EXPECT_NEAR(leftNormal.x, -0.70710677f, 1e-6f);
}

TEST_F(TriMeshTest, DumpListsVerticesTextureVerticesAndTriangles)
{
    MeshSpec parts = TexturedQuadSpec();
    // Moves one corner so that the dump shows fractions and a negative number. Whole values print
    // without a decimal point, as -2 does.
    parts.vertices[2] = {1.5f, -2, 0.25f};
    auto mesh = ReadAs<TriMesh>(MeshRecord(parts));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(DumpOf(*mesh),
              "TriMesh: \n"
              " verts: \n"
              " 0: (0,0,0)\n"
              " 1: (1,0,0)\n"
              " 2: (1.5,-2,0.25)\n"
              " 3: (0,1,0)\n"
              " texture verts: \n"
              " 0: (0,0)\n"
              " 1: (1,0)\n"
              " 2: (1,1)\n"
              " 3: (0,1)\n"
              " triangles:\n"
              " 0: 0 1 2.\n"
              " 1: 0 2 3.\n"
              "\n");
}

TEST_F(TriMeshTest, UntexturedTrianglesMayIndexAnEmptyTextureVertexArray)
{
    MeshSpec parts = QuadSpec();
    // Texture vertex indices are checked only on textured triangles. Here the array is empty, so
    // none of these three could be valid, yet the record must load and write them back untouched.
    parts.triangles[0].textureVertices = {7, -1, 100};
    auto mesh = ReadAs<TriMesh>(MeshRecord(parts));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->TextureVertexCount(), 0);
    EXPECT_EQ(WrittenBytes(*mesh), MeshRecord(parts));
}

TEST_F(TriMeshTest, CountsAndIndicesAreCheckedBeforeUse)
{
    // Damages the second triangle and leaves the first valid, so the message must carry the number
    // of the triangle at fault and not simply 0.
    auto withTriangle = [](auto change) {
        MeshSpec parts = TexturedQuadSpec();
        change(parts.triangles[1]);
        return MeshRecord(parts);
    };
    // Five header integers followed by 200 zero bytes, so a count is judged against exactly 200
    // bytes. 16 vertices take 192 of them and leave 8, too few for two texture vertices at 16; 17
    // vertices would need 204. The huge triangle count times 68 does not fit in 32 bits, so the
    // check must not wrap round.
    auto withCounts = [](std::int32_t v, std::int32_t t, std::int32_t n) {
        return Bytes().I(3).I(2).I(v).I(t).I(n).Raw(std::string(200, '\0')).str();
    };
    // Without its last byte the 204-byte quad leaves 203 - 20 - 48 = 135 bytes for triangles that
    // need 136.
    const std::string quad = MeshRecord(QuadSpec());
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"vertex index past the end", withTriangle([](TriangleSpec& t) { t.vertices[2] = 4; }),
         "room.kiv: mesh triangle 1 uses vertex 4 of 4"},
        {"negative vertex index", withTriangle([](TriangleSpec& t) { t.vertices[0] = -1; }),
         "room.kiv: mesh triangle 1 uses vertex -1 of 4"},
        {"texture vertex past the end", withTriangle([](TriangleSpec& t) { t.textureVertices[1] = 4; }),
         "room.kiv: mesh triangle 1 uses texture vertex 4 of 4"},
        {"negative texture vertex", withTriangle([](TriangleSpec& t) { t.textureVertices[0] = -2; }),
         "room.kiv: mesh triangle 1 uses texture vertex -2 of 4"},
        {"negative vertex count", withCounts(-1, 0, 0),
         "room.kiv: mesh vertex count -1 does not fit in the 200 bytes left"},
        {"vertex count beyond the bytes", withCounts(17, 0, 0),
         "room.kiv: mesh vertex count 17 does not fit in the 200 bytes left"},
        {"huge triangle count", withCounts(0, 0, 0x7fffffff),
         "room.kiv: mesh triangle count 2147483647 does not fit in the 200 bytes left"},
        {"texture vertices beyond what the vertices leave", withCounts(16, 2, 0),
         "room.kiv: mesh texture-vertex count 2 does not fit in the 8 bytes left"},
        {"one byte short", quad.substr(0, quad.size() - 1),
         "room.kiv: mesh triangle count 2 does not fit in the 135 bytes left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.bytes), c.error);
    }
    // Every cut of a valid record fails cleanly.
    for (std::size_t cut = 0; cut < quad.size(); ++cut)
        EXPECT_NE(ErrorOf(quad.substr(0, cut)), NothingThrown) << cut;
}

// Gives each test its own freshly read square, so the planes the queries depend on are already
// computed.
class MeshQueryTest : public WorldBlockTest {
protected:
    void SetUp() override
    {
        WorldBlockTest::SetUp();
        quad = ReadAs<TriMesh>(MeshRecord(QuadSpec()));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the quad
        // without checking it again.
        ASSERT_TRUE(quad);
    }

    // The unit square in the plane z = 0, facing up. Its diagonal from (0, 0) to (1, 1) separates
    // triangle 0 from triangle 1.
    std::unique_ptr<TriMesh> quad;
};

// The ray has no far end and meets the square from either side, so the upward ray from below hits
// a face that points away from it. A ray lying in the plane counts as a miss even though it runs
// across the square.
TEST_F(MeshQueryTest, RayHitsInsideAheadAndNotParallel)
{
    const struct {
        const char* name;
        Ray ray;
        bool hits;
    } cases[] = {
        {"straight down into the middle", Ray({0.5f, 0.5f, 3}, {0, 0, -1}), true},
        {"from below", Ray({0.25f, 0.5f, -3}, {0, 0, 1}), true},
        {"plane behind the origin", Ray({0.5f, 0.5f, 3}, {0, 0, 1}), false},
        {"outside the square", Ray({1.5f, 0.5f, 3}, {0, 0, -1}), false},
        {"parallel, in the plane", Ray({-1, 0.5f, 0}, {1, 0, 0}), false},
        // |n.d| just below the tolerance.
        {"nearly parallel", Ray({-1, 0.5f, 0.000001f}, {1, 0, -0.000009f}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quad->RayHitsAny(0, c.ray), c.hits);
    }
}

// With t running from 0 at a to 1 at b, a hit needs 0 < t < 1 without an output and 0 <= t < 1
// with one. The end point is left out either way, so passing an output changes the answer for a
// segment that starts on the face.
TEST_F(MeshQueryTest, SegmentEndPointsCountOnlyWithAHitOutput)
{
    const struct {
        const char* name;
        Vertex3 a, b;
        bool withoutOutput;
        bool withOutput;
    } cases[] = {
        {"crossing", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, true, true},
        {"starting on the face", {0.5f, 0.5f, 0}, {0.5f, 0.5f, -1}, false, true},
        {"ending on the face", {0.5f, 0.5f, 1}, {0.5f, 0.5f, 0}, false, false},
        {"stopping short", {0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, false, false},
        {"outside", {1.1f, 0.5f, 1}, {1.1f, 0.5f, -1}, false, false},
        {"parallel", {0.2f, 0.5f, 0}, {0.8f, 0.5f, 0}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quad->SegmentHitsAny(0, c.a, c.b, nullptr), c.withoutOutput);
        SegmentHit hit;
        EXPECT_EQ(quad->SegmentHitsAny(0, c.a, c.b, &hit), c.withOutput);
    }

    SegmentHit hit;
    ASSERT_TRUE(quad->SegmentHitsAny(0, {0.75f, 0.5f, 1}, {0.75f, 0.5f, -1}, &hit));
    EXPECT_EQ(hit.point, Vertex3(0.75f, 0.5f, 0));
    // The hit refers to the mesh by plain pointer, so it must not be used after the mesh is gone.
    EXPECT_EQ(hit.mesh, quad.get());
    // Below the diagonal lies triangle 0, above it triangle 1.
    EXPECT_EQ(hit.triangle, 0);
    ASSERT_TRUE(quad->SegmentHitsAny(0, {0.25f, 0.75f, 1}, {0.25f, 0.75f, -1}, &hit));
    EXPECT_EQ(hit.triangle, 1);
}

TEST_F(MeshQueryTest, SegmentInsideTestHasABandTheRayTestHasNot)
{
    // The lower-right half of the square alone; its long edge runs along the diagonal.
    MeshSpec parts = QuadSpec();
    // The other triangle has to go, since it would catch the points just above the diagonal and
    // hide the difference between the two tests.
    parts.triangles.pop_back();
    auto half = ReadAs<TriMesh>(MeshRecord(parts));
    ASSERT_TRUE(half);
    const struct {
        float y;
        bool segment;
        bool ray;
    } cases[] = {{0.5f, true, true}, {0.500004f, true, false}, {0.51f, false, false}};
    // At x = 0.5 the diagonal is at y = 0.5, and a point on it counts for both tests. At 0.000004
    // beyond it only the segment test still accepts the point; at 0.01 beyond, neither does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(half->SegmentHitsAny(0, {0.5f, c.y, 1}, {0.5f, c.y, -1}, nullptr), c.segment);
        EXPECT_EQ(half->RayHitsAny(0, Ray({0.5f, c.y, 1}, {0, 0, -1})), c.ray);
    }
}

TEST_F(MeshQueryTest, SegmentTriangleTestGivesThePlaneCrossingEvenOnAMiss)
{
    // The segment crosses the plane at (5, 5, 0), far outside the triangle, and that point is
    // written although the answer is false. A filled output is therefore no sign of a hit; callers
    // have to look at the return value.
    Vertex3 crossing;
    EXPECT_FALSE(quad->SegmentHitsTriangle(0, {5, 5, 1}, {5, 5, -1}, &crossing));
    EXPECT_EQ(crossing, Vertex3(5, 5, 0));
}

TEST_F(MeshQueryTest, NearestHitKeepsTheHitNearestTheStartBelowTheCutOff)
{
    // Two floors, listed far one first.
    MeshSpec parts = QuadSpec(0);
    MeshSpec upper = QuadSpec(2);
    for (Vertex3& v : upper.vertices)
        parts.vertices.push_back(v);
    // The upper floor's vertices follow the lower floor's four, so its indices move up by 4. Its
    // triangles become numbers 2 and 3.
    for (TriangleSpec t : upper.triangles) {
        for (auto& index : t.vertices)
            index += 4;
        parts.triangles.push_back(t);
    }
    auto floors = ReadAs<TriMesh>(MeshRecord(parts));
    ASSERT_TRUE(floors);

    SegmentHit hit;
    // From z = 3 the upper floor is 1 away and the lower one 3, so the later entry in the array
    // must replace the earlier. The point lies on the diagonal shared by triangles 2 and 3, and
    // the lower number is reported.
    ASSERT_TRUE(floors->SegmentNearestHit(0, {0.5f, 0.5f, 3}, {0.5f, 0.5f, -1}, &hit));
    EXPECT_EQ(hit.point, Vertex3(0.5f, 0.5f, 2));
    EXPECT_EQ(hit.triangle, 2);
    // Reversing the segment makes the lower floor the nearer one: distance is measured from the
    // first point, not along a fixed direction.
    ASSERT_TRUE(floors->SegmentNearestHit(0, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 3}, &hit));
    EXPECT_EQ(hit.point, Vertex3(0.5f, 0.5f, 0));
    EXPECT_TRUE(floors->SegmentNearestHit(0, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 3}, nullptr));
    // The first hit in array order is not the nearest.
    ASSERT_TRUE(floors->SegmentHitsAny(0, {0.5f, 0.5f, 3}, {0.5f, 0.5f, -1}, &hit));
    EXPECT_EQ(hit.triangle, 0);

    // A hit 1e4 away is a squared distance of 1e8: no hit.
    EXPECT_FALSE(quad->SegmentNearestHit(0, {0.5f, 0.5f, 10000}, {0.5f, 0.5f, -10000}, &hit));
    EXPECT_FALSE(quad->SegmentNearestHit(0, {0.5f, 0.5f, 20000}, {0.5f, 0.5f, -20000}, &hit));
    // 9999 squared is 99980001, just under the limit of 1e8, so this hit counts while the one at
    // 10000 does not.
    ASSERT_TRUE(quad->SegmentNearestHit(0, {0.5f, 0.5f, 9999}, {0.5f, 0.5f, -9999}, &hit));
    EXPECT_EQ(hit.point, Vertex3(0.5f, 0.5f, 0));
}

// The lightmap number survives a copy, its coordinates do not: the copy writes them as zeros.
TEST_F(TriMeshTest, CopyKeepsStoredFieldsButLightmapCoordinatesRecomputesPlanesAndClearsCulling)
{
    // The quad's 2 triangles and 101 more make 103, enough for vertex normals. Otherwise the
    // comparison of those normals below would only compare two empty arrays.
    MeshSpec parts = TexturedQuadSpec();
    for (std::size_t i = 0; i < 101; ++i)
        parts.triangles.push_back(parts.triangles[i % 2]);
    auto mesh = ReadAs<TriMesh>(MeshRecord(parts));
    ASSERT_TRUE(mesh);
    mesh->triangles[0].culled = true;

    const TriMesh copy(*mesh);
    MeshSpec copied = parts;
    for (TriangleSpec& t : copied.triangles)
        t.lightmapCoords = {};
    EXPECT_EQ(WrittenBytes(copy), MeshRecord(copied));
    // The source still writes its coordinates, so copying has not disturbed it.
    EXPECT_EQ(WrittenBytes(*mesh), MeshRecord(parts));
    EXPECT_EQ(copy.triangles[1].lightmapNumber, 0);
    EXPECT_TRUE(copy.planesValid);
    EXPECT_EQ(copy.triangles[0].normal, Vertex3(0, 0, 1));
    EXPECT_FALSE(copy.triangles[0].culled);
    EXPECT_EQ(copy.vertexNormals, mesh->vertexNormals);
    EXPECT_TRUE(copy.GetBBox().Equals(mesh->GetBBox()));

    // A mesh built from counts has no valid planes, and its copy does not get them either: the
    // copy recomputes planes only if the source had them.
    TriMesh built(3, 0, 1);
    EXPECT_FALSE(TriMesh(built).planesValid);
}

TEST_F(TriMeshTest, MeshesBuiltFromCountsStartZeroedAndRecomputeTheirBox)
{
    TriMesh mesh(3, 0, 1);
    EXPECT_EQ(mesh.VertexCount(), 3);
    EXPECT_EQ(mesh.TextureVertexCount(), 0);
    EXPECT_FALSE(mesh.planesValid);
    // The box does not follow changes to the vertices by itself. It stays empty until RecomputeBox
    // is called, and code that fills in or moves vertices has to make that call.
    EXPECT_TRUE(mesh.GetBBox().empty);
    const Triangle& t = mesh.triangles[0];
    EXPECT_EQ(t.vertices, (std::array<std::int32_t, 3>{0, 0, 0}));
    // Not zero like the vertex indices, because 0 is a valid lightmap number; -1 stands for none.
    EXPECT_EQ(t.lightmapNumber, -1);
    EXPECT_EQ(t.texture, nullptr);

    mesh.vertices = {{1, 2, 3}, {-1, 0, 5}, {0, 4, 0}};
    mesh.RecomputeBox();
    EXPECT_TRUE(mesh.GetBBox().Equals(BBox({-1, 0, 0}, {1, 4, 5})));
    // A negative count must be turned down with the file error type, not reach the arrays as a
    // huge size.
    EXPECT_THROW(TriMesh(-1, 0, 0), KivError);
}

TEST_F(TriMeshTest, ResourceNumbersAreCheckedAgainstTheRoomsLists)
{
    auto mesh = ReadAs<TriMesh>(MeshRecord(TexturedQuadSpec()));
    ASSERT_TRUE(mesh);
    EXPECT_NO_THROW(mesh->CheckResourceNumbers(1, 1, "a.kiv"));
    // Numbers count from 0, so with one texture in the list the only valid number is 0 and 1 is
    // already past the end.
    mesh->triangles[1].textureNumber = 1;
    EXPECT_EQ(KivErrorText([&] { mesh->CheckResourceNumbers(1, 1, "a.kiv"); }),
              "a.kiv: mesh triangle 1 uses texture 1 of 1");
    // Clears the bad texture number first, so that the next exception can only come from the
    // lightmap number.
    mesh->triangles[1].textureNumber = -1;
    mesh->triangles[0].lightmapNumber = 2;
    EXPECT_THROW(mesh->CheckResourceNumbers(1, 2, "a.kiv"), KivError);
    // Any negative number means no resource, not just -1. With no number left at 0 or above, even
    // empty lists are enough.
    mesh->triangles[0].lightmapNumber = -7;
    mesh->triangles[0].textureNumber = -1;
    mesh->triangles[1].lightmapNumber = -1;
    EXPECT_NO_THROW(mesh->CheckResourceNumbers(0, 0, "a.kiv"));
}

TEST_F(TriMeshTest, LightmapsBindByNumberAndRelease)
{
    // The four triangles ask for lightmaps 0, 1, none and 2, where entry 2 of the list below
    // exists but is of another type.
    MeshSpec parts = TexturedQuadSpec();
    parts.triangles.push_back(parts.triangles[0]);
    parts.triangles.push_back(parts.triangles[0]);
    parts.triangles[1].lightmapNumber = 1;
    parts.triangles[2].lightmapNumber = -1;
    parts.triangles[3].lightmapNumber = 2;
    auto mesh = ReadAs<TriMesh>(MeshRecord(parts));
    ASSERT_TRUE(mesh);

    ObjectList lightmaps;
    lightmaps.Append(std::make_unique<Lightmap>(std::make_unique<Image>(2, 2, 24)));
    lightmaps.Append(std::make_unique<Lightmap>(std::make_unique<Image>(4, 4, 24)));
    // Only lightmaps bind: anything else in the list is no lightmap.
    lightmaps.Append(std::make_unique<TriMesh>(0, 0, 0));
    mesh->ApplyLightmaps(lightmaps);
    // Triangles hold plain pointers to lightmaps the list owns, so they must be released or bound
    // again before the list goes away.
    EXPECT_EQ(mesh->triangles[0].lightmap, lightmaps.Elements()[0].get());
    EXPECT_EQ(mesh->triangles[1].lightmap, lightmaps.Elements()[1].get());
    EXPECT_EQ(mesh->triangles[2].lightmap, nullptr);
    EXPECT_EQ(mesh->triangles[3].lightmap, nullptr);

    // A list too short for the numbers binds nothing there.
    ObjectList one;
    one.Append(std::make_unique<Lightmap>(std::make_unique<Image>(2, 2, 24)));
    // Binding again replaces the earlier result in full. Triangle 1 pointed at the first list's
    // second lightmap and must now be null, not keep the old pointer.
    mesh->ApplyLightmaps(one);
    EXPECT_EQ(mesh->triangles[0].lightmap, one.Elements()[0].get());
    EXPECT_EQ(mesh->triangles[1].lightmap, nullptr);

    mesh->ReleaseLightmaps();
    for (const Triangle& t : mesh->triangles)
        EXPECT_EQ(t.lightmap, nullptr);

    // Textures not loaded yet bind as none.
    TextureNameList names;
    // Adds the name without loading an image, so texture number 0 is in range but there is nothing
    // to point at yet.
    names.FindOrAdd("wall");
    mesh->ApplyTextures(names);
    EXPECT_EQ(mesh->triangles[0].texture, nullptr);
}

TEST_F(TriMeshTest, ExportsFacesAndVerticesAfterThoseBefore)
{
    auto mesh = ReadAs<TriMesh>(MeshRecord(QuadSpec()));
    ASSERT_TRUE(mesh);
    std::int32_t base = 10;
    std::int32_t groups = 0;
    std::vector<ExportedFace> faces;
    // The base is added to each vertex index and then moved on by the mesh's 4 vertices, from 10
    // to 14, ready for the next mesh. Triangle 1 uses 0, 2 and 3, which become 10, 12 and 13.
    EXPECT_EQ(mesh->ExportFaces(base, faces, groups), 2);
    EXPECT_EQ(base, 14);
    EXPECT_EQ(groups, 1);
    ASSERT_EQ(faces.size(), 2u);
    // An exported face points into the mesh's own triangle array, so the mesh has to outlive the
    // list of faces.
    EXPECT_EQ(faces[1].triangle, &mesh->triangles[1]);
    EXPECT_EQ(faces[1].vertices, (std::array<std::int32_t, 3>{10, 12, 13}));

    // CopyVertices appends and returns how many it added. Behind the one entry already there, the
    // mesh's vertex 2 lands at index 3.
    std::vector<Vertex3> vertices{{9, 9, 9}};
    EXPECT_EQ(mesh->CopyVertices(vertices), 4);
    ASSERT_EQ(vertices.size(), 5u);
    EXPECT_EQ(vertices[3], Vertex3(1, 1, 0));
}

TEST_F(TriMeshTest, ReadingAddsToTheProgramTotals)
{
    // The totals are shared by the whole program and other tests add to them, so only the
    // differences can be checked.
    const std::int64_t vertices = TriMesh::totalVertices;
    const std::int64_t triangles = TriMesh::totalTriangles;
    // The mesh read here is destroyed at the end of the statement, yet the totals stay raised:
    // they count what has been read, not what is still alive.
    ReadAs<TriMesh>(MeshRecord(QuadSpec()));
    EXPECT_EQ(TriMesh::totalVertices - vertices, 4);
    EXPECT_EQ(TriMesh::totalTriangles - triangles, 2);
    // Built meshes are not counted.
    TriMesh(5, 0, 5);
    EXPECT_EQ(TriMesh::totalVertices - vertices, 4);
}

} // namespace
