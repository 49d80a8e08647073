// A room template's lighting, drawing passes and renderer resources against the recording
// renderer: what runs at once on the render thread, what is handed over by events, and that
// nothing queued outlives what it names.
#include "RoomTestSupport.h"

#include "core/AutoResetEvent.h"
#include "core/TextFormat.h"
#include "world/ColorBuffer.h"
#include "world/ColorBufferSet.h"
#include "world/ShadowMapSet.h"
#include "world/TemplateUploadEvent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace {

const Vertex3 White{1, 1, 1};
const Vertex3 Black{0, 0, 0};

std::uint32_t Texel(const LightmapTexture& map, int i, int j)
{
    return map.GetImage().Pixels().GetPixel(i, j);
}

// Compares exactly, without a tolerance, so it suits only colours that are set and not computed. A
// mesh without triangles passes.
bool AllCornersAre(const TriMesh& mesh, const Vertex3& colour)
{
    return std::ranges::all_of(mesh.triangles, [&](const Triangle& t) {
        return std::ranges::all_of(t.vertexColours, [&](const Vertex3& c) { return c == colour; });
    });
}

// ---- Upload and lighting ----

TEST_F(RoomDrawingTest, UploadOnTheRenderThreadLoadsBindsAndLightsUnderTheToken)
{
    // The test runs on the render thread with the token free, so the textures, bindings and vertex
    // colours are ready when the call returns. Only the creation of the renderer's textures is
    // left to the queue.
    room->UploadResources(renderer);

    Texture* floorTexture = manager.Find("Floor.tga");
    ASSERT_NE(floorTexture, nullptr);
    EXPECT_EQ(floorTexture->ReferenceCount(), 1);
    const TriMesh& floor = MeshOf(*room, 0);
    EXPECT_EQ(floor.triangles[0].texture, floorTexture);
    EXPECT_EQ(floor.triangles[0].lightmap, room->lightmaps->Elements()[0].get());
    // Lit from above: bright, but not the white of an unlit room.
    const Vertex3 lit = floor.triangles[0].vertexColours[0];
    EXPECT_GT(lit.x, 0.1f);
    EXPECT_LT(lit.x, 1.0f);
    // The token is free again, and the pictures' uploads wait on the queue.
    ASSERT_TRUE(app.renderToken.Wait(0));
    // The Wait above took the token to prove it was free; it goes back before the queue runs.
    app.renderToken.Set();
    RunQueue();
    EXPECT_EQ(Take("CreateTexture").size(), 1u);
    EXPECT_GT(floorTexture->Handle(), 0);
}

TEST_F(RoomDrawingTest, UploadingTwiceTakesOneUseOfEachTexture)
{
    room->UploadResourcesNow(renderer);
    // The second call must not count another use. With a count of 2, the single release of the
    // room would leave the texture in use for good.
    room->UploadResourcesNow(renderer);
    EXPECT_EQ(manager.Find("Floor.tga")->ReferenceCount(), 1);
}

TEST_F(RoomDrawingTest, ARoomWithoutLightsOrWithNoLightsIsWhite)
{
    struct Case {
        const char* name;
        bool emptyList;
        bool noLights;
    };
    for (const Case& c : {Case{"no lights", true, false}, Case{"NoLights", false, true}}) {
        SCOPED_TRACE(c.name);
        // A fresh room for each case, so that no colours or maps of the case before can satisfy
        // the checks.
        room = SlabRoom();
        if (c.emptyList)
            room->lights = std::make_unique<LightList>();
        app.prefs.graphics.noLights = c.noLights;
        // Shadow maps are asked for on purpose: a room lit in plain white must still end up
        // without any.
        app.prefs.graphics.shadowMaps = true;
        room->UploadResourcesNow(renderer);
        // White light: textured corners white, the others their material.
        EXPECT_TRUE(AllCornersAre(MeshOf(*room, 0), White));
        // The second mesh has no texture, so white light leaves its corners in the colour of its
        // own material.
        EXPECT_TRUE(AllCornersAre(MeshOf(*room, 1), MeshOf(*room, 1).triangles[0].material));
        EXPECT_EQ(room->shadowMaps, nullptr);
    }
}

