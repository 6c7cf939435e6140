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
    ScopedLock hold(NotifyLock);
    Notifications.push_back(notify);
    size_.store(Notifications.size(), std::memory_order_release);
}

void NotificationQueue::Remove(INotify* notify)
{
    if (size_.load(std::memory_order_acquire) == 0)
        return;
    ScopedLock hold(NotifyLock);
    std::erase(Notifications, notify);
    size_.store(Notifications.size(), std::memory_order_release);
}

std::size_t NotificationQueue::Process(bool all)
{
    if (size_.load(std::memory_order_acquire) == 0)
        return 0;
    const int64_t start = clock_();
    ScopedLock hold(NotifyLock);
    // Only what was queued before this call runs now: an entry that queues itself again waits
    // for the next call, so a drain always ends.
    std::size_t due = Notifications.size();
    std::size_t run = 0;
    while (run < due && !Notifications.empty()) {
        INotify* notify = Notifications.front();
        Notifications.pop_front();
        ++run;
        notify->Notify(0);
        if (!all && clock_() - start > kBudgetMicroseconds)
            break;
    }
    // Other threads wait on the lock while this runs, so the count is only published at the end.
    size_.store(Notifications.size(), std::memory_order_release);
    return run;
}

} // namespace Tessaly
