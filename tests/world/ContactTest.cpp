// The floor cosine, the contact list's rule, the face queries, and the contacts a cylinder or a
// segment collects from meshes, through the cache, a list and a placement.
#include "CollisionTestSupport.h"
#include "tests/support/QuarterTurnPlacement.h"

#include "core/KivError.h"
#include "core/Matrix34.h"
#include "core/Preferences.h"
#include "render/Texture.h"
#include "world/Contact.h"
#include "world/DrawableList.h"
#include "world/TriMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(FloorAngle, DerivedWithPiAsAFloat)
{
    Preferences prefs;
    EXPECT_EQ(prefs.floorCos, 0.866025f);
    EXPECT_EQ(prefs.floorSin, 0.5f);

    const struct {
        double degrees;
        float cosine;
        float sine;
    } cases[] = {
        {0, 1, 0},
        // Pi as a float is a little above pi: the cosine of 90 comes out just below 0.
        {90, -4.371139e-08f, 1},
        {30, 0.8660254f, 0.5f},
        {60, 0.49999997f, 0.8660254f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        prefs.nodes.floorAngle = c.degrees;
        prefs.Derive();
        EXPECT_FLOAT_EQ(prefs.floorCos, c.cosine);
        EXPECT_FLOAT_EQ(prefs.floorSin, c.sine);
    }
}

// ---- ContactList::Add ----

struct Step {
    Vertex3 normal;
    float depth;
    bool result;
};

const Vertex3 Forward{1, 0, 0};
// Facing the motion; nearly parallel to it (dot 0.9, squared distance 0.2); within the
// duplicate distance of it (0.0025).
const Vertex3 Wall{-1, 0, 0};
const Vertex3 Slanted{-0.9f, 0.43588989f, 0};
const Vertex3 WallAgain{-1, 0.05f, 0};
const Vertex3 Side{0, -1, 0};
const Vertex3 SideSlanted{0.43588989f, -0.9f, 0};

TEST(ContactListAdd, KeepsTwoPlanesAndCountsTheRest)
{
    const Vertex3 Backward = -Forward;
    const Vertex3 Right{0, -1, 0};
    const struct {
        const char* name;
        Vertex3 motion;
        std::vector<Step> steps;
        std::int32_t count;
        Vertex3 first;
        Vertex3 second;
        float largestDepth;
    } cases[] = {
        {"one", Forward, {{Wall, 3, true}}, 1, Wall, {}, 3},
        {"duplicate counts once", Forward, {{Wall, 3, true}, {WallAgain, 3, true}}, 1, Wall, {}, 3},
        // Of two nearly parallel planes the one that opposes the motion more stays.
        {"nearly parallel, kept", Forward, {{Wall, 3, true}, {Slanted, 3, true}}, 1, Wall, {}, 3},
        {"nearly parallel, replaced", Forward, {{Slanted, 3, true}, {Wall, 3, true}}, 1, Wall, {}, 3},
        // clang-format off
        {"nearly parallel, replaced moving the other way", Backward, {{Wall, 3, true}, {Slanted, 3, true}}, 1,
         Slanted, {}, 3},
        {"two planes", Forward, {{Wall, 3, true}, {Side, 3, true}}, 2, Wall, Side, 3},
        {"duplicate of the second", Forward, {{Wall, 3, true}, {Side, 3, true}, {Side, 3, true}}, 2, Wall, Side, 3},
        {"third independent", Forward, {{Wall, 3, true}, {Side, 3, true}, {WorldUp, 3, false}}, 4, Wall, Side, 3},
        {"third nearly parallel to the first", Forward, {{Slanted, 3, true}, {Side, 3, true}, {Wall, 3, false}}, 3,
         Wall, Side, 3},
        {"third nearly parallel to the first, kept", Backward,
         {{Slanted, 3, true}, {Side, 3, true}, {Wall, 3, false}}, 3, Slanted, Side, 3},
        {"third nearly parallel to the second", Forward, {{Wall, 3, true}, {Side, 3, true}, {SideSlanted, 3, false}}, 3,
         Wall, Side, 3},
        {"third nearly parallel to the second, replacing it", Forward,
         {{Wall, 3, true}, {SideSlanted, 3, true}, {Side, 3, false}}, 3, Wall, Side, 3},
        {"third nearly parallel to the second, kept moving right", Right,
         {{Wall, 3, true}, {SideSlanted, 3, true}, {Side, 3, false}}, 3, Wall, SideSlanted, 3},
        // clang-format on
        // Below 2.0 and lower than a contact before it: the object steps over it.
        {"low after high", Forward, {{Wall, 3, true}, {Side, 1, true}}, 1, Wall, {}, 3},
        {"low but not lower", Forward, {{Wall, 1, true}, {Side, 1, true}}, 2, Wall, Side, 1},
        {"high after low", Forward, {{Wall, 1, true}, {Side, 2.5f, true}}, 2, Wall, Side, 2.5f},
        {"2.0 after a higher one counts", Forward, {{Wall, 3, true}, {Side, 2, true}}, 2, Wall, Side, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContactList list;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(list.Add(Contact{nullptr, s.normal, s.depth}, c.motion), s.result) << "add " << i;
        }
        EXPECT_EQ(list.count, c.count);
        EXPECT_EQ(list.firstNormal, c.first);
        EXPECT_EQ(list.secondNormal, c.second);
        EXPECT_EQ(list.largestDepth, c.largestDepth);
    }
}

TEST(ContactListAdd, LastNamedSurfaceStays)
{
    StaticTexture stone;
    ContactList list;
    list.Add(Contact{&stone, Wall, 3}, Forward);
    list.Add(Contact{nullptr, Side, 3}, Forward);
    EXPECT_EQ(list.lastSurface, &stone);
    // A contact dropped as too low names nothing.
    StaticTexture grass;
    list.Add(Contact{&grass, WorldUp, 1}, Forward);
    EXPECT_EQ(list.lastSurface, &stone);
}

// ---- FaceRef ----

TEST(FaceQueries, FloorIsNormalZAboveTheFloorCosine)
{
    auto mesh = MeshOf({
        {{{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}}, // flat
        {{{-4, -5, -2}, {4, -5, 2}, {0, 5, 0}}}, // 1:2, about 26.6 degrees
        {{{-8, -5, -8}, {8, -5, 8}, {0, 5, 0}}}, // 1:1, 45 degrees
        {{{3, -5, 0}, {3, 0, 10}, {3, 5, 0}}}, // upright
    });
    const struct {
        double degrees;
        std::array<bool, 4> floors;
    } cases[] = {
        {30, {true, true, false, false}},
        {46, {true, true, true, false}},
        // No normal z exceeds 1.
        {0, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        for (std::int32_t i = 0; i < 4; ++i)
            EXPECT_EQ((FaceRef{mesh.get(), i}.IsFloor(FloorCosFor(c.degrees))), c.floors[static_cast<std::size_t>(i)])
                << "face " << i;
    }
}

TEST(FaceQueries, PlanTestsForFacesUpAndDown)
{
    // The same triangle in plan, once facing up and once facing down.
    auto mesh = MeshOf({{{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}}, {{{0, 0, 0}, {0, 4, 0}, {4, 0, 0}}}});
    ASSERT_EQ(mesh->triangles[0].normal.z, 1);
    ASSERT_EQ(mesh->triangles[1].normal.z, -1);
    const struct {
        const char* name;
        Vertex3 point;
        bool inside;
    } points[] = {
        {"inside", {1, 1, 7}, true},   {"on an edge", {2, 2, 0}, true},         {"on a vertex", {4, 0, 0}, true},
        {"outside", {3, 3, 0}, false}, {"behind a corner", {-1, -1, 0}, false},
    };
    const struct {
        const char* name;
        Vertex3 a;
        Vertex3 b;
        bool crosses;
    } segments[] = {
        {"across", {-1, 1, 0}, {5, 1, 0}, true},
        {"inside", {1, 1, 0}, {1.5f, 1, 0}, true},
        {"past a corner", {3, 3, 0}, {5, 1, 0}, false},
        // Its line separates the vertices, but the segment stops short of the triangle.
        {"short of it", {-3, 1, 0}, {-1, 1, 0}, false},
        {"beside it", {-1, -1, 0}, {-1, 5, 0}, false},
    };
    for (std::int32_t face = 0; face < 2; ++face) {
        SCOPED_TRACE(face == 0 ? "up" : "down");
        const FaceRef ref{mesh.get(), face};
        for (const auto& p : points)
            EXPECT_EQ(ref.ContainsXY(p.point), p.inside) << p.name;
        for (const auto& s : segments)
            EXPECT_EQ(ref.SegmentCrossesXY(s.a, s.b), s.crosses) << s.name;
    }
}

TEST(FaceQueries, HeightOfThePlaneUnderAPoint)
{
    auto mesh = MeshOf({{{{-4, -5, -2}, {4, -5, 2}, {0, 5, 0}}}, {{{3, -5, 0}, {3, 0, 10}, {3, 5, 0}}}});
    const std::optional<float> onRamp = FaceRef{mesh.get(), 0}.HeightAt({2, 7, 100});
    ASSERT_TRUE(onRamp);
    EXPECT_NEAR(*onRamp, 1, 1e-6f);
    EXPECT_FALSE((FaceRef{mesh.get(), 1}.HeightAt({3, 0, 0})));
}

// ---- TriMesh::CollectContacts ----

// A probe 2 wide and 4 tall, stepping 2, that moved half a unit along its motion to the origin.
ContactProbe Cylinder(const Vertex3& motion = Forward, const Vertex3& at = {})
{
    ContactProbe probe;
    probe.position = at;
    probe.previousPosition = at - motion * 0.5f;
    probe.motion = motion;
    probe.height = 4;
    probe.radius = 1;
    probe.stepHeight = 2;
    return probe;
}

TEST(CylinderContacts, FacesAndEdgesByHeight)
{
    const float Sqrt5 = std::sqrt(5.0f);
    const float Sqrt2 = std::sqrt(2.0f);
    const struct {
        const char* name;
        Corners triangle;
        ContactProbe probe;
        std::int32_t count;
        Vertex3 normal;
        float depth;
        // A contact at the point where an edge's line enters the cylinder's wall names none.
        bool namesSurface = true;
    } cases[] = {
        {"standing on a floor", {{{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}}, Cylinder(), 1, {0, 0, 1}, 0},
        {"a ledge within the step", {{{-5, -5, 1}, {5, -5, 1}, {0, 5, 1}}}, Cylinder(), 1, {0, 0, 1}, 1},
        // Met where the cylinder's wall is highest on the slope, half the radius's reach up it.
        // clang-format off
        {"on a 1:2 ramp", {{{-4, -5, -2}, {4, -5, 2}, {0, 5, 0}}}, Cylinder(), 1, {-1 / Sqrt5, 0, 2 / Sqrt5},
         0.5f / Sqrt5},
        {"walking into a wall", {{{0.5f, -5, 0}, {0.5f, 0, 10}, {0.5f, 5, 0}}}, Cylinder(), 1, {-1, 0, 0},
         // clang-format on
         AlwaysCountsDepth},
        {"backing away from a wall", {{{0.5f, -5, 0}, {0.5f, 0, 10}, {0.5f, 5, 0}}}, Cylinder({-1, 0, 0}), 0, {}, 0},
        // The face is met above its top; its top edge passes through the cylinder at z = 3.
        {"the top edge of a wall", {{{0.5f, -5, 3}, {0.5f, 5, 3}, {0.5f, 0, -7}}}, Cylinder(), 1, {-1, 0, 0}, 3},
        {"a wall under the step height", {{{0.5f, -5, 1}, {0.5f, 5, 1}, {0.5f, 0, -9}}}, Cylinder(), 0, {}, 0},
        // Seen from the step height up.
        {"rising into a ceiling", {{{-5, -5, 3}, {0, 5, 3}, {5, -5, 3}}}, Cylinder({0, 0, 1}), 1, {0, 0, -1}, 1},
        {"a ceiling above the head", {{{-5, -5, 5}, {0, 5, 5}, {5, -5, 5}}}, Cylinder({0, 0, 1}), 0, {}, 0},
        // Walls whose face test misses (the slanted segment meets their plane beside them), so
        // only their edges touch the cylinder. An edge upright in plan, half the radius away,
        // reaching above the top: met at the top.
        {"upright edge", {{{0.5f, 0, 0}, {0.5f, 0, 6}, {3.5f, 3, 1}}}, Cylinder(), 1, {-1 / Sqrt2, 1 / Sqrt2, 0}, 4},
        // The nearest point of both sloping edges lies beyond their shared end, which is met.
        {"nearer end", {{{0.5f, 0, 3}, {3.5f, 3, 5}, {3.5f, 3, 1}}}, Cylinder(), 1, {-1 / Sqrt2, 1 / Sqrt2, 0}, 3},
        // The nearest point (z = 2) is below the step clearance and the top is crossed outside
        // the cylinder: met where the edge's line leaves through the wall, at 2 + sqrt(3).
        // clang-format off
        {"wall entry", {{{0.5f, -2, -2}, {0.5f, 2, 6}, {0.5f, 2, -2}}}, Cylinder(), 1, {-1, 0, 0},
         2 + std::sqrt(3.0f), false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = MeshOf({c.triangle});
        StaticTexture surface;
        mesh->triangles[0].texture = &surface;
        ContactList list;
        EXPECT_EQ(mesh->CollectContacts(0, c.probe, list), c.count > 0);
        EXPECT_EQ(list.count, c.count);
        if (c.count == 0)
            continue;
        EXPECT_TRUE(Near(list.firstNormal, c.normal, 1e-5f));
        EXPECT_NEAR(list.largestDepth, c.depth, 1e-5f);
        EXPECT_EQ(list.lastSurface, c.namesSurface ? &surface : nullptr);
        EXPECT_FALSE(list.hasHitPoint);
    }
}

const Corners NearWall{{{0.5f, -5, 0}, {0.5f, 0, 10}, {0.5f, 5, 0}}};
const Corners FarWall{{{0.8f, -5, 0}, {0.8f, 0, 10}, {0.8f, 5, 0}}};

// A shot from x = -1 to x = 1 at height 1.
ContactProbe Shot()
{
    ContactProbe probe;
    probe.previousPosition = {-1, 0, 1};
    probe.position = {1, 0, 1};
    probe.motion = Forward;
    return probe;
}

TEST(SegmentContacts, NearestHitAlongTheSearchedRegion)
{
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near wall first" : "far wall first");
        auto mesh = nearFirst ? MeshOf({NearWall, FarWall}) : MeshOf({FarWall, NearWall});
        CollisionCache cache;
        cache.box = BBox({-1, -0.1f, 0.9f}, {1, 0.1f, 1.1f});
        ContactProbe probe = Shot();
        probe.cache = &cache;
        ContactList list;
        ASSERT_TRUE(mesh->CollectContacts(0, probe, list));
        EXPECT_EQ(list.count, 1);
        EXPECT_EQ(list.firstNormal, Vertex3(-1, 0, 0));
        EXPECT_EQ(list.largestDepth, 0);
        EXPECT_TRUE(list.hasHitPoint);
        EXPECT_TRUE(Near(list.hitPoint, {0.5f, 0, 1}, 1e-5f));
        EXPECT_EQ(cache.count, 2);
    }

    // Without a cache only the probe's own box at its end is searched, which the walls miss.
    auto mesh = MeshOf({NearWall});
    ContactList list;
    EXPECT_FALSE(mesh->CollectContacts(0, Shot(), list));
}

TEST(CollisionCacheTest, LaterPassesTestOnlyTheCandidates)
{
    // A floor and a wall near the probe, a wall far away.
    const Corners floor{{{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}};
    auto mesh = MeshOf({floor, NearWall, {{{40, -5, 0}, {40, 0, 10}, {40, 5, 0}}}});
    CollisionCache cache;
    cache.box = BBox({-3, -3, -1}, {3, 3, 7});
    ContactProbe probe = Cylinder();
    probe.cache = &cache;
    ContactList full;
    ASSERT_TRUE(mesh->CollectContacts(0, probe, full));
    ASSERT_EQ(cache.count, 2);
    EXPECT_EQ(cache.candidates[0].drawable, mesh.get());
    EXPECT_EQ(cache.candidates[0].triangle, 0);
    EXPECT_EQ(cache.candidates[1].triangle, 1);

    // The same contacts again, and nothing recorded twice.
    ContactList again;
    ASSERT_TRUE(cache.FindContacts(0, probe, again));
    EXPECT_EQ(cache.count, 2);
    EXPECT_EQ(again.count, full.count);
    EXPECT_EQ(again.firstNormal, full.firstNormal);
    EXPECT_EQ(again.secondNormal, full.secondNormal);

    // A whole drawable as a candidate is asked as a whole.
    DrawableList list;
    list.Append(MeshOf({NearWall}));
    CollisionCache whole;
    whole.Record(list, -1);
    ContactList viaList;
    ASSERT_TRUE(whole.FindContacts(0, probe, viaList));
    EXPECT_EQ(viaList.firstNormal, Vertex3(-1, 0, 0));
    EXPECT_EQ(whole.count, 1);

    // A drawable that is no mesh has no triangles to ask: recorded with a triangle number, it adds
    // nothing.
    CollisionCache notMesh;
    notMesh.Record(list, 0);
    ContactList none;
    EXPECT_FALSE(notMesh.FindContacts(0, probe, none));
    EXPECT_EQ(none.count, 0);
}

void ExpectSameContacts(const ContactList& a, const ContactList& b)
{
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.firstNormal, b.firstNormal);
    EXPECT_EQ(a.secondNormal, b.secondNormal);
    EXPECT_EQ(a.largestDepth, b.largestDepth);
    EXPECT_EQ(a.hasHitPoint, b.hasHitPoint);
    EXPECT_EQ(a.hitPoint, b.hitPoint);
    EXPECT_EQ(a.lastSurface, b.lastSurface);
}

// The passes skip the triangles whose boxes in the mesh's tree miss the probe's reach: a mesh with
// a tree gives every probe the contacts the same mesh gives without one, which tests every
// triangle. Cylinders and segments of several sizes, on the floor, stepping, above and below it,
// beside the walls, the pillar, the ramp and the overhang, many on their edges. A pass without a
// cache (a doorway's) passes over the faces the cylinder cannot meet before it measures them: it
// gives what a pass recording into a cache over the probe's own box gives.
TEST(CollisionCacheTest, TrianglesOutOfReachAddNothing)
{
    std::vector<Corners> faces;
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            const float x = static_cast<float>(i);
            const float y = static_cast<float>(j);
            faces.push_back({{{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}}});
            faces.push_back({{{x, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}}});
        }
        const float t = static_cast<float>(i);
        // Walls 4 high looking in, and a pillar's two sides looking out.
        faces.push_back({{{t, 0, 0}, {t + 1, 0, 4}, {t + 1, 0, 0}}});
        faces.push_back({{{0, t, 0}, {0, t, 4}, {0, t + 1, 0}}});
        faces.push_back({{{8, t, 0}, {8, t + 1, 0}, {8, t + 1, 4}}});
    }
    faces.push_back({{{3, 3, 0}, {4, 3, 4}, {3, 3, 4}}});
    faces.push_back({{{4, 3, 0}, {4, 4, 4}, {4, 3, 4}}});
    // A ramp up to 1.5, and an overhang at 3 looking down.
    faces.push_back({{{5, 5, 0}, {7, 5, 1.5f}, {7, 7, 1.5f}}});
    faces.push_back({{{1, 5, 3}, {1, 7, 3}, {3, 6, 3}}});
    auto treed = MeshOf(faces);
    auto scanned = MeshOf(faces);
    scanned->SetTreeEnabled(false);
    treed->BuildTree();
    ASSERT_TRUE(treed->HasTree());

    std::mt19937 random(11);
    const auto coordinate = [&](float low, float high) {
        const float v = std::uniform_real_distribution<float>(low, high)(random);
        // A third of them on a whole or half foot, where edges and faces lie.
        return random() % 3 == 0 ? std::round(v * 2) / 2 : v;
    };
    const float radii[] = {1.25f, 0.5f, 0.0f};
    const float bases[] = {0.0f, -0.125f, 0.3f, 1.0f, 2.0f};
    for (int n = 0; n < 600; ++n) {
        SCOPED_TRACE(n);
        ContactProbe probe;
        probe.radius = radii[n % 3];
        probe.position = {coordinate(-1, 9), coordinate(-1, 9), bases[(n / 3) % 5]};
        const Vertex3 motion{coordinate(-1, 1), coordinate(-1, 1), probe.radius == 0 ? coordinate(-1, 1) : 0.0f};
        probe.previousPosition = probe.position - motion;
        probe.motion = motion.Normalized();
        probe.height = n % 4 == 0 ? 0.125f : 6.5f;
        probe.stepHeight = n % 4 == 0 ? 0.125f : 2.0f;
        ContactList full[2];
        ContactList again[2];
        CollisionCache caches[2];
        TriMesh* meshes[2] = {treed.get(), scanned.get()};
        for (int k = 0; k < 2; ++k) {
            const float reach = probe.radius + 2.0f;
            caches[k].box = BBox(probe.position - Vertex3{reach, reach, 1}, probe.position + Vertex3{reach, reach, 9});
            caches[k].box.Extend(probe.previousPosition);
            ContactProbe recorded = probe;
            recorded.cache = &caches[k];
            meshes[k]->CollectContacts(0, recorded, full[k]);
            caches[k].FindContacts(0, recorded, again[k]);

            const Vertex3& p = probe.position;
            const float r = probe.radius;
            CollisionCache own;
            own.box = BBox({p.x - r, p.y - r, p.z}, {p.x + r, p.y + r, p.z + probe.height});
            ContactProbe owned = probe;
            owned.cache = &own;
            ContactList recording;
            ContactList bare;
            meshes[k]->CollectContacts(0, owned, recording);
            meshes[k]->CollectContacts(0, probe, bare);
            ExpectSameContacts(bare, recording);
        }
        ASSERT_EQ(caches[0].count, caches[1].count);
        ExpectSameContacts(full[0], full[1]);
        ExpectSameContacts(again[0], again[1]);
    }
}

// A troop at rest probes the same ground every tick: the cache answers the probe of its last pass
// again, but only into an empty list, and not once its candidates changed.
TEST(CollisionCacheTest, TheSameProbeGetsItsAnswerAgainUntilTheCandidatesChange)
{
    const Corners floor{{{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}};
    auto floorMesh = MeshOf({floor});
    auto wallMesh = MeshOf({NearWall});
    CollisionCache cache;
    cache.box = BBox({-3, -3, -1}, {3, 3, 7});
    ContactProbe probe = Cylinder();
    probe.cache = &cache;
    ContactList full;
    ASSERT_TRUE(floorMesh->CollectContacts(0, probe, full));
    ASSERT_EQ(full.count, 1);

    ContactList first;
    ContactList second;
    ASSERT_TRUE(cache.FindContacts(0, probe, first));
    ASSERT_TRUE(cache.FindContacts(5, probe, second));
    ExpectSameContacts(full, first);
    ExpectSameContacts(full, second);

    // Into a list that holds a contact already, the pass adds to it.
    ContactList holding;
    holding.Add(Contact{nullptr, {0, 1, 0}, 0.0f}, probe.motion);
    ASSERT_TRUE(cache.FindContacts(0, probe, holding));
    EXPECT_EQ(holding.count, 2);
    EXPECT_EQ(holding.firstNormal, Vertex3(0, 1, 0));

    // A candidate recorded after a pass is asked by the next.
    ContactList third;
    ASSERT_TRUE(cache.FindContacts(0, probe, third));
    ExpectSameContacts(full, third);
    cache.Record(*wallMesh, 0);
    ContactList withWall;
    ASSERT_TRUE(cache.FindContacts(0, probe, withWall));
    EXPECT_EQ(withWall.count, 2);

    // Another probe is answered for itself.
    ContactProbe higher = probe;
    higher.position.z += 20.0f;
    ContactList above;
    EXPECT_FALSE(cache.FindContacts(0, higher, above));

    // And a cache emptied since answers nothing.
    cache.Reset();
    ContactList emptied;
    EXPECT_FALSE(cache.FindContacts(0, probe, emptied));
}

TEST(CollisionCacheTest, FullCacheRecordsNoMore)
{
    // Seventy floor tiles under the probe; one plane, so the pass goes through them all.
    std::vector<Corners> tiles;
    for (int i = 0; i < 70; ++i)
        tiles.push_back({{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}});
    auto mesh = MeshOf(tiles);
    CollisionCache cache;
    cache.box = BBox({-2, -2, -1}, {2, 2, 5});
    ContactProbe probe = Cylinder();
    probe.cache = &cache;
    ContactList list;
    ASSERT_TRUE(mesh->CollectContacts(0, probe, list));
    EXPECT_EQ(cache.count, CollisionCache::Capacity);
    EXPECT_EQ(cache.candidates[CollisionCache::Capacity - 1].triangle, CollisionCache::Capacity - 1);
}

TEST(ListContacts, MembersInOrderUntilBoxedIn)
{
    DrawableList list;
    // A wall ahead (x = 0.5), one beside (y = 0.5) and one across the corner (x + y = 1), all
    // met by a probe moving diagonally; then a floor, which a boxed-in probe no longer asks.
    list.Append(MeshOf({NearWall}));
    list.Append(MeshOf({{{{5, 0.5f, 0}, {0, 0.5f, 10}, {-5, 0.5f, 0}}}}));
    list.Append(MeshOf({{{{3, -2, 0}, {0.5f, 0.5f, 10}, {-2, 3, 0}}}}));
    list.Append(MeshOf({{{{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}}}}));
    CollisionCache cache;
    cache.box = BBox({-3, -3, -1}, {3, 3, 7});
    ContactProbe probe = Cylinder({1, 1, 0});
    probe.cache = &cache;
    ContactList contacts;
    EXPECT_TRUE(list.CollectContacts(0, probe, contacts));
    EXPECT_EQ(contacts.count, 4);
    EXPECT_EQ(contacts.firstNormal, Vertex3(-1, 0, 0));
    EXPECT_EQ(contacts.secondNormal, Vertex3(0, -1, 0));
    EXPECT_EQ(cache.count, 3);

    DrawableList empty;
    ContactList none;
    EXPECT_FALSE(empty.CollectContacts(0, probe, none));
}

TEST(ListContacts, TransformedMeshGivesContactsInTheCallersFrame)
{
    // In the world the wall is the plane y = 0.5, facing -y.
    auto wall = MeshOf({NearWall});
    ContactList contacts;
    ASSERT_TRUE(wall->CollectContactsTransformed(0, Cylinder({0, 1, 0}, {10, 0, 0}), contacts, QuarterTurnPlacement()));
    EXPECT_EQ(contacts.count, 1);
    EXPECT_TRUE(Near(contacts.firstNormal, {0, -1, 0}, 1e-5f));
    EXPECT_EQ(contacts.largestDepth, AlwaysCountsDepth);

    // A shot down through a placed floor's corner at local (2, 0, 0), world (10, 2, 0). The
    // placed drawable leaves the caller's cache alone and searches the probe's own box, the
    // upright line at its end, which meets the floor only at that corner.
    auto floor = MeshOf({{{{2, 0, 0}, {-3, 5, 0}, {-3, -5, 0}}}});
    CollisionCache cache;
    cache.box = BBox({-50, -50, -50}, {50, 50, 50});
    ContactProbe shot;
    shot.cache = &cache;
    shot.previousPosition = {10, 2, 1};
    shot.position = {10, 2, -1};
    shot.motion = {0, 0, -1};
    shot.height = 2;
    ContactList hits;
    ASSERT_TRUE(floor->CollectContactsTransformed(0, shot, hits, QuarterTurnPlacement()));
    EXPECT_EQ(hits.count, 1);
    EXPECT_TRUE(Near(hits.firstNormal, {0, 0, 1}, 1e-5f));
    ASSERT_TRUE(hits.hasHitPoint);
    EXPECT_TRUE(Near(hits.hitPoint, {10, 2, 0}, 1e-5f));
    EXPECT_EQ(cache.count, 0);
}

} // namespace
