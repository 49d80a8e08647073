// The triangle tree only narrows the search: every collision query answers exactly as the scan
// over all triangles does, bit for bit, on random probes of every kind against the demo rooms,
// a generated room of about 15,000 triangles and a mesh of awkward triangles.
#include "CollisionTestSupport.h"

#include "bench/GeneratedRoom.h"
#include "core/Matrix34.h"
#include "core/Plane.h"
#include "tests/support/FakeWorld.h"
#include "tools/DemoRooms.h"
#include "world/BoneAnim.h"
#include "world/Contact.h"
#include "world/DrawableList.h"
#include "world/Portal.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"
#include "world/VertexPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// What a scan and a tree must agree on, written out exactly.
class Answer {
public:
    Answer& operator<<(float f)
    {
        out_ << std::hexfloat << f << ' ';
        return *this;
    }
    Answer& operator<<(const Vertex3& v) { return *this << v.x << v.y << v.z; }
    Answer& operator<<(std::int64_t i)
    {
        out_ << std::dec << i << ' ';
        return *this;
    }
    Answer& operator<<(const void* p)
    {
        out_ << p << ' ';
        return *this;
    }
    Answer& operator<<(const SweepResult& r)
    {
        return *this << std::int64_t{r.kind} << r.drawable << std::int64_t{r.triangle} << r.position << r.contactPoint
                     << r.normal << static_cast<const void*>(r.texture) << r.distance;
    }
    Answer& operator<<(const ContactList& c)
    {
        return *this << std::int64_t{c.count} << c.firstNormal << c.secondNormal << c.largestDepth
                     << static_cast<const void*>(c.lastSurface) << std::int64_t{c.hasHitPoint} << c.hitPoint;
    }
    Answer& operator<<(const CollisionCache& cache)
    {
        *this << std::int64_t{cache.count};
        for (std::int32_t i = 0; i < cache.count; ++i)
            *this << cache.candidates[static_cast<std::size_t>(i)].drawable
                  << std::int64_t{cache.candidates[static_cast<std::size_t>(i)].triangle};
        return *this;
    }
    Answer& operator<<(const SegmentHit& hit) { return *this << hit.point << hit.mesh << std::int64_t{hit.triangle}; }

    std::string str() const { return out_.str(); }

private:
    std::ostringstream out_;
};

// A drawable to ask and the meshes whose trees are switched.
struct Scene {
    std::string name;
    Drawable* drawable;
    std::vector<TriMesh*> meshes;
    // Where the probes go.
    BBox bounds;
    // The floor's height, where boxes stand.
    float floor;

    void UseTrees(bool on) const
    {
        for (TriMesh* mesh : meshes)
            mesh->SetTreeEnabled(on);
    }
};

std::vector<TriMesh*> MeshesOf(Drawable& drawable)
{
    std::vector<TriMesh*> meshes;
    for (std::int32_t n = 0; n < drawable.DrawableCount(); ++n) {
        if (auto* mesh = dynamic_cast<TriMesh*>(drawable.GetDrawable(n)))
            meshes.push_back(mesh);
    }
    return meshes;
}

// One random query: a box or an upright cylinder (box, radius, height) moving by a
// displacement, or a segment or ray from a along b; placed ones go through a frame.
struct Probe {
    BBox box;
    Vertex3 a;
    Vertex3 b;
    float radius = 0;
    float height = 0;
    Matrix34 placement;
};

std::string Describe(const Probe& p)
{
    std::ostringstream out;
    out.precision(9);
    out << "box " << p.box << " a " << p.a << " b " << p.b << " radius " << p.radius << " height " << p.height
        << " placed by\n";
    p.placement.Print(out);
    return out.str();
}

