#include "engine/runtime/threads/SpinLock.h"

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace Tessaly {

// The take acquires what the last owner's release published; a failed attempt orders nothing.
bool SpinLock::TryTake(uint32_t self)
{
    uint32_t none = 0;
    return owner_.compare_exchange_strong(none, self, std::memory_order_acquire, std::memory_order_relaxed);
}

// Only the owner changes the hold count, so it is read and written without a locked add; the
// owner word is the only one other threads contend for. A relaxed read of the owner that finds
// this thread is exact: no other thread ever stores this thread's id, and this thread sees its
// own stores in order.
int32_t SpinLock::Lock()
{
    const uint32_t self = platform::CurrentThreadId();
    if (owner_.load(std::memory_order_relaxed) != self) {
        while (!TryTake(self))
            platform::YieldProcessor();
    }
    const int32_t held = count_.load(std::memory_order_relaxed);
    count_.store(held + 1, std::memory_order_relaxed);
    return held;
}

// The last release hands the lock over with a release store, which the next owner's take
// acquires.
void SpinLock::Unlock()
{
    const int32_t held = count_.load(std::memory_order_relaxed);
    count_.store(held - 1, std::memory_order_relaxed);
    if (held == 1)
        owner_.store(0, std::memory_order_release);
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
        count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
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
