// Skinned meshes asked for hits: each query poses the mesh for its time by its own rule, with the
// triangles' planes following the pose, and the contact pass keeps the mesh whole in the cache.
#include "world/BoneAnim.h"
#include "world/Contact.h"
#include "world/VertexPool.h"

#include "core/Plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using Corners = std::array<Vertex3, 3>;

// One mesh per key time, each from the corners the shape gives for its frame.
std::unique_ptr<BoneAnim> Animation(const std::vector<std::int32_t>& keys,
                                    const std::function<std::vector<Corners>(int)>& shape)
{
    VertexPool pool;
    for (std::size_t f = 0; f < keys.size(); ++f) {
        const std::vector<Corners> triangles = shape(static_cast<int>(f));
        auto mesh = std::make_unique<TriMesh>(static_cast<std::int32_t>(3 * triangles.size()), 0,
                                              static_cast<std::int32_t>(triangles.size()));
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            for (std::size_t k = 0; k < 3; ++k)
                mesh->vertices[3 * t + k] = triangles[t][k];
            mesh->triangles[t].vertices = {static_cast<std::int32_t>(3 * t), static_cast<std::int32_t>(3 * t + 1),
                                           static_cast<std::int32_t>(3 * t + 2)};
            mesh->triangles[t].textureNumber = -1;
        }
        mesh->ComputePlanes();
        mesh->RecomputeBox();
        pool.Add(std::move(mesh), keys[static_cast<std::size_t>(f)]);
    }
    return std::make_unique<BoneAnim>(pool);
}

// A flat triangle over x, y 0..1 that rises one unit a frame: frame f at z = f. Keys 100, 200,
// 300: t0 100, period 200.
std::unique_ptr<BoneAnim> Lift()
{
    return Animation({100, 200, 300}, [](int f) {
        const auto z = static_cast<float>(f);
        return std::vector<Corners>{{{{0, 0, z}, {1, 0, z}, {0, 1, z}}}};
    });
}

