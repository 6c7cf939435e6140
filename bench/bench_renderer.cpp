// The renderer's state cache and its queue of deferred device work against the plainest code that
// does the same job: a million setter calls that change nothing against plain stores, and a drain
// of 100,000 empty entries against a locked std::deque drain. Prints both ratios.
#include "BenchShort.h"
#include "RatioReporter.h"
#include "engine/render/Renderer.h"
#include "engine/resource/INotify.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <mutex>

namespace {

// Four benchmarks form two pairs, and both sides of a pair do the same amount of work per
// iteration. `main` runs them through one reporter, then fetches each time by the benchmark's
// function name, so renaming a benchmark means changing its string there too. Both drains call the
// same empty virtual `Notify`, so that cost is on each side of their ratio.
constexpr int kCalls = 1000000;
constexpr int kEntries = 100000;

class EmptyEntry : public Tessaly::INotify {
public:
    void Notify(uint32_t) override {}
};

// A renderer whose state is already what the calls ask for.
class SettledRenderer : public Tessaly::Renderer {
public:
    SettledRenderer()
    {
        DeviceReady = true;
        ResetStateCache(true);
    }
};

void BM_SettersThatChangeNothing(benchmark::State& state)
{
    SettledRenderer renderer;
    for (auto _ : state) {
        // Four setters a pass: 1,000,000 / 4 = 250,000 passes make `kCalls` calls. The arguments
        // stay the same, so each pass asks for what the one before it set.
        for (int i = 0; i < kCalls / 4; ++i) {
            renderer.SetDepthFunc(4);
            renderer.SetBlendMode(1);
            renderer.SetCullMode(0);
            renderer.SetPrimitiveType(3);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SettersThatChangeNothing)->Unit(benchmark::kMicrosecond);

void BM_PlainStores(benchmark::State& state)
{
    struct {
        int32_t depth, blend, cull, primitive;
    } fields{};
    for (auto _ : state) {
        for (int i = 0; i < kCalls / 4; ++i) {
            // Each store goes through `DoNotOptimize`; otherwise the compiler could fold all the
            // passes into one, as they write the same constants.
            benchmark::DoNotOptimize(fields.depth = 4);
            benchmark::DoNotOptimize(fields.blend = 1);
            benchmark::DoNotOptimize(fields.cull = 0);
            benchmark::DoNotOptimize(fields.primitive = 3);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainStores)->Unit(benchmark::kMicrosecond);

void BM_ProcessNotificationsAll(benchmark::State& state)
{
    Tessaly::NotificationQueue queue;
    EmptyEntry entry;
    for (auto _ : state) {
        // Filling the queue is kept out of the measured time, so only the drain counts.
        state.PauseTiming();
        for (int i = 0; i < kEntries; ++i)
            queue.Queue(&entry);
        state.ResumeTiming();
        benchmark::DoNotOptimize(queue.Process(true));
    }
}
BENCHMARK(BM_ProcessNotificationsAll)->Unit(benchmark::kMicrosecond);

void BM_LockedDequeDrain(benchmark::State& state)
{
    std::mutex lock;
    std::deque<Tessaly::INotify*> queue;
    EmptyEntry entry;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kEntries; ++i)
            queue.push_back(&entry);
        state.ResumeTiming();
        // Taken after the timer resumes, so the lock's cost is measured: once per drain, not once
        // per entry. It is held through every `Notify` until the iteration ends.
        std::lock_guard<std::mutex> hold(lock);
        while (!queue.empty()) {
            // The pointer is copied out first, as `pop_front` destroys the element that `front`
            // refers to.
            Tessaly::INotify* notify = queue.front();
            queue.pop_front();
            notify->Notify(0);
        }
    }
}
BENCHMARK(BM_LockedDequeDrain)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double setters = reporter.Time("BM_SettersThatChangeNothing");
    const double stores = reporter.Time("BM_PlainStores");
    // Without a positive time for both sides the line is skipped, which also rules out a division
    // by zero.
    if (setters > 0 && stores > 0)
        std::printf("unchanged setter calls / plain stores (%d calls): %.3f\n", kCalls, setters / stores);
    const double drain = reporter.Time("BM_ProcessNotificationsAll");
    const double deque = reporter.Time("BM_LockedDequeDrain");
    if (drain > 0 && deque > 0)
        std::printf("ProcessNotifications(true) / locked std::deque drain (%d empty entries): %.3f\n", kEntries,
                    drain / deque);
    // The ratios are only printed; they do not affect the exit code.
    return reporter.Status();
}
