// Vertex lighting of meshes, lit in place and as placed objects, and the shadow maps built from a
// room's lights with a scene that blocks them.
#include "DrawingTestSupport.h"

#include "core/AutoResetEvent.h"
#include "core/EventQueue.h"
#include "world/ColorBuffer.h"
#include "world/ColorBufferSet.h"
#include "world/DrawableList.h"
#include "world/Light.h"
#include "world/ResourceList.h"
#include "world/ShadowMapSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace {

::testing::AssertionResult Near(const Vertex3& got, const Vertex3& want)
{
    // Compares within a tolerance, because lit colours come from floating-point products that need
    // not be exact.
    if (got.NearlyEquals(want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " vs " << want;
}

// A texture whose surfaces ignore lights, as an animated texture with "Lights" off.
class UnlitTexture : public Texture {
public:
    ~UnlitTexture() override { DetachUploads(); }
    void Bind(Renderer&) override { }
    void Release(Renderer&) override { }
    void Upload(Renderer&) override { }
    // This answer is what makes a triangle with the texture come out white in the lighting test
    // below.
    bool GetLights() const override { return false; }
};

// The material TriangleRow gives its triangles, which the expected colours are worked out from.
const Vertex3 Material{0.5f, 0.25f, 1.0f};

TEST(MeshLighting, BaseColourIsTheMaterialTimesTheColourOnlyWhereUntextured)
{
    auto mesh = TriangleRow(2);
    // A texture number is enough to count as textured; no texture is bound here.
    mesh->triangles[1].textureNumber = 0;
    // For the untextured triangle, (0.5, 0.25, 1) times this gives (0.25, 0.25, 2). The 2 shows
    // that the colours are not cut off at 1.
    mesh->SetBaseColor({0.5f, 1.0f, 2.0f});
    for (const Vertex3& c : mesh->triangles[0].vertexColours)
        EXPECT_EQ(c, Vertex3(0.25f, 0.25f, 2.0f));
    for (const Vertex3& c : mesh->triangles[1].vertexColours)
        EXPECT_EQ(c, Vertex3(0.5f, 1.0f, 2.0f));
}

TEST(MeshLighting, EachKindOfTriangleTakesTheLightItsOwnWay)
{
    auto mesh = TriangleRow(4, 0.0f);
    UnlitTexture unlit;
    auto lit = std::make_unique<LightmapTexture>(4, 4);
    mesh->triangles[1].textureNumber = 0; // texture not bound yet
    mesh->triangles[2].textureNumber = 0;
    mesh->triangles[2].texture = lit.get();
    mesh->triangles[3].textureNumber = 1;
    mesh->triangles[3].texture = &unlit;
    mesh->SetBaseColor({0, 0, 0});

    // Straight above every corner's facing side: full strength.
    const OmniLight light({0.5f, 0.5f, 0.5f}, 0.0f, 0.0f, 0.0f, {2.0f, 0.5f, 10.0f});
    // The untextured triangle gets the light times its material: 0.5 * (0.5, 0.25, 1) = (0.25,
    // 0.125, 0.5).
    EXPECT_TRUE(mesh->LightBy(0, light));
    for (const Vertex3& c : mesh->triangles[0].vertexColours)
        EXPECT_TRUE(Near(c, {0.25f, 0.125f, 0.5f}));
    // Textured triangles take the light's colour without the material, whether or not the texture
    // is bound yet.
    for (int i : {1, 2}) {
        for (const Vertex3& c : mesh->triangles[static_cast<std::size_t>(i)].vertexColours)
            EXPECT_TRUE(Near(c, {0.5f, 0.5f, 0.5f}));
    }
    // The texture ignores lights, so its corners turn full white, although the base colour was
    // black and the light is at half strength.
    for (const Vertex3& c : mesh->triangles[3].vertexColours)
        EXPECT_EQ(c, Vertex3(1, 1, 1));
}

TEST(MeshLighting, AWhiteLightOfIntensityOneGivesAnUntexturedTriangleItsMaterial)
{
    auto mesh = TriangleRow(1, 0.0f);
    mesh->SetBaseColor({0, 0, 0});
    mesh->LightBy(0, OmniLight({1, 1, 1}, 0.0f, 0.0f, 0.0f, {0.25f, 0.25f, 5.0f}));
    for (const Vertex3& c : mesh->triangles[0].vertexColours)
        EXPECT_TRUE(Near(c, Material));
}

TEST(MeshLighting, ALightWhoseBoxMissesTheMeshChangesNothing)
{
    auto mesh = TriangleRow(1, 0.0f);
    mesh->SetBaseColor({0, 0, 0});
    // The mesh lies near x = 0 and the light at x = 50. The false result reports that it was
    // passed over, and the colours stay at the black base.
    EXPECT_FALSE(mesh->LightBy(0, OmniLight({1, 1, 1}, 0.0f, 5.0f, 0.0f, {50.0f, 0.0f, 0.0f})));
    for (const Vertex3& c : mesh->triangles[0].vertexColours)
        EXPECT_EQ(c, Vertex3(0, 0, 0));
}

TEST(MeshLighting, VertexNormalsTakeThePlaceOfThePlaneNormal)
{
    auto mesh = TriangleRow(1, 0.0f);
    // The direction (0, 0, 1) matches the upward normal of the row, so the light strikes it at
    // full strength.
    const DirLight fromAbove({1, 1, 1}, {0, 0, 1});
    mesh->SetBaseColor({0, 0, 0});
    mesh->LightBy(0, fromAbove);
    EXPECT_TRUE(Near(mesh->triangles[0].vertexColours[0], Material));

    // One normal per vertex, all square to the light. With these in use the strength is 0, where
    // the plane normal would still give the full material.
    mesh->vertexNormals.assign(3, Vertex3{1, 0, 0});
    // Starts from black again, so that nothing of the first lighting can remain in the colours.
    mesh->SetBaseColor({0, 0, 0});
    mesh->LightBy(0, fromAbove);
    EXPECT_EQ(mesh->triangles[0].vertexColours[0], Vertex3(0, 0, 0));
}

TEST(MeshLighting, APlacedMeshIsLitIntoItsBufferWhereItIsPlaced)
{
    auto mesh = TriangleRow(1, 0.0f);
    // Turned face down and moved to x = 100.
    Matrix34 placement;
    // Half a turn about x makes the face that looked up look down, so it must be lit from below.
    placement.SetRotationX(3.14159265f);
    placement.SetTranslationColumn({100.0f, 0.0f, 0.0f});

    VertexColorBuffer buffer(1);
    // The light is above the placed mesh, which now faces away from it.
    mesh->Light(0, OmniLight({1, 1, 1}, 0.0f, 0.0f, 0.0f, {100.0f, 0.0f, 10.0f}), &buffer, placement);
    for (const Vertex3& c : buffer.colours)
        EXPECT_EQ(c, Vertex3(0, 0, 0)) << "lit from behind";

    // The same spot but below, on the side the turned face looks to.
    mesh->Light(0, OmniLight({1, 1, 1}, 0.0f, 20.0f, 0.0f, {100.0f, 0.0f, -10.0f}), &buffer, placement);
    for (const Vertex3& c : buffer.colours)
        EXPECT_GT(c.x, 0.0f);
    for (const Vertex3& c : mesh->triangles[0].vertexColours)
        EXPECT_EQ(c, Vertex3(0, 0, 0)) << "the shared mesh keeps its own colours";

    // The light's box is compared with the mesh moved back by the placement's origin.
    VertexColorBuffer untouched(1);
    // The light is near x = 0, where the mesh's own box lies, but the placed copy is at x = 100
    // and out of its reach. The buffer keeps the black it was made with.
    mesh->Light(0, OmniLight({1, 1, 1}, 0.0f, 20.0f, 0.0f, {0.0f, 0.0f, -10.0f}), &untouched, placement);
    for (const Vertex3& c : untouched.colours)
        EXPECT_EQ(c, Vertex3(0, 0, 0));
}

// Remembers the buffer it was lit into.
class LitProbe : public Drawable {
public:
    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 98; }
    // The leading :: is needed because inside the class the plain name Light means this method and
    // not the light type.
    void Light(std::int32_t, const ::Light&, ColorBufferBase* colours, const Matrix34&) override
    {
        ++lightings;
        lastColours = colours;
    }
    int lightings = 0;
    ColorBufferBase* lastColours = nullptr;
};

TEST(MeshLighting, LightingObjectsGivesBuffersToMeshesOnly)
{
    DrawableList list;
    list.Append(TriangleRow(2, 0.0f));
    auto probe = std::make_unique<LitProbe>();
    // The list takes ownership below; this pointer stays good as long as the list keeps the probe.
    LitProbe* probePointer = probe.get();
    // The probe has no geometry to compute a box from, so it is given one by hand.
    probe->box = BBox({0, 0, 0}, {1, 1, 1});
    list.Append(std::move(probe));
    list.Append(TriangleRow(1, 0.0f));

    // One slot for each member, numbered as in the list. The slots start empty, and a buffer is
    // made when a mesh is lit.
    ColorBufferSet set(3);
    const AmbientLight ambient({0.5f, 0.5f, 0.5f});
    list.LightObjects(0, ambient, &set, Matrix34());
    ASSERT_NE(set.Buffer(0), nullptr);
    EXPECT_EQ(set.TriangleCount(0), 2);
    EXPECT_EQ(set.Buffer(1), nullptr);
    // The probe is lit like the meshes but is handed a null buffer, so a drawable that is not a
    // mesh has to accept null.
    EXPECT_EQ(probePointer->lightings, 1);
    EXPECT_EQ(probePointer->lastColours, nullptr);
    ASSERT_NE(set.Buffer(2), nullptr);
    EXPECT_EQ(set.TriangleCount(2), 1);
    EXPECT_TRUE(Near(set.Buffer(2)->colours[0], {0.25f, 0.125f, 0.5f}));

    // A light that cannot reach the list does nothing at all.
    ColorBufferSet fresh(3);
    list.LightObjects(0, OmniLight({1, 1, 1}, 0.0f, 1.0f, 0.0f, {50, 50, 50}), &fresh, Matrix34());
    EXPECT_EQ(fresh.Buffer(0), nullptr);
    // Still the one lighting from before: the list turned the light away without asking its
    // members.
    EXPECT_EQ(probePointer->lightings, 1);
}

// ---- Shadow maps ----

// A textured floor 10 x 10 at z = 0 with texture coordinates 0..1, a square blocker over (2..4,
// 2..4) at z = 5, both in the shadow scene. The floor's 16 x 16 map spaces texels 10/15 apart.
class ShadowMaps : public DrawingTest {
protected:
    // Builds the floor and the blocker, moves both into the scene and makes that the shadow scene.
    // The raw pointer to the floor is taken before the move and lasts as long as the scene member.
    ShadowMaps()
    {
        auto floorMesh = std::make_unique<TriMesh>(4, 4, 2);
        floorMesh->vertices = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
        floorMesh->textureVertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        floorMesh->triangles[0].vertices = {0, 1, 3};
        floorMesh->triangles[0].textureVertices = {0, 1, 3};
        floorMesh->triangles[1].vertices = {1, 2, 3};
        floorMesh->triangles[1].textureVertices = {1, 2, 3};
        floorMesh->RecomputeBox();
        floorMesh->ComputePlanes();
        floor = floorMesh.get();

        auto blocker = std::make_unique<TriMesh>(4, 0, 2);
        blocker->vertices = {{2, 2, 5}, {4, 2, 5}, {4, 4, 5}, {2, 4, 5}};
        blocker->triangles[0].vertices = {0, 1, 3};
        blocker->triangles[1].vertices = {1, 2, 3};
        for (Triangle& t : blocker->triangles)
            t.textureNumber = -1;
        blocker->RecomputeBox();
        blocker->ComputePlanes();

        scene.Append(std::move(floorMesh));
        scene.Append(std::move(blocker));
        // Lights trace their shadows through this shared pointer, so it must be set before any map
        // is built.
        Light::SetShadowScene(&scene);
    }
    // The shared pointer must be cleared while the scene still exists; members are destroyed after
    // this body has run.
    ~ShadowMaps() override { Light::SetShadowScene(nullptr); }

    void AddLight(const Vertex3& colour, const Vertex3& position)
    {
        lights.Append(std::make_unique<OmniLight>(colour, 0.0f, 0.0f, 0.0f, position));
    }

    // Reads the first map only; 255 is full shadow and 0 is none.
    std::uint32_t Texel(int i, int j) const { return maps.Map(0).GetImage().Pixels().GetPixel(i, j); }

    // Adds its maps to the set without emptying it, so a second call on the floor brings the count
    // to two.
    void Build(TriMesh& mesh) { mesh.BuildLightmaps(0, ShadowMapSource{names, lights, renderer}, maps); }

    // Runs the real-time events due now.
    void RunQueue()
    {
        // PopDue hands out events earlier than its argument, so 1 is added to include those due at
        // this very moment. An event that puts itself back for later ends the loop.
        while (auto event = app.realTime.PopDue(app.SystemTime() + 1))
            event->Execute();
    }

    DrawableList scene;
    TriMesh* floor = nullptr;
    LightList lights;
    TextureNameList names;
    ShadowMapSet maps;
};

TEST(ShadowMapSize, IsAnEighthOfTheTextureButAtLeastSixteen)
{
    // The division drops the remainder: 135 / 8 gives 16 and 136 / 8 gives 17. Anything smaller, 0
    // included, is raised to 16.
    const struct {
        std::int32_t texture;
        std::int32_t map;
    } cases[] = {{0, 16}, {64, 16}, {135, 16}, {136, 17}, {256, 32}, {1024, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(ShadowMapSide(c.texture), c.map) << c.texture;
}

TEST_F(ShadowMaps, OneLightGivesFullShadowWhereBlockedAndNoneElsewhere)
{
    // The blocker hangs halfway between the light and the floor, so its shadow is twice its size
    // around (3, 3): the span 2 to 4 becomes 1 to 5.
    AddLight({1, 1, 1}, {3, 3, 10});
    Build(*floor);

    ASSERT_EQ(maps.Count(), 1);
    LightmapTexture& map = maps.Map(0);
    EXPECT_EQ(map.GetWidth(), 16);
    EXPECT_EQ(map.GetHeight(), 16);
    // Both triangles belong to one group and share its map.
    for (const Triangle& t : floor->triangles)
        EXPECT_EQ(t.shadowTexture, &map);
    // The blocker's shadow falls on x and y from 1 to 5: texels 2 to 7. The floor itself, also in
    // the scene, does not shadow its own points.
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) {
            // Texels 2 and 7 lie at 1.33 and 4.67, inside the shadow; their neighbours 1 and 8 lie
            // at 0.67 and 5.33, outside it.
            const bool blocked = i >= 2 && i <= 7 && j >= 2 && j <= 7;
            EXPECT_EQ(Texel(i, j), blocked ? 255u : 0u) << i << "," << j;
        }
    }
    // Its upload is queued.
    EXPECT_EQ(app.realTime.Size(), 1u);
}

TEST_F(ShadowMaps, TwoLightsGiveHalfShadowWhereOnlyOneIsBlocked)
{
    AddLight({0.4f, 0.4f, 0.4f}, {3, 3, 10});
    // Seen from here the blocker's shadow runs from x = -4 to 0, clear of the texels tested.
    AddLight({0.4f, 0.4f, 0.4f}, {8, 3, 10});
    Build(*floor);
    ASSERT_EQ(maps.Count(), 1);
    // Texel 4 lies at 2.67, in the shadow of the first light alone. One of two equal lights is
    // half of 255, cut down from 127.5 to 127.
    EXPECT_EQ(Texel(4, 4), 127u);
    EXPECT_EQ(Texel(12, 12), 0u);
}

TEST_F(ShadowMaps, DegenerateTextureMappingsAreSkippedAndFlatGroupsAreOneTexelWide)
{
    AddLight({1, 1, 1}, {3, 3, 10});
    // Every u the same: the group spans no width; the triangles' mappings are degenerate too.
    floor->textureVertices = {{0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {0.5f, 1}};
    Build(*floor);
    ASSERT_EQ(maps.Count(), 1);
    EXPECT_EQ(maps.Map(0).GetWidth(), 1);
    EXPECT_EQ(maps.Map(0).GetHeight(), 16);
    // No texel is worked out for a degenerate mapping, so the map keeps its zeros, yet the
    // triangles are still given it.
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(Texel(0, j), 0u);
    EXPECT_EQ(floor->triangles[0].shadowTexture, &maps.Map(0));
}

TEST_F(ShadowMaps, TrianglesWithoutTextureVerticesGetNoMap)
{
    AddLight({1, 1, 1}, {3, 3, 10});
    TriMesh built(3, 0, 1);
    built.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    built.triangles[0].vertices = {0, 1, 2};
    // These indices point past the empty texture vertex array. The texture number of 0 makes the
    // triangle count as textured, so it is the indices that must rule it out.
    built.triangles[0].textureVertices = {3, 4, 5};
    built.triangles[0].textureNumber = 0;
    built.RecomputeBox();
    built.ComputePlanes();
    Build(built);
    EXPECT_EQ(maps.Count(), 0);
    EXPECT_EQ(built.triangles[0].shadowTexture, nullptr);
}

TEST_F(ShadowMaps, ReleasingTheSetDeletesItsTexturesAndDefusesQueuedUploads)
{
    AddLight({1, 1, 1}, {3, 3, 10});
    Build(*floor);
    RunQueue();
    EXPECT_EQ(renderer.Names(), (Calls{"CreateAlphaTexture"}));

    // A second build queues a new upload; releasing first leaves it nothing to upload.
    Build(*floor);
    ASSERT_EQ(maps.Count(), 2);
    // Has to come before the release: the triangles hold plain pointers to textures the set is
    // about to delete.
    ForgetShadowMaps(scene);
    for (const Triangle& t : floor->triangles)
        EXPECT_EQ(t.shadowTexture, nullptr);
    renderer.calls.clear();
    maps.ReleaseAll(renderer);
    // The first texture was uploaded and has a handle to delete; the second was still waiting in
    // the queue and has none.
    EXPECT_EQ(renderer.calls, (Calls{"DeleteTexture(1)"}));
    EXPECT_EQ(maps.Count(), 0);
    RunQueue();
    // The upload left in the queue has run by now and added no call, although its texture is gone.
    EXPECT_EQ(renderer.calls, (Calls{"DeleteTexture(1)"}));
}

TEST_F(ShadowMaps, APostedReleaseWaitsForTheRenderToken)
{
    AddLight({1, 1, 1}, {3, 3, 10});
    // Held by a unique_ptr, because posting the release hands the whole set over to the event.
    auto set = std::make_unique<ShadowMapSet>();
    floor->BuildLightmaps(0, ShadowMapSource{names, lights, renderer}, *set);
    RunQueue();
    ForgetShadowMaps(scene);
    renderer.calls.clear();

    PostShadowMapRelease(app, std::move(set));
    // Taking the token stands in for the frame, so the release event finds it gone.
    ASSERT_TRUE(app.renderToken.Wait(0)); // a frame is being drawn
    RunQueue();
    // Nothing may be deleted while the token is held; the event goes back into the queue with a
    // later time.
    EXPECT_TRUE(renderer.calls.empty());
    EXPECT_EQ(app.realTime.Size(), 1u); // tried again later

    app.renderToken.Set();
    // Moves the clock to the moment the retry falls due; without this the queue would hold the
    // event back.
    app.systemTime = ShadowMapReleaseEvent::RetryDelayMs;
    RunQueue();
    EXPECT_EQ(renderer.calls, (Calls{"DeleteTexture(1)"}));
    // The wait succeeds only if the release event, which took the token to delete the textures,
    // has set it again.
    EXPECT_TRUE(app.renderToken.Wait(0)) << "the token is given back";
}

TEST_F(ShadowMaps, ARetryNearTheTimersLimitWaitsAtTheLimit)
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    // So close to the largest time that adding the retry delay would overflow.
    app.systemTime = Max - 50;
    PostShadowMapRelease(app, std::make_unique<ShadowMapSet>());
    ASSERT_TRUE(app.renderToken.Wait(0));

    auto release = app.realTime.PopDue(Max - 49);
    ASSERT_NE(release, nullptr);
    release->Execute();
    // Not wrapped into the past, where it would be due at once.
    ASSERT_EQ(app.realTime.Size(), 1u);
    // An event earlier than the limit would be handed out here, so null shows that the retry waits
    // at the limit itself.
    EXPECT_EQ(app.realTime.PopDue(Max), nullptr);
    app.renderToken.Set();
}

} // namespace