TEST_F(RoomDrawingTest, ShadowMapsFollowTheLoadedTextureAndTheObjectsCastTheShadows)
{
    app.prefs.graphics.shadowMaps = true;
    // The maps exist with shadows on or off; the setting decides only whether objects cast into
    // them. Texel (15, 7) therefore goes from 255 to 0, while the open corner is 0 both times.
    for (const bool shadows : {true, false}) {
        SCOPED_TRACE(shadows ? "Shadows" : "no Shadows");
        app.prefs.graphics.shadows = shadows;
        room->UploadResourcesNow(renderer);
        ASSERT_NE(room->shadowMaps, nullptr);
        ASSERT_EQ(room->shadowMaps->Count(), 1);
        const LightmapTexture& map = room->shadowMaps->Map(0);
        EXPECT_EQ(map.GetWidth(), ShadowMapSide(PictureWidth));
        EXPECT_EQ(map.GetHeight(), ShadowMapSide(PictureHeight));
        EXPECT_EQ(MeshOf(*room, 0).triangles[0].shadowTexture, &map);
        // Texel (15, 7) lies at (3.9, 3.7) under the slab; texel (0, 0) in the open corner.
        EXPECT_EQ(Texel(map, 15, 7), shadows ? 255u : 0u);
        EXPECT_EQ(Texel(map, 0, 0), 0u);
        // The scene is reachable through a static function, so lighting must clear it when done;
        // one left behind would reach into the next lighting or outlive its room.
        EXPECT_EQ(::Light::ShadowScene(), nullptr);
    }
}

TEST_F(RoomDrawingTest, LightingIntoASetLeavesTheMeshesBlackAndDrawsFromTheSet)
{
    // One buffer for each of the room's two meshes, the floor and the slab.
    ColorBufferSet set(2);
    room->Light(renderer, &set);
    // With a set given, the light goes into its buffers and the shared meshes stay black. A room
    // lit this way must be drawn with the same set.
    EXPECT_TRUE(AllCornersAre(MeshOf(*room, 0), Black));
    ASSERT_NE(set.Buffer(0), nullptr);
    const Vertex3 lit = set.Buffer(0)->TriangleColours(0)[0];
    EXPECT_GT(lit.x, 0.1f);

    // Makes the log carry the vertex colours, so the draw call can be searched for the colour
    // taken from the set.
    renderer.logVertices = true;
    room->DrawContents(renderer, &set);
    const auto draws = Take("DrawColoredTriangles");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_NE(draws[0].find(FormatText("(%g,%g,%g)", lit.x, lit.y, lit.z)), std::string::npos) << draws[0];
}

// ---- Shadow maps belong to the room ----

TEST_F(RoomDrawingTest, LightingAgainReleasesTheOldMapsFirst)
{
    app.prefs.graphics.shadowMaps = true;
    room->UploadResourcesNow(renderer);
    RunQueue();
    const auto created = Take("CreateAlphaTexture");
    ASSERT_EQ(created.size(), 1u);
    // Read before lighting again, because that replaces the map and its handle.
    const std::int32_t oldHandle = room->shadowMaps->Map(0).Handle();

    room->Light(renderer, nullptr);
    // Exactly one deletion, of the old handle, and with no queue run in between: on the render
    // thread with a free token the release is immediate.
    EXPECT_EQ(Take("DeleteTexture"), std::vector<std::string>{FormatText("DeleteTexture(%d)", oldHandle)});
    EXPECT_EQ(MeshOf(*room, 0).triangles[0].shadowTexture, &room->shadowMaps->Map(0));
}

