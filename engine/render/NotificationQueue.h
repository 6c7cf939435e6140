// The renderer's queue of deferred device work: any thread queues an INotify, the main thread
// runs them in order within a time budget. The lock is re-entrant and held while entries run, so
// an entry may queue more work; entries queued during a drain wait for the next drain.
#pragma once
#include "engine/runtime/threads/CriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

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
    std::size_t Size() const { return size_.load(std::memory_order_acquire); }

    void SetClock(Clock clock) { clock_ = clock; }
    ICriticalSection& Lock() { return NotifyLock; }

private:
    ICriticalSection NotifyLock;
    std::deque<INotify*> Notifications;
    std::atomic<std::size_t> size_{0};
    Clock clock_;
};

} // namespace Tessaly
