// The collision queries of a room mesh with its triangle tree against the scan over every
// triangle of the same mesh, on the same queries: the swept box (Collide) and the contact pass
// (CollectContacts), on a room of a few thousand triangles and on one four times that. The
// queries mostly hit: boxes standing on the floor, walking into walls and pillars, falling, and
// long moves across the room. Before timing, every query is asked both ways and must get the
// same answer.
#include "GeneratedRoom.h"
#include "RatioReporter.h"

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
};

Room MakeRoom(int cells)
{
    return {GeneratedRoom(cells), Sweeps(static_cast<float>(cells)), Contacts(static_cast<float>(cells))};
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

// A contact pass as the motion code runs it: over the region the object may reach this step,
// recording the nearby triangles in the object's cache; later passes of the step go over the
// cache alone (FindContacts), which costs the same with or without the tree.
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

void AskContacts(TriMesh& mesh, const ContactQuery& q, ContactAnswer& answer)
{
    answer.contacts.Clear();
    answer.cache.Reset();
    answer.cache.box = Standing(q.from.x, q.from.y, q.from.z);
    answer.cache.box.Extend(Standing(q.to.x, q.to.y, q.to.z));
    mesh.CollectContacts(0, ProbeFor(q, answer.cache), answer.contacts);
}

bool SameSweep(const SweepResult& a, const SweepResult& b)
{
    return a.distance == b.distance && a.drawable == b.drawable && a.triangle == b.triangle && a.kind == b.kind &&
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

// Every query both ways; a difference means the tree changed an answer, and no timing counts.
void CheckSameAnswers(const char* name, Room& room, float floorCos)
{
    int differences = 0;
    int hits = 0;
    for (const Sweep& q : room.sweeps) {
        room.mesh->SetTreeEnabled(false);
        const SweepResult scanned = AskSweep(*room.mesh, q, floorCos);
        room.mesh->SetTreeEnabled(true);
        const SweepResult indexed = AskSweep(*room.mesh, q, floorCos);
        differences += !SameSweep(scanned, indexed);
        hits += scanned.Hit();
    }
    int touching = 0;
    for (const ContactQuery& q : room.contacts) {
        ContactAnswer scanned;
        ContactAnswer indexed;
        room.mesh->SetTreeEnabled(false);
        AskContacts(*room.mesh, q, scanned);
        room.mesh->SetTreeEnabled(true);
        AskContacts(*room.mesh, q, indexed);
        // The later passes over the cache must find what they found before, too.
        ContactList scannedAgain;
        ContactList indexedAgain;
        scanned.cache.FindContacts(0, ProbeFor(q, scanned.cache), scannedAgain);
        indexed.cache.FindContacts(0, ProbeFor(q, indexed.cache), indexedAgain);
        differences += !SameContacts(scanned.contacts, indexed.contacts) || !SameCache(scanned.cache, indexed.cache) ||
            !SameContacts(scannedAgain, indexedAgain);
        touching += scanned.contacts.count > 0;
    }
    std::printf("%s: %d triangles; %d of %zu sweeps hit, %d of %zu contact passes touch\n", name,
                room.mesh->TriangleCount(), hits, room.sweeps.size(), touching, room.contacts.size());
    if (differences > 0) {
        std::fprintf(stderr, "%s: the tree changed %d answers\n", name, differences);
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

void RunSweeps(benchmark::State& state, Room& room, bool tree, float floorCos)
{
    room.mesh->SetTreeEnabled(tree);
    for (auto _ : state) {
        for (const Sweep& q : room.sweeps) {
            SweepResult result = AskSweep(*room.mesh, q, floorCos);
            benchmark::DoNotOptimize(result.distance);
        }
    }
    SetCounters(state, room.sweeps.size(), *room.mesh);
}

void RunContacts(benchmark::State& state, Room& room, bool tree)
{
    room.mesh->SetTreeEnabled(tree);
    ContactAnswer answer;
    for (auto _ : state) {
        for (const ContactQuery& q : room.contacts) {
            AskContacts(*room.mesh, q, answer);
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
        for (const bool tree : {true, false}) {
            const char* how = tree ? "/tree" : "/scan";
            benchmark::RegisterBenchmark((sweep + how).c_str(), [room, tree, floorCos](benchmark::State& s) {
                RunSweeps(s, *room, tree, floorCos);
            });
            benchmark::RegisterBenchmark((contacts + how).c_str(),
                                         [room, tree](benchmark::State& s) { RunContacts(s, *room, tree); });
        }
        pairs.emplace_back(sweep + "/tree", sweep + "/scan");
        pairs.emplace_back(contacts + "/tree", contacts + "/scan");
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each pair asks the same queries of the same mesh, so the ratio is that of the time per query.
    for (const auto& [ours, baseline] : pairs)
        reporter.PrintRatio(ours, baseline);
    benchmark::Shutdown();
    return 0;
}
