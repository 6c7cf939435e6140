/*
 * Exercises the re-entrant critical section, the spin lock and the spin flag, mostly with several
 * threads competing. The critical section can be held by one thread through Lock or shared by
 * several through Freeze. The tests put threads in a known order with atomic flags polled by
 * WaitUntil. They also poll LockCount, which includes threads still waiting in Lock, to learn that
 * a thread has got as far as blocking. Final counts are read after the joins and must be back at
 * zero.
 */
#include "engine/runtime/threads/CriticalSection.h"
#include "engine/runtime/threads/SpinLock.h"
#include "platform/Thread.h"

#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Tessaly::ICriticalSection;
using Tessaly::SpinFlag;
using Tessaly::SpinLock;

namespace {

using TestSupport::WaitUntil;

// Runs `body` on another thread and waits for it to finish.
template <typename Body>
auto OnOtherThread(Body body)
{
    // Written by the other thread and read after the join, which orders the two accesses, so it
    // needs no atomic. A separate thread is needed because TryLock by the owner counts as re-entry
    // and would succeed.
    decltype(body()) result{};
    std::thread thread([&] { result = body(); });
    thread.join();
    return result;
}

} // namespace

TEST(LockCriticalSection, ReentrantLockKeepsOwnerUntilLastUnlock)
{
    ICriticalSection cs;
    const uint32_t self = platform::CurrentThreadId();
    for (int i = 0; i < 3; ++i)
        cs.Lock();
    EXPECT_EQ(cs.Owner(), self);
    EXPECT_EQ(cs.LockCount(), 3);
    // Two of the three holds are given back here; the one left must still keep other threads out.
    for (int i = 0; i < 2; ++i) {
        cs.Unlock();
        EXPECT_EQ(cs.Owner(), self);
        EXPECT_FALSE(OnOtherThread([&] { return cs.TryLock(0); }));
    }
    cs.Unlock();
    EXPECT_EQ(cs.Owner(), 0u);
    EXPECT_EQ(cs.LockCount(), 0);
    EXPECT_TRUE(OnOtherThread([&] {
        bool taken = cs.TryLock(0);
        // Ownership belongs to the thread, so the one that took the section has to release it
        // before it ends.
        if (taken)
            cs.Unlock();
        return taken;
    }));
}

TEST(LockCriticalSection, TryLockRefusesOtherOwnerAndAllowsReentry)
{
    ICriticalSection cs;
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        cs.Lock();
        held = true;
        WaitUntil([&] { return release.load(); });
        cs.Unlock();
    });
    // Without this wait TryLock could run before the holder has locked, and would then succeed.
    WaitUntil([&] { return held.load(); });
    EXPECT_FALSE(cs.TryLock(0));
    EXPECT_FALSE(cs.TryLock(3));
    EXPECT_EQ(cs.LockCount(), 1);  // failed attempts leave no count behind
    release = true;
    holder.join();

    ASSERT_TRUE(cs.TryLock(0));
    EXPECT_TRUE(cs.TryLock(0));  // re-entry by the owner
    // Re-entry through TryLock is counted like Lock, so two Unlock calls are needed below.
    EXPECT_EQ(cs.LockCount(), 2);
    cs.Unlock();
    cs.Unlock();
    EXPECT_EQ(cs.Owner(), 0u);
}

TEST(LockCriticalSection, FreezeHoldsOffWriterUntilUnfreeze)
{
    ICriticalSection cs;
    cs.Freeze();
    EXPECT_EQ(cs.FreezeCount(), 1);
    EXPECT_EQ(cs.FreezingThread(), platform::CurrentThreadId());
    EXPECT_FALSE(OnOtherThread([&] { return cs.TryLock(0); }));

    std::atomic<bool> acquired{false};
    std::thread writer([&] {
        cs.Lock();
        acquired = true;
        cs.Unlock();
    });
    // The writer has announced itself and is waiting inside Lock.
    WaitUntil([&] { return cs.LockCount() == 1; });
    // Gives the writer time to slip past the freeze if it were able to; the checks below would
    // then catch it.
    for (int i = 0; i < 1000; ++i)
        platform::YieldProcessor();
    EXPECT_FALSE(acquired.load());
    // The writer is counted in LockCount while it waits, but it becomes the owner only once it
    // gets in.
    EXPECT_EQ(cs.Owner(), 0u);

    cs.Unfreeze();
    writer.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(cs.FreezeCount(), 0);
    EXPECT_EQ(cs.FreezingThread(), 0u);
}