TEST_F(RoomDrawingTest, AQueuedUploadOfAnOldMapDoesNothing)
{
    app.prefs.graphics.shadowMaps = true;
    room->Light(renderer, nullptr);
    // Lit twice before the queue runs, so the upload queued for the first map now names one that
    // is gone. It has to notice this instead of using the map.
    room->Light(renderer, nullptr);
    renderer.calls.clear();
    RunQueue();
    // Only the map of the second lighting is made.
    EXPECT_EQ(Take("CreateAlphaTexture").size(), 1u);
}

TEST_F(RoomDrawingTest, OldMapsAreReleasedByAnEventOffTheRenderThreadOrWhileAFrameIsDrawn)
{
    app.prefs.graphics.shadowMaps = true;
    // Two reasons forbid deleting at once: the caller is not on the render thread, or it is but a
    // frame holds the token. Both must lead to the same event.
    for (const bool frameDrawn : {false, true}) {
        SCOPED_TRACE(frameDrawn ? "frame drawn" : "other thread");
        room->Light(renderer, nullptr);
        RunQueue();
        const std::int32_t oldHandle = room->shadowMaps->Map(0).Handle();
        renderer.calls.clear();

        // Kept because LeaveRenderThread changes the app's idea of the render thread; it is put
        // back before the queue runs.
        const std::thread::id renderThread = app.renderThread;
        if (frameDrawn)
            ASSERT_TRUE(app.renderToken.Wait(0));
        else
            LeaveRenderThread();
        room->Light(renderer, nullptr);
        // Nothing is deleted yet, although the triangles already point to the new map. The old one
        // thus has no user left when the event deletes it.
        EXPECT_TRUE(Take("DeleteTexture").empty());
        EXPECT_EQ(MeshOf(*room, 0).triangles[0].shadowTexture, &room->shadowMaps->Map(0));
        if (frameDrawn)
            app.renderToken.Set();
        app.renderThread = renderThread;

        RunQueue();
        EXPECT_EQ(Take("DeleteTexture"), std::vector<std::string>{FormatText("DeleteTexture(%d)", oldHandle)});
    }
}

// ---- Uploads off the render thread and under a busy token ----

TEST_F(RoomDrawingTest, UploadOffTheRenderThreadIsPostedStampedNow)
{
    LeaveRenderThread();
    app.systemTime = 500;
    room->UploadResources(renderer);
    EXPECT_EQ(manager.Count(), 0u);
    ASSERT_EQ(app.realTime.Size(), 1u);
    // An event is due only after its stamp, so the one stamped 500 is fetched with 501.
    auto event = app.realTime.PopDue(501);
    ASSERT_NE(dynamic_cast<TemplateUploadEvent*>(event.get()), nullptr);
    EXPECT_EQ(event->time, 500);

    // Makes this thread the render thread again, after which executing the event does the whole
    // upload.
    app.renderThread = std::this_thread::get_id();
    event->Execute();
    EXPECT_EQ(manager.Find("Floor.tga")->ReferenceCount(), 1);
    EXPECT_NE(MeshOf(*room, 0).triangles[0].texture, nullptr);
}

TEST_F(RoomDrawingTest, ABusyTokenChangesNothingAndPostsOneRetryStampedNow)
{
    // Holding the token here plays the part of a frame being drawn.
    ASSERT_TRUE(app.renderToken.Wait(0));
    app.systemTime = 700;
    room->UploadResourcesNow(renderer);
    // The token is asked for before any work: no texture loaded, no mesh bound, no renderer call.
    // A half-done upload would be visible to the frame that holds the token.
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_EQ(MeshOf(*room, 0).triangles[0].lightmap, nullptr);
    EXPECT_TRUE(renderer.calls.empty());
    ASSERT_EQ(app.realTime.Size(), 1u);

    // Still busy on the next pass: one retry again, no more.
    EXPECT_EQ(RunQueue(701), 1);
    // The pass executes one event, which posts its successor for a later pass. If the successor
    // ran in the same pass, a busy token would keep the queue turning without end.
    EXPECT_EQ(app.realTime.Size(), 1u);
    EXPECT_EQ(manager.Count(), 0u);

    app.renderToken.Set();
    RunQueue(702);
    EXPECT_EQ(manager.Find("Floor.tga")->ReferenceCount(), 1);
    EXPECT_NE(MeshOf(*room, 0).triangles[0].lightmap, nullptr);
}

