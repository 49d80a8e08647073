// Loading a HUD file through the cache: a generated screen of lists (a root, groups, eight items
// in each group, every item at its offset) at 1x and 4x the sections. Prints the exponent of the
// growth from 1x to 4x (1 would be linear) of the load and of its baseline, and the ratio of the
// two at each size. The baseline is the file reader's own pass over the same text (reading it and
// indexing its sections and long sections' lines), which grows linearly with the text; a load
// reads that text once and then looks up every element's keys, so the ratio is how many reader
// passes a load costs and stays put while the load grows linearly. Each benchmark runs ten times
// in random order and the medians are compared, in the calling thread's CPU time.
#include "RatioReporter.h"

#include "tests/support/FakeHudHost.h"

#include "core/IniFile.h"
#include "core/MemoryInputStream.h"
#include "hud/HudBindings.h"
#include "hud/HudCache.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int ItemsPerGroup = 8;

std::int64_t Sections(int groups)
{
    return 1 + static_cast<std::int64_t>(groups) * (1 + ItemsPerGroup);
}

std::string ScreenText(int groups)
{
    std::string text = "[Info]\nScaleX=640\nScaleY=480\nParent=Main.hud\n[Screen]\nType=List\n";
    text += "Num=" + std::to_string(groups) + "\n";
    for (int g = 1; g <= groups; ++g)
        text += std::to_string(g) + "=Group" + std::to_string(g) + "\nX" + std::to_string(g) + "=10\nY" +
            std::to_string(g) + "=" + std::to_string(g * 4) + "\n";
    for (int g = 1; g <= groups; ++g) {
        text += "[Group" + std::to_string(g) + "]\nType=List\nNum=" + std::to_string(ItemsPerGroup) + "\n";
        for (int i = 1; i <= ItemsPerGroup; ++i)
            text += std::to_string(i) + "=Item" + std::to_string(g) + "_" + std::to_string(i) + "\nX" +
                std::to_string(i) + "=" + std::to_string(i * 60) + "\nY" + std::to_string(i) + "=0\n";
        for (int i = 1; i <= ItemsPerGroup; ++i)
            text += "[Item" + std::to_string(g) + "_" + std::to_string(i) + "]\nType=List\nNum=0\n";
    }
    return text;
}

void LoadScreen(benchmark::State& state)
{
    const int groups = static_cast<int>(state.range(0));
    FakeHudHost host;
    host.files["Screen.hud"] = ScreenText(groups);
    const HudBindings bindings;
    for (auto _ : state) {
        HudCache cache(host, bindings);
        benchmark::DoNotOptimize(cache.Load("Screen.hud"));
        host.opened.clear();
    }
    state.counters["sections"] = static_cast<double>(Sections(groups));
}

// The baseline: the same text read by the file reader, which indexes its sections as it goes.
void ReadScreen(benchmark::State& state)
{
    const int groups = static_cast<int>(state.range(0));
    const std::string text = ScreenText(groups);
    for (auto _ : state) {
        MemoryInputStream stream(text.data(), text.size(), "Screen.hud");
        const IniFile file(stream, "");
        benchmark::DoNotOptimize(file.IsLoaded());
    }
    state.counters["sections"] = static_cast<double>(Sections(groups));
}

// 64 groups make 577 sections, 256 groups four times as many.
BENCHMARK(LoadScreen)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadScreen)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the median stands for the size, not the last repetition.
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const auto sections = run.counters.find("sections");
            if ((run.run_type != Run::RT_Iteration && !median) || sections == run.counters.end())
                continue;
            auto& times = times_[run.run_name.function_name];
            if (median || !times.contains(sections->second.value))
                times[sections->second.value] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // From the smallest file to the largest: time grows as sections^exponent.
    void PrintGrowth() const
    {
        for (const auto& [name, times] : times_) {
            if (times.size() < 2)
                continue;
            const auto& [n0, t0] = *times.begin();
            const auto& [n1, t1] = *times.rbegin();
            std::printf("%s: %.0f sections %.3f ms, %.0f sections %.3f ms; time grows as sections^%.2f\n", name.c_str(),
                        n0, t0, n1, t1, std::log(t1 / t0) / std::log(n1 / n0));
        }
        // How many of the reader's passes a load costs, size by size.
        const auto load = times_.find("LoadScreen");
        const auto read = times_.find("ReadScreen");
        if (load == times_.end() || read == times_.end())
            return;
        for (const auto& [n, t] : load->second) {
            if (const auto base = read->second.find(n); base != read->second.end())
                std::printf("LoadScreen / ReadScreen at %.0f sections = %.2f\n", n, t / base->second);
        }
    }

private:
    // CPU milliseconds by section count, per benchmark.
    std::map<std::string, std::map<double, double>> times_;
};

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 10, 0.2);
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintGrowth();
    benchmark::Shutdown();
    return 0;
}
