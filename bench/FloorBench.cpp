// Building the floor regions of a room: a terraced floor of square cells (two triangles each) with
// a gallery above part of it, at 1x, 2x and 4x the triangles. Prints the cost per triangle and
// the exponent of the growth from 1x to 4x (1 would be linear). Unless told otherwise each size
// runs 40 times, all in random order, and the exponent is of the medians.
#include "RatioReporter.h"

#include "core/Preferences.h"
#include "world/DrawableList.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using Face = std::array<Vertex3, 3>;

// cells x cells unit cells; every 8 rows the floor steps up by 1, and a gallery at height 12
// covers the middle third. Neighbouring cells share their corners exactly.
std::unique_ptr<RoomTemplate> Room(int cells)
{
    std::vector<Face> faces;
    const auto height = [](int row) { return static_cast<float>(row / 8); };
    const auto cell = [&faces](float x, float y, float z0, float z1) {
        const Vertex3 a(x, y, z0), b(x + 1, y, z0), c(x + 1, y + 1, z1), d(x, y + 1, z1);
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
    };
    for (int j = 0; j < cells; ++j) {
        // The last row of a terrace ends at the riser: level at the terrace's own height.
        const float z = height(j);
        for (int i = 0; i < cells; ++i)
            cell(static_cast<float>(i), static_cast<float>(j), z, z);
    }
    for (int j = cells / 3; j < 2 * cells / 3; ++j) {
        for (int i = cells / 3; i < 2 * cells / 3; ++i)
            cell(static_cast<float>(i), static_cast<float>(j), 12.0f, 12.0f);
    }
    auto mesh = std::make_unique<TriMesh>(static_cast<std::int32_t>(3 * faces.size()), 0,
                                          static_cast<std::int32_t>(faces.size()));
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (std::size_t k = 0; k < 3; ++k) {
            mesh->vertices[3 * f + k] = faces[f][k];
            mesh->triangles[f].vertices[k] = static_cast<std::int32_t>(3 * f + k);
        }
        mesh->triangles[f].textureNumber = -1;
    }
    mesh->ComputePlanes();
    mesh->RecomputeBox();
    auto list = std::make_unique<DrawableList>();
    list->Append(std::move(mesh));
    auto room = std::make_unique<RoomTemplate>();
    room->objects = std::move(list);
    return room;
}

void BuildFloorRegions(benchmark::State& state)
{
    const auto room = Room(static_cast<int>(state.range(0)));
    Preferences prefs;
    prefs.Derive();
    const std::int64_t triangles = static_cast<const DrawableList&>(*room->objects).Member(0).TriangleCount();
    for (auto _ : state) {
        room->BuildFloorRegions(prefs.floorCos);
        benchmark::DoNotOptimize(room->floorRegions.data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["regions"] = static_cast<double>(room->floorRegions.size());
    state.counters["per_triangle"] = benchmark::Counter(
        static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * triangles);
}

// 28 x 28 cells plus the gallery give about 1800 triangles; 40 and 56 give twice and four times.
BENCHMARK(BuildFloorRegions)->Arg(28)->Arg(40)->Arg(56)->Unit(benchmark::kMillisecond);

class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the median stands for the size, not the last repetition.
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            const auto triangles = run.counters.find("triangles");
            if (triangles == run.counters.end())
                continue;
            const double n = triangles->second.value;
            if (median || !medians_.contains(n))
                perTriangle_[n] = run.GetAdjustedRealTime() / n;
            if (median)
                medians_.insert(n);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // From the smallest room to the largest: time grows as triangles^exponent.
    void PrintGrowth() const
    {
        if (perTriangle_.size() < 2)
            return;
        const auto& [n0, c0] = *perTriangle_.begin();
        const auto& [n1, c1] = *perTriangle_.rbegin();
        const double exponent = std::log((c1 * n1) / (c0 * n0)) / std::log(n1 / n0);
        std::printf("BuildFloorRegions: %.0f triangles %.3f us each, %.0f triangles %.3f us each; "
                    "time grows as triangles^%.2f\n",
                    n0, c0 * 1e3, n1, c1 * 1e3, exponent);
    }

private:
    // Milliseconds per triangle, by triangle count.
    std::map<double, double> perTriangle_;
    std::set<double> medians_;
};

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 40, 0.05);
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintGrowth();
    benchmark::Shutdown();
    return 0;
}