TEST_F(RoomDrawingTest, AnUploadQueuedForADeletedRoomDoesNothing)
{
    LeaveRenderThread();
    room->UploadResources(renderer);
    // Deletes the room while its upload is still queued. The event does run, as the count of 1
    // shows, but it must find out that its room is gone before touching it.
    room.reset();
    app.renderThread = std::this_thread::get_id();
    EXPECT_EQ(RunQueue(), 1);
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_TRUE(renderer.calls.empty());
}

// ---- Release ----

TEST_F(RoomDrawingTest, ReleaseOnTheRenderThreadUnbindsTheMeshesThenReleasesEverything)
{
    app.prefs.graphics.shadowMaps = true;
    room->UploadResourcesNow(renderer);
    RunQueue();
    const auto created = Take("Create");
    // Both handles are noted now, since the release drops the lists they are read from.
    const std::int32_t lightmapHandle = static_cast<Lightmap&>(*room->lightmaps->Elements()[0]).Handle();
    const std::int32_t mapHandle = room->shadowMaps->Map(0).Handle();
    ASSERT_GT(lightmapHandle, 0);

    room->ReleaseResources(renderer);
    // The meshes outlive the lists, so each pointer into them has to be cleared, or a later draw
    // would follow it to a destroyed texture.
    for (const Triangle& t : MeshOf(*room, 0).triangles) {
        EXPECT_EQ(t.texture, nullptr);
        EXPECT_EQ(t.lightmap, nullptr);
        EXPECT_EQ(t.shadowTexture, nullptr);
    }
    EXPECT_EQ(room->textures, nullptr);
    EXPECT_EQ(room->lightmaps, nullptr);
    EXPECT_EQ(room->shadowMaps, nullptr);
    EXPECT_EQ(Take("DeleteTexture"),
              (std::vector<std::string>{FormatText("DeleteTexture(%d)", mapHandle),
                                        FormatText("DeleteTexture(%d)", lightmapHandle)}));
    // The texture's use is given back; the purge deletes it.
    EXPECT_EQ(manager.Find("Floor.tga")->ReferenceCount(), 0);
    // Giving back the last use only makes the texture free to go. The manager keeps it until a
    // purge, which is why it is missing from the deletions above.
    manager.Purge();
    EXPECT_EQ(manager.Count(), 0u);
    EXPECT_EQ(app.realTime.Size(), 0u);
}

TEST_F(RoomDrawingTest, ReleaseOffTheRenderThreadDetachesAtOnceAndReleasesByEvents)
{
    app.prefs.graphics.shadowMaps = true;
    room->UploadResourcesNow(renderer);
    RunQueue();
    renderer.calls.clear();

    LeaveRenderThread();
    // Detaching from the room and its meshes needs no renderer and happens here; deleting and
    // giving back the texture's use do, so they wait for the render thread. The use count
    // therefore still reads 1 below.
    room->ReleaseResources(renderer);
    EXPECT_EQ(room->textures, nullptr);
    EXPECT_EQ(room->lightmaps, nullptr);
    EXPECT_EQ(room->shadowMaps, nullptr);
    EXPECT_EQ(MeshOf(*room, 0).triangles[0].lightmap, nullptr);
    EXPECT_EQ(MeshOf(*room, 0).triangles[0].texture, nullptr);
    EXPECT_TRUE(renderer.calls.empty());
    EXPECT_EQ(manager.Find("Floor.tga")->ReferenceCount(), 1);

    // A frame being drawn holds the token: the release waits for a later pass.
    ASSERT_TRUE(app.renderToken.Wait(0));
    RunQueue();
    EXPECT_TRUE(renderer.calls.empty());
    app.renderToken.Set();

    RunQueue();
    // One deletion for the lightmap and one for the shadow map; the floor texture only loses its
    // use.
    EXPECT_EQ(Take("DeleteTexture").size(), 2u);
    EXPECT_EQ(manager.Find("Floor.tga")->ReferenceCount(), 0);
    EXPECT_EQ(app.realTime.Size(), 0u);
}

