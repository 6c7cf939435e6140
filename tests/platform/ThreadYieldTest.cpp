#include "platform/Thread.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

constexpr int kTries = 100;

// The first processor the process may run on.
int FirstAllowedProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            return cpu;
    return -1;
}

bool PinCallingThread(int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
}

// How many of kTries calls of YieldToOwnPriority let a busy thread of normal priority on the same
// processor run (its counter moved across the call); -1 when the thread could not be raised.
int BusyRunsAcrossYields(bool raised)
{
    const int cpu = FirstAllowedProcessor();
    std::atomic<uint64_t> count{0};
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        PinCallingThread(cpu);
        while (!stop.load(std::memory_order_relaxed))
            count.fetch_add(1, std::memory_order_relaxed);
    });
    int runs = -1;
    std::thread yielder([&] {
        if (!PinCallingThread(cpu) || (raised && !platform::RaiseCurrentThreadPriority()))
            return;
        if (!TestSupport::WaitUntil([&] { return count.load() > 0; }))
            return;
        runs = 0;
        for (int i = 0; i < kTries; ++i) {
            const uint64_t before = count.load();
            platform::YieldToOwnPriority();
            runs += count.load() != before ? 1 : 0;
        }
    });
    yielder.join();
    stop.store(true);
    busy.join();
    return runs;
}

} // namespace

// Both threads share one processor: a raised thread goes on at once (the busy thread runs only
// when the scheduler's own turn comes), one at normal priority gives the busy thread its turn.
TEST(PlatformThread, AYieldGivesWayOnlyToThreadsOfTheYieldersPriority)
{
    const int raisedRuns = BusyRunsAcrossYields(true);
    if (raisedRuns < 0)
        GTEST_SKIP() << "no privilege to raise a thread's priority";
    EXPECT_LT(raisedRuns, kTries / 10) << "a raised thread handed its processor to normal work";
    EXPECT_GT(BusyRunsAcrossYields(false), kTries / 4) << "a thread of normal priority kept its processor";
}
