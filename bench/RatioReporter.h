// A benchmark reporter that shows the usual console table and keeps each benchmark's time per
// iteration (wall-clock, or the benchmark thread's CPU time when asked; of a benchmark run with
// repetitions, the fastest), so that a benchmark program can print ratios between them; and the
// library's start with the short form's flags (BenchShort.h). It also judges the run as a whole:
// Status() is the program's exit status when a case ended with an error or a case a ratio needs
// did not run, in either form, so that no broken benchmark passes for a measured one.
#pragma once
#include "BenchShort.h"
#include "RatioGoal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace BenchShort {

// benchmark::Initialize; in the short form each registered case runs for at least a millisecond
// once (cases registered with their own iteration count keep it) with no repetitions. `interleaved`:
// the cases' repetitions run in turns with the other cases', so that a busy spell of the machine
// falls on both sides of a ratio (the reporter keeps each case's fastest; a setting given on the
// command line wins).
inline void Initialize(int* argc, char** argv, bool interleaved = false)
{
    std::vector<char*> arguments(argv, argv + *argc);
    static char inTurns[] = "--benchmark_enable_random_interleaving=true";
    if (interleaved && !arguments.empty())
        arguments.insert(arguments.begin() + 1, inTurns);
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
    // The time of the benchmark `name`; 0 when it did not run (or ended with an error), which
    // Status() then counts as a failure.
    double Time(const char* name)
    {
        const auto kept = times.find(name);
        if (kept != times.end() && kept->second > 0.0)
            return kept->second;
        if (missing_.insert(name).second)
            std::printf("%s did not run (or ended with an error)\n", name);
        return 0.0;
    }
    // ours / base, or 0 when either did not run (counted as Time() does).
    double Ratio(const char* ours, const char* base)
    {
        const double a = Time(ours), b = Time(base);
        return a > 0.0 && b > 0.0 ? a / b : 0.0;
    }
    // Prints "what: ours / base" when both benchmarks ran, else "what: not measured".
    void PrintRatio(const char* what, const char* ours, const char* base)
    {
        const double ratio = Ratio(ours, base);
        if (ratio > 0.0)
            std::printf("%s: %.2f\n", what, ratio);
        else
            std::printf("%s: not measured\n", what);
    }
    // 1 when a run ended with an error or a benchmark asked for through Time() did not run, with a
    // line saying so; else 0. In either form: a short run that errors proves nothing either.
    int Status() const
    {
        if (errors > 0)
            std::printf("%d benchmark run(s) ended with an error\n", errors);
        std::fflush(stdout);
        return errors > 0 || !missing_.empty() ? 1 : 0;
    }

    std::map<std::string, double> times;
    // Runs that ended with an error (their time is not kept).
    int errors = 0;

private:
    bool cpuTime_ = false;
    // The benchmarks asked for that did not run.
    std::set<std::string> missing_;
};

// One ratio a benchmark program prints: what it measures, our benchmark and its baseline, and its
// goal (at most; 0 for none: the ratio is printed, not judged).
struct RatioRow {
    const char* what;
    const char* ours;
    const char* base;
    double goal = 0.0;
};

// Prints each row's ratio of the reporter's times (judged against its goal where it has one);
// answers the exit status: 1 when a row's goal was missed, a row's benchmark did not run or a run
// ended with an error (Status()).
inline int PrintRatios(RatioReporter& reporter, std::initializer_list<RatioRow> rows)
{
    int status = 0;
    for (const RatioRow& row : rows) {
        if (row.goal > 0.0)
            status |= ReportRatioGoal(row.what, reporter.Ratio(row.ours, row.base), row.goal);
        else
            reporter.PrintRatio(row.what, row.ours, row.base);
    }
    return status | reporter.Status();
}

// Runs the benchmarks the command line selects, then prints the rows' ratios (PrintRatios) and
// answers its status.
inline int RunAndPrintRatios(int argc, char** argv, std::initializer_list<RatioRow> rows, bool cpuTime = false)
{
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter(cpuTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return PrintRatios(reporter, rows);
}
