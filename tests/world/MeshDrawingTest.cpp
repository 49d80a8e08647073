// Mesh drawing as renderer call sequences: runs and their cuts, the preference cases, the
// lightmap and shadow-map passes, fog and box culling, the software transform.
#include "DrawingTestSupport.h"

#include "core/Preferences.h"
#include "world/ColorBuffer.h"
#include "world/ScratchMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

class MeshDrawing : public DrawingTest {
protected:
    // The plane count is set through a free function and outlives the fixture; left at 6, it would
    // make later tests clip.
    void TearDown() override { SetSoftwareClipPlaneCount(0); }

    // Clears the log first, so the result holds the calls of this one draw. It is returned as a
    // copy and stays as it is when the renderer logs more.
    Calls DrawnCalls(TriMesh& mesh, ColorBufferBase* colours = nullptr)
    {
        renderer.calls.clear();
        mesh.Draw(renderer, colours);
        return renderer.calls;
    }
};

TEST_F(MeshDrawing, RunsOfOneTextureAreCutAtFortyTriangles)
{
    // One triangle more than a run can hold: 41 become runs of 40 and 1, and the texture is bound
    // again for the second run although it has not changed. The numbers logged with these calls
    // count triangles.
    auto mesh = TriangleRow(41);
    LightmapTexture* texture = NewTexture();
    for (Triangle& t : mesh->triangles)
        SetTexture(t, texture);
    EXPECT_EQ(DrawnCalls(*mesh),
              (Calls{"BindTexture(1)", "DrawColoredTexturedTriangles(40,40,40)", "BindTexture(1)",
                     "DrawColoredTexturedTriangles(1,1,1)"}));
}

TEST_F(MeshDrawing, ATextureChangeEndsARunAndAnUntexturedRunTakesItsLastMaterial)
{
    // Triangles 0 and 1 share a texture, 2 and 3 have none, 4 has the other texture and 5 the
    // first again. That makes four runs, since a run holds neighbours only and does not pick up
    // triangle 5 for the first texture.
    auto mesh = TriangleRow(6);
    LightmapTexture* a = NewTexture();
    LightmapTexture* b = NewTexture();
    SetTexture(mesh->triangles[0], a);
    SetTexture(mesh->triangles[1], a);
    // Triangle 2 keeps the row's own material, yet the single SetColor of the untextured run takes
    // this green one.
    mesh->triangles[3].material = {0.0f, 1.0f, 0.0f};
    SetTexture(mesh->triangles[4], b, 1);
    SetTexture(mesh->triangles[5], a);
    EXPECT_EQ(DrawnCalls(*mesh),
              (Calls{"BindTexture(1)", "DrawColoredTexturedTriangles(2,2,2)", "BindTexture(0)", "SetColor((0,1,0))",
                     "DrawColoredTriangles(2,2)", "BindTexture(2)", "DrawColoredTexturedTriangles(1,1,1)",
                     "BindTexture(1)", "DrawColoredTexturedTriangles(1,1,1)"}));
}

// One setting of the preferences and of the renderer's stage count, the make-up of a single
// triangle, and the calls that drawing it must log.
struct PreferenceCase {
    const char* name;
    bool lightmaps;
    bool multiStage;
    int stages;
    bool textured;
    bool lightmapped;
    Calls expected;
};

// The texture has handle 1, the stored lightmap handle 2.
const PreferenceCase preferenceCases[] = {
    {"lightmaps off", false, true, 2, true, true, {"BindTexture(1)", "DrawColoredTexturedTriangles(1,1,1)"}},
    // clang-format off
    {"single pass", true, true, 2, true, true,
     {"BindTexture(1)", "BindSecondTexture(2)", "SetColor((1,1,1))", "DrawDualTexturedTriangles(1,1,1)"}},
    {"one stage", true, true, 1, true, true, {"BindTexture(1)", "SetColor((1,1,1))", "DrawTexturedTriangles(1,1)"}},
    {"multi-stage off", true, false, 2, true, true,
     {"BindTexture(1)", "SetColor((1,1,1))", "DrawTexturedTriangles(1,1)"}},
    {"untextured with a lightmap", true, true, 1, false, true,
     {"BindTexture(0)", "SetColor((0.5,0.25,1))", "DrawTriangles(1)"}},
    {"no lightmap, second stage unbound", true, true, 2, true, false,
     {"BindSecondTexture(0)", "BindTexture(1)", "DrawColoredTexturedTriangles(1,1,1)"}},
    {"untextured, lightmaps off", false, true, 2, false, false,
     // clang-format on
     {"BindTexture(0)", "SetColor((0.5,0.25,1))", "DrawColoredTriangles(1,1)"}},
};