TEST(LockCriticalSection, FreezeWhileAnotherThreadHoldsTakesTheFullLock)
{
    ICriticalSection cs;
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        cs.Lock();
        held = true;
        WaitUntil([&] { return release.load(); });
        cs.Unlock();
    });
    WaitUntil([&] { return held.load(); });

    std::atomic<bool> frozen{false};
    std::atomic<bool> unfreeze{false};
    std::thread reader([&] {
        // The section is held by another thread, so this call blocks and ends up taking the full
        // lock.
        cs.Freeze();
        frozen = true;
        WaitUntil([&] { return unfreeze.load(); });
        // Still the matching call after such a Freeze: it gives back the full lock, as the zero
        // LockCount at the end shows.
        cs.Unfreeze();
    });
    WaitUntil([&] { return cs.LockCount() == 2; });  // the reader queues on the lock
    EXPECT_FALSE(frozen.load());
    release = true;
    holder.join();
    WaitUntil([&] { return frozen.load(); });
    EXPECT_EQ(cs.FreezeCount(), 0);  // the reader holds the section, not a freeze
    EXPECT_EQ(cs.LockCount(), 1);
    unfreeze = true;
    reader.join();
    EXPECT_EQ(cs.LockCount(), 0);
    EXPECT_EQ(cs.Owner(), 0u);
}

TEST(LockCriticalSection, FreezingThreadMayLockAndFreezeToLock)
{
    ICriticalSection cs;
    cs.Freeze();
    // Turns the caller's freeze into a full lock. The freeze count drops to 0, so the matching
    // release is Unlock and not Unfreeze.
    cs.FreezeToLock();
    EXPECT_EQ(cs.FreezeCount(), 0);
    EXPECT_EQ(cs.Owner(), platform::CurrentThreadId());
    EXPECT_FALSE(OnOtherThread([&] { return cs.TryLock(0); }));
    cs.Unlock();
    EXPECT_EQ(cs.LockCount(), 0);
}

TEST(LockCriticalSection, WritersExcludeEachOtherBesideReaders)
{
    ICriticalSection cs;
    // A plain long on purpose: only Lock guards it, so writers overlapping could lose increments
    // and leave it below 4 x 2000.
    long counter = 0;
    // Atomic because threads that freeze may be inside together.
    std::atomic<long> reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                cs.Lock();
                ++counter;
                cs.Unlock();
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                cs.Freeze();
                reads.fetch_add(1);
                cs.Unfreeze();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_EQ(reads.load(), 8000);
    EXPECT_EQ(cs.LockCount(), 0);
    EXPECT_EQ(cs.FreezeCount(), 0);
}

TEST(LockCriticalSection, SecondFreezerCanLockOnceTheFirstHasLeft)
{
    ICriticalSection cs;
    std::atomic<bool> firstFrozen{false}, secondFrozen{false}, firstLeave{false};
    std::thread first([&] {
        cs.Freeze();
        firstFrozen = true;
        WaitUntil([&] { return firstLeave.load(); });
        cs.Unfreeze();
    });
    WaitUntil([&] { return firstFrozen.load(); });
    std::atomic<bool> locked{false};
    std::thread second([&] {
        cs.Freeze();
        secondFrozen = true;
        cs.FreezeToLock();  // waits for the first thread's freeze, not for its own
        locked = true;
        cs.Unlock();
    });
    // A lock count of 1 beside two freezes means the second thread is already waiting inside
    // FreezeToLock.
    WaitUntil([&] { return secondFrozen.load() && cs.LockCount() == 1; });
    EXPECT_FALSE(locked.load());
    firstLeave = true;
    first.join();
    second.join();
    EXPECT_TRUE(locked.load());
    EXPECT_EQ(cs.FreezeCount(), 0);
    EXPECT_EQ(cs.LockCount(), 0);
}

