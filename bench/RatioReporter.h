// A benchmark reporter that shows the usual console table and keeps each benchmark's time per
// iteration (wall-clock, or the benchmark thread's CPU time when asked; of a benchmark run with
// repetitions, the fastest), so that a benchmark program can print ratios between them; and the
// library's start with the short form's flags (BenchShort.h).
#pragma once
#include "BenchShort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace BenchShort {

// benchmark::Initialize; in the short form each registered case runs for at least a millisecond
// once (cases registered with their own iteration count keep it) with no repetitions.
inline void Initialize(int* argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + *argc);
    static char minTime[] = "--benchmark_min_time=0.001";
    static char repetitions[] = "--benchmark_repetitions=1";
    if (Enabled()) {
        arguments.push_back(minTime);
        arguments.push_back(repetitions);
    }
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    // The flags added are always taken: what stays fits the caller's array.
    for (int i = 0; i < count; ++i)
        argv[i] = arguments[std::size_t(i)];
    *argc = count;
}

} // namespace BenchShort

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() = default;
    // CPU time: a ratio that other processes on a loaded machine do not stretch. A case that asks
    // for real time (work on other threads) keeps it.
    explicit RatioReporter(bool cpuTime) : cpuTime_(cpuTime) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                ++errors;
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                const bool cpu = cpuTime_ && run.run_name.time_type.empty();
                const double time = cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
                double& kept = times[run.run_name.function_name];
                kept = kept > 0.0 ? std::min(kept, time) : time;
            }
        }
    }
    // Prints "what: ours / base" when both benchmarks ran.
    void PrintRatio(const char* what, const char* ours, const char* base)
    {
        const double a = times[ours], b = times[base];
        if (a > 0 && b > 0)
            std::printf("%s: %.2f\n", what, a / b);
    }

    std::map<std::string, double> times;
    // Runs that ended with an error (their time is not kept).
    int errors = 0;

private:
    bool cpuTime_ = false;
};

// One ratio a benchmark program prints: what it measures, our benchmark and its baseline.
struct RatioRow {
    const char* what;
    const char* ours;
    const char* base;
};

// Runs the benchmarks the command line selects, then prints each row's ratio of their times.
inline void RunAndPrintRatios(int argc, char** argv, std::initializer_list<RatioRow> rows)
{
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const RatioRow& row : rows)
        reporter.PrintRatio(row.what, row.ours, row.base);
}
