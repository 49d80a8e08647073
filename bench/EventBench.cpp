// The hot paths of the event system against their plain baselines, each pair timed in one loop
// with the "ratio" counter = ours / baseline:
// - ObjectPool Alloc/Free of a burst of event-sized blocks against malloc/free of the same sizes;
// - EventQueue Post and PopDue of 100 000 events with random times against std::priority_queue of
//   (time, event) pairs of the same events (the queue pays a lock per post and per pop).
#include <benchmark/benchmark.h>

#include "core/Event.h"
#include "core/EventQueue.h"
#include "core/ObjectPool.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <queue>
#include <random>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sizes of the small event kinds, in a burst as a frame's input and tick events come.
const std::vector<std::size_t>& BurstSizes()
{
    static const std::vector<std::size_t> sizes = [] {
        std::mt19937 random(7);
        const std::size_t kinds[] = {48, 56, 64, 72, 96, 120};
        std::vector<std::size_t> s(64);
        for (auto& n : s)
            n = kinds[random() % 6];
        return s;
    }();
    return sizes;
}

void PoolBurst(ObjectPool& pool, std::vector<void*>& blocks)
{
    const auto& sizes = BurstSizes();
    for (std::size_t i = 0; i < sizes.size(); ++i)
        blocks[i] = pool.Alloc(sizes[i]);
    benchmark::DoNotOptimize(blocks.data());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        pool.Free(blocks[i], sizes[i]);
}

void MallocBurst(std::vector<void*>& blocks)
{
    const auto& sizes = BurstSizes();
    for (std::size_t i = 0; i < sizes.size(); ++i)
        blocks[i] = std::malloc(sizes[i]);
    benchmark::DoNotOptimize(blocks.data());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        std::free(blocks[i]);
}

void BM_PoolAllocFree(benchmark::State& state)
{
    std::vector<void*> blocks(BurstSizes().size());
    for (auto _ : state)
        PoolBurst(ObjectPool::Instance(), blocks);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blocks.size()));
}

void BM_MallocFree(benchmark::State& state)
{
    std::vector<void*> blocks(BurstSizes().size());
    for (auto _ : state)
        MallocBurst(blocks);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blocks.size()));
}

void BM_PoolVsMalloc(benchmark::State& state)
{
    std::vector<void*> blocks(BurstSizes().size());
    Clock::duration poolTime{};
    Clock::duration mallocTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        PoolBurst(ObjectPool::Instance(), blocks);
        const auto t1 = Clock::now();
        MallocBurst(blocks);
        const auto t2 = Clock::now();
        poolTime += t1 - t0;
        mallocTime += t2 - t1;
    }
    state.counters["ratio"] =
        mallocTime.count() > 0 ? static_cast<double>(poolTime.count()) / static_cast<double>(mallocTime.count()) : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blocks.size()));
}

constexpr std::size_t EventCount = 100000;

struct Events {
    std::vector<std::unique_ptr<Event>> events;
    std::vector<std::int32_t> times;
};

Events MakeEvents()
{
    Events e;
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> time(0, 1000000);
    for (std::size_t i = 0; i < EventCount; ++i) {
        e.events.push_back(std::make_unique<Event>());
        e.times.push_back(time(random));
    }
    return e;
}

// Posts every event and pops them all back into the store.
void QueueRound(EventQueue& queue, Events& e)
{
    for (std::size_t i = 0; i < EventCount; ++i)
        queue.Post(e.times[i], std::move(e.events[i]));
    for (std::size_t i = 0; i < EventCount; ++i)
        e.events[i] = queue.PopDue(std::numeric_limits<std::int32_t>::max());
}

// Each entry carries its time, as the queue's heap entries do, so comparisons never reach into the
// events and the ratio measures the locks.
using TimedEvent = std::pair<std::int32_t, Event*>;

struct Later {
    bool operator()(const TimedEvent& a, const TimedEvent& b) const { return a.first > b.first; }
};

using BaselineQueue = std::priority_queue<TimedEvent, std::vector<TimedEvent>, Later>;

void PriorityQueueRound(BaselineQueue& queue, Events& e)
{
    for (std::size_t i = 0; i < EventCount; ++i) {
        e.events[i]->time = e.times[i];
        queue.emplace(e.times[i], e.events[i].get());
    }
    for (std::size_t i = 0; i < EventCount; ++i) {
        benchmark::DoNotOptimize(queue.top());
        queue.pop();
    }
}

void BM_EventQueuePostPop(benchmark::State& state)
{
    Events e = MakeEvents();
    EventQueue queue;
    for (auto _ : state)
        QueueRound(queue, e);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * EventCount));
}

void BM_PriorityQueuePushPop(benchmark::State& state)
{
    Events e = MakeEvents();
    BaselineQueue queue;
    for (auto _ : state)
        PriorityQueueRound(queue, e);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * EventCount));
}

void BM_EventQueueVsPriorityQueue(benchmark::State& state)
{
    Events e = MakeEvents();
    EventQueue queue;
    BaselineQueue baseline;
    Clock::duration queueTime{};
    Clock::duration baselineTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        QueueRound(queue, e);
        const auto t1 = Clock::now();
        PriorityQueueRound(baseline, e);
        const auto t2 = Clock::now();
        queueTime += t1 - t0;
        baselineTime += t2 - t1;
    }
    state.counters["ratio"] = baselineTime.count() > 0
        ? static_cast<double>(queueTime.count()) / static_cast<double>(baselineTime.count())
        : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * EventCount));
}

} // namespace

BENCHMARK(BM_PoolAllocFree);
BENCHMARK(BM_MallocFree);
BENCHMARK(BM_PoolVsMalloc);
BENCHMARK(BM_EventQueuePostPop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PriorityQueuePushPop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventQueueVsPriorityQueue)->Unit(benchmark::kMillisecond);
