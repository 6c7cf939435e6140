// The queue of deferred device work and the device-resource registry.
#include "engine/render/IRendererResource.h"
#include "engine/render/NotificationQueue.h"
#include "engine/render/Renderer.h"
#include "engine/resource/INotify.h"
#include "platform/Event.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Tessaly;

namespace {

// Tests how the notification queue drains, removes and accepts entries across threads, and how the
// renderer counts its registered resources. The entries record their own runs, so a test can
// compare what Process returns with what really ran. Time for the budget test comes from this
// variable, which moves only when a slow entry runs, so the result does not depend on the
// machine's speed.
int64_t g_clock = 0;
int64_t FakeClock()
{
    return g_clock;
}

// Takes 1.5 ms of the fake clock.
class SlowEntry : public INotify {
public:
    void Notify(uint32_t data) override
    {
        g_clock += 1500;
        ++runs;
        lastData = data;
    }
    int runs = 0;
    // Starts at a value other than 0, so that reading 0 later proves Notify was given it.
    uint32_t lastData = 99;
};

// Puts itself back in the queue from inside its own Notify, while the drain is still running. It
// keeps a reference, so the queue must outlive it.
class RequeuingEntry : public INotify {
public:
    explicit RequeuingEntry(NotificationQueue& queue) : queue_(queue) {}
    void Notify(uint32_t) override
    {
        ++runs;
        queue_.Queue(this);
    }
    int runs = 0;

private:
    NotificationQueue& queue_;
};

// The callbacks are empty because the registry test needs only distinct objects to add and remove.
class CountingResource : public IRendererResource {
public:
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void OnSettingsChanged() override {}
    void OnDeviceRelease() override {}
};

} // namespace

TEST(Notifications, TheBudgetStopsTheDrainAfterFourMillisecondsAndAllDrainsTheRest)
{
    NotificationQueue queue;
    queue.SetClock(&FakeClock);
    std::vector<SlowEntry> entries(100);
    for (SlowEntry& entry : entries)
        queue.Queue(&entry);
    // After two entries the clock has moved 3000, still under the 4000 budget, so a third runs; at
    // 4500 the drain stops and 97 of the 100 are left.
    EXPECT_EQ(queue.Process(false), 3u);
    EXPECT_EQ(entries[2].runs, 1);
    EXPECT_EQ(entries[3].runs, 0);
    EXPECT_EQ(entries[0].lastData, 0u);
    EXPECT_EQ(queue.Process(true), 97u);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(entries[99].runs, 1);
}

TEST(Notifications, AnEntryThatQueuesItselfAgainWaitsForTheNextDrain)
{
    NotificationQueue queue;
    RequeuingEntry entry(queue);
    queue.Queue(&entry);
    // The count must be 1: a drain that also took entries added during it would never end here.
    EXPECT_EQ(queue.Process(true), 1u);
    EXPECT_EQ(entry.runs, 1);
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_EQ(queue.Process(true), 1u);
    EXPECT_EQ(entry.runs, 2);
}

// Another thread holds the lock for the whole call, so a Process that took it on an empty queue
// would block, as the release comes only afterwards.
TEST(Notifications, AnEmptyQueueIsProcessedWithoutItsLock)
{
    NotificationQueue queue;
    std::atomic<bool> held{false};
    platform::Event release{true, false};
    std::thread holder([&] {
        ScopedLock hold(queue.Lock());
        held = true;
        release.Wait();
    });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return held.load(); }));
    EXPECT_EQ(queue.Process(true), 0u);
    release.Set();
    holder.join();
}

TEST(Notifications, TheRunningThreadRemovesAnEntryWithoutWaitingForTheRunLock)
{
    NotificationQueue queue;
    SlowEntry gone;
    SlowEntry kept;
    queue.Queue(&gone);
    queue.Queue(&kept);
    // Queued twice, around the other entry, to show that one removal takes out both places and
    // leaves its neighbour.
    queue.Queue(&gone);
    std::atomic<bool> held{false};
    platform::Event release{true, false};
    std::thread holder([&] {
        ScopedLock hold(queue.Lock());
        held = true;
        release.Wait();
    });
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return held.load(); }));
    queue.RemoveOnRunningThread(&gone);
    EXPECT_EQ(queue.Size(), 1u);
    release.Set();
    holder.join();
    EXPECT_EQ(queue.Process(true), 1u);
    EXPECT_EQ(gone.runs, 0);
    EXPECT_EQ(kept.runs, 1);
}

TEST(Notifications, OtherThreadsQueueWhileTheMainThreadDrains)
{
    NotificationQueue queue;
    constexpr int kPerThread = 200;
    // Sized once up front, since the queue is given pointers to the elements; the threads take
    // separate halves, 0 to 199 and 200 to 399.
    std::vector<SlowEntry> entries(2 * kPerThread);
    std::thread a([&] {
        for (int i = 0; i < kPerThread; ++i)
            queue.Queue(&entries[i]);
    });
    std::thread b([&] {
        for (int i = kPerThread; i < 2 * kPerThread; ++i)
            queue.Queue(&entries[i]);
    });
    std::size_t run = 0;
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        // A drain may find the queue empty or partly filled while the threads still add, so the
        // counts are summed until they reach 400.
        run += queue.Process(true);
        return run == entries.size();
    }));
    a.join();
    b.join();
    // The total alone could hide one entry run twice and another missed.
    for (const SlowEntry& entry : entries)
        EXPECT_EQ(entry.runs, 1);
}

TEST(RendererResources, EachIsListedOnceAndTheReferencesComeBack)
{
    Renderer* renderer = new Renderer();
    const int32_t before = renderer->GetRefCount();
    CountingResource a;
    CountingResource b;
    renderer->AddRendererResource(&a);
    renderer->AddRendererResource(&a);
    EXPECT_EQ(renderer->GetResourceCount(), 1u);
    // The second add of the same resource lists nothing new but still takes a reference, so each
    // add needs its own remove: three of each here.
    EXPECT_EQ(renderer->GetRefCount(), before + 2);
    renderer->AddRendererResource(&b);
    EXPECT_EQ(renderer->GetRefCount(), before + 3);
    renderer->RemoveRendererResource(&a);
    renderer->RemoveRendererResource(&a);
    renderer->RemoveRendererResource(&b);
    EXPECT_EQ(renderer->GetResourceCount(), 0u);
    EXPECT_EQ(renderer->GetRefCount(), before);
    renderer->Delete();
}
