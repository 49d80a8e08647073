// A character-sized box swept through a room mesh of a few thousand triangles, against the bare
// minimum a query could cost: the plain segment test on every triangle, without any filter.
#include "RatioReporter.h"

#include "core/BBox.h"
#include "core/Preferences.h"
#include "world/Contact.h"
#include "world/TriMesh.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int Cells = 40;

struct Query {
    BBox box;
    Vertex3 displacement;
};

void AddQuad(std::vector<std::array<Vertex3, 4>>& quads, const Vertex3& a, const Vertex3& b, const Vertex3& c,
             const Vertex3& d)
{
    quads.push_back({a, b, c, d});
}

// A 40 x 40 floor of unit cells, four walls 8 high, a ceiling, and a grid of pillars: about
// 3700 triangles.
std::unique_ptr<TriMesh> Room()
{
    std::vector<std::array<Vertex3, 4>> quads;
    const float size = Cells;
    for (int i = 0; i < Cells; ++i) {
        for (int j = 0; j < Cells; ++j) {
            const float x = static_cast<float>(i);
            const float y = static_cast<float>(j);
            // A gentle wave, so the floor is not one plane.
            const float z0 = static_cast<float>((i + j) % 3) * 0.05f;
            AddQuad(quads, {x, y, z0}, {x + 1, y, z0}, {x + 1, y + 1, z0}, {x, y + 1, z0});
        }
        const float t = static_cast<float>(i);
        AddQuad(quads, {t, 0, 0}, {t, 0, 8}, {t + 1, 0, 8}, {t + 1, 0, 0});
        AddQuad(quads, {t, size, 0}, {t + 1, size, 0}, {t + 1, size, 8}, {t, size, 8});
        AddQuad(quads, {0, t, 0}, {0, t + 1, 0}, {0, t + 1, 8}, {0, t, 8});
        AddQuad(quads, {size, t, 0}, {size, t, 8}, {size, t + 1, 8}, {size, t + 1, 0});
    }
    AddQuad(quads, {0, 0, 8}, {0, size, 8}, {size, size, 8}, {size, 0, 8});
    for (int px = 5; px < Cells; px += 10) {
        for (int py = 5; py < Cells; py += 10) {
            const float x = static_cast<float>(px);
            const float y = static_cast<float>(py);
            AddQuad(quads, {x, y, 0}, {x, y, 8}, {x + 1, y, 8}, {x + 1, y, 0});
            AddQuad(quads, {x + 1, y, 0}, {x + 1, y, 8}, {x + 1, y + 1, 8}, {x + 1, y + 1, 0});
            AddQuad(quads, {x + 1, y + 1, 0}, {x + 1, y + 1, 8}, {x, y + 1, 8}, {x, y + 1, 0});
            AddQuad(quads, {x, y + 1, 0}, {x, y + 1, 8}, {x, y, 8}, {x, y, 0});
        }
    }
    auto mesh = std::make_unique<TriMesh>(static_cast<std::int32_t>(4 * quads.size()), 0,
                                          static_cast<std::int32_t>(2 * quads.size()));
    for (std::size_t q = 0; q < quads.size(); ++q) {
        for (std::size_t k = 0; k < 4; ++k)
            mesh->vertices[4 * q + k] = quads[q][k];
        const auto base = static_cast<std::int32_t>(4 * q);
        mesh->triangles[2 * q].vertices = {base, base + 1, base + 2};
        mesh->triangles[2 * q + 1].vertices = {base, base + 2, base + 3};
    }
    mesh->ComputePlanes();
    mesh->RecomputeBox();
    return mesh;
}

// Boxes 1 x 1 x 4 standing on the floor all over the room, each moving one tick's worth (up to
// about a unit) in some direction; some run into walls and pillars.
std::vector<Query> Queries()
{
    std::vector<Query> queries;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 16) & 0x7fff) / 32767.0f;
    };
    for (int i = 0; i < 256; ++i) {
        const float x = 0.5f + next() * (Cells - 2);
        const float y = 0.5f + next() * (Cells - 2);
        const BBox box({x, y, 0.2f}, {x + 1, y + 1, 4.2f});
        queries.push_back({box, {next() * 2 - 1, next() * 2 - 1, 0}});
    }
    return queries;
}

struct Fixture {
    std::unique_ptr<TriMesh> room = Room();
    std::vector<Query> queries = Queries();
    float floorCos = [] {
        Preferences prefs;
        prefs.Derive();
        return prefs.floorCos;
    }();
};

const Fixture& Data()
{
    static const Fixture fixture;
    return fixture;
}

void BM_SweepCollide(benchmark::State& state)
{
    const Fixture& data = Data();
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (const Query& q : data.queries) {
            SweepResult result;
            hits += data.room->Collide(0, q.box, q.displacement, data.floorCos, result);
            benchmark::DoNotOptimize(result.distance);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.queries.size()));
    state.counters["triangles"] = data.room->TriangleCount();
    state.counters["hitsPerPass"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

// Every triangle, the plain segment test from the box's middle along the move, nearest kept.
void BM_SegmentLoop(benchmark::State& state)
{
    const Fixture& data = Data();
    const std::int32_t count = data.room->TriangleCount();
    for (auto _ : state) {
        for (const Query& q : data.queries) {
            const Vertex3 start = (q.box.min + q.box.max) * 0.5f;
            const Vertex3 end = start + q.displacement;
            float best = NoContactDistance;
            Vertex3 hit;
            for (std::int32_t i = 0; i < count; ++i) {
                if (data.room->SegmentHitsTriangle(i, start, end, &hit)) {
                    const float d = (hit - start).LengthSquared();
                    if (d < best)
                        best = d;
                }
            }
            benchmark::DoNotOptimize(best);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.queries.size()));
}

} // namespace

BENCHMARK(BM_SweepCollide);
BENCHMARK(BM_SegmentLoop);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Data(); // build the room before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both run the same 256 queries per iteration, so the ratio is that of the cost per query.
    reporter.PrintRatio("BM_SweepCollide", "BM_SegmentLoop");
    benchmark::Shutdown();
    return 0;
}
