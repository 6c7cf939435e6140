#include "engine/runtime/threads/SpinLock.h"

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace Tessaly {

bool SpinLock::TryTake(uint32_t self)
{
    uint32_t none = 0;
    return owner_.compare_exchange_strong(none, self);
}

int32_t SpinLock::Lock()
{
    const uint32_t self = platform::CurrentThreadId();
    if (owner_.load() != self) {
        while (!TryTake(self))
            platform::YieldProcessor();
    }
    return count_.fetch_add(1);
}

void SpinLock::Unlock()
{
    if (count_.fetch_sub(1) == 1)
        owner_.store(0);
}

bool SpinLock::TryLock(uint32_t limitMs)
{
    const uint32_t self = platform::CurrentThreadId();
    bool taken = false;
    if (limitMs == 0) {
        taken = TryTake(self);
    } else {
        const uint32_t start = platform::MillisecondTicks();
        uint32_t total = 0;
        do {
            total += platform::MillisecondTicks() - start;
            taken = TryTake(self);
            if (!taken)
                platform::YieldProcessor();
        } while (!taken && total <= limitMs);
    }
    if (taken)
        count_.fetch_add(1);
    return taken;
}

void SpinFlag::Acquire()
{
    while (!TryAcquire())
        platform::SwitchToOtherThread();
}

bool SpinFlag::TryAcquire()
{
    int32_t free = 0;
    return word_.compare_exchange_strong(free, 1);
}

void SpinFlag::Release()
{
    word_.fetch_sub(1);
}

} // namespace Tessaly
