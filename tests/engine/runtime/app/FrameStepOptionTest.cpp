// The test option's step: one fixed step, or a seeded sequence of steps between two bounds.
#include "engine/runtime/app/FrameStepOption.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tessaly;

TEST(FrameStepOption, TheTextGivesAFixedStepOrTwoBoundsWithAnOptionalSeed)
{
    // The text is in seconds and the bounds are in microseconds, rounded to the nearest: 0.0166667
    // is 16666.7 and becomes 16667. A single number sets both bounds to the same value, and so
    // does a pair of equal bounds.
    const struct {
        const char* text;
        bool parsed;
        int64_t shortest;
        int64_t longest;
    } rows[] = {
        {"0.02", true, 20000, 20000},
        {"0.0166667", true, 16667, 16667},
        {"1", true, 1000000, 1000000},
        {"0.005:0.1", true, 5000, 100000},
        {"0.005:0.1:42", true, 5000, 100000},
        {"0.02:0.02", true, 20000, 20000},
        {"0.1:0.005", false, 0, 0},      // the longest first
        {"0.005:1.5", false, 0, 0},      // above a second
        {"0:0.1", false, 0, 0},
        {"0.005:", false, 0, 0},
        {"0.005:0.1:", false, 0, 0},
        {"0.005:0.1:seed", false, 0, 0},
        {"0.005:0.1x", false, 0, 0},
        {"0.005:0.1:99999999999", false, 0, 0},  // more than 32 bits
        {"step", false, 0, 0},
        {nullptr, false, 0, 0},
    };
    // Each row gets a fresh option, so a refused text is seen to leave both bounds at 0 and the
    // option unset.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text ? row.text : "null");
        FrameStepOption option;
        EXPECT_EQ(option.Parse(row.text), row.parsed);
        EXPECT_EQ(option.GetShortest(), row.shortest);
        EXPECT_EQ(option.GetLongest(), row.longest);
        EXPECT_EQ(option.IsSet(), row.parsed);
    }
}

TEST(FrameStepOption, AVariedStepStaysWithinItsBoundsReachesBothEndsAndRepeatsForTheSameSeed)
{
    FrameStepOption first;
    FrameStepOption again;
    FrameStepOption other;
    ASSERT_TRUE(first.Parse("0.005:0.1"));
    ASSERT_TRUE(again.Parse("0.005:0.1:1"));  // 1 is the seed when none is given
    ASSERT_TRUE(other.Parse("0.005:0.1:2"));
    bool shortSeen = false;
    bool slowSeen = false;
    bool differs = false;
    // If the draws are spread evenly over 5000 to 100000, about one in 19 falls below 10000 and
    // about one in 10 above 90000, so 1000 frames reach both ends with ease. The seeds are fixed,
    // so the outcome is the same on every run.
    for (int frame = 0; frame < 1000; ++frame) {
        const int64_t step = first.Next();
        EXPECT_EQ(again.Next(), step);
        // Once a difference is found, the short circuit stops drawing from `other`. That does no
        // harm, since nothing later depends on its position.
        differs = differs || other.Next() != step;
        ASSERT_GE(step, 5000);
        ASSERT_LE(step, 100000);
        shortSeen = shortSeen || step < 10000;
        slowSeen = slowSeen || step > 90000;
    }
    EXPECT_TRUE(shortSeen);
    EXPECT_TRUE(slowSeen);
    EXPECT_TRUE(differs);
}

TEST(FrameStepOption, AFixedStepIsTheSameEveryFrame)
{
    FrameStepOption option;
    ASSERT_TRUE(option.Parse("0.02"));
    EXPECT_FALSE(option.IsVaried());
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(option.Next(), 20000);
    // A fixed step of 0 switches the option off, after which Next gives 0.
    option.SetFixed(0);
    EXPECT_FALSE(option.IsSet());
    EXPECT_EQ(option.Next(), 0);
}

TEST(FrameStepOption, ARestartDrawsTheSeedsSequenceFromItsStartAgain)
{
    FrameStepOption option;
    ASSERT_TRUE(option.Parse("0.005:0.1:7"));
    int64_t first[6];
    for (int64_t& step : first)
        step = option.Next();
    // One draw beyond the six recorded ones moves the option to a place where going on would not
    // repeat them, so a match after Restart shows a return to the seed's first step.
    option.Next();
    option.Restart();
    for (int frame = 0; frame < 6; ++frame)
        EXPECT_EQ(option.Next(), first[frame]) << frame;
}