TEST_F(MeshDrawing, PreferencesChooseHowATriangleIsDrawn)
{
    // The order of creation matters: it gives the texture handle 1 and the lightmap handle 2, as
    // the table expects.
    LightmapTexture* texture = NewTexture();
    Lightmap* lightmap = NewLightmap();
    // The single pass needs lightmaps on, multi-stage on, two stages, a texture and a lightmap.
    // Take away the second stage or the multi-stage preference and the triangle is drawn in white
    // without corner colours. With lightmaps off, or without a lightmap, the corner colours are
    // used.
    for (const PreferenceCase& c : preferenceCases) {
        SCOPED_TRACE(c.name);
        app.prefs.graphics.lightmaps = c.lightmaps;
        app.prefs.graphics.multiStage = c.multiStage;
        renderer.textureStages = c.stages;
        // A new mesh for each case, so that no texture or lightmap carries over from the one
        // before.
        auto mesh = TriangleRow(1);
        Triangle& t = mesh->triangles[0];
        if (c.textured)
            SetTexture(t, texture);
        if (c.lightmapped) {
            t.lightmapNumber = 0;
            t.lightmap = lightmap;
        }
        EXPECT_EQ(DrawnCalls(*mesh), c.expected);
    }
}

TEST_F(MeshDrawing, ALoneTriangleGoesByItsLightmapNumberABatchByItsLastLightmap)
{
    app.prefs.graphics.lightmaps = true;
    LightmapTexture* texture = NewTexture();
    Lightmap* lightmap = NewLightmap();

    // A number without a bound lightmap still takes the lightmap form.
    auto lone = TriangleRow(1);
    SetTexture(lone->triangles[0], texture);
    lone->triangles[0].lightmapNumber = 0;
    // SetColor in white and a draw call without colours are the marks of the lightmap form,
    // reached here with a null lightmap pointer.
    EXPECT_EQ(DrawnCalls(*lone), (Calls{"BindTexture(1)", "SetColor((1,1,1))", "DrawTexturedTriangles(1,1)"}));

    auto pair = TriangleRow(2);
    for (Triangle& t : pair->triangles) {
        SetTexture(t, texture);
        t.lightmapNumber = 0;
    }
    pair->triangles[0].lightmap = lightmap;
    // The last triangle has no lightmap, so both are drawn with corner colours, although the first
    // has one and both have a lightmap number.
    EXPECT_EQ(DrawnCalls(*pair), (Calls{"BindTexture(1)", "DrawColoredTexturedTriangles(2,2,2)"}));

    pair->triangles[0].lightmap = nullptr;
    pair->triangles[1].lightmap = lightmap;
    // With the lightmap moved to the last triangle, the same batch takes the lightmap form, the
    // first triangle included.
    EXPECT_EQ(DrawnCalls(*pair), (Calls{"BindTexture(1)", "SetColor((1,1,1))", "DrawTexturedTriangles(2,2)"}));
}

TEST_F(MeshDrawing, RunsOfOneTextureAndOneLightmapAreDrawnInOnePass)
{
    app.prefs.graphics.lightmaps = true;
    renderer.textureStages = 2;
    LightmapTexture* texture = NewTexture();
    Lightmap* first = NewLightmap();
    Lightmap* second = NewLightmap();
    auto mesh = TriangleRow(3);
    for (Triangle& t : mesh->triangles) {
        SetTexture(t, texture);
        t.lightmapNumber = 0;
        t.lightmap = first;
    }
    // The texture stays the same, so the change of lightmap alone cuts the run after two
    // triangles.
    mesh->triangles[2].lightmap = second;
    EXPECT_EQ(
        DrawnCalls(*mesh),
        (Calls{"BindTexture(1)", "BindSecondTexture(2)", "SetColor((1,1,1))", "DrawDualTexturedTriangles(2,2,2)",
               "BindTexture(1)", "BindSecondTexture(3)", "SetColor((1,1,1))", "DrawDualTexturedTriangles(1,1,1)"}));
}

