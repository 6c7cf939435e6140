// The renderer's queue of deferred device work: any thread queues an INotify, the main thread
// runs them in order within a time budget. Queuing takes only the list's own short lock, so any
// thread, and an entry while it runs, may queue more work; entries queued during a drain wait for
// the next drain.
#pragma once
#include "engine/runtime/threads/CriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace Tessaly {

class INotify;

class NotificationQueue {
public:
    // Microseconds of a monotonic clock; tests give their own.
    using Clock = int64_t (*)();
    static constexpr int64_t kBudgetMicroseconds = 3999;

    NotificationQueue();
    // Entries never run are left to their owners.
    ~NotificationQueue() = default;

    // Any thread.
    void Queue(INotify* notify);
    // Main thread. Runs the entries queued before the call, in order, each with Notify(0); with
    // `all` false it stops once more than 3999 microseconds have passed (at least one runs).
    // Returns the number run. An empty queue takes no lock.
    std::size_t Process(bool all);
    // Drops every queued entry naming `notify` (an object going away before its entry ran).
    void Remove(INotify* notify);
    // Remove for the thread that runs the queue (the main thread): no run of the entry can be
    // going on elsewhere, so it takes only the list's lock. Callers may hold the resource
    // loader's queue lock, which entries take while they run (an unload destroying a buffer).
    void RemoveOnRunningThread(INotify* notify);
    std::size_t Size() const { return size_.load(std::memory_order_acquire); }

    void SetClock(Clock clock) { clock_ = clock; }
    ICriticalSection& Lock() { return NotifyLock; }

private:
    // The front entry, taken off under the list's lock; null when the queue is empty.
    INotify* TakeFront();

    // Held while entries run and while one is removed, so that an owner removing its entry waits
    // for a run of it to end. Queue does not take it: a thread holding another lock (the
    // renderer's, during a device reset) can queue while an entry that takes that lock runs.
    ICriticalSection NotifyLock;
    // Guards the list alone and is never held while anything else is called.
    std::mutex listLock_;
    std::deque<INotify*> Notifications;
    std::atomic<std::size_t> size_{0};
    Clock clock_;
};

} // namespace Tessaly
