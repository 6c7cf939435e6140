/*
 * Checks counted handles to a shared payload, the pair that holds two of them with two plain
 * words, and the aligned allocator. Handles are copied, assigned, given new payloads and released,
 * and the counts read from the remaining handles show who still shares what.
 */
#include "engine/runtime/memory/AlignedMemory.h"
#include "engine/runtime/memory/SharedCounter.h"

#include <gtest/gtest.h>

#include <cstdint>

using Tessaly::SharedCounter;

TEST(SharedCounter, CopiesShareCountAndPayloadUntilLastRelease)
{
    SharedCounter a;
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(a.Payload(), nullptr);
    auto* payload = static_cast<int*>(a.AllocatePayload(64));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(payload) % 16, 0u);
    payload[3] = 7;
    {
        SharedCounter b(a);
        SharedCounter c;
        c.Assign(b);
        // One each for a, the copy b and the assigned c.
        EXPECT_EQ(a.Count(), 3);
        EXPECT_EQ(c.Payload(), payload);
        c.Assign(a);  // same payload: nothing changes
        EXPECT_EQ(a.Count(), 3);
    }
    // b and c gave up their shares at the end of the block, so 3 falls back to 1.
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(static_cast<int*>(a.Payload())[3], 7);
    a.Release();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Payload(), nullptr);
    a.Release();  // a released handle releases nothing
}

TEST(SharedCounter, NewPayloadOnSharedHandleLeavesOthersTheirs)
{
    SharedCounter a;
    void* first = a.AllocatePayload(16);
    SharedCounter b(a);
    void* second = b.AllocatePayload(16);
    EXPECT_NE(first, second);
    EXPECT_EQ(a.Payload(), first);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.Count(), 1);
}

TEST(SharedCounter, PairResetReleasesBothAndClearsWords)
{
    Tessaly::SharedCounterPair pair;
    pair.first.AllocatePayload(8);
    SharedCounter keep(pair.second);
    pair.word0 = 5;
    pair.word1 = 6;
    pair.Reset();
    EXPECT_EQ(pair.first.Payload(), nullptr);
    EXPECT_EQ(pair.word0, 0u);
    EXPECT_EQ(pair.word1, 0u);
    // With pair.second gone only this copy is left, which shows that Reset released the second
    // counter too.
    EXPECT_EQ(keep.Count(), 1);
}

TEST(AlignedMemory, SixteenByteObjectsAndNullFree)
{
    void* block = Tessaly::AlignedAlloc(48, Tessaly::kObjectAlignment);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    Tessaly::AlignedFree(block);
    Tessaly::AlignedFree(nullptr);
}
