#pragma once
// Remembers each benchmark's time per iteration, so a bench's main can print how our code
// compares with its baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // "ours / baseline = r", when both ran.
    void PrintRatio(const std::string& ours, const std::string& baseline) const
    {
        const auto a = times_.find(ours);
        const auto b = times_.find(baseline);
        if (a != times_.end() && b != times_.end() && b->second > 0)
            std::printf("%s / %s = %.3f\n", ours.c_str(), baseline.c_str(), a->second / b->second);
    }

private:
    std::map<std::string, double> times_;
};
