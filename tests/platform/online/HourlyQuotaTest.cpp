// The hourly bound per holder: uses up to the bound within an hour, a fresh count an hour after a
// holder's first counted use, and holders counted apart.
#include "platform/online/HourlyQuota.h"

#include <gtest/gtest.h>

namespace {

TEST(HourlyQuota, EachHolderHasItsOwnHour)
{
    constexpr uint64_t kHour = Online::HourlyQuota::kWindowMs;
    struct Case {
        const char* holder;
        uint64_t nowMs;
        bool taken;
    };
    // Two uses an hour; the first counted use is at 1000.
    const Case cases[] = {
        {"a", 1000, true},
        {"a", 2000, true},
        {"a", 3000, false},
        {"b", 3000, true},
        {"a", 1000 + kHour - 1, false},
        {"a", 1000 + kHour, true},
        {"a", 1000 + kHour + 1, true},
        {"a", 1000 + kHour + 2, false},
        {"b", 3000 + kHour - 1, true},
        {"b", 3000 + kHour - 1, false},
    };
    Online::HourlyQuota quota(2);
    for (const Case& c : cases)
        EXPECT_EQ(quota.Take(c.holder, c.nowMs), c.taken) << c.holder << " at " << c.nowMs;
}

TEST(HourlyQuota, ABoundOfNoneRefusesAll)
{
    Online::HourlyQuota quota(0);
    EXPECT_FALSE(quota.Take("a", 0));
    EXPECT_FALSE(quota.Take("a", Online::HourlyQuota::kWindowMs * 3));
}

// Holders past the bound: making room forgets only the holders whose hour has passed; one still
// inside its hour keeps its count, and a newcomer finds no room until an hour has passed.
TEST(HourlyQuota, AFullCountForgetsOnlyHoldersPastTheirHour)
{
    constexpr uint64_t kHour = Online::HourlyQuota::kWindowMs;
    Online::HourlyQuota quota(1);
    ASSERT_TRUE(quota.Take("first", 0));
    for (std::size_t i = 1; i < Online::HourlyQuota::kMaxHolders; ++i)
        ASSERT_TRUE(quota.Take(std::to_string(i), 1000));
    EXPECT_FALSE(quota.Take("newcomer", kHour - 1));
    EXPECT_FALSE(quota.Take("1", kHour - 1));
    // The first holder's hour has passed: its place is free, the others keep theirs.
    EXPECT_TRUE(quota.Take("newcomer", kHour));
    EXPECT_FALSE(quota.Take("another", kHour));
    EXPECT_FALSE(quota.Take("2", kHour));
    EXPECT_TRUE(quota.Take("3", 1000 + kHour));
}

} // namespace

