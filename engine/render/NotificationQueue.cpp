#include "engine/render/NotificationQueue.h"

#include "engine/resource/INotify.h"
#include "platform/Clock.h"

namespace Tessaly {

namespace {
int64_t MonotonicMicroseconds()
{
    return int64_t(platform::MicrosecondsNow());
}
} // namespace

NotificationQueue::NotificationQueue() : clock_(&MonotonicMicroseconds) {}

void NotificationQueue::Queue(INotify* notify)
{
    if (!notify)
        return;
    std::lock_guard<std::mutex> list(listLock_);
    Notifications.push_back(notify);
    size_.store(Notifications.size(), std::memory_order_release);
}

void NotificationQueue::Remove(INotify* notify)
{
    if (size_.load(std::memory_order_acquire) == 0)
        return;
    // Waits for a Process that may be running this very entry.
    ScopedLock hold(NotifyLock);
    RemoveOnRunningThread(notify);
}

void NotificationQueue::RemoveOnRunningThread(INotify* notify)
{
    std::lock_guard<std::mutex> list(listLock_);
    std::erase(Notifications, notify);
    size_.store(Notifications.size(), std::memory_order_release);
}

INotify* NotificationQueue::TakeFront()
{
    std::lock_guard<std::mutex> list(listLock_);
    if (Notifications.empty())
        return nullptr;
    INotify* notify = Notifications.front();
    Notifications.pop_front();
    size_.store(Notifications.size(), std::memory_order_release);
    return notify;
}

std::size_t NotificationQueue::Process(bool all)
{
    if (size_.load(std::memory_order_acquire) == 0)
        return 0;
    const int64_t start = clock_();
    ScopedLock hold(NotifyLock);
    // Only what was queued before this call runs now: an entry that queues itself again waits
    // for the next call, so a drain always ends.
    const std::size_t due = size_.load(std::memory_order_acquire);
    std::size_t run = 0;
    while (run < due) {
        INotify* notify = TakeFront();
        if (!notify)
            break;
        ++run;
        notify->Notify(0);
        if (!all && clock_() - start > kBudgetMicroseconds)
            break;
    }
    return run;
}

} // namespace Tessaly
