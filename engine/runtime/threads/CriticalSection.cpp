#include "engine/runtime/threads/CriticalSection.h"

#include "platform/Clock.h"
#include "platform/Thread.h"

#include <utility>
#include <vector>

namespace Tessaly {
namespace {

// The cheap freezes the calling thread holds, per lock. A thread that locks a lock it froze
// must not wait for its own freezes to end.
thread_local std::vector<std::pair<const ICriticalSection*, int32_t>> t_freezes;

int32_t& OwnFreezes(const ICriticalSection* cs)
{
    for (auto& entry : t_freezes)
        if (entry.first == cs)
            return entry.second;
    t_freezes.emplace_back(cs, 0);
    return t_freezes.back().second;
}

void ForgetIfZero(const ICriticalSection* cs)
{
    for (std::size_t i = 0; i < t_freezes.size(); ++i) {
        if (t_freezes[i].first == cs && t_freezes[i].second == 0) {
            t_freezes[i] = t_freezes.back();
            t_freezes.pop_back();
            return;
        }
    }
}

} // namespace

// Every freeze counts, also those of the thread that froze first: a locker waits while the freeze
// count exceeds the freezes it holds itself.
bool ICriticalSection::FrozenByOther(uint32_t) const
{
    const int32_t freezes = freezeCount_.load();
    if (freezes == 0)
        return false;
    for (const auto& entry : t_freezes)
        if (entry.first == this)
            return freezes > entry.second;
    return true;
}

void ICriticalSection::Lock()
{
    const uint32_t self = platform::CurrentThreadId();
    lockCount_.fetch_add(1);
    section_.lock();
    // Later lockers queue on the section while this one waits for the freezes to end.
    while (FrozenByOther(self))
        platform::YieldProcessor();
    owner_.store(self, std::memory_order_relaxed);
    ++ownerDepth_;
}

void ICriticalSection::Unlock()
{
    // The owner's last release clears the owner, also while other lockers are announced.
    if (--ownerDepth_ == 0)
        owner_.store(0, std::memory_order_relaxed);
    lockCount_.fetch_sub(1);
    section_.unlock();
}

bool ICriticalSection::TryLock(uint32_t limitMs)
{
    const uint32_t self = platform::CurrentThreadId();
    const uint32_t start = platform::MillisecondTicks();
    if (limitMs == 0) {
        if (lockCount_.load() >= 1 && Owner() != self)
            return false;
        if (FrozenByOther(self))
            return false;
    }
    // The running total adds the time elapsed since the call began at every attempt.
    uint32_t total = 0;
    do {
        total += platform::MillisecondTicks() - start;
        lockCount_.fetch_add(1);
        if (section_.try_lock()) {
            if (!FrozenByOther(self)) {
                owner_.store(self, std::memory_order_relaxed);
                ++ownerDepth_;
                // The yield after a take gives way to threads of the taker's priority only: the
                // main thread takes the resource managers' locks a dozen times a frame.
                platform::YieldToOwnPriority();
                return true;
            }
            section_.unlock();
        }
        lockCount_.fetch_sub(1);
        platform::YieldProcessor();
    } while (total <= limitMs);
    return false;
}

void ICriticalSection::Freeze()
{
    const uint32_t self = platform::CurrentThreadId();
    int32_t& own = OwnFreezes(this);
    // A thread that already freezes stays cheap: a locker may be waiting for its freezes to end.
    const bool first = own == 0;
    if (first && OtherLocker(self)) {
        FreezeByLocking();
        return;
    }
    ++own;
    freezeCount_.fetch_add(1);
    // A locker that announced itself before the count rose may have passed its freeze test: give
    // the cheap freeze back and queue behind it.
    if (first && OtherLocker(self)) {
        --own;
        ForgetIfZero(this);
        freezeCount_.fetch_sub(1);
        FreezeByLocking();
        return;
    }
    // Which thread froze is for inspection only and publishes nothing: plain stores, where a
    // locked exchange here and in Unfreeze cost as much as the freeze count's own two.
    if (freezingThread_.load(std::memory_order_relaxed) == 0)
        freezingThread_.store(self, std::memory_order_relaxed);
}

bool ICriticalSection::OtherLocker(uint32_t self) const
{
    return lockCount_.load() != 0 && Owner() != self;
}

void ICriticalSection::FreezeByLocking()
{
    ForgetIfZero(this);
    Lock();
    freezeLockCount_.fetch_add(1, std::memory_order_relaxed);
}

void ICriticalSection::Unfreeze()
{
    // The newest freeze ends first: a cheap one while the thread holds any, else a full lock.
    int32_t& own = OwnFreezes(this);
    if (own == 0) {
        ForgetIfZero(this);
        if (freezeLockCount_.load(std::memory_order_relaxed) != 0 && Owner() == platform::CurrentThreadId()) {
            freezeLockCount_.fetch_sub(1, std::memory_order_relaxed);
            Unlock();
        }
        return;
    }
    --own;
    ForgetIfZero(this);
    if (freezeCount_.fetch_sub(1) == 1)
        freezingThread_.store(0, std::memory_order_relaxed);
}

void ICriticalSection::FreezeToLock()
{
    Lock();
    Unfreeze();
}

} // namespace Tessaly
