// The collision queries of a room mesh through the game's triangle tree against the same queries
// answered through an independent reference tree (ReferenceBvh.h, kept here), on the same
// queries: the swept box (Collide) and the contact pass (CollectContacts), on a room of a few
// thousand triangles and on one four times that. The reference side lists the triangles whose
// boxes meet the query from its own tree, ascending, and runs the game's own per-triangle tests on
// them as the scan over every triangle does, so the two sides differ only in how they find the
// triangles to test. The queries mostly hit: boxes standing on the floor, walking into walls and
// pillars, falling, and long moves across the room. Before timing, every query is asked three
// ways (the game's tree, the scan over every triangle, the reference tree) and must get the same
// answer each way.
#include "GeneratedRoom.h"
#include "RatioReporter.h"
#include "ReferenceBvh.h"

#include "core/BBox.h"
#include "core/Preferences.h"
#include "world/Contact.h"
#include "world/TriMesh.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Sweep {
    BBox box;
    Vertex3 displacement;
};

struct ContactQuery {
    Vertex3 from;
    Vertex3 to;
};

class Random {
public:
    float Next()
    {
        seed_ = seed_ * 1103515245u + 12345u;
        return static_cast<float>((seed_ >> 16) & 0x7fff) / 32767.0f;
    }
    float Between(float low, float high) { return low + Next() * (high - low); }

private:
    std::uint32_t seed_ = 12345;
};

// Characters are 1 x 1 x 4 boxes (cylinders of radius 0.5 for contacts) whose feet stand on
// the floor.
constexpr float Width = 1.0f;
constexpr float Height = 4.0f;

BBox Standing(float x, float y, float z)
{
    return BBox({x - Width / 2, y - Width / 2, z}, {x + Width / 2, y + Width / 2, z + Height});
}

// A point on the floor near a wall or a pillar, and the unit direction towards it.
void NearSomething(Random& random, float size, float& x, float& y, Vertex3& towards)
{
    if (random.Next() < 0.5f) {
        // Beside a pillar (pillars stand at 5, 15, ... in both axes).
        const int cellsPerSide = static_cast<int>(size) / 10;
        const float px =
            5.5f + 10.0f * static_cast<float>(static_cast<int>(random.Next() * cellsPerSide) % cellsPerSide);
        const float py =
            5.5f + 10.0f * static_cast<float>(static_cast<int>(random.Next() * cellsPerSide) % cellsPerSide);
        x = px - random.Between(1.2f, 2.0f);
        y = py + random.Between(-0.4f, 0.4f);
        towards = {1, 0, 0};
        return;
    }
    // Beside the south wall.
    x = random.Between(2, size - 2);
    y = random.Between(0.7f, 1.5f);
    towards = {0, -1, 0};
}

std::vector<Sweep> Sweeps(float size)
{
    Random random;
    std::vector<Sweep> sweeps;
    for (int i = 0; i < 512; ++i) {
        float x = random.Between(2, size - 2);
        float y = random.Between(2, size - 2);
        switch (i % 4) {
        case 0: // Standing on the floor: still, or settling by a hair.
            sweeps.push_back({Standing(x, y, 0.1f), {0, 0, random.Next() < 0.5f ? 0.0f : -0.05f}});
            break;
        case 1: { // Walking into a wall or a pillar.
            Vertex3 towards;
            NearSomething(random, size, x, y, towards);
            sweeps.push_back({Standing(x, y, 0.1f), towards * random.Between(0.5f, 1.5f) + Vertex3{0, 0, -0.05f}});
            break;
        }
        case 2: // Falling onto the floor.
            sweeps.push_back({Standing(x, y, random.Between(0.5f, 3.0f)), {0, 0, -random.Between(1.0f, 3.5f)}});
            break;
        default: // A long move across the room, slightly downwards.
            sweeps.push_back({Standing(x, y, 0.3f),
                              {random.Between(-10, 10), random.Between(-10, 10), -random.Between(0.1f, 0.5f)}});
            break;
        }
    }
    return sweeps;
}

