// The box-triangle filter of the collision code against a plain separating-axis test over the same
// random triangles near a box. BM_OverlapsTriangleVsSat times both in one loop and reports
// box time / SAT time as its "ratio" counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "bench/BoxTriangleSat.h"
#include "core/BBox.h"

namespace {

struct Triangle {
    Vertex3 a, b, c;
};

const BBox Box({-1, -1, -1}, {1, 1, 1});

// Small triangles around random points and large ones spanning the box: some are decided by
// a corner inside, some by outcodes sharing a bit, the rest reach the clipping.
std::vector<Triangle> MakeTriangles(bool clippedOnly)
{
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    std::uniform_real_distribution<float> offset(-1.2f, 1.2f);
    auto point = [&] { return Vertex3(coordinate(random), coordinate(random), coordinate(random)); };
    std::vector<Triangle> triangles;
    while (triangles.size() < 4096) {
        const Vertex3 a = point();
        const bool small = triangles.size() % 2 == 0;
        const Vertex3 b = small ? a + Vertex3(offset(random), offset(random), offset(random)) : point();
        const Vertex3 c = small ? a + Vertex3(offset(random), offset(random), offset(random)) : point();
        const int ca = Box.Outcode(a), cb = Box.Outcode(b), cc = Box.Outcode(c);
        const bool clipped = ca != 0 && cb != 0 && cc != 0 && (ca & cb & cc) == 0;
        if (!clippedOnly || clipped) {
            triangles.push_back({a, b, c});
        }
    }
    return triangles;
}

const std::vector<Triangle>& Triangles(bool clippedOnly)
{
    static const std::vector<Triangle> mixed = MakeTriangles(false);
    static const std::vector<Triangle> clipped = MakeTriangles(true);
    return clippedOnly ? clipped : mixed;
}

int CountBox(const std::vector<Triangle>& triangles)
{
    int hits = 0;
    for (const Triangle& t : triangles) {
        hits += Box.OverlapsTriangle(t.a, t.b, t.c);
    }
    return hits;
}

int CountSat(const std::vector<Triangle>& triangles)
{
    int hits = 0;
    for (const Triangle& t : triangles) {
        hits += SatBoxTriangleOverlap(Box.min, Box.max, t.a, t.b, t.c);
    }
    return hits;
}

void SetCommon(benchmark::State& state, const std::vector<Triangle>& triangles)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(triangles.size()));
    state.SetLabel(state.range(0) ? "clipping cases only" : "mixed");
}

void BM_BoxOverlapsTriangle(benchmark::State& state)
{
    const auto& triangles = Triangles(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CountBox(triangles));
    }
    SetCommon(state, triangles);
}

void BM_SatOverlapsTriangle(benchmark::State& state)
{
    const auto& triangles = Triangles(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CountSat(triangles));
    }
    SetCommon(state, triangles);
}

void BM_OverlapsTriangleVsSat(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto& triangles = Triangles(state.range(0) != 0);
    Clock::duration boxTime{};
    Clock::duration satTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(CountBox(triangles));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(CountSat(triangles));
        const auto t2 = Clock::now();
        boxTime += t1 - t0;
        satTime += t2 - t1;
    }
    state.counters["ratio"] =
        satTime.count() > 0 ? static_cast<double>(boxTime.count()) / static_cast<double>(satTime.count()) : 0.0;
    // The two may differ on a few near-touching triangles, where the clip's GeomEpsilon band counts.
    state.counters["boxHits"] = CountBox(triangles);
    state.counters["satHits"] = CountSat(triangles);
    SetCommon(state, triangles);
}

} // namespace

BENCHMARK(BM_BoxOverlapsTriangle)->Arg(0)->Arg(1);
BENCHMARK(BM_SatOverlapsTriangle)->Arg(0)->Arg(1);
BENCHMARK(BM_OverlapsTriangleVsSat)->Arg(0)->Arg(1);
