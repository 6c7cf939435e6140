// The benchmarks' short form: with TESSALY_BENCH_SHORT=1 in the environment every benchmark runs a few
// iterations of each case, still reaches what it measures and still checks its rules that are not
// timings (the level reached play, the objective selected, no allocation after the first frame), but
// judges no ratio: a short run on a loaded machine says nothing about one. CI runs every benchmark so
// (scripts/bench-short); the full form stays a developer's run.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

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