TEST_F(MeshDrawing, AColourBufferGivesTheCornerColoursAndKeepsToOneStage)
{
    app.prefs.graphics.lightmaps = true;
    renderer.textureStages = 2;
    // Makes the log spell out coordinates and colours in place of counts, so that the source of
    // the colours can be told.
    renderer.logVertices = true;
    LightmapTexture* texture = NewTexture();
    Lightmap* lightmap = NewLightmap();
    auto mesh = TriangleRow(2);
    for (Triangle& t : mesh->triangles) {
        SetTexture(t, texture);
        t.lightmap = lightmap;
        // Grey in the mesh and a different colour in the buffer: whichever turns up in the log
        // shows where the corner colours came from.
        t.vertexColours = {Vertex3{0.5f, 0.5f, 0.5f}, Vertex3{0.5f, 0.5f, 0.5f}, Vertex3{0.5f, 0.5f, 0.5f}};
    }
    VertexColorBuffer buffer(2);
    for (Vertex3& c : buffer.colours)
        c = {0.125f, 0.25f, 0.75f};

    // Neither the single pass nor the second stage's unbinding: only the lightmap form.
    DrawnCalls(*mesh, &buffer);
    // Two stages and a lightmap would lead to the dual-textured call if no buffer were given.
    EXPECT_EQ(renderer.Names(), (Calls{"BindTexture", "SetColor", "DrawTexturedTriangles"}));

    for (Triangle& t : mesh->triangles)
        t.lightmap = nullptr;
    const Calls calls = DrawnCalls(*mesh, &buffer);
    // Without a buffer, two stages and no lightmap would first log BindSecondTexture(0); with one,
    // that call is left out.
    ASSERT_EQ(renderer.Names(), (Calls{"BindTexture", "DrawColoredTexturedTriangles"}));
    EXPECT_NE(calls[1].find("(0.125,0.25,0.75)"), std::string::npos) << calls[1];
    EXPECT_EQ(calls[1].find("(0.5,0.5,0.5)"), std::string::npos) << calls[1];

    // A buffer made for fewer triangles is not read past its end: the mesh's own colours serve.
    VertexColorBuffer small(1);
    const Calls own = DrawnCalls(*mesh, &small);
    EXPECT_NE(own.back().find("(0.5,0.5,0.5)"), std::string::npos) << own.back();
}

TEST_F(MeshDrawing, LightmapPassDrawsRunsOfOneLightmapWithTheLightmapCoordinates)
{
    renderer.logVertices = true;
    Lightmap* first = NewLightmap(); // handle 1
    Lightmap* second = NewLightmap(); // handle 2
    auto mesh = TriangleRow(45);
    // Triangles 0 to 41 take the first lightmap, 42 and 43 have none and 44 takes the second. The
    // pass therefore draws runs of 40, 2 and 1 and skips the two in between.
    for (std::size_t i = 0; i < 42; ++i)
        mesh->triangles[i].lightmap = first;
    mesh->triangles[44].lightmap = second;
    mesh->triangles[44].lightmapCoords = {Vertex2{0.25f, 0.5f}, Vertex2{0.75f, 0.5f}, Vertex2{0.25f, 1.0f}};

    renderer.calls.clear();
    mesh->DrawLightmapPass(renderer);
    // The colour is set once for the whole pass, while each run binds its lightmap again.
    ASSERT_EQ(renderer.Names(),
              (Calls{"SetColor", "BindTexture", "DrawTexturedTriangles", "BindTexture", "DrawTexturedTriangles",
                     "BindTexture", "DrawTexturedTriangles"}));
    EXPECT_EQ(renderer.calls[0], "SetColor((1,1,1))");
    EXPECT_EQ(renderer.calls[1], "BindTexture(1)");
    // Each logged triangle ends in a semicolon, once among the positions and once among the
    // texture coordinates, hence 2 * 40 for a full run.
    EXPECT_EQ(std::count(renderer.calls[2].begin(), renderer.calls[2].end(), ';'), 2 * 40);
    EXPECT_EQ(renderer.calls[5], "BindTexture(2)");
    EXPECT_NE(renderer.calls[6].find("[(0.25,0.5)(0.75,0.5)(0.25,1);]"), std::string::npos) << renderer.calls[6];
}

