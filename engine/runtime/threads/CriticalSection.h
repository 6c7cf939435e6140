// The engine's re-entrant lock with owner tracking, a timed try-lock and a cheap freeze hold
// that read paths take instead of the full lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

namespace Tessaly {

class ICriticalSection {
public:
    ICriticalSection() = default;
    ICriticalSection(const ICriticalSection&) = delete;
    ICriticalSection& operator=(const ICriticalSection&) = delete;

    // Blocking, re-entrant take; also waits until no other thread holds a freeze.
    void Lock();
    void Unlock();
    // Tries to take the lock for about `limitMs` milliseconds; true when taken.
    bool TryLock(uint32_t limitMs);
    // A read hold: one atomic add while the lock is idle, the full lock while another thread has it.
    void Freeze();
    void Unfreeze();
    // Turns the caller's freeze into a full lock.
    void FreezeToLock();

    int32_t LockCount() const { return lockCount_.load(); }
    int32_t FreezeCount() const { return freezeCount_.load(); }
    uint32_t Owner() const { return owner_.load(std::memory_order_relaxed); }
    uint32_t FreezingThread() const { return freezingThread_.load(std::memory_order_relaxed); }

private:
    bool FrozenByOther(uint32_t self) const;
    // True while another thread holds the lock or is trying to take it.
    bool OtherLocker(uint32_t self) const;
    // The freeze of a thread that holds no cheap freeze while another thread locks: the full lock.
    void FreezeByLocking();

    std::recursive_mutex section_;
    std::atomic<int32_t> lockCount_{0};
    std::atomic<int32_t> freezeCount_{0};
    // Freezes that had to take the full lock; changed only by the owner.
    std::atomic<int32_t> freezeLockCount_{0};
    std::atomic<uint32_t> owner_{0};
    // How often the owner holds the section; changed only by the owner.
    int32_t ownerDepth_ = 0;
    std::atomic<uint32_t> freezingThread_{0};
};

// Holds a lock for a scope.
class ScopedLock {
public:
    explicit ScopedLock(ICriticalSection& cs) : cs_(cs) { cs_.Lock(); }
    ~ScopedLock() { cs_.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    ICriticalSection& cs_;
};

// Holds a freeze for a scope.
class ScopedFreeze {
public:
    explicit ScopedFreeze(ICriticalSection& cs) : cs_(cs) { cs_.Freeze(); }
    ~ScopedFreeze() { cs_.Unfreeze(); }
    ScopedFreeze(const ScopedFreeze&) = delete;
    ScopedFreeze& operator=(const ScopedFreeze&) = delete;

private:
    ICriticalSection& cs_;
};

} // namespace Tessaly