std::vector<ContactQuery> Contacts(float size)
{
    Random random;
    std::vector<ContactQuery> queries;
    for (int i = 0; i < 512; ++i) {
        float x = random.Between(2, size - 2);
        float y = random.Between(2, size - 2);
        Vertex3 towards{random.Between(-1, 1), random.Between(-1, 1), 0};
        if (i % 2 == 0)
            NearSomething(random, size, x, y, towards);
        const Vertex3 from{x, y, 0.1f};
        queries.push_back({from, from + towards * random.Between(0.3f, 1.2f) + Vertex3{0, 0, -0.05f}});
    }
    return queries;
}

float FloorCos()
{
    Preferences prefs;
    prefs.Derive();
    return prefs.floorCos;
}

struct Room {
    std::unique_ptr<TriMesh> mesh;
    std::vector<Sweep> sweeps;
    std::vector<ContactQuery> contacts;
    ReferenceBvh reference;
};

Room MakeRoom(int cells)
{
    std::unique_ptr<TriMesh> mesh = GeneratedRoom(cells);
    ReferenceBvh reference(mesh->vertices, mesh->triangles);
    // The game's tree is built before timing, as the loaders build it.
    mesh->BuildTree();
    return {std::move(mesh), Sweeps(static_cast<float>(cells)), Contacts(static_cast<float>(cells)),
            std::move(reference)};
}

Room& SmallRoom()
{
    static Room room = MakeRoom(40);
    return room;
}

Room& LargeRoom()
{
    static Room room = MakeRoom(80);
    return room;
}

SweepResult AskSweep(TriMesh& mesh, const Sweep& q, float floorCos)
{
    SweepResult result;
    mesh.Collide(0, q.box, q.displacement, floorCos, result);
    return result;
}

// The game's rules for which triangles a swept box meets, restated: walls lower than this above
// the box's bottom are stepped over, so walls are met by the box raised by it; the swept boxes are
// a hair larger than the path.
constexpr float StepHeight = 2.0f;

BBox RaisedBox(const BBox& box)
{
    return BBox(Vertex3{box.min.x, box.min.y, box.min.z + StepHeight}, box.max);
}

BBox SweptBox(const BBox& box, const Vertex3& displacement)
{
    const Vertex3 slack{GeomEpsilon, GeomEpsilon, GeomEpsilon};
    BBox swept = box;
    swept.Extend(box.min + displacement - slack);
    swept.Extend(box.max + displacement + slack);
    return swept;
}

// The swept box through the reference tree: the triangles whose boxes meet either swept box,
// ascending, each that the swept box reaches tried with the game's per-triangle sweep; the nearest
// contact wins, and of equally near ones the first triangle, as in the scan over every triangle.
SweepResult ReferenceSweep(Room& room, const Sweep& q, float floorCos, std::vector<std::int32_t>& found)
{
    TriMesh& mesh = *room.mesh;
    const BBox full = SweptBox(q.box, q.displacement);
    const BBox raised = SweptBox(RaisedBox(q.box), q.displacement);
    SweepResult result;
    result.distance = NoContactDistance;
    if (!mesh.box.Overlaps(full))
        return result;
    BBox either = full;
    either.Extend(raised);
    room.reference.FindInBox(either.min, either.max, found);
    const auto reaches = [&](const Triangle& t) {
        if (t.normal.LengthSquared() == 0.0f)
            return false;
        const BBox& swept = IsFloorNormal(t.normal, floorCos) ? full : raised;
        return swept.OverlapsTriangle(mesh.vertices[static_cast<std::size_t>(t.vertices[0])],
                                      mesh.vertices[static_cast<std::size_t>(t.vertices[1])],
                                      mesh.vertices[static_cast<std::size_t>(t.vertices[2])]);
    };
    const bool still = q.displacement.LengthSquared() == 0.0f;
    SweepResult scratch;
    for (const std::int32_t index : found) {
        const Triangle& t = mesh.triangles[static_cast<std::size_t>(index)];
        if (!reaches(t))
            continue;
        if (still) {
            // Already touching: the box stops where it stands.
            const Vertex3 bottom{(q.box.min.x + q.box.max.x) * 0.5f, (q.box.min.y + q.box.max.y) * 0.5f, q.box.min.z};
            result.drawable = &mesh;
            result.triangle = index;
            result.distance = 0.0f;
            result.position = bottom;
            result.contactPoint = bottom;
            result.normal = t.normal;
            result.texture = t.texture;
            return result;
        }
        if (mesh.SweepCollide(q.box, q.displacement, index, floorCos, scratch) && scratch.distance < result.distance)
            result = scratch;
    }
    return result;
}