// Near the end of the timer's range the retry waits at the limit; a sum wrapped into the past
// would be due at once, on every pass.
TEST_F(RoomDrawingTest, AReleaseRetryNearTheTimersLimitWaitsAtTheLimit)
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    room->UploadResourcesNow(renderer);
    RunQueue();
    LeaveRenderThread();
    // Only 50 steps are left before the clock's largest value, so adding a delay to the current
    // time could overflow.
    app.systemTime = Max - 50;
    room->ReleaseResources(renderer);
    ASSERT_TRUE(app.renderToken.Wait(0));

    auto release = app.realTime.PopDue(Max - 49);
    ASSERT_NE(dynamic_cast<TemplateReleaseEvent*>(release.get()), nullptr);
    // Run by hand with the token taken, so the release cannot proceed and posts its retry.
    release->Execute();
    ASSERT_EQ(app.realTime.Size(), 1u);
    // Events are due strictly after their stamp, so one waiting at Max is not due even at Max. A
    // wrapped, negative stamp would be handed out here.
    EXPECT_EQ(app.realTime.PopDue(Max), nullptr);
    app.renderToken.Set();
}

TEST_F(RoomDrawingTest, UploadsQueuedBeforeAReleaseLeaveNothingBehind)
{
    // The room's upload and the lightmap's are queued, then the room lets go from the loader.
    room->UploadResourcesNow(renderer);
    LeaveRenderThread();
    // The order matters: this upload is queued ahead of the release but executed after the room
    // has already been detached. If it loaded again, it would take a texture use that no later
    // release gives back.
    room->UploadResources(renderer);
    room->ReleaseResources(renderer);
    app.renderThread = std::this_thread::get_id();
    RunQueue();

    // Every renderer texture made was deleted, and the room took no texture again.
    const auto& calls = renderer.calls;
    // Counts every kind of texture creation by its common prefix and sets it against the
    // deletions. One surplus creation is allowed, for the floor picture.
    const auto made = std::ranges::count_if(calls, [](const std::string& c) { return c.starts_with("Create"); });
    const auto deleted =
        std::ranges::count_if(calls, [](const std::string& c) { return c.starts_with("DeleteTexture"); });
    EXPECT_EQ(made - 1, deleted) << "the floor picture stays with the manager until its purge";
    EXPECT_EQ(manager.Find("Floor.tga")->ReferenceCount(), 0);
    EXPECT_EQ(MeshOf(*room, 0).triangles[0].texture, nullptr);
}

// ---- Drawing passes ----

TEST_F(RoomDrawingTest, LightmapPassBlendsTheStoredLightmapsInWhite)
{
    room->UploadResourcesNow(renderer);
    RunQueue();
    const std::int32_t lightmapHandle = static_cast<Lightmap&>(*room->lightmaps->Elements()[0]).Handle();
    // Drops the calls of the upload, because the pass is compared with a complete list of calls.
    // That list also fixes that the blend mode is back at 0 and the colour at white when the pass
    // ends.
    renderer.calls.clear();

    room->DrawLightmapPass(renderer);
    // The floor's run with its lightmap; the slab has none and draws nothing.
    EXPECT_EQ(renderer.calls,
              (std::vector<std::string>{"SetBlendMode(2)", "SetColor((1,1,1))", "SetColor((1,1,1))",
                                        FormatText("BindTexture(%d)", lightmapHandle), "DrawTexturedTriangles(2,2)",
                                        "SetColor((1,1,1))", "SetBlendMode(0)"}));
}

