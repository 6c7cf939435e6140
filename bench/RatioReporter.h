// A benchmark reporter that shows the usual console table and keeps each benchmark's time per
// iteration, so that a benchmark program can print ratios between them.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    // Prints "what: ours / base" when both benchmarks ran.
    void PrintRatio(const char* what, const char* ours, const char* base)
    {
        const double a = times[ours], b = times[base];
        if (a > 0 && b > 0)
            std::printf("%s: %.2f\n", what, a / b);
    }

    std::map<std::string, double> times;
};