// A contact pass as the motion code runs it: over the region the object may reach this step,
// recording the nearby triangles in the object's cache; later passes of the step go over the
// cache alone (FindContacts), which costs the same however the triangles were found.
struct ContactAnswer {
    ContactList contacts;
    CollisionCache cache;
};

ContactProbe ProbeFor(const ContactQuery& q, CollisionCache& cache)
{
    ContactProbe probe;
    probe.cache = &cache;
    probe.position = q.to;
    probe.previousPosition = q.from;
    probe.motion = q.to - q.from;
    probe.height = Height;
    probe.radius = Width / 2;
    probe.stepHeight = 2.0f;
    return probe;
}

void StartContacts(const ContactQuery& q, ContactAnswer& answer)
{
    answer.contacts.Clear();
    answer.cache.Reset();
    answer.cache.box = Standing(q.from.x, q.from.y, q.from.z);
    answer.cache.box.Extend(Standing(q.to.x, q.to.y, q.to.z));
}

void AskContacts(TriMesh& mesh, const ContactQuery& q, ContactAnswer& answer)
{
    StartContacts(q, answer);
    mesh.CollectContacts(0, ProbeFor(q, answer.cache), answer.contacts);
}

// The contact pass through the reference tree: the triangles whose boxes meet the cache's box,
// ascending, each that meets the box recorded in the cache and tried with the game's cylinder
// test, until three contacts are found.
void ReferenceContacts(Room& room, const ContactQuery& q, ContactAnswer& answer, std::vector<std::int32_t>& found)
{
    TriMesh& mesh = *room.mesh;
    StartContacts(q, answer);
    const ContactProbe probe = ProbeFor(q, answer.cache);
    const BBox& tested = answer.cache.box;
    if (!mesh.box.Overlaps(tested))
        return;
    room.reference.FindInBox(tested.min, tested.max, found);
    for (std::size_t k = 0; k < found.size() && answer.contacts.count <= 2; ++k) {
        const std::int32_t index = found[k];
        const Triangle& t = mesh.triangles[static_cast<std::size_t>(index)];
        if (!tested.OverlapsTriangle(mesh.vertices[static_cast<std::size_t>(t.vertices[0])],
                                     mesh.vertices[static_cast<std::size_t>(t.vertices[1])],
                                     mesh.vertices[static_cast<std::size_t>(t.vertices[2])]))
            continue;
        answer.cache.Record(mesh, index);
        mesh.CylinderContacts(index, probe, answer.contacts);
    }
}

bool SameSweep(const SweepResult& a, const SweepResult& b)
{
    return a.kind == b.kind && a.distance == b.distance && a.drawable == b.drawable && a.triangle == b.triangle &&
        a.position == b.position && a.contactPoint == b.contactPoint && a.normal == b.normal && a.texture == b.texture;
}

bool SameContacts(const ContactList& a, const ContactList& b)
{
    return a.count == b.count && a.firstNormal == b.firstNormal && a.secondNormal == b.secondNormal &&
        a.largestDepth == b.largestDepth && a.hasHitPoint == b.hasHitPoint && a.hitPoint == b.hitPoint;
}

bool SameCache(const CollisionCache& a, const CollisionCache& b)
{
    if (a.count != b.count)
        return false;
    for (std::int32_t i = 0; i < a.count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (a.candidates[k].drawable != b.candidates[k].drawable ||
            a.candidates[k].triangle != b.candidates[k].triangle)
            return false;
    }
    return true;
}

bool SameContactAnswers(const ContactQuery& q, ContactAnswer& a, ContactAnswer& b)
{
    // The later passes over the cache must find the same, too.
    ContactList againA;
    ContactList againB;
    a.cache.FindContacts(0, ProbeFor(q, a.cache), againA);
    b.cache.FindContacts(0, ProbeFor(q, b.cache), againB);
    return SameContacts(a.contacts, b.contacts) && SameCache(a.cache, b.cache) && SameContacts(againA, againB);
}

