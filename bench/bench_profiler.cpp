// An empty ProfileScope looped on 1 and on 8 threads with profiling hidden, against the bare loop.
// Prints the cost of one sample (a begin and an end) and the ratio of the 8-thread to the 1-thread
// time per sample: a sample takes only its own thread's records lock, so the threads do not wait
// on each other and the ratio shows what sharing still costs.
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/plugins/Plugins.h"

#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kSamplesPerFrame = 1024;

Tessaly::Profiler* g_profiler = nullptr;
int32_t g_name = 0;
int32_t g_empty = 0;

void Sampled(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        Tessaly::ProfileScope scope(g_name, g_empty);
        // The first thread closes the frame now and then, as the main loop does, dropping the samples.
        if (state.thread_index() == 0 && ++n == kSamplesPerFrame) {
            n = 0;
            g_profiler->Update();
        }
    }
}

void BM_ProfileScope1(benchmark::State& state)
{
    Sampled(state);
}
BENCHMARK(BM_ProfileScope1)->Threads(1)->UseRealTime();

void BM_ProfileScope8(benchmark::State& state)
{
    Sampled(state);
}
BENCHMARK(BM_ProfileScope8)->Threads(8)->UseRealTime();

void BM_BareLoop(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        ++n;
    }
}
BENCHMARK(BM_BareLoop)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    Tessaly::Plugins* root = new Tessaly::Plugins();
    g_profiler = Tessaly::RegisterPlugin<Tessaly::Profiler>(root);
    g_name = Tessaly::Profiler::RegisterSampleName("bench");
    g_empty = Tessaly::Profiler::RegisterSampleName("");

    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double one = reporter.Time("BM_ProfileScope1");
    const double eight = reporter.Time("BM_ProfileScope8");
    const double bare = reporter.Time("BM_BareLoop");
    if (one > 0 && bare > 0)
        std::printf("one sample on 1 thread: %.1f ns over the bare loop\n", one - bare);
    if (one > 0 && eight > 0)
        std::printf("time per sample, 8 threads / 1 thread: %.2f\n", eight / one);

    root->Stop();
    root->Delete();
    benchmark::Shutdown();
    return reporter.Status();
}
