/*
 * Checks a microsecond timer and its free helpers for periods, thresholds and unit conversion. The
 * fixture makes the timer read g_timerNow, which stands still until a test adds to it, so deltas
 * and totals can be compared as exact integers. A timer takes its start stamp when it is built, so
 * a test builds it first, then moves the counter, then calls Update. The tests outside the fixture
 * use the system counter or pass plain numbers.
 */
#include "engine/runtime/app/Timer.h"

#include <gtest/gtest.h>

using namespace Tessaly;

namespace {

uint64_t g_timerNow = 0;
uint64_t TimerCounter()
{
    return g_timerNow;
}

// Every timer in the test reads a counter the test moves by hand.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A start other than zero shows whether the timer subtracts its start stamp: a raw counter
        // read would give 5016667 where 16667 is expected.
        g_timerNow = 5000000;
        Timer::SetCounterSource(&TimerCounter);
    }
    // The source is shared by all timers, so it is put back here; otherwise
    // SystemCounterNeverRunsBackwards would read a counter that stands still.
    void TearDown() override { Timer::SetCounterSource(nullptr); }
};

} // namespace

TEST_F(TimerTest, UpdateMeasuresDeltaFromThePreviousStampAndTotalFromTheStart)
{
    Timer timer;
    g_timerNow += 16667;
    EXPECT_EQ(timer.Update(), 16667);
    EXPECT_EQ(timer.GetDelta(), 16667);
    EXPECT_EQ(timer.GetTotal(), 16667);
    g_timerNow += 33000;
    EXPECT_EQ(timer.Update(), 33000);
    EXPECT_EQ(timer.GetTotal(), 49667);
    // No time passed: a zero delta, the total stays.
    EXPECT_EQ(timer.Update(), 0);
    EXPECT_EQ(timer.GetTotal(), 49667);
}

TEST_F(TimerTest, ElapsedReadsAFreshStampAndStoresNothing)
{
    Timer timer;
    g_timerNow += 1234;
    EXPECT_EQ(timer.GetElapsedMicroseconds(), 1234);
    EXPECT_EQ(timer.GetTotal(), 0);
    EXPECT_EQ(timer.GetDelta(), 0);
    g_timerNow += 1000;
    // The elapsed read left the stamp alone, so this delta spans both moves: 1234 + 1000 = 2234.
    EXPECT_EQ(timer.Update(), 2234);
}

TEST_F(TimerTest, ResetRestartsTotalAndDeltaAtTheCurrentStamp)
{
    Timer timer;
    g_timerNow += 40000;
    timer.Update();
    g_timerNow += 7000;
    timer.Reset();
    EXPECT_EQ(timer.GetTotal(), 0);
    EXPECT_EQ(timer.GetDelta(), 0);
    // The 7000 that ran before Reset count for nothing, and the next Update measures from here.
    EXPECT_EQ(timer.GetElapsedMicroseconds(), 0);
    g_timerNow += 500;
    EXPECT_EQ(timer.Update(), 500);
    EXPECT_EQ(timer.GetTotal(), 500);
}

TEST_F(TimerTest, OnAFixedStepEachUpdateAdvancesByTheStepWhateverTheCounterDid)
{
    Timer timer;
    g_timerNow += 40000;
    timer.Update();
    timer.SetFixedStep(16667);
    // The counter's move between two updates: none, a stall of five seconds, a microsecond.
    const uint64_t moves[] = {0, 5000000, 1};
    // The Update before the fixed step was measured on the counter, so the sum starts at 40000 and
    // ends at 40000 + 3 * 16667 = 90001.
    int64_t total = 40000;
    for (uint64_t move : moves) {
        SCOPED_TRACE(move);
        g_timerNow += move;
        EXPECT_EQ(timer.Update(), 16667);
        EXPECT_EQ(timer.GetDelta(), 16667);
        total += 16667;
        EXPECT_EQ(timer.GetTotal(), total);
    }
    // Back on the counter: the delta from the last stamp.
    timer.SetFixedStep(0);
    // Updates on the fixed step still take a stamp. Without that, this delta would also hold the
    // stall and come to 5000251.
    g_timerNow += 250;
    EXPECT_EQ(timer.Update(), 250);
}

