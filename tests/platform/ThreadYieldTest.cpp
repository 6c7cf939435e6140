#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <thread>

// A raised thread (the game's own threads run raised) does not hand its processor to work of
// normal priority; a thread at normal priority yields as before.
TEST(PlatformThread, AYieldGivesWayOnlyToThreadsOfTheYieldersPriority)
{
    bool normalYielded = false;
    std::thread([&] { normalYielded = platform::YieldToOwnPriority(); }).join();
    EXPECT_TRUE(normalYielded) << "a thread of normal priority kept its processor";
    // The same thread before and after it is raised: what it knew of its priority is read again.
    bool yieldedBefore = false;
    bool raised = false;
    bool raisedYielded = true;
    std::thread([&] {
        yieldedBefore = platform::YieldToOwnPriority();
        raised = platform::RaiseCurrentThreadPriority();
        raisedYielded = platform::YieldToOwnPriority();
    }).join();
    EXPECT_TRUE(yieldedBefore) << "a thread of normal priority kept its processor";
    if (!raised)
        GTEST_SKIP() << "no privilege to raise a thread's priority";
    EXPECT_FALSE(raisedYielded) << "a raised thread handed its processor to normal work";
}