TEST(LockCriticalSection, AThreadThatFrozeFirstWaitsForTheFreezesOfOthersWhenItLocks)
{
    ICriticalSection cs;
    std::atomic<bool> firstFrozen{false}, secondFrozen{false}, secondLeave{false}, locked{false};
    std::thread second([&] {
        // Fixes the order of the freezes, so that the other thread is the one recorded as
        // freezing.
        WaitUntil([&] { return firstFrozen.load(); });
        cs.Freeze();
        secondFrozen = true;
        WaitUntil([&] { return secondLeave.load(); });
        cs.Unfreeze();
    });
    std::thread first([&] {
        cs.Freeze();
        firstFrozen = true;
        WaitUntil([&] { return secondFrozen.load(); });
        cs.Unfreeze();  // the first freezer is still the recorded freezing thread
        cs.Lock();
        locked = true;
        cs.Unlock();
    });
    // The first thread has now dropped its freeze and is waiting in Lock, held up only by the
    // second thread's freeze.
    WaitUntil([&] { return secondFrozen.load() && cs.LockCount() == 1; });
    for (int i = 0; i < 1000; ++i)
        platform::YieldProcessor();
    EXPECT_FALSE(locked.load());
    secondLeave = true;
    second.join();
    first.join();
    EXPECT_TRUE(locked.load());
    EXPECT_EQ(cs.FreezeCount(), 0);
}

TEST(LockCriticalSection, TryLockRefusesWhileAnotherThreadFreezes)
{
    ICriticalSection cs;
    std::atomic<bool> frozen{false}, leave{false};
    cs.Freeze();
    std::thread other([&] {
        cs.Freeze();
        frozen = true;
        WaitUntil([&] { return leave.load(); });
        cs.Unfreeze();
    });
    WaitUntil([&] { return frozen.load(); });
    // The remaining freeze is the other thread's. This thread froze first, yet that must not let
    // its TryLock through.
    cs.Unfreeze();
    EXPECT_FALSE(cs.TryLock(3));
    EXPECT_FALSE(cs.TryLock(0));
    leave = true;
    other.join();
    ASSERT_TRUE(cs.TryLock(0));
    cs.Unlock();
}

TEST(LockCriticalSection, ReadersNeverSeeAWriterInside)
{
    ICriticalSection cs;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                cs.Lock();
                inside.fetch_add(1);
                // Lengthens the time `inside` is 1, so a reader let in wrongly is more likely to
                // notice.
                platform::YieldProcessor();
                inside.fetch_sub(1);
                cs.Unlock();
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                cs.Freeze();
                // A Freeze that met a holder takes the full lock and makes this thread the owner;
                // that case is not counted as an overlap.
                if (inside.load() != 0 && cs.Owner() != platform::CurrentThreadId())
                    overlaps.fetch_add(1);
                cs.Unfreeze();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(cs.LockCount(), 0);
    EXPECT_EQ(cs.FreezeCount(), 0);
}

TEST(LockSpinLock, ReentrantLockAndTryLockRules)
{
    SpinLock lock;
    // Lock returns how many holds the caller already had: 0 on first entry, 1 on the nested one.
    EXPECT_EQ(lock.Lock(), 0);
    EXPECT_EQ(lock.Lock(), 1);
    EXPECT_FALSE(lock.TryLock(0));  // the owner is not recognised by TryLock
    EXPECT_FALSE(OnOtherThread([&] { return lock.TryLock(2); }));
    // The two refused TryLock calls added no hold, so exactly two Unlock calls free the lock.
    lock.Unlock();
    EXPECT_EQ(lock.Owner(), platform::CurrentThreadId());
    lock.Unlock();
    EXPECT_EQ(lock.Owner(), 0u);
    EXPECT_TRUE(OnOtherThread([&] {
        bool taken = lock.TryLock(0);
        if (taken)
            lock.Unlock();
        return taken;
    }));
}

TEST(LockSpinLock, ExcludesOtherThreads)
{
    SpinLock lock;
    SpinFlag flag;
    // Plain counters, each guarded by one of the two locks; either lock failing to exclude could
    // leave its own total short of 8000.
    long lockCounter = 0, flagCounter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                lock.Lock();
                ++lockCounter;
                lock.Unlock();
                flag.Acquire();
                ++flagCounter;
                flag.Release();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(lockCounter, 8000);
    EXPECT_EQ(flagCounter, 8000);
}

TEST(LockSpinFlag, IsNotReentrant)
{
    SpinFlag flag;
    EXPECT_FALSE(flag.IsSet());
    EXPECT_TRUE(flag.TryAcquire());
    EXPECT_TRUE(flag.IsSet());
    // The thread that set the flag is refused like any other, and a single Release clears it.
    EXPECT_FALSE(flag.TryAcquire());
    flag.Release();
    EXPECT_FALSE(flag.IsSet());
}
