// The receiver's cost on the game thread. 32 NPCs of two teams, armed and on tasks whose reactions
// shoot, kneel or go prone, dodge and keep wake-ups, each get a sight report of each of the 31
// others (992 messages, seen and lost on alternate rounds) through Receive, against pushing the
// same messages on the AI queue; and the slowest message of such rounds and of rounds in which
// each NPC is hit by each enemy (512 messages), by the median of its times (a round the scheduler
// interrupts says nothing of the message). Each runs 20 times, all in random order; ratios are of
// medians.
#include "RatioReporter.h"

#include "tests/ai/support/FakeGame.h"

#include "ai/AIContext.h"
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
// Room 1's net: a square grid of nodes 10 apart, linked along x and y. The NPCs stand on every
// other node of its first rows and columns, six to a row, so each has free neighbours to dodge to.
constexpr int GridSide = 12;
constexpr int NpcsPerRow = 6;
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

Vertex3 NpcPlace(std::int32_t id)
{
    return {20.0f * static_cast<float>((id - 1) % NpcsPerRow), 20.0f * static_cast<float>((id - 1) / NpcsPerRow), 0.0f};
}

struct SightWorld {
    SightWorld()
    {
        std::vector<NavNode*> grid;
        for (int i = 0; i < GridSide; ++i) {
            for (int j = 0; j < GridSide; ++j) {
                grid.push_back(&game.AddNode(1, {10.0f * static_cast<float>(i), 10.0f * static_cast<float>(j), 0.0f}));
                if (i > 0)
                    new NavLink(*grid[static_cast<std::size_t>((i - 1) * GridSide + j)], *grid.back(), NavNet::NodeSize,
                                NavNet::NodeClearance, 0.0f);
                if (j > 0)
                    new NavLink(*grid[static_cast<std::size_t>(i * GridSide + j - 1)], *grid.back(), NavNet::NodeSize,
                                NavNet::NodeClearance, 0.0f);
            }
        }
        for (std::int32_t id = 1; id <= Npcs; ++id) {
            auto npc = std::make_unique<NpcRecord>();
            npc->characterId = id;
            npc->teamId = id % 2 == 0 ? 50 : 100;
            npc->control = 1;
            npc->health = 100;
            npc->room = 1;
            npc->position = NpcPlace(id);
            npc->radius = 2.0f;
            npc->halfHeight = 4.0f;
            npc->weapons.push_back(WeaponEntry{1, 200, 100});
            npc->currentWeapon = 1;
            npc->task = Tasks[id % std::size(Tasks)];
            context->registry.Insert(std::move(npc));
            game.AddTroop(id, {1, NpcPlace(id)});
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
    // Every NPC hit by every NPC of the other team.
    template <class Take> void EachHit(Take&& take)
    {
        for (std::int32_t victim = 1; victim <= Npcs; ++victim) {
            for (std::int32_t attacker = 1; attacker <= Npcs; ++attacker) {
                if (attacker % 2 != victim % 2)
                    take(MakeAiMessage<DamagedMessage>(0, victim, 10, attacker));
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
constexpr std::size_t Hits = Npcs * Npcs / 2;
// Times kept of each report (seen and lost apart): enough for a median that a preempted round
// does not move.
constexpr std::size_t KeptTimes = 63;
// Each message's times in ms: seen reports, lost reports, hits.
std::vector<std::vector<double>> reportMs(2 * Reports + Hits);
// The slowest single Receive, scheduling included.
double worstMs = 0.0;

// Receives the message and keeps its time as the index-th message's.
void Measure(SightWorld& world, AiMessagePtr message, std::size_t index)
{
    const auto start = std::chrono::steady_clock::now();
    world.context->receiver.Receive(std::move(message));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    worstMs = std::max(worstMs, took.count());
    std::vector<double>& times = reportMs[index];
    if (times.size() < KeptTimes)
        times.push_back(took.count());
}

void WorstSight(benchmark::State& state, SightWorld* world)
{
    bool visible = true;
    for (auto _ : state) {
        std::size_t index = visible ? 0 : Reports;
        world->EachReport(visible, [&](AiMessagePtr message) { Measure(*world, std::move(message), index++); });
        world->context->queue.Clear();
        visible = !visible;
    }
    state.counters["worst_ms"] = worstMs;
}

// Hits: the reactions fire back and dodge to a free neighbouring node.
void WorstDamage(benchmark::State& state, SightWorld* world)
{
    for (auto _ : state) {
        std::size_t index = 2 * Reports;
        world->EachHit([&](AiMessagePtr message) { Measure(*world, std::move(message), index++); });
        world->context->queue.Clear();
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
    benchmark::RegisterBenchmark("Receive/WorstDamage", WorstDamage, &world)->Unit(benchmark::kMicrosecond);

    InitializeInterleaved(argc, argv, 20, 0.05);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("Receive/Sight", "Push/Sight");
    std::printf("the slowest sight or damage message took %.4f ms, the median of its rounds (goal under 0.2 ms)\n",
                SlowestMedianMs());
    std::printf("the slowest single Receive took %.4f ms, scheduling included\n", worstMs);
    benchmark::Shutdown();
    return 0;
}