TEST_F(MeshDrawing, PrepareDrawsEveryShadowMappedTriangleOverItsTexture)
{
    LightmapTexture* shadow = NewTexture();
    auto mesh = TriangleRow(3);
    // Triangle 1 is left without a shadow texture and must not be drawn. The other two share one
    // texture but still get a bind and a draw call each, so this pass does not gather runs.
    mesh->triangles[0].shadowTexture = shadow;
    mesh->triangles[2].shadowTexture = shadow;
    renderer.calls.clear();
    mesh->Prepare(renderer);
    EXPECT_EQ(renderer.calls,
              (Calls{"BindTexture(1)", "DrawTexturedTriangles(1,1)", "BindTexture(1)", "DrawTexturedTriangles(1,1)"}));
}

// The fog preference, the width of the mesh in x, the renderer's fog state before drawing, and the
// fog calls expected; the list is empty where the state is already right.
struct FogCase {
    const char* name;
    bool preference;
    float width;
    bool fogBefore;
    Calls expected;
};

// The limit itself still counts as narrow: 2500 leaves fog on and 2600 turns it off. With the
// preference off the fog state is not touched.
const FogCase fogCases[] = {
    {"preference off", false, 10.0f, false, {}},
    {"narrow mesh turns fog on", true, 10.0f, false, {"SetFog(1)"}},
    {"fog already on", true, 10.0f, true, {}},
    {"wide mesh turns it off", true, 2600.0f, true, {"SetFog(0)"}},
    {"exactly 2500 wide keeps it", true, 2500.0f, true, {}},
};

TEST_F(MeshDrawing, FogIsOffForMeshesWiderThan2500AndOnOtherwise)
{
    for (const FogCase& c : fogCases) {
        SCOPED_TRACE(c.name);
        app.prefs.graphics.fog = c.preference;
        renderer.fog = c.fogBefore;
        auto mesh = TriangleRow(1);
        // The row's single triangle starts at x = 0, so moving this corner makes the box exactly
        // as wide as the case asks.
        mesh->vertices[1].x = c.width;
        // Without this the box would keep its old width, and the fog choice would not see the
        // moved corner.
        mesh->RecomputeBox();
        const Calls calls = DrawnCalls(*mesh);
        // The last three calls draw the untextured triangle itself: bind, colour and draw. What
        // stands before them is the change of fog.
        const Calls fogCalls(calls.begin(), calls.end() - 3);
        EXPECT_EQ(fogCalls, c.expected);
    }
}

TEST_F(MeshDrawing, BoxCullingSkipsMeshesOutsideTheViewWithMoreVerticesThanTheCutoff)
{
    renderer.Resize(64, 48);
    // An identity camera looks along negative z, so a row at z = 10 is behind it and one at -10
    // ahead.
    renderer.SetCameraMatrix(Matrix34());
    app.prefs.graphics.bboxCull = true;
    auto behind = TriangleRow(3, 10.0f); // 9 vertices behind the camera
    EXPECT_TRUE(DrawnCalls(*behind).empty());

    auto ahead = TriangleRow(3, -10.0f);
    EXPECT_FALSE(DrawnCalls(*ahead).empty());

    // The row has 9 vertices, which is not more than 9, so it is drawn unculled even though it
    // lies behind the camera.
    app.prefs.graphics.bboxCutoff = 9;
    EXPECT_FALSE(DrawnCalls(*behind).empty());
    // A cutoff of 8 would let the row be culled, so it is the switched-off preference alone that
    // gets it drawn.
    app.prefs.graphics.bboxCutoff = 8;
    app.prefs.graphics.bboxCull = false;
    EXPECT_FALSE(DrawnCalls(*behind).empty());
}