class ProbeMaker {
public:
    explicit ProbeMaker(const Scene& scene) : scene_(scene)
    {
        const Vertex3 size = scene.bounds.max - scene.bounds.min;
        extent_ = std::max({size.x, size.y, size.z});
        // A character about a fortieth of the room across, four times as tall.
        unit_ = extent_ / 40.0f;
    }

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }
    bool Chance(int n) { return random_() % static_cast<unsigned>(n) == 0; }

    // Inside the room, or on its floor.
    Vertex3 Point(bool onFloor)
    {
        const BBox& b = scene_.bounds;
        return {Uniform(b.min.x, b.max.x), Uniform(b.min.y, b.max.y),
                onFloor ? scene_.floor : Uniform(b.min.z, b.max.z)};
    }

    // A move: mostly a step, sometimes along one axis, sometimes long.
    Vertex3 Move()
    {
        const float reach = unit_ * (Chance(4) ? 8.0f : 1.5f);
        Vertex3 d(Uniform(-reach, reach), Uniform(-reach, reach), Uniform(-reach, reach) * 0.5f);
        if (Chance(3))
            d = Chance(2) ? Vertex3(d.x, 0, 0) : Vertex3(0, 0, -std::fabs(d.z) - unit_ * 0.1f);
        return d;
    }

    Probe Body()
    {
        Probe p;
        const Vertex3 foot = Point(Chance(2));
        p.radius = unit_ * Uniform(0.2f, 0.6f);
        p.height = unit_ * Uniform(1.0f, 4.0f);
        p.box = BBox(foot - Vertex3(p.radius, p.radius, 0), foot + Vertex3(p.radius, p.radius, p.height));
        p.a = foot;
        p.b = Move();
        return p;
    }

    Probe Line()
    {
        Probe p;
        p.a = Point(false);
        p.b = Chance(3) ? Vertex3(0, 0, -extent_) : Point(Chance(2)) - p.a;
        return p;
    }

    // In the frame of a placement turned about z and moved; the probe goes through it, so it
    // lands in the room in the mesh's own frame.
    Probe Placed(Probe p)
    {
        p.placement.SetRotationZ(Uniform(-3.2f, 3.2f));
        p.placement.SetTranslationColumn(Vertex3(Uniform(-1, 1), Uniform(-1, 1), 0) * extent_);
        p.box = BBox(p.placement.TransformPoint(p.box.min), p.placement.TransformPoint(p.box.max));
        p.a = p.placement.TransformPoint(p.a);
        p.b = p.placement.RotateVector(p.b);
        return p;
    }

private:
    const Scene& scene_;
    std::mt19937 random_{4711};
    float extent_;
    float unit_;
};

ContactProbe ContactProbeOf(const Probe& p, CollisionCache* cache)
{
    ContactProbe probe;
    probe.cache = cache;
    probe.previousPosition = p.a;
    probe.position = p.a + p.b;
    probe.motion = p.b;
    probe.height = p.height;
    probe.radius = p.radius;
    probe.stepHeight = p.height / 2;
    return probe;
}

struct Kind {
    const char* name;
    std::function<Probe(ProbeMaker&)> make;
    // The answer, and whether the query met anything.
    std::function<bool(Drawable&, const Probe&, Answer&)> ask;
};

float FloorCos()
{
    static const float floorCos = DefaultFloorCos();
    return floorCos;
}

