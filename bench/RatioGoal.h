// The last line of a benchmark that has a goal: the ratio it measured against the goal, and the
// program's exit status (1 above the goal), so that a run shows at once what regressed.
#pragma once
#include <cstdio>

// Prints "what: ratio (goal: at most goal)"; 0 when the ratio is within the goal, else 1.
inline int ReportRatioGoal(const char* what, double ratio, double goal)
{
    std::printf("%s: %.2f (goal: at most %.2f)\n", what, ratio, goal);
    std::fflush(stdout);
    return ratio > 0.0 && ratio <= goal ? 0 : 1;
}