TEST_F(RoomDrawingTest, DrawAtCarriesTheViewIntoThePlacementAroundTheContents)
{
    room->markers = std::make_unique<DrawableList>();
    room->markers->Append(QuadMesh({{{0, 0, 9}, {1, 0, 9}, {1, 1, 9}, {0, 1, 9}}}, -1, -1));
    Matrix34 placement;
    placement.SetTranslation(10, 20, 30);

    const Matrix44 before = renderer.GetMatrix();
    // The placement moves by (10, 20, 30) and the logged matrix by (-10, -20, -30): DrawAt passes
    // the inverse of what is to take effect.
    room->DrawAt(renderer, placement, nullptr);
    const auto names = renderer.Names();
    // Floor, slab, then the marker (textures not loaded).
    EXPECT_EQ(names,
              (std::vector<std::string>{"PushMatrix", "MultMatrix", "BindTexture", "SetColor", "DrawColoredTriangles",
                                        "BindTexture", "SetColor", "DrawColoredTriangles", "BindTexture", "SetColor",
                                        "DrawColoredTriangles", "PopMatrix"}));
    // The recording renderer inverts what it is given, as the back ends do: the view ends up
    // multiplied by the placement.
    EXPECT_EQ(renderer.calls[1], "MultMatrix([1,0,0,-10,0,1,0,-20,0,0,1,-30])");
    const Matrix44 after = renderer.GetMatrix();
    // Push and pop must balance, or everything drawn after this room would be shifted by its
    // placement.
    EXPECT_TRUE(std::ranges::equal(before.m, after.m));
}

TEST_F(RoomDrawingTest, OnlyUntexturedMeshesWithoutMarkersDrawOpaque)
{
    // Builds a new model for each case, because the changes below alter it. The second quad has
    // lightmap number 0, so the unchanged first case also shows that a lightmap does not spoil
    // opacity.
    const auto untextured = [] {
        auto objects = std::make_unique<DrawableList>();
        objects->Append(QuadMesh({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, -1, -1));
        objects->Append(QuadMesh({{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}}, -1, 0));
        return std::make_unique<RoomTemplate>(std::move(objects), std::make_unique<LightList>(),
                                              std::make_unique<TextureNameList>(), nullptr, nullptr, nullptr, nullptr);
    };
    // Each row changes one thing in a model that counts as opaque. A missing list is as good as an
    // empty one for textures and markers, but a model without objects is not opaque.
    const struct {
        const char* what;
        std::function<void(RoomTemplate&)> change;
        bool opaque;
    } cases[] = {
        {"untextured meshes, one lightmapped", [](RoomTemplate&) {}, true},
        {"a texture name, even unused", [](RoomTemplate& t) { t.textures->FindOrAdd("Floor.tga"); }, false},
        {"no texture list", [](RoomTemplate& t) { t.textures.reset(); }, true},
        {"a marker",
         [](RoomTemplate& t) {
             t.markers = std::make_unique<DrawableList>();
             t.markers->Append(QuadMesh({{{0, 0, 9}, {1, 0, 9}, {1, 1, 9}, {0, 1, 9}}}, -1, -1));
         },
         false},
        {"an empty marker list", [](RoomTemplate& t) { t.markers = std::make_unique<DrawableList>(); }, true},
        {"a member that is no mesh",
         [](RoomTemplate& t) { static_cast<DrawableList&>(*t.objects).Append(std::make_unique<DrawableList>()); },
         false},
        {"one mesh instead of a list",
         [](RoomTemplate& t) {
             t.objects = QuadMesh({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, -1, -1);
         },
         true},
        {"no objects", [](RoomTemplate& t) { t.objects.reset(); }, false},
    };
    for (const auto& c : cases) {
        const auto model = untextured();
        c.change(*model);
        EXPECT_EQ(model->DrawsOpaque(), c.opaque) << c.what;
    }
    // The standard test room fails on its textured floor alone being enough; its untextured slab
    // cannot make up for it.
    EXPECT_FALSE(room->DrawsOpaque()) << "the textured floor";
}

} // namespace
