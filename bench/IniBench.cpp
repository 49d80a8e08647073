// Loading an ini text of 500 sections as a HUD load does: the text read, then each section's
// "Type" looked up once. The baseline reads the same text and makes as many look-ups, all of the
// first section, so the ratio shows what a section's place in the text costs a look-up.
#include "RatioReporter.h"

#include "core/IniFile.h"
#include "core/MemoryInputStream.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int SectionCount = 500;

std::string SectionName(int index)
{
    return "Element" + std::to_string(index);
}

const std::string& Text()
{
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < SectionCount; ++i) {
            t += '[';
            t += SectionName(i);
            t += "]\nType=List\nNum=2\n1=Item\nX1=";
            t += std::to_string(i);
            t += "\nY1=0\n";
        }
        return t;
    }();
    return text;
}

void LoadAndLookUp(benchmark::State& state, const std::vector<std::string>& sections)
{
    const std::string& text = Text();
    for (auto _ : state) {
        MemoryInputStream stream(text.data(), text.size(), "Screen.hud");
        const IniFile file(stream, "");
        for (const std::string& section : sections)
            benchmark::DoNotOptimize(file.GetString(section, "Type"));
    }
    state.counters["sections"] = SectionCount;
}

void LoadEverySection(benchmark::State& state)
{
    std::vector<std::string> sections;
    for (int i = 0; i < SectionCount; ++i)
        sections.push_back(SectionName(i));
    LoadAndLookUp(state, sections);
}

void LoadFirstSectionOnly(benchmark::State& state)
{
    LoadAndLookUp(state, std::vector<std::string>(SectionCount, SectionName(0)));
}

BENCHMARK(LoadEverySection)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadFirstSectionOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    InitializeInterleaved(argc, argv, 5, 0.2);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("LoadEverySection", "LoadFirstSectionOnly");
    benchmark::Shutdown();
    return 0;
}