// Every query three ways: through the game's tree, the scan over every triangle and the reference
// tree. A difference means a tree changed an answer, and no timing counts.
void CheckSameAnswers(const char* name, Room& room, float floorCos)
{
    int differences = 0;
    int hits = 0;
    std::vector<std::int32_t> found;
    for (const Sweep& q : room.sweeps) {
        room.mesh->SetTreeEnabled(false);
        const SweepResult scanned = AskSweep(*room.mesh, q, floorCos);
        room.mesh->SetTreeEnabled(true);
        const SweepResult game = AskSweep(*room.mesh, q, floorCos);
        const SweepResult reference = ReferenceSweep(room, q, floorCos, found);
        differences += !SameSweep(scanned, game) || !SameSweep(scanned, reference);
        hits += scanned.Hit();
    }
    int touching = 0;
    for (const ContactQuery& q : room.contacts) {
        ContactAnswer scanned;
        ContactAnswer game;
        ContactAnswer reference;
        room.mesh->SetTreeEnabled(false);
        AskContacts(*room.mesh, q, scanned);
        room.mesh->SetTreeEnabled(true);
        AskContacts(*room.mesh, q, game);
        ReferenceContacts(room, q, reference, found);
        differences += !SameContactAnswers(q, scanned, game) || !SameContactAnswers(q, scanned, reference);
        touching += scanned.contacts.count > 0;
    }
    std::printf("%s: %d triangles; %d of %zu sweeps hit, %d of %zu contact passes touch\n", name,
                room.mesh->TriangleCount(), hits, room.sweeps.size(), touching, room.contacts.size());
    if (differences > 0) {
        std::fprintf(stderr, "%s: %d answers differ between the scan and the trees\n", name, differences);
        std::exit(1);
    }
}

void SetCounters(benchmark::State& state, std::size_t queries, const TriMesh& mesh)
{
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queries));
    // Seconds per query, printed with its unit.
    state.counters["perQuery"] = benchmark::Counter(
        static_cast<double>(queries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["triangles"] = mesh.TriangleCount();
}

void RunSweeps(benchmark::State& state, Room& room, bool game, float floorCos)
{
    room.mesh->SetTreeEnabled(true);
    std::vector<std::int32_t> found;
    for (auto _ : state) {
        for (const Sweep& q : room.sweeps) {
            SweepResult result = game ? AskSweep(*room.mesh, q, floorCos) : ReferenceSweep(room, q, floorCos, found);
            benchmark::DoNotOptimize(result.distance);
        }
    }
    SetCounters(state, room.sweeps.size(), *room.mesh);
}

void RunContacts(benchmark::State& state, Room& room, bool game)
{
    room.mesh->SetTreeEnabled(true);
    ContactAnswer answer;
    std::vector<std::int32_t> found;
    for (auto _ : state) {
        for (const ContactQuery& q : room.contacts) {
            if (game)
                AskContacts(*room.mesh, q, answer);
            else
                ReferenceContacts(room, q, answer, found);
            benchmark::DoNotOptimize(answer.contacts.count);
        }
    }
    SetCounters(state, room.contacts.size(), *room.mesh);
}

} // namespace

int main(int argc, char** argv)
{
    // Each side five times, the runs of all of them in random order: the ratios are of medians.
    InitializeInterleaved(argc, argv, 5, 0.2);
    const float floorCos = FloorCos();
    const struct {
        const char* name;
        Room& room;
    } rooms[] = {{"Room", SmallRoom()}, {"RoomX4", LargeRoom()}};
    for (const auto& r : rooms)
        CheckSameAnswers(r.name, r.room, floorCos);

    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& r : rooms) {
        Room* room = &r.room;
        const std::string sweep = std::string(r.name) + "/Sweep";
        const std::string contacts = std::string(r.name) + "/Contacts";
        for (const bool game : {true, false}) {
            const char* how = game ? "/game" : "/reference";
            benchmark::RegisterBenchmark((sweep + how).c_str(), [room, game, floorCos](benchmark::State& s) {
                RunSweeps(s, *room, game, floorCos);
            });
            benchmark::RegisterBenchmark((contacts + how).c_str(),
                                         [room, game](benchmark::State& s) { RunContacts(s, *room, game); });
        }
        pairs.emplace_back(sweep + "/game", sweep + "/reference");
        pairs.emplace_back(contacts + "/game", contacts + "/reference");
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each pair asks the same queries of the same mesh, so the ratio is that of the time per query:
    // game time / reference time, below 1 the game's tree is the faster.
    for (const auto& [ours, baseline] : pairs)
        reporter.PrintRatio(ours, baseline);
    benchmark::Shutdown();
    return 0;
}
