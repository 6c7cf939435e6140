// The last line of a benchmark that has a goal: the ratio it measured against the goal, and the
// program's exit status (1 above the goal), so that a run shows at once what regressed. The short
// form (BenchShort.h) prints the ratio and judges none.
#pragma once
#include "BenchShort.h"

#include <cstdio>

// Prints "what: ratio (goal: at most goal)"; 0 when the ratio is within the goal, else 1. The short
// form answers 0 for any ratio above 0 (a ratio of 0: a case did not run).
inline int ReportRatioGoal(const char* what, double ratio, double goal)
{
    if (BenchShort::Enabled()) {
        std::printf("%s: %.2f (goal: at most %.2f; short form, not judged)\n", what, ratio, goal);
        std::fflush(stdout);
        return ratio > 0.0 ? 0 : 1;
    }
    std::printf("%s: %.2f (goal: at most %.2f)\n", what, ratio, goal);
    std::fflush(stdout);
    return ratio > 0.0 && ratio <= goal ? 0 : 1;
}
