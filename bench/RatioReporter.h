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
        // With repetitions the median stands for the benchmark, not the last repetition.
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // "ours / baseline = r", when both ran.
    void PrintRatio(const std::string& ours, const std::string& baseline) const
    {
        const double a = Time(ours);
        const double b = Time(baseline);
        if (a > 0 && b > 0)
            std::printf("%s / %s = %.3f\n", ours.c_str(), baseline.c_str(), a / b);
    }

private:
    double Time(const std::string& name) const
    {
        if (const auto m = medians_.find(name); m != medians_.end())
            return m->second;
        const auto t = times_.find(name);
        return t != times_.end() ? t->second : 0.0;
    }

    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};
