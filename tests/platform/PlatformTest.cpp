/*
 * Checks the platform layer's basic services: aligned memory, bounded string calls, the 15-bit
 * random sequence, events, threads and alternate signal stacks. The tests stand apart from each
 * other and share only AltStackEnabled, which answers for the thread that calls it and so is
 * called inside the thread under test.
 */
#include "platform/CrashSignals.h"
#include "platform/Event.h"
#include "platform/Memory.h"
#include "platform/Random15.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <csignal>
#include <thread>

TEST(PlatformMemory, AlignedAllocHonoursAlignment)
{
    for (std::size_t alignment : {1u, 4u, 16u, 64u, 4096u}) {
        void* block = platform::AlignedAlloc(24, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
        platform::AlignedFree(block);
    }
    platform::AlignedFree(nullptr);
}

TEST(PlatformMemory, BoundedCopyAndConcatNeverOverrun)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    // A size of 4 holds three characters and the terminator; the result is the length written, and
    // the byte past the limit keeps its 'x'.
    EXPECT_EQ(platform::BoundedCopy(buffer, 4, "abcdef"), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x');
    EXPECT_EQ(platform::BoundedCopy(buffer, sizeof(buffer), nullptr), 0u);
    EXPECT_STREQ(buffer, "");
    platform::BoundedCopy(buffer, sizeof(buffer), "ab");
    // The result is the whole length, not the part added: "ab" plus the five characters that still
    // fit gives 7.
    EXPECT_EQ(platform::BoundedConcat(buffer, sizeof(buffer), "cdefghij"), 7u);
    EXPECT_STREQ(buffer, "abcdefg");
    // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
    EXPECT_EQ(platform::BoundedCopy(buffer, 0, "zz"), 0u);
    EXPECT_STREQ(buffer, "abcdefg");
}

TEST(PlatformRandom, FollowsTheClassicFifteenBitSequence)
{
    platform::SeedRandom15(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(platform::Random15(), value);
    platform::SeedRandom15(12345);
    for (int i = 0; i < 1000; ++i) {
        int r = platform::Random15();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, platform::kRandom15Max);
    }
}

TEST(PlatformEvent, AutoResetIsTakenByOneWaitManualStaysSet)
{
    // The first argument chooses manual reset, the second the initial state.
    platform::Event autoEvent(false, false);
    EXPECT_FALSE(autoEvent.WaitFor(0));
    autoEvent.Set();
    EXPECT_TRUE(autoEvent.WaitFor(0));
    // The successful wait above has already cleared the event.
    EXPECT_FALSE(autoEvent.IsSet());

    platform::Event manual(true, false);
    manual.Set();
    EXPECT_TRUE(manual.WaitFor(0));
    EXPECT_TRUE(manual.WaitFor(0));
    manual.Reset();
    EXPECT_FALSE(manual.WaitFor(0));
}

TEST(PlatformThread, RunsBodyAndReportsItsOwnId)
{
    platform::Event done(true);
    uint32_t seenId = 0;
    platform::Thread thread([&] {
        seenId = platform::CurrentThreadId();
        done.Set();
    });
    done.Wait();
    uint32_t id = thread.Id();
    thread.Join();
    // seenId is a plain variable; reading it after Wait and Join is what makes that sound.
    EXPECT_EQ(id, seenId);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, platform::CurrentThreadId());
    // The ideal processor can still be set and read back once the thread has ended.
    thread.SetIdealProcessor(3);
    EXPECT_EQ(thread.IdealProcessor(), 3u);
}

namespace {
bool AltStackEnabled()
{
    // A null new stack makes this a query that changes nothing.
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}
} // namespace

TEST(PlatformThread, AThreadWithoutAnAlternateSignalStackGetsItsOwnForItsLifetime)
{
    // Signal stacks belong to a thread, so a thread of its own keeps the changes below away from
    // the test runner.
    std::thread([] {
        // Whatever the runtime gave this thread is set aside for the test and put back after.
        stack_t saved{};
        sigaltstack(nullptr, &saved);
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        {
            platform::ThreadSignalStack stack;
            EXPECT_TRUE(stack.Installed());
            EXPECT_TRUE(AltStackEnabled());
        }
        EXPECT_FALSE(AltStackEnabled());
        // Only a stack that was enabled before is put back.
        if ((saved.ss_flags & SS_DISABLE) == 0)
            sigaltstack(&saved, nullptr);
    }).join();
}

TEST(PlatformThread, EveryThreadRunsWithAnAlternateSignalStack)
{
    bool enabled = false;
    platform::Thread thread([&] { enabled = AltStackEnabled(); });
    thread.Join();
    EXPECT_TRUE(enabled);
}
