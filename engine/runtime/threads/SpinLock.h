// Spin locks for lists held a few instructions: the re-entrant SpinLock and the plain SpinFlag.
#pragma once
#include <atomic>
#include <cstdint>

namespace Tessaly {

class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    // Re-entrant take; returns the hold count before this take.
    int32_t Lock();
    void Unlock();
    // Tries for about `limitMs` milliseconds (0: one attempt). A thread that already holds the
    // lock gets false.
    bool TryLock(uint32_t limitMs);

    uint32_t Owner() const { return owner_.load(); }
    int32_t Count() const { return count_.load(); }

private:
    bool TryTake(uint32_t self);

    std::atomic<int32_t> count_{0};
    std::atomic<uint32_t> owner_{0};
};

// One word, 0 free and 1 taken; not re-entrant.
class SpinFlag {
public:
    SpinFlag() = default;
    SpinFlag(const SpinFlag&) = delete;
    SpinFlag& operator=(const SpinFlag&) = delete;

    void Acquire();
    bool TryAcquire();
    void Release();
    bool IsSet() const { return word_.load() != 0; }

private:
    std::atomic<int32_t> word_{0};
};

} // namespace Tessaly