TEST(BoneAnimFrames, DrawingAndQueriesChooseTheirFramesByTheirOwnRules)
{
    const auto anim = Lift();
    ASSERT_EQ(anim->Period(), 200);
    const struct {
        double time;
        std::int32_t drawn; // (t - t0) mod p, 0 when negative
        std::int32_t asked; // (t mod p) - t0
    } cases[] = {
        {100, 0, 0},   {166, 0, 0},   {167, 1, 1},      {199, 1, 1},       {250, 2, 0},   {290, 2, 0}, {300, 0, 0},
        {366.7, 1, 1}, {166.6, 0, 0}, {166.7, 1, 1},    {50, 0, 0},        {-1000, 0, 0}, {-50, 0, 0}, {1199.5, 1, 1},
        {1250, 2, 0},  {1e30, 0, 0},  {INFINITY, 0, 0}, {-INFINITY, 0, 0}, {NAN, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(anim->FrameAt(c.time), c.drawn);
        EXPECT_EQ(anim->QueryFrameAt(c.time), c.asked);
    }
}

TEST(BoneAnimFrames, EachQueryPosesTheMeshAndItsPlanesForItsTime)
{
    const auto anim = Lift();
    const Vertex3 above{0.3f, 0.3f, 10};
    const Vertex3 below{0.3f, 0.3f, -10};
    // The segment tests: at 250 the mesh shows frame 0 for them, at 180 frame 1.
    for (const auto& [time, z] : {std::pair{250.0f, 0.0f}, std::pair{180.0f, 1.0f}, std::pair{1199.5f, 1.0f}}) {
        SCOPED_TRACE(time);
        SegmentHit hit;
        ASSERT_TRUE(anim->SegmentNearestHit(time, above, below, &hit));
        EXPECT_FLOAT_EQ(hit.point.z, z);
        ASSERT_TRUE(anim->SegmentHitsAny(time, above, below, &hit));
        EXPECT_FLOAT_EQ(hit.point.z, z);
        EXPECT_EQ(hit.mesh, anim.get());
        EXPECT_TRUE(anim->RayHitsAny(time, Ray(above, {0, 0, -1})));
        // The plane moved with the triangle: a segment ending just above it misses.
        EXPECT_FALSE(anim->SegmentHitsAny(time, above, {0.3f, 0.3f, z + 0.5f}, nullptr));
    }
    // The sweep, at 250, shows frame 2: a box falling from z 5 by 4 stops on it at z 2.
    SweepResult result;
    ASSERT_TRUE(anim->Collide(250, BBox({0.2f, 0.2f, 5}, {0.4f, 0.4f, 6}), {0, 0, -4}, 0.7f, result));
    EXPECT_FLOAT_EQ(result.position.z, 2.0f);
    EXPECT_EQ(anim->CurrentFrame(), 2);
}

// A door slab 4 wide and 8 high hinged upright at (0.5, -0.5), facing -x when closed; it swings
// its free edge towards +x by 0, 45 and 90 degrees at keys 0, 100, 200.
std::unique_ptr<BoneAnim> Door()
{
    return Animation({0, 100, 200}, [](int f) {
        const float angle = static_cast<float>(f) * std::numbers::pi_v<float> / 4;
        const Vertex3 hinge{0.5f, -0.5f, 0};
        const Vertex3 free = hinge + Vertex3{std::sin(angle), std::cos(angle), 0} * 4.0f;
        const Vertex3 up{0, 0, 8};
        return std::vector<Corners>{{{hinge, hinge + up, free + up}}, {{hinge, free + up, free}}};
    });
}

// A cylinder 2 wide and 4 tall at the origin, moving +x.
ContactProbe Walker()
{
    ContactProbe probe;
    probe.previousPosition = {-0.5f, 0, 0};
    probe.motion = {1, 0, 0};
    probe.height = 4;
    probe.radius = 1;
    probe.stepHeight = 2;
    return probe;
}

TEST(BoneAnimContacts, AHalfOpenDoorTouchesOtherwiseThanAClosedOne)
{
    const auto door = Door();
    ContactList closed;
    ASSERT_TRUE(door->CollectContacts(0, Walker(), closed));
    EXPECT_NEAR(closed.firstNormal.x, -1.0f, 1e-5f);
    EXPECT_NEAR(closed.firstNormal.y, 0.0f, 1e-5f);
    ContactList halfOpen;
    ASSERT_TRUE(door->CollectContacts(100, Walker(), halfOpen));
    EXPECT_NEAR(halfOpen.firstNormal.x, -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(halfOpen.firstNormal.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_EQ(door->CurrentFrame(), 1);

    // Far from anything the animation reaches: no pose, no contact.
    ContactProbe far = Walker();
    far.position = {50, 50, 0};
    ContactList none;
    EXPECT_FALSE(door->CollectContacts(0, far, none));
    EXPECT_EQ(door->CurrentFrame(), 1);
}

TEST(BoneAnimContacts, TheCacheKeepsTheMeshOnceAndWholeAndAsksItAgainForItsTime)
{
    const auto door = Door();
    CollisionCache cache;
    cache.box = BBox({-3, -3, -1}, {3, 3, 7});
    ContactProbe probe = Walker();
    probe.cache = &cache;
    ContactList first;
    ASSERT_TRUE(door->CollectContacts(0, probe, first));
    ContactList second;
    ASSERT_TRUE(door->CollectContacts(0, probe, second));
    ASSERT_EQ(cache.count, 1);
    EXPECT_EQ(cache.candidates[0].drawable, door.get());
    EXPECT_EQ(cache.candidates[0].triangle, -1);

    // A later pass re-poses it for its own time, even after a pass of the same probe.
    ContactList now;
    ASSERT_TRUE(cache.FindContacts(0, probe, now));
    ContactList later;
    ASSERT_TRUE(cache.FindContacts(100, probe, later));
    EXPECT_EQ(cache.count, 1);
    EXPECT_NEAR(later.firstNormal.y, std::sqrt(0.5f), 1e-5f);

    // A cache whose region the animation never reaches records nothing.
    CollisionCache elsewhere;
    elsewhere.box = BBox({40, 40, 0}, {44, 44, 4});
    probe.cache = &elsewhere;
    ContactList none;
    EXPECT_FALSE(door->CollectContacts(0, probe, none));
    EXPECT_EQ(elsewhere.count, 0);
}

} // namespace