const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"box sweep", [](ProbeMaker& m) { return m.Body(); },
         [](Drawable& d, const Probe& p, Answer& out) {
             SweepResult r;
             const bool hit = d.Collide(0, p.box, p.b, FloorCos(), r);
             out << std::int64_t{hit} << r;
             return hit;
         }},
        {"box standing still",
         [](ProbeMaker& m) {
             Probe p = m.Body();
             p.b = {};
             return p;
         },
         [](Drawable& d, const Probe& p, Answer& out) {
             SweepResult r;
             const bool hit = d.Collide(0, p.box, p.b, FloorCos(), r);
             out << std::int64_t{hit} << r;
             return hit;
         }},
        {"placed box sweep", [](ProbeMaker& m) { return m.Placed(m.Body()); },
         [](Drawable& d, const Probe& p, Answer& out) {
             SweepResult r;
             const bool hit = d.CollideTransformed(0, p.box, p.b, FloorCos(), p.placement, r);
             out << std::int64_t{hit} << r;
             return hit;
         }},
        {"cylinder contacts, then over the cache", [](ProbeMaker& m) { return m.Body(); },
         [](Drawable& d, const Probe& p, Answer& out) {
             CollisionCache cache;
             cache.box = p.box;
             cache.box.Extend(BBox(p.box.min + p.b, p.box.max + p.b));
             ContactList contacts;
             const bool hit = d.CollectContacts(0, ContactProbeOf(p, &cache), contacts);
             ContactList again;
             cache.FindContacts(0, ContactProbeOf(p, &cache), again);
             out << std::int64_t{hit} << contacts << cache << again;
             return hit;
         }},
        {"segment contacts",
         [](ProbeMaker& m) {
             // A thin object falling through the floor: the pass looks only around its end.
             Probe p = m.Body();
             p.radius = 0;
             p.a.z += p.height;
             p.b.z = -p.height * m.Uniform(1.01f, 1.5f);
             return p;
         },
         [](Drawable& d, const Probe& p, Answer& out) {
             ContactList contacts;
             const bool hit = d.CollectContacts(0, ContactProbeOf(p, nullptr), contacts);
             out << std::int64_t{hit} << contacts;
             return hit;
         }},
        {"placed cylinder contacts", [](ProbeMaker& m) { return m.Placed(m.Body()); },
         [](Drawable& d, const Probe& p, Answer& out) {
             ContactList contacts;
             const bool hit = d.CollectContactsTransformed(0, ContactProbeOf(p, nullptr), contacts, p.placement);
             out << std::int64_t{hit} << contacts;
             return hit;
         }},
        {"segment, first hit", [](ProbeMaker& m) { return m.Line(); },
         [](Drawable& d, const Probe& p, Answer& out) {
             SegmentHit hit;
             const bool any = d.SegmentHitsAny(0, p.a, p.a + p.b, &hit);
             out << std::int64_t{any} << hit;
             return any;
         }},
        {"segment, any hit without a point", [](ProbeMaker& m) { return m.Line(); },
         [](Drawable& d, const Probe& p, Answer& out) {
             const bool any = d.SegmentHitsAny(0, p.a, p.a + p.b, nullptr);
             out << std::int64_t{any};
             return any;
         }},
        {"segment, nearest hit", [](ProbeMaker& m) { return m.Line(); },
         [](Drawable& d, const Probe& p, Answer& out) {
             SegmentHit hit;
             const bool any = d.SegmentNearestHit(0, p.a, p.a + p.b, &hit);
             out << std::int64_t{any} << hit;
             return any;
         }},
        {"placed segment", [](ProbeMaker& m) { return m.Placed(m.Line()); },
         [](Drawable& d, const Probe& p, Answer& out) {
             SegmentHit hit;
             const bool any = d.SegmentHitTransformed(0, p.a, p.a + p.b, p.placement, &hit);
             out << std::int64_t{any} << hit;
             return any;
         }},
        {"ray", [](ProbeMaker& m) { return m.Line(); },
         [](Drawable& d, const Probe& p, Answer& out) {
             const bool any = d.RayHitsAny(0, Ray(p.a, p.b));
             out << std::int64_t{any};
             return any;
         }},
    };
    return kinds;
}

// Every kind of probe, asked with the trees off and on; any difference fails with the probe.
void ExpectSameAnswers(const Scene& scene, int probesPerKind)
{
    SCOPED_TRACE(scene.name);
    ASSERT_FALSE(scene.meshes.empty());
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        ProbeMaker maker(scene);
        int differences = 0;
        int hits = 0;
        for (int i = 0; i < probesPerKind && differences < 3; ++i) {
            const Probe p = kind.make(maker);
            Answer scanned;
            Answer found;
            scene.UseTrees(false);
            hits += kind.ask(*scene.drawable, p, scanned);
            scene.UseTrees(true);
            kind.ask(*scene.drawable, p, found);
            if (scanned.str() != found.str()) {
                ++differences;
                ADD_FAILURE() << Describe(p) << "\nscan: " << scanned.str() << "\ntree: " << found.str();
            }
        }
        // Probes that never touch anything would prove nothing.
        EXPECT_GT(hits, probesPerKind / 10);
    }
}

