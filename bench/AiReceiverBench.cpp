// The receiver's cost on the game thread. 32 NPCs of two teams, armed and on tasks whose reactions
// shoot, kneel or go prone and keep wake-ups, each get a sight report of each of the 31 others
// (992 messages, seen and lost on alternate rounds) through Receive, against pushing the same
// messages on the AI queue; and the slowest message of such rounds, by the median of its times (a
// round the scheduler interrupts says nothing of the message). Each runs 20 times, all in random
// order; ratios are of medians.
#include "RatioReporter.h"

#include "tests/ai/support/FakeGame.h"

#include "ai/runtime/AIContext.h"
#include "ai/runtime/AiCodes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr std::int32_t Npcs = 32;
// The tasks the NPCs take in turn: move to cover, cover and shoot, strafing, ambush, overwatch,
// pursuit, patrol and escort (the general reaction).
constexpr std::int32_t Tasks[] = {2, 3, 8, 11, 15, 16, 19, 24};

// The fake game's table, except that what the AI sends is freed at once instead of recorded.
const AiCallbackTable& DroppingTable()
{
    static const AiCallbackTable table = [] {
        AiCallbackTable dropping = FakeGame::Table();
        dropping.receiveMessage = [](void*, CAIMessage* message) -> long {
            AiMessagePtr dropped(message);
            return 0;
        };
        return dropping;
    }();
    return table;
}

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
            npc->weapons.push_back(WeaponEntry{1, 40, 100});
            npc->currentWeapon = 1;
            npc->task = Tasks[id % std::size(Tasks)];
            context->registry.Insert(std::move(npc));
            game.AddTroop(id, {1, {static_cast<float>(id), 0.0f, 0.0f}});
        }
        // Everyone sees everyone: each reaction that looks for an enemy finds one.
        for (std::int32_t observer = 1; observer <= Npcs; ++observer) {
            for (std::int32_t seen = 1; seen <= Npcs; ++seen)
                game.SetVisible(observer, seen, seen != observer);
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
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), DroppingTable());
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

constexpr std::size_t Reports = Npcs * (Npcs - 1);
// Times kept of each report (seen and lost apart): enough for a median that a preempted round
// does not move.
constexpr std::size_t KeptTimes = 63;
// Each report's times in ms, seen reports first.
std::vector<std::vector<double>> reportMs(2 * Reports);
// The slowest single Receive, scheduling included.
double worstMs = 0.0;

void WorstSight(benchmark::State& state, SightWorld* world)
{
    bool visible = true;
    for (auto _ : state) {
        std::size_t index = visible ? 0 : Reports;
        world->EachReport(visible, [&](AiMessagePtr message) {
            const auto start = std::chrono::steady_clock::now();
            world->context->receiver.Receive(std::move(message));
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            worstMs = std::max(worstMs, took.count());
            std::vector<double>& times = reportMs[index++];
            if (times.size() < KeptTimes)
                times.push_back(took.count());
        });
        world->context->queue.Clear();
        visible = !visible;
    }
    state.counters["worst_ms"] = worstMs;
}

// The largest of the reports' median times.
double SlowestMedianMs()
{
    double slowest = 0.0;
    for (std::vector<double>& times : reportMs) {
        if (times.empty())
            continue;
        const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
        std::nth_element(times.begin(), middle, times.end());
        slowest = std::max(slowest, *middle);
    }
    return slowest;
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
    std::printf("the slowest sight message took %.4f ms, the median of its rounds (goal under 0.2 ms)\n",
                SlowestMedianMs());
    std::printf("the slowest single Receive took %.4f ms, scheduling included\n", worstMs);
    benchmark::Shutdown();
    return 0;
}
