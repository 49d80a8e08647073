#pragma once
// Remembers each benchmark's time per iteration, so a bench's main can print how our code
// compares with its baseline measured in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Google Benchmark's Initialize with every benchmark run repetitions times, min_time seconds
// each, the runs of all benchmarks in random order, so that heap state and clock drift fall on
// ours and the baseline alike. Flags on the command line come later and win.
inline void InitializeInterleaved(int argc, char** argv, int repetitions, double minTime)
{
    static std::vector<std::string> defaults;
    defaults = {"--benchmark_enable_random_interleaving=true", "--benchmark_repetitions=" + std::to_string(repetitions),
                "--benchmark_min_time=" + std::to_string(minTime)};
    static std::vector<char*> args;
    args = {argv[0]};
    for (std::string& flag : defaults)
        args.push_back(flag.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the median stands for the benchmark, not the last repetition.
        for (const auto& run : runs) {
            const double perSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
            const Times times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(),
                              run.GetAdjustedRealTime() / perSecond, run.GetAdjustedCPUTime() / perSecond};
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.str()] = times;
            else if (run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()] = times;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // "ours / baseline = r (CPU c)" when both ran: r of the real times, c of the calling thread's
    // CPU times.
    void PrintRatio(const std::string& ours, const std::string& baseline) const
    {
        const Times a = TimesOf(ours);
        const Times b = TimesOf(baseline);
        if (a.real > 0 && b.real > 0 && b.cpu > 0)
            std::printf("%s / %s = %.3f (CPU %.3f)\n", ours.c_str(), baseline.c_str(), a.real / b.real, a.cpu / b.cpu);
    }

    // "ours takes p% of what (t ms)": its real time against a budget given in ms.
    void PrintShare(const std::string& ours, double budgetMs, const char* what) const
    {
        const Times a = TimesOf(ours);
        if (a.seconds > 0)
            std::printf("%s takes %.2f%% of %s (%.3f ms)\n", ours.c_str(), 100.0 * a.seconds * 1000.0 / budgetMs, what,
                        a.seconds * 1000.0);
    }

    // "ours takes p% of what in CPU time (t ms)": the calling thread's CPU time against a budget
    // given in ms.
    void PrintCpuShare(const std::string& ours, double budgetMs, const char* what) const
    {
        const Times a = TimesOf(ours);
        if (a.cpuSeconds > 0)
            std::printf("%s takes %.2f%% of %s in CPU time (%.3f ms)\n", ours.c_str(),
                        100.0 * a.cpuSeconds * 1000.0 / budgetMs, what, a.cpuSeconds * 1000.0);
    }

    // "what grows as n^e (small -> large)": e = log(t_large / t_small) / log(sizeRatio) of the real
    // times, sizeRatio the ratio of the sizes the two ran at.
    void PrintGrowth(const std::string& small, const std::string& large, double sizeRatio, const char* what) const
    {
        const Times a = TimesOf(small);
        const Times b = TimesOf(large);
        if (a.real > 0 && b.real > 0 && sizeRatio > 1.0)
            std::printf("%s grows as n^%.2f (%s -> %s)\n", what, std::log(b.real / a.real) / std::log(sizeRatio),
                        small.c_str(), large.c_str());
    }

    // "ours: r a second (goal g or more)": iterations (frames) a second of real time; a goal of 0
    // is left out.
    void PrintRate(const std::string& ours, double goal) const
    {
        const Times a = TimesOf(ours);
        if (a.seconds <= 0)
            return;
        std::printf("%s: %.1f a second", ours.c_str(), 1.0 / a.seconds);
        if (goal > 0)
            std::printf(" (goal %.0f or more)", goal);
        std::printf("\n");
    }

    // "ours - base: c ms of CPU each (goal under g ms)": what ours adds to base in the calling
    // thread's CPU time per iteration.
    void PrintCpuOver(const std::string& ours, const std::string& base, double goalMs) const
    {
        const Times a = TimesOf(ours);
        const Times b = TimesOf(base);
        if (a.cpuSeconds > 0 && b.cpuSeconds > 0)
            std::printf("%s - %s: %.4f ms of CPU each (goal under %.3f ms)\n", ours.c_str(), base.c_str(),
                        (a.cpuSeconds - b.cpuSeconds) * 1000.0, goalMs);
    }

private:
    struct Times {
        double real = 0.0;
        double cpu = 0.0;
        // The real and CPU times in seconds, whatever the benchmark's unit.
        double seconds = 0.0;
        double cpuSeconds = 0.0;
    };

    Times TimesOf(const std::string& name) const
    {
        if (const auto m = medians_.find(name); m != medians_.end())
            return m->second;
        const auto t = times_.find(name);
        return t != times_.end() ? t->second : Times();
    }

    std::map<std::string, Times> times_;
    std::map<std::string, Times> medians_;
};
