/*
 * Implements a lock that can also be frozen: a freeze keeps other threads from completing Lock or
 * TryLock, yet costs only counters while no other thread uses the lock. Lock takes the section and
 * then spins until foreign freezes end; Freeze falls back to a full lock when another thread is
 * already there. Unfreeze works out which of the two forms it has to undo. Per-thread freeze
 * counts let a thread lock what it froze itself.
 */
#include "engine/runtime/CriticalSection.h"

#include "platform/Clock.h"
#include "platform/Thread.h"

#include <utility>
#include <vector>

namespace Tessaly {
namespace {

// The cheap freezes the calling thread holds, per lock. A thread that locks a lock it froze
// must not wait for its own freezes to end.
thread_local std::vector<std::pair<const ICriticalSection*, int32_t>> t_freezes;

// Adds a zero entry when the thread has none for this lock. The reference holds only until
// t_freezes changes, so callers write through it before calling ForgetIfZero.
int32_t& OwnFreezes(const ICriticalSection* cs)
{
    for (auto& entry : t_freezes)
        if (entry.first == cs)
            return entry.second;
    t_freezes.emplace_back(cs, 0);
    return t_freezes.back().second;
}

// Overwrites the spent entry with the last one and drops the last, since the order of entries does
// not matter.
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

// Compares the total with the calling thread's share: with 3 freezes of which 2 are its own, one
// is foreign and it must wait; with 2 and 2 it may go on.
bool ICriticalSection::FrozenByOther(uint32_t self) const
{
    if (freezeCount_.load() == 0 || freezingThread_.load() == self)
        return false;
    for (const auto& entry : t_freezes)
        if (entry.first == this)
            return freezeCount_.load() > entry.second;
    return true;
}

void ICriticalSection::Lock()
{
    const uint32_t self = platform::CurrentThreadId();
    // Counted before the section is held, so Freeze also sees threads that are still waiting.
    lockCount_.fetch_add(1);
    section_.lock();
    // Later lockers queue on the section while this one waits for the freezes to end.
    while (FrozenByOther(self))
        platform::YieldProcessor();
    owner_.store(self, std::memory_order_relaxed);
}

void ICriticalSection::Unlock()
{
    if (lockCount_.fetch_sub(1) == 1)
        owner_.store(0, std::memory_order_relaxed);
    section_.unlock();
}

bool ICriticalSection::TryLock(uint32_t limitMs)
{
    const uint32_t self = platform::CurrentThreadId();
    const uint32_t start = platform::MillisecondTicks();
    if (limitMs == 0) {
        if (lockCount_.load() >= 1 && Owner() != self)
            return false;
        if (freezeCount_.load() >= 1 && FreezingThread() != self)
            return false;
    }
    // The running total adds the time elapsed since the call began at every attempt.
    uint32_t total = 0;
    // The limit bounds the running total, not the clock: attempts at 1, 2, 3 and 4 ms add up to
    // 10, so with a limit of 10 the attempt at 5 ms is the last. At least one attempt is made once
    // the loop is reached.
    do {
        total += platform::MillisecondTicks() - start;
        lockCount_.fetch_add(1);
        if (section_.try_lock()) {
            if (freezeCount_.load() <= 0 || FreezingThread() == self) {
                owner_.store(self, std::memory_order_relaxed);
                platform::YieldProcessor();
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
    // Another thread is in or waiting for the lock, so this freeze becomes a real lock and is
    // counted apart for Unfreeze.
    if (FreezingThread() != self && lockCount_.load() != 0 && Owner() != self) {
        Lock();
        freezeLockCount_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ++OwnFreezes(this);
    freezeCount_.fetch_add(1);
    uint32_t none = 0;
    freezingThread_.compare_exchange_strong(none, self);
}

void ICriticalSection::Unfreeze()
{
    if (freezeLockCount_.load(std::memory_order_relaxed) != 0 && Owner() == platform::CurrentThreadId()) {
        freezeLockCount_.fetch_sub(1, std::memory_order_relaxed);
        Unlock();
        return;
    }
    int32_t& own = OwnFreezes(this);
    if (own > 0)
        --own;
    ForgetIfZero(this);
    if (freezeCount_.fetch_sub(1) == 1)
        freezingThread_.store(0);
}

// Locks before giving up the freeze, so no other thread can get in between; the caller then owes
// one Unlock.
void ICriticalSection::FreezeToLock()
{
    Lock();
    Unfreeze();
}

} // namespace Tessaly