// With the recording renderer's untouched matrices, clip space is world space with w = 1.
class SoftwareDrawing : public MeshDrawing {
protected:
    void SetUp() override
    {
        app.prefs.graphics.softwareXForm = true;
        // The tests below write their expected clip-space corners as plain world positions, which
        // holds only for an identity matrix.
        ASSERT_EQ(renderer.GetMatrix(), Matrix44());
    }
};

TEST_F(SoftwareDrawing, WithoutClipPlanesEachTriangleIsDrawnInClipSpace)
{
    renderer.logVertices = true;
    LightmapTexture* texture = NewTexture();
    auto mesh = TriangleRow(2, 0.5f);
    SetTexture(mesh->triangles[0], texture);
    // There is no batching here: each triangle gets its own bind and draw call. Positions carry w
    // = 1 and texture coordinates a third component of 1; the corner colours are still black
    // because nothing has lit the mesh.
    EXPECT_EQ(DrawnCalls(*mesh),
              (Calls{"BindTexture(1)",
                     "DrawColoredTexturedTriangle4([(0,0,0.5,1)(1,0,0.5,1)(0,1,0.5,1);],[(0,0,1)(1,0,1)(0,1,1)],"
                     "[(0,0,0)(0,0,0)(0,0,0);],0)",
                     "BindTexture(0)",
                     "DrawColoredTriangle4([(1,0,0.5,1)(2,0,0.5,1)(1,1,0.5,1);],[(0,0,0)(0,0,0)(0,0,0);],0)"}));
}

TEST_F(SoftwareDrawing, APlacedObjectsBufferGivesTheCornerColours)
{
    renderer.logVertices = true;
    auto mesh = TriangleRow(1, 0.5f);
    VertexColorBuffer buffer(1);
    for (Vertex3& c : buffer.colours)
        c = {0.125f, 0.25f, 0.75f};
    EXPECT_EQ(DrawnCalls(*mesh, &buffer).back(),
              "DrawColoredTriangle4([(0,0,0.5,1)(1,0,0.5,1)(0,1,0.5,1);],"
              "[(0.125,0.25,0.75)(0.125,0.25,0.75)(0.125,0.25,0.75);],0)");
}

TEST_F(SoftwareDrawing, ClipPlanesCutTrianglesIntoPolygonsInterpolatingEveryCorner)
{
    // Turns on clipping against the planes of the clip volume, among them x = w, which is x = 1
    // here.
    SetSoftwareClipPlaneCount(6);
    renderer.logVertices = true;
    LightmapTexture* texture = NewTexture();
    // Corner 1 lies beyond x = w; the triangle becomes a quadrilateral.
    auto mesh = TriangleRow(1, 0.5f);
    // The edges from corner 0 to 1 and from 1 to 2 both cross x = 1 halfway, at (1, 0) and (1,
    // 0.25). Colours and texture coordinates are halved the same way: red and green give (0.5,
    // 0.5, 0), and texture (1, 0) and (0, 1) give (0.5, 0.5).
    mesh->vertices[1] = {2.0f, 0.0f, 0.5f};
    mesh->vertices[2] = {0.0f, 0.5f, 0.5f};
    SetTexture(mesh->triangles[0], texture);
    mesh->triangles[0].vertexColours = {Vertex3{1, 0, 0}, Vertex3{0, 1, 0}, Vertex3{0, 0, 1}};
    EXPECT_EQ(DrawnCalls(*mesh),
              (Calls{"BindTexture(1)",
                     "DrawColoredTexturedPolygon4([(0,0,0.5,1)(1,0,0.5,1)(1,0.25,0.5,1)(0,0.5,0.5,1)],"
                     "[(0,0,1)(0.5,0,1)(0.5,0.5,1)(0,1,1)],"
                     "[(1,0,0)(0.5,0.5,0)(0,0.5,0.5)(0,0,1)])"}));

    // Untextured: the material colour first; wholly outside: nothing drawn.
    renderer.logVertices = false;
    mesh->triangles[0].texture = nullptr;
    mesh->triangles[0].textureNumber = -1;
    // The two numbers now count the corners of the clipped polygon, not triangles.
    EXPECT_EQ(DrawnCalls(*mesh), (Calls{"BindTexture(0)", "SetColor((0.5,0.25,1))", "DrawColoredPolygon4(4,4)"}));
    for (Vertex3& v : mesh->vertices)
        v.x += 5.0f;
    // The bind comes before clipping and so is still logged; the colour and the polygon follow
    // only if something is left to draw.
    EXPECT_EQ(DrawnCalls(*mesh), (Calls{"BindTexture(0)"}));
}

