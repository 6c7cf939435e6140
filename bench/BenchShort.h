// The benchmarks' short form: with TESSALY_BENCH_SHORT=1 in the environment every benchmark runs a few
// iterations of each case, still reaches what it measures and still checks its rules that are not
// timings (the level reached play, the objective selected, no allocation after the first frame), but
// judges no ratio: a short run on a loaded machine says nothing about one. CI runs every benchmark so
// (scripts/bench-short); the full form stays a developer's run. The benchmarks built on Google's
// library take its flags for the short form from RatioReporter.h.
#pragma once
#include <cstdlib>
#include <cstring>

namespace BenchShort {

// True when the environment asks for the short form.
inline bool Enabled()
{
    static const bool enabled = [] {
        const char* value = std::getenv("TESSALY_BENCH_SHORT");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

// `full` in a developer's run, `few` in the short form.
template <typename T>
T Count(T full, T few)
{
    return Enabled() ? few : full;
}

} // namespace BenchShort
