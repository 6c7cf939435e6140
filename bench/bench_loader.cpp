// The resource loader against a plain thread pool of the same size running the same onLoad work
// (items per second, throttle 0), and the main thread's time per frame in the loader's passes
// while 1,000 items wait in the queue. Prints both as ratios; the throughput one is judged last
// (at least 0.9 of the pool's items per second, as at most 1.11 of its time), exit 1 below it.
#include "engine/resource/ILoadable.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/Thread.h"

#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kItems = 4000;
constexpr int kThreads = Tessaly::ResourceLoader::kThreadCount;
constexpr int kQueued = 1000;
constexpr int kPerFrame = 20;

// The onLoad work: a fixed amount of arithmetic (some tens of microseconds).
uint64_t Work()
{
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

// Counts finished work; the waiting thread is woken when the count reaches the target.
struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    std::atomic<int> count{0};
    int target = 0;

    void Reset(int items)
    {
        count = 0;
        target = items;
    }
    void Finish()
    {
        if (count.fetch_add(1) + 1 == target) {
            std::lock_guard<std::mutex> lock(mutex);
            done.notify_all();
        }
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return count.load() >= target; });
    }
};

Completion g_completion;

class BenchLoadable : public Tessaly::ILoadable {
    TESSALY_CLASS(BenchLoadable)

public:
    bool onLoad() override
    {
        benchmark::DoNotOptimize(Work());
        ILoadable::onLoad();
        g_completion.Finish();
        return true;
    }
};

BenchLoadable* MakeLoadable()
{
    return static_cast<BenchLoadable*>(Tessaly::Plugins::CreateByTypeKey("BenchLoadable"));
}

Tessaly::ResourceLoader* g_loader = nullptr;

void SetNumThreads(int32_t count)
{
    Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(count), g_loader, "NumThreads", 0);
}

// Destroys loaded objects through the loader's main-thread step.
void DeleteAll(std::vector<BenchLoadable*>& objects)
{
    for (BenchLoadable* object : objects)
        object->Delete();
    objects.clear();
    while (g_loader->DeleteListCount() != 0)
        g_loader->Update();
}

void BM_LoaderThroughput(benchmark::State& state)
{
    SetNumThreads(kThreads);
    g_loader->SetThrottle(0);
    std::vector<BenchLoadable*> objects;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kItems; ++i)
            objects.push_back(MakeLoadable());
        g_completion.Reset(kItems);
        state.ResumeTiming();
        for (BenchLoadable* object : objects)
            object->Load();
        g_completion.Wait();
        state.PauseTiming();
        while (!g_loader->IsLoaderIdle())
            std::this_thread::yield();
        DeleteAll(objects);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_LoaderThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plain pool: a locked queue of tasks and the same number of threads.
class PlainPool {
public:
    PlainPool()
    {
        // The same priority as the loader's threads, so that only the queueing differs.
        for (int i = 0; i < kThreads; ++i)
            threads_.emplace_back([this] {
                (void)platform::RaiseCurrentThreadPriority();
                Run();
            });
    }
    ~PlainPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    void Add(int* task)
    {
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(task);
            idle = idle_ > 0;
        }
        if (idle)
            wake_.notify_one();
    }

private:
    void Run()
    {
        for (;;) {
            int* task = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ++idle_;
                wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
                --idle_;
                if (tasks_.empty())
                    return;
                task = tasks_.front();
                tasks_.pop_front();
            }
            benchmark::DoNotOptimize(Work());
            delete task;
            g_completion.Finish();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<int*> tasks_;
    bool stop_ = false;
    int idle_ = 0;
    std::vector<std::thread> threads_;
};

void BM_PlainPoolThroughput(benchmark::State& state)
{
    PlainPool pool;
    for (auto _ : state) {
        g_completion.Reset(kItems);
        for (int i = 0; i < kItems; ++i)
            pool.Add(new int(i));  // one allocation per task, as the loader makes one work item
        g_completion.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainPoolThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame's main-thread step: kPerFrame objects to unload and kPerFrame to destroy, with
// `queued` items waiting in the queue (no thread takes them).
void MainThreadPass(benchmark::State& state, int queued)
{
    SetNumThreads(0);
    std::vector<BenchLoadable*> waiting;
    for (int i = 0; i < queued; ++i) {
        waiting.push_back(MakeLoadable());
        waiting.back()->Load();
    }
    for (auto _ : state) {
        std::vector<BenchLoadable*> frame;
        for (int i = 0; i < 2 * kPerFrame; ++i) {
            frame.push_back(MakeLoadable());
            frame.back()->ILoadable::onLoad();  // loaded without a thread
        }
        for (int i = 0; i < kPerFrame; ++i)
            frame[i]->Unload();
        for (int i = kPerFrame; i < 2 * kPerFrame; ++i)
            frame[i]->Delete();
        const auto start = std::chrono::steady_clock::now();
        g_loader->Update();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        for (int i = 0; i < kPerFrame; ++i)
            frame[i]->Delete();
        g_loader->Update();
    }
    for (BenchLoadable* object : waiting)
        object->Unload();  // cancels the queued loads
    SetNumThreads(kThreads);
    while (!g_loader->IsLoaderIdle())
        std::this_thread::yield();
    DeleteAll(waiting);
}

void BM_MainThreadPassQueued(benchmark::State& state)
{
    MainThreadPass(state, kQueued);
}
BENCHMARK(BM_MainThreadPassQueued)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_MainThreadPassEmptyQueue(benchmark::State& state)
{
    MainThreadPass(state, 0);
}
BENCHMARK(BM_MainThreadPassEmptyQueue)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    Tessaly::Plugins* root = new Tessaly::Plugins();
    g_loader = Tessaly::RegisterPlugin<Tessaly::ResourceLoader>(root);
    Tessaly::RegisterPlugin<BenchLoadable>(root);
    Tessaly::TypeCompatibilityTable::Build();
    g_loader->OverrideProcessorCount(kThreads);
    g_loader->SetStopTimings(Tessaly::ResourceLoader::kStopDrainLimitMs, 0);
    g_loader->Start();

    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double loader = reporter.Time("BM_LoaderThroughput");
    const double pool = reporter.Time("BM_PlainPoolThroughput");
    if (loader > 0 && pool > 0)
        std::printf("loader / plain pool items per second (%d threads, throttle 0): %.3f\n", kThreads, pool / loader);
    const double queued = reporter.Time("BM_MainThreadPassQueued");
    const double empty = reporter.Time("BM_MainThreadPassEmptyQueue");
    if (queued > 0)
        std::printf("main-thread step per frame with %d queued items / 8000 us budget: %.4f\n", kQueued,
                    queued / double(Tessaly::ResourceLoader::kFrameBudgetMicroseconds));
    if (queued > 0 && empty > 0)
        std::printf("main-thread step per frame with %d queued items / with an empty queue: %.3f\n", kQueued,
                    queued / empty);

    // Judged as time for the same items: at least 0.9 of the pool's items per second is at most
    // 1 / 0.9 of its time.
    const int status = ReportRatioGoal("loader / plain pool time for the same items (wall-clock; goal: at least 0.9 of "
                                       "its items per second)",
                                       reporter.Ratio("BM_LoaderThroughput", "BM_PlainPoolThroughput"), 1.0 / 0.9);
    g_loader->Stop();
    g_loader->onAllPluginsUninit();
    root->Delete();
    benchmark::Shutdown();
    return status | reporter.Status();
}
