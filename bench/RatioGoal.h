// The last line of a benchmark that has a goal: the ratio it measured against the goal, and the
// program's exit status (1 above the goal), so that a run shows at once what regressed. The short
// form (BenchShort.h) prints the ratio and judges none.
#pragma once
#include "BenchShort.h"

#include <cstdio>

// Prints "what: ratio (goal: at most goal)"; 0 when the ratio is within the goal, else 1. The short
// form answers 0 for any measured ratio. A ratio that is not above 0 (or not a number) prints "not
// measured" and answers 1 in either form.
inline int ReportRatioGoal(const char* what, double ratio, double goal)
{
    // A ratio of 0 is no figure: a case did not run or was not set up. Said in words, so that no
    // reader takes it for a measured 0.00.
    if (!(ratio > 0.0)) {
        std::printf("%s: not measured (a case did not run or was not set up; goal: at most %.2f)\n", what, goal);
        std::fflush(stdout);
        return 1;
    }
    if (BenchShort::Enabled()) {
        std::printf("%s: %.2f (goal: at most %.2f; short form, not judged)\n", what, ratio, goal);
        std::fflush(stdout);
        return 0;
    }
    std::printf("%s: %.2f (goal: at most %.2f)\n", what, ratio, goal);
    std::fflush(stdout);
    return ratio <= goal ? 0 : 1;
}
