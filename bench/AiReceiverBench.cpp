// The receiver's cost on the game thread. 32 NPCs of two teams each get a sight report of each of
// the 31 others (992 messages, seen and lost on alternate rounds) through Receive, against pushing
// the same messages on the AI queue; and the slowest single Receive of such rounds. Each runs 20
// times, all in random order; ratios are of medians.
#include "RatioReporter.h"

#include "tests/ai/support/FakeGame.h"

#include "ai/runtime/AIContext.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr std::int32_t Npcs = 32;

struct SightWorld {
    SightWorld()
    {
        for (std::int32_t id = 1; id <= Npcs; ++id) {
            auto npc = std::make_unique<NpcRecord>();
            npc->characterId = id;
            npc->teamId = id % 2 == 0 ? 50 : 100;
            npc->control = 1;
            npc->health = 100;
            npc->room = 1;
            npc->position = {static_cast<float>(id), 0.0f, 0.0f};
            context->registry.Insert(std::move(npc));
        }
    }
    // Every observer's report of every other NPC, all seen or all lost.
    template <class Take> void EachReport(bool visible, Take&& take)
    {
        for (std::int32_t observer = 1; observer <= Npcs; ++observer) {
            for (std::int32_t seen = 1; seen <= Npcs; ++seen) {
                if (seen != observer)
                    take(MakeAiMessage<PlayerVisibleMessage>(0, visible, seen, observer));
            }
        }
    }

    FakeGame game;
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
};

void ReceiveSight(benchmark::State& state, SightWorld* world)
{
    bool visible = true;
    for (auto _ : state) {
        world->EachReport(visible, [&](AiMessagePtr message) { world->context->receiver.Receive(std::move(message)); });
        world->context->queue.Clear();
        visible = !visible;
    }
    state.counters["messages"] = Npcs * (Npcs - 1);
}

void PushSight(benchmark::State& state, SightWorld* world)
{
    bool visible = true;
    for (auto _ : state) {
        world->EachReport(visible, [&](AiMessagePtr message) { world->context->queue.Push(std::move(message)); });
        world->context->queue.Clear();
        visible = !visible;
    }
}

double worstMs = 0.0;

void WorstSight(benchmark::State& state, SightWorld* world)
{
    bool visible = true;
    for (auto _ : state) {
        world->EachReport(visible, [&](AiMessagePtr message) {
            const auto start = std::chrono::steady_clock::now();
            world->context->receiver.Receive(std::move(message));
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            worstMs = std::max(worstMs, took.count());
        });
        world->context->queue.Clear();
        visible = !visible;
    }
    state.counters["worst_ms"] = worstMs;
}

} // namespace

int main(int argc, char** argv)
{
    SightWorld world;
    benchmark::RegisterBenchmark("Receive/Sight", ReceiveSight, &world)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Push/Sight", PushSight, &world)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Receive/WorstSight", WorstSight, &world)->Unit(benchmark::kMicrosecond);

    InitializeInterleaved(argc, argv, 20, 0.05);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("Receive/Sight", "Push/Sight");
    std::printf("the slowest sight message took %.4f ms (goal under 0.2 ms)\n", worstMs);
    benchmark::Shutdown();
    return 0;
}
