// Loading a HUD file through the cache: a generated screen of lists (a root, groups, eight items
// in each group, every item at its offset) at 1x and 4x the sections. Prints the exponent of the
// growth from 1x to 4x (1 would be linear), and the same for the baseline: the file reader alone
// looking up each section's "Type", and the ratio of the two. The load reads the root list's
// three keys per group ("1", "X1", "Y1", ...) from one section that grows with the groups; the
// reader indexes the lines of a long section by the word they start with, so such a key is found
// without reading the section's lines before it, and both grow about linearly: in Release the
// load's exponent from 64 to 256 groups has come out at 1.0 to 1.1 (it was 1.2 to 1.6 while a key
// was found by reading its section from the top).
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

// The baseline: the same text read, and every section's "Type" looked up once.
void LookUpTypes(benchmark::State& state)
{
    const int groups = static_cast<int>(state.range(0));
    const std::string text = ScreenText(groups);
    std::vector<std::string> sections{"Screen"};
    for (int g = 1; g <= groups; ++g) {
        sections.push_back("Group" + std::to_string(g));
        for (int i = 1; i <= ItemsPerGroup; ++i)
            sections.push_back("Item" + std::to_string(g) + "_" + std::to_string(i));
    }
    for (auto _ : state) {
        MemoryInputStream stream(text.data(), text.size(), "Screen.hud");
        const IniFile file(stream, "");
        for (const std::string& section : sections)
            benchmark::DoNotOptimize(file.GetString(section, "Type"));
    }
    state.counters["sections"] = static_cast<double>(Sections(groups));
}

// 64 groups make 577 sections, 256 groups four times as many.
BENCHMARK(LoadScreen)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(LookUpTypes)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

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
                times[sections->second.value] = run.GetAdjustedRealTime();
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
        // How many of the reader's look-ups a load costs, size by size.
        const auto load = times_.find("LoadScreen");
        const auto lookUp = times_.find("LookUpTypes");
        if (load == times_.end() || lookUp == times_.end())
            return;
        for (const auto& [n, t] : load->second) {
            if (const auto base = lookUp->second.find(n); base != lookUp->second.end())
                std::printf("LoadScreen / LookUpTypes at %.0f sections = %.2f\n", n, t / base->second);
        }
    }

private:
    // Milliseconds by section count, per benchmark.
    std::map<std::string, std::map<double, double>> times_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintGrowth();
    benchmark::Shutdown();
    return 0;
}
