// One 40 ms world tick of 200 soldier-sized walkers spread over the demo level's three rooms,
// each walking its own way: along the floors, into walls and crates, into one another and
// through the doorways. Reported as the tick's share of the 40 ms it stands for, and as a ratio
// to the same tick with the rooms' triangle trees switched off (every query scans its meshes).
// Every 100 ticks the walkers go back to where they started, so both runs average one cycle.
// A third run ticks as many troops, each under a move order to a point of its room, and is
// reported as a ratio to the walkers' tick: what steering adds to the physics.
#include "RatioReporter.h"

#include "tests/support/WorldFixture.h"

#include "core/KivRand.h"
#include "objects/MoveToTargetEvent.h"
#include "tools/DemoRooms.h"
#include "world/TriMesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int Walkers = 200;
constexpr int CycleTicks = 100;
// Drive against the default drag: a run of 0.02 units (feet) per ms.
constexpr float Drive = 0.00008f;

struct Area {
    std::int32_t room;
    float x0, y0, x1, y1;
};

// A troop's move order, posted again at every cycle's start.
struct Order {
    std::int32_t troopId;
    Vertex3 target;
};

// The demo level: hall (room 1), corridor (2) and office (3), linked as its description links them.
// With orders, troops stand there instead of walkers, each ordered to a point of its room.
std::unique_ptr<WorldFixture> DemoWorld(bool trees, std::vector<Order>* orders = nullptr)
{
    std::vector<std::unique_ptr<RoomTemplate>> rooms;
    for (DemoRoom& demo : BuildDemoRooms())
        rooms.push_back(std::move(demo.room));
    auto fixture = std::make_unique<WorldFixture>(WorldFixture::OwnRooms{}, std::move(rooms));
    fixture->Link(1, 1, 2, 1);
    fixture->Link(2, 2, 3, 1);
    for (std::int32_t r = 1; r <= 3; ++r) {
        Drawable& meshes = *fixture->RoomAt(r).GetTemplate().objects;
        for (std::int32_t i = 0; i < meshes.DrawableCount(); ++i) {
            if (auto* mesh = dynamic_cast<TriMesh*>(meshes.GetDrawable(i)))
                mesh->SetTreeEnabled(trees);
        }
    }
    // Rows of walkers a little more than a body apart, filling the rooms in turn.
    const Area areas[] = {{1, 2, 2, 38, 28}, {2, 42, 15, 78, 15}, {3, 82, 7, 98, 23}};
    KivSeedRand(7);
    int placed = 0;
    for (const Area& a : areas) {
        for (float y = a.y0; y <= a.y1 && placed < Walkers; y += 2.6f) {
            for (float x = a.x0; x <= a.x1 && placed < Walkers; x += 2.6f, ++placed) {
                if (orders) {
                    const Troop& troop = fixture->AddTroop(a.room, {x, y, 0});
                    const float u = static_cast<float>(KivRand()) / 32767.0f;
                    const float v = static_cast<float>(KivRand()) / 32767.0f;
                    orders->push_back({troop.objectId, {a.x0 + u * (a.x1 - a.x0), a.y0 + v * (a.y1 - a.y0), 0}});
                    continue;
                }
                FixtureWalker& walker = fixture->AddWalker(a.room, {x, y, 0});
                walker.mover.SetHeading(static_cast<float>(KivRand()) * 3.14159265f / 16384.0f);
                walker.mover.input = {Drive, 0, 0};
            }
        }
    }
    if (placed != Walkers)
        std::fprintf(stderr, "only %d walkers fit\n", placed);
    return fixture;
}

void Tick(benchmark::State& state, bool trees, bool troops = false)
{
    std::vector<Order> orders;
    const std::unique_ptr<WorldFixture> fixture = DemoWorld(trees, troops ? &orders : nullptr);
    const auto order = [&] {
        fixture->world.app.gameTime.Flush();
        for (const Order& o : orders)
            fixture->world.app.gameTime.Post(fixture->now,
                                             std::make_unique<AiMoveEvent>(fixture->world, o.troopId, o.target, 2));
    };
    // Settled on the floors once, then every cycle starts from here.
    fixture->Tick();
    std::vector<std::pair<ActiveObject*, Mover>> start;
    for (const std::int32_t id : fixture->world.ObjectIds()) {
        ActiveObject* object = fixture->world.FindObject(id);
        start.emplace_back(object, object->mover);
    }
    order();
    int ticks = 0;
    for (auto _ : state) {
        fixture->Tick();
        if (++ticks % CycleTicks == 0) {
            state.PauseTiming();
            for (auto& [object, mover] : start) {
                if (object->RoomIndex() != mover.room) {
                    fixture->RoomAt(object->RoomIndex()).RemoveObject(object);
                    fixture->RoomAt(mover.room).AddObject(object);
                }
                object->mover = mover;
                object->collisionCache.Reset();
            }
            order();
            state.ResumeTiming();
        }
    }
    const SweepStats& stats = fixture->world.sweepStats;
    state.counters["sweeps"] = static_cast<double>(stats.Sweeps());
    state.counters["candidates"] = stats.meanCandidates;
}

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 3, 1.0);
    benchmark::RegisterBenchmark("WorldTick/tree", [](benchmark::State& s) {
        Tick(s, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WorldTick/scan", [](benchmark::State& s) {
        Tick(s, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WorldTick/troops", [](benchmark::State& s) {
        Tick(s, true, true);
    })->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("WorldTick/tree", "WorldTick/scan");
    reporter.PrintRatio("WorldTick/troops", "WorldTick/tree");
    reporter.PrintShare("WorldTick/tree", 40.0, "the 40 ms tick");
    benchmark::Shutdown();
    return 0;
}
