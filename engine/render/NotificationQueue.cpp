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
    size_.store(Notifications.size());
}

std::size_t NotificationQueue::Process(bool all)
{
    if (size_.load() == 0)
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
        size_.store(Notifications.size());
        ++run;
        notify->Notify(0);
        if (!all && clock_() - start > kBudgetMicroseconds)
            break;
    }
    return run;
}

} // namespace Tessaly