TEST_F(TimerTest, CounterRunsInMicrosecondsAndTicksInMilliseconds)
{
    EXPECT_EQ(Timer::CounterFrequency(), 1000000u);
    EXPECT_DOUBLE_EQ(Timer::SecondsPerTick(), 0.000001);
    // Large spans convert exactly.
    EXPECT_EQ(Timer::TicksToMicroseconds(3, 3 + 86400ull * 1000000ull + 7), 86400ll * 1000000ll + 7);
    g_timerNow = 12345678;
    // Whole milliseconds, cut and not rounded: 12345678 / 1000 gives 12345.
    EXPECT_EQ(Timer::TickCount(), 12345);
}

TEST(Timer, SystemCounterNeverRunsBackwards)
{
    Timer timer;
    // This read comes before Update and stores nothing, so the later total covers at least the
    // same span.
    int64_t first = timer.GetElapsedMicroseconds();
    timer.Update();
    EXPECT_GE(timer.GetDelta(), 0);
    EXPECT_GE(timer.GetTotal(), first);
}

TEST(TimerHelpers, MicrosecondTestsCompareInSeconds)
{
    struct Row {
        int64_t microseconds;
        float seconds;
        bool elapsed;     // strictly more
        bool hasElapsed;  // at least
    };
    const Row rows[] = {
        {1500000, 1.5f, false, true},
        {1500001, 1.5f, true, true},
        {1499999, 1.5f, false, false},
        {0, 0.0f, false, true},
        {2000000, 0.25f, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.microseconds);
        EXPECT_EQ(Time::IsElapsed(row.microseconds, row.seconds), row.elapsed);
        EXPECT_EQ(MicroTimer::HasElapsed(row.microseconds, row.seconds), row.hasElapsed);
    }
    EXPECT_DOUBLE_EQ(MicrosecondsToSeconds(2500000), 2.5);
    // A frame of 1/60 s read back from a float rounds to 16667, not down to 16666.
    EXPECT_EQ(SecondsToMicroseconds(double(1.0f / 60.0f)), 16667);
    EXPECT_EQ(SecondsToMicroseconds(0.0000004), 0);
    // Rounding goes to the nearest on both sides of zero: -16666.7 becomes -16667.
    EXPECT_EQ(SecondsToMicroseconds(-0.0166667), -16667);
}

TEST(TimerHelpers, APeriodReachedCarriesWhatRanPastItUnlessThatIsAWholePeriod)
{
    const struct {
        int64_t count;
        int64_t period;
        int64_t carried;
    } rows[] = {
        {500000, 500000, 0},       {528000, 500000, 28000},   {999999, 500000, 499999},
        {1000000, 500000, 0},      {1200000, 500000, 0},      {33000, 0, 0},
        {250005, 250000, 5},
    };
    // 528000 is 28000 past its period and carries that. 1200000 is 700000 past 500000, more than a
    // whole period, so the rest is dropped. A period of 0 carries nothing.
    for (const auto& row : rows)
        EXPECT_EQ(CarryPastPeriod(row.count, row.period), row.carried) << row.count << " of " << row.period;
}

TEST(TimerHelpers, WithinTestUsesTheProcessThreshold)
{
    EXPECT_FLOAT_EQ(Time::GetWithinThreshold(), 3.0f);
    // The limit itself still counts as within: 3000000 passes and 3000001 fails.
    EXPECT_TRUE(Time::IsWithin(3000000));
    EXPECT_FALSE(Time::IsWithin(3000001));
    Time::SetWithinThreshold(0.5f);
    EXPECT_TRUE(Time::IsWithin(500000));
    EXPECT_FALSE(Time::IsWithin(600000));
}
