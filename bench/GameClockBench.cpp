// The game clock's reading against the plain system-timer read under it, in one run: GetTime adds
// the scale, the saturating conversion and, every 100 ms, a compare-and-swap rebase. The threaded
// runs read one clock from four threads, as the game, loading, main and AI threads do.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"
#include "app/GameClock.h"
#include "core/SystemClock.h"

#include <atomic>

namespace {

std::atomic<double> scale{1.0};
GameClock clock(scale);

void BM_SystemMilliseconds(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(SystemMilliseconds());
}
BENCHMARK(BM_SystemMilliseconds);
BENCHMARK(BM_SystemMilliseconds)->Threads(4);

void BM_GameClockGetTime(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(clock.GetTime());
}
BENCHMARK(BM_GameClockGetTime);
BENCHMARK(BM_GameClockGetTime)->Threads(4);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_GameClockGetTime", "BM_SystemMilliseconds");
    reporter.PrintRatio("BM_GameClockGetTime/threads:4", "BM_SystemMilliseconds/threads:4");
    benchmark::Shutdown();
    return 0;
}