TEST(TriangleTree, DemoRoomsAnswerAsTheScan)
{
    for (const DemoRoom& demo : BuildDemoRooms()) {
        Drawable& objects = *demo.room->objects;
        Scene scene{demo.fileName, &objects, MeshesOf(objects), objects.GetBBox(), objects.GetBBox().min.z};
        // The floors and walls are big enough for trees of their own.
        ASSERT_GT(scene.meshes[0]->TriangleCount(), TriMesh::MinTreeTriangles);
        ExpectSameAnswers(scene, 1000);
    }
}

TEST(TriangleTree, GeneratedRoomAnswersAsTheScan)
{
    auto room = GeneratedRoom(80);
    ASSERT_GT(room->TriangleCount(), 14000);
    const Scene scene{"generated room", room.get(), {room.get()}, room->GetBBox(), 0.05f};
    ExpectSameAnswers(scene, 250);
}

// Slivers, needles, specks, huge triangles and corners that are not numbers: the tree must
// still find whatever the scan finds.
TEST(TriangleTree, AwkwardTrianglesAnswerAsTheScan)
{
    std::mt19937 random(99);
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    auto point = [&] { return Vertex3(uniform(-20, 20), uniform(-20, 20), uniform(0, 10)); };
    std::vector<Corners> faces;
    for (int i = 0; i < 400; ++i) {
        const Vertex3 a = point();
        const Vertex3 b = point();
        switch (i % 5) {
        case 0: // A sliver: the third corner nearly on the first edge.
            faces.push_back({a, b, a + (b - a) * uniform(-0.5f, 1.5f) + Vertex3(uniform(-1, 1), 0, 0) * 1e-4f});
            break;
        case 1: // A speck.
            faces.push_back({a, a + Vertex3(1e-5f, 0, 0), a + Vertex3(0, 1e-5f, 2e-6f)});
            break;
        case 2: // Huge, reaching far past the room.
            faces.push_back({a * 50.0f, b * 50.0f, point() * 50.0f});
            break;
        case 3: // Nearly level, its first edge a hair off the y axis: the inside test then
            // accepts points well outside the triangle.
            faces.push_back({a, a + Vertex3(uniform(1.1e-5f, 5e-5f), uniform(5, 10), uniform(-0.1f, 0.1f)),
                             a + Vertex3(uniform(-10, 10), uniform(-10, 10), uniform(-0.1f, 0.1f))});
            break;
        default:
            faces.push_back({a, b, point()});
            break;
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    faces.push_back({Vertex3(nan, 0, 0), point(), point()});
    faces.push_back({Vertex3(inf, 0, 1), point(), point()});
    auto mesh = MeshOf(faces);
    const Scene scene{"awkward triangles", mesh.get(), {mesh.get()}, BBox({-20, -20, 0}, {20, 20, 10}), 0.0f};
    ExpectSameAnswers(scene, 1000);
}

// A nearly level triangle whose first edge runs a hair off the y axis: its inside test divides
// by that hair and accepts points well past the triangle's box. The tree must still offer it.
TEST(TriangleTree, TriangleWhoseHitsLieOutsideItsBoxIsFound)
{
    std::mt19937 random(1);
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    int outside = 0;
    for (int attempt = 0; attempt < 400 && outside < 3; ++attempt) {
        // The sliver first, then enough triangles aside for the mesh to get a tree, spanning a
        // mesh box round the sliver (the scan meets nothing outside the mesh's box).
        std::vector<Corners> faces{{Vertex3(0, 0, 0), Vertex3(uniform(1.1e-5f, 5e-5f), uniform(5, 10), 0.05f),
                                    Vertex3(uniform(-10, 10), uniform(-10, 10), -0.05f)}};
        for (int i = 0; i < TriMesh::MinTreeTriangles; ++i)
            faces.push_back({Vertex3(-20, -20, -1), Vertex3(-20, 20, 1), Vertex3(-20, 20, -1)});
        faces.push_back({Vertex3(20, -20, -1), Vertex3(20, 20, 1), Vertex3(20, 20, -1)});
        auto mesh = MeshOf(faces);
        BBox sliver(mesh->vertices[0], mesh->vertices[1]);
        sliver.Extend(mesh->vertices[2]);
        for (int k = 0; k < 5000; ++k) {
            // Just outside the box, in plan.
            const float along = uniform(0, 1);
            const float out = uniform(0.01f, 0.2f);
            const Vertex3 low = sliver.min;
            const Vertex3 high = sliver.max;
            const Vertex3 sides[4] = {{low.x - out, low.y + along * (high.y - low.y), 0},
                                      {high.x + out, low.y + along * (high.y - low.y), 0},
                                      {low.x + along * (high.x - low.x), low.y - out, 0},
                                      {low.x + along * (high.x - low.x), high.y + out, 0}};
            const Vertex3 p = sides[k % 4];
            const Vertex3 from = p + Vertex3(0, 0, 1);
            const Vertex3 to = p - Vertex3(0, 0, 1);
            SegmentHit scanned;
            mesh->SetTreeEnabled(false);
            if (!mesh->SegmentHitsAny(0, from, to, &scanned))
                continue;
            const Vertex3 past = scanned.point - sliver.ClosestPoint(scanned.point);
            if (std::fabs(past.x) + std::fabs(past.y) < 0.01f)
                continue;
            ++outside;
            mesh->SetTreeEnabled(true);
            SegmentHit found;
            EXPECT_TRUE(mesh->SegmentHitsAny(0, from, to, &found)) << "segment " << from << to;
            EXPECT_EQ(found.point, scanned.point);
            EXPECT_TRUE(mesh->RayHitsAny(0, Ray(from, to - from))) << "ray " << from << to;
            break;
        }
    }
    EXPECT_EQ(outside, 3);
}

// Code that moves vertices calls ComputePlanes and RecomputeBox afterwards; the tree built
// before must not outlive the old shape.
TEST(TriangleTree, ChangedShapeDropsTheTree)
{
    auto room = GeneratedRoom(10);
    ASSERT_GE(room->TriangleCount(), TriMesh::MinTreeTriangles);
    const Vertex3 down{0, 0, -1};
    auto boxAt = [](float x) { return BBox({x - 0.4f, 2.6f, 0.2f}, {x + 0.4f, 3.4f, 4.2f}); };
    SweepResult before;
    ASSERT_TRUE(room->Collide(0, boxAt(3), down, DefaultFloorCos(), before));
    EXPECT_NEAR(before.distance, 0.1f, 1e-5f);
    // A walker sunk a little into the floor: its contacts by a full pass, and again over the
    // triangles its cache kept, which that pass filters through the tree.
    auto contactsAt = [&](float x) {
        ContactProbe probe;
        probe.position = {x, 3, 0.05f};
        probe.previousPosition = {x - 0.1f, 3, 0.05f};
        probe.motion = {1, 0, 0};
        probe.radius = 0.4f;
        probe.height = 4;
        probe.stepHeight = 2;
        CollisionCache cache;
        cache.box = BBox({x - 1, 2, -1}, {x + 1, 4, 5});
        probe.cache = &cache;
        ContactList full;
        ContactList again;
        room->CollectContacts(0, probe, full);
        cache.FindContacts(0, probe, again);
        Answer out;
        out << full << again;
        return std::pair{std::min(full.count, again.count), out.str()};
    };
    const auto [touched, contactsBefore] = contactsAt(3);
    ASSERT_GT(touched, 0);

    // The whole room moved 20 along x: what the old tree holds is empty space now.
    for (Vertex3& v : room->vertices)
        v.x += 20.0f;
    room->ComputePlanes();
    room->RecomputeBox();
    SweepResult moved;
    ASSERT_TRUE(room->Collide(0, boxAt(23), down, DefaultFloorCos(), moved));
    EXPECT_EQ(moved.distance, before.distance);
    EXPECT_EQ(moved.triangle, before.triangle);
    EXPECT_FALSE(room->Collide(0, boxAt(3), down, DefaultFloorCos(), moved));
    EXPECT_TRUE(room->SegmentHitsAny(0, {23.5f, 3.5f, 1}, {23.5f, 3.5f, -1}, nullptr));
    EXPECT_EQ(contactsAt(23).second, contactsBefore);
    Answer nothing;
    nothing << ContactList() << ContactList();
    EXPECT_EQ(contactsAt(3).second, nothing.str());
}

// The generated room as a door mesh, and as a skinned mesh whose second frame stands one higher.
std::unique_ptr<TriMesh> GeneratedDoor()
{
    const auto room = GeneratedRoom(4);
    auto door = std::make_unique<DoorMesh>(room->VertexCount(), 0, room->TriangleCount());
    door->vertices = room->vertices;
    door->triangles = room->triangles;
    door->ComputePlanes();
    door->RecomputeBox();
    return door;
}

std::unique_ptr<TriMesh> GeneratedSkinnedMesh()
{
    VertexPool pool;
    for (int f = 0; f < 2; ++f) {
        auto frame = GeneratedRoom(4);
        for (Vertex3& v : frame->vertices)
            v.z += static_cast<float>(f);
        frame->ComputePlanes();
        frame->RecomputeBox();
        pool.Add(std::move(frame), 100 * f);
    }
    return std::make_unique<BoneAnim>(pool);
}

// The mesh says whether it is static geometry; only that, of enough triangles, gets a tree, be
// it built by a query or beforehand. A skinned mesh is posed anew for every frame.
TEST(TriangleTree, OnlyStaticGeometryOfEnoughTrianglesGetsATree)
{
    const struct {
        const char* what;
        std::function<std::unique_ptr<TriMesh>()> make;
        bool isStatic;
        bool tree;
    } cases[] = {
        {"plain mesh", [] { return GeneratedRoom(4); }, true, true},
        {"door mesh", GeneratedDoor, true, true},
        {"skinned mesh", GeneratedSkinnedMesh, false, false},
        {"too few triangles",
         [] {
             auto mesh = GeneratedRoom(4);
             mesh->triangles.resize(TriMesh::MinTreeTriangles - 1);
             return mesh;
         },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto queried = c.make();
        EXPECT_EQ(queried->IsStaticGeometry(), c.isStatic);
        EXPECT_FALSE(queried->HasTree());
        EXPECT_TRUE(queried->SegmentHitsAny(0, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -0.5f}, nullptr));
        EXPECT_EQ(queried->HasTree(), c.tree);

        const auto built = c.make();
        built->BuildTree();
        EXPECT_EQ(built->HasTree(), c.tree);
    }
}

// The loaders build a template's trees as they read it (their tests check that); a template built
// in code has none until a query meets each mesh.
TEST(TriangleTree, ATemplateBuildsItsTreesWhenAskedOrOnFirstUse)
{
    const auto asked = TemplateWithTreeMesh();
    asked->BuildTriangleTrees();
    EXPECT_EQ(MeshTrees(*asked), (std::vector<bool>{true, false}));

    const auto used = TemplateWithTreeMesh();
    EXPECT_EQ(MeshTrees(*used), (std::vector<bool>{false, false}));
    EXPECT_TRUE(used->objects->SegmentHitsAny(0, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -0.5f}, nullptr));
    EXPECT_EQ(MeshTrees(*used), (std::vector<bool>{true, false}));
}

} // namespace