TEST_F(SoftwareDrawing, UntexturedTrianglesNeedNoTextureVertices)
{
    SetSoftwareClipPlaneCount(6);
    TriMesh mesh(3, 0, 1);
    mesh.vertices = {{0, 0, 0.5f}, {2, 0, 0.5f}, {0, 1, 0.5f}};
    mesh.triangles[0].vertices = {0, 1, 2};
    // These indices point past the empty texture vertex array. Drawing must not look them up for a
    // triangle whose texture number is -1.
    mesh.triangles[0].textureVertices = {7, 8, 9};
    mesh.triangles[0].textureNumber = -1;
    mesh.RecomputeBox();
    // Nothing is logged yet, so the names compared below all come from the one draw call.
    EXPECT_EQ(renderer.Names().size(), 0u);
    mesh.Draw(renderer, nullptr);
    EXPECT_EQ(renderer.Names(), (Calls{"BindTexture", "SetColor", "DrawColoredPolygon4"}));
}

TEST(ScratchMesh, ClippingInPlaceFansCutTrianglesAndCullsRemovedOnes)
{
    TriMesh mesh(7, 0, 3);
    mesh.vertices = {{0, 0, 0.5f}, {2, 0, 0.5f}, {0, 0.5f, 0.5f}, {5, 0, 0.5f},
                     {6, 0, 0.5f}, {5, 1, 0.5f}, {0, 0.25f, 0.5f}};
    // Shares vertices 0 and 2 with the triangle that lies inside, so a cut that moved old vertices
    // would spoil that one.
    mesh.triangles[0].vertices = {0, 1, 2}; // cut by x = w
    mesh.triangles[1].vertices = {3, 4, 5}; // wholly beyond it
    mesh.triangles[2].vertices = {0, 6, 2}; // inside
    mesh.triangles[0].textureVertices = {4, 5, 6};
    ScratchMesh scratch;
    scratch.Fill(mesh, Matrix44());
    scratch.ClipInPlace(ScratchMesh::ClipVolume());

    // The 7 filled vertices stay in place and the two crossing points are appended as 7 and 8.
    ASSERT_EQ(scratch.vertices.size(), 9u);
    EXPECT_EQ(scratch.vertices[7], Vertex4(1, 0, 0.5f, 1));
    EXPECT_EQ(scratch.vertices[8], Vertex4(1, 0.25f, 0.5f, 1));
    // The cut leaves the quadrilateral 0, 7, 8, 2. Its fan is (0, 7, 8), which overwrites triangle
    // 0, and (0, 8, 2), which is appended as triangle 3.
    ASSERT_EQ(scratch.triangles.size(), 4u);
    EXPECT_EQ(scratch.triangles[0].vertices, (std::array<std::int32_t, 3>{0, 7, 8}));
    EXPECT_EQ(scratch.triangles[3].vertices, (std::array<std::int32_t, 3>{0, 8, 2}));
    // The appended part takes over the texture vertex indices of the triangle it was cut from,
    // unchanged.
    EXPECT_EQ(scratch.triangles[3].textureVertices, (std::array<std::int32_t, 3>{4, 5, 6}));
    EXPECT_FALSE(scratch.triangles[0].culled);
    // A triangle wholly outside is marked and not erased, so the numbers of those after it stay
    // the same.
    EXPECT_TRUE(scratch.triangles[1].culled);
    EXPECT_FALSE(scratch.triangles[2].culled);
    EXPECT_EQ(scratch.triangles[2].vertices, (std::array<std::int32_t, 3>{0, 6, 2}));

    // Refilling starts over: nothing culled, nothing appended.
    scratch.Fill(mesh, Matrix44());
    EXPECT_EQ(scratch.triangles.size(), 3u);
    EXPECT_FALSE(scratch.triangles[1].culled);
}

} // namespace
