/*
 * Checks that the answer of a benchmark comparison tells a usable result from a broken one, at
 * three depths: the reporter fed with hand-made runs, the judgement of one ratio against its goal,
 * and a whole run through RunAndPrintRatios with benchmarks registered here. The first two involve
 * no timing, so their figures are exact; the last times real loops and therefore checks the status
 * alone. At each depth 0 means success and 1 means an error, a case that did not run or a missed
 * goal.
 */
#include "bench/RatioReporter.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One finished run of the benchmark `name`: one iteration of `seconds`, or an error.
benchmark::BenchmarkReporter::Run MakeRun(const char* name, double seconds, bool error)
{
    benchmark::BenchmarkReporter::Run run;
    run.run_name.function_name = name;
    run.run_type = benchmark::BenchmarkReporter::Run::RT_Iteration;
    run.iterations = 1;
    run.real_accumulated_time = seconds;
    // Both clocks get the same time, so the ratio is the same whichever one is read. With one
    // iteration the total is also the time per iteration: 2.0 against 1.0 gives 2.0.
    run.cpu_accumulated_time = seconds;
    run.error_occurred = error;
    if (error)
        run.error_message = "made to fail";
    return run;
}

struct StatusCase {
    const char* what;
    std::vector<benchmark::BenchmarkReporter::Run> runs;
    double ratio;
    int status;
};

TEST(RatioReporterTest, StatusFailsOnAnErrorOrACaseThatDidNotRun)
{
    // A ratio of 0.0 means there is no figure. Status and ratio are separate answers: in the last
    // row the error of Other gives status 1 while Ours / Base still comes out as 2.0.
    const StatusCase cases[] = {
        {"both ran", {MakeRun("Ours", 2.0, false), MakeRun("Base", 1.0, false)}, 2.0, 0},
        {"ours ended with an error", {MakeRun("Ours", 2.0, true), MakeRun("Base", 1.0, false)}, 0.0, 1},
        {"the base did not run", {MakeRun("Ours", 2.0, false)}, 0.0, 1},
        {"a third case ended with an error",
         {MakeRun("Ours", 2.0, false), MakeRun("Base", 1.0, false), MakeRun("Other", 1.0, true)},
         2.0,
         1},
    };
    for (const StatusCase& c : cases) {
        RatioReporter reporter;
        std::ostringstream table;
        reporter.SetOutputStream(&table);
        reporter.SetErrorStream(&table);
        reporter.ReportRuns(c.runs);
        EXPECT_DOUBLE_EQ(reporter.Ratio("Ours", "Base"), c.ratio) << c.what;
        EXPECT_EQ(reporter.Status(), c.status) << c.what;
    }
}

void Steady(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}

void Erroring(benchmark::State& state)
{
    for (auto _ : state)
        state.SkipWithError("made to fail");
}

// A goal is "at most": a ratio up to and at the goal meets it, one above misses; no figure misses.
// (The short form judges no measured ratio: there every measured row answers 0.)
TEST(RatioReporterTest, ARatioMeetsItsGoalUpToItAndMissesAboveIt)
{
    const struct {
        double ratio;
        int status;
    } cases[] = {
        {0.5, 0}, {1.2, 0}, {1.2000001, 1}, {3.0, 1}, {0.0, 1}, {std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const auto& c : cases) {
        // NaN > 0.0 is false, so the 0.0 and NaN rows count as unmeasured and keep their status 1
        // in the short form too.
        const bool measured = c.ratio > 0.0;
        EXPECT_EQ(ReportRatioGoal("ours / base", c.ratio, 1.2), BenchShort::Enabled() && measured ? 0 : c.status)
            << c.ratio;
    }
}

// A benchmark program's run through RunAndPrintRatios with the command line `filter`.
int RunWithFilter(const char* filter)
{
    // Runs once per process: the test calls this function for several filters, and registering
    // again would add the same names a second time.
    static const bool registered = [] {
        benchmark::RegisterBenchmark("SelfOurs", Steady);
        benchmark::RegisterBenchmark("SelfBase", Steady);
        benchmark::RegisterBenchmark("SelfErroring", Erroring);
        return true;
    }();
    (void)registered;
    // The strings are named locals because argv needs writable characters that outlive the call.
    // The closing null is not counted, hence 3 arguments for 4 entries.
    std::string program = "bench";
    std::string filterFlag = std::string("--benchmark_filter=") + filter;
    std::string minTime = "--benchmark_min_time=0.001";
    std::vector<char*> argv = {program.data(), filterFlag.data(), minTime.data(), nullptr};
    return RunAndPrintRatios(3, argv.data(), {{"ours / base", "SelfOurs", "SelfBase"}});
}

TEST(RatioReporterTest, RunAndPrintRatiosAnswersOneWhenACaseErrorsOrIsLeftOut)
{
    const struct {
        const char* filter;
        int status;
    } cases[] = {
        {"SelfOurs|SelfBase", 0},
        {"SelfOurs|SelfBase|SelfErroring", 1},
        {"SelfBase", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunWithFilter(c.filter), c.status) << c.filter;
}

} // namespace
