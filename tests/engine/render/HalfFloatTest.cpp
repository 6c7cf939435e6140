// Half-float conversions: the exact round trip of every half and the rounding edges.
#include "engine/render/HalfFloat.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

using namespace Tessaly;

TEST(HalfFloat, EveryHalfConvertsToFloatAndBackToItself)
{
    for (uint32_t h = 0; h <= 0xFFFF; ++h)
        ASSERT_EQ(FloatToHalf(HalfToFloat(uint16_t(h))), h) << std::hex << h;
}

TEST(HalfFloat, HalvesReadAsTheirFloats)
{
    EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(HalfToFloat(0x03FF), std::ldexp(1023.0f, -24));
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0xC000), -2.0f);
    EXPECT_EQ(HalfToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(HalfToFloat(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(HalfToFloat(0xFE00)));
    EXPECT_TRUE(std::signbit(HalfToFloat(0x8000)));
}

TEST(HalfFloat, FloatsRoundToTheNearestHalf)
{
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {-1e-10f, 0x8000},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0001},  // half way to the smallest denormal: away from zero
        {std::ldexp(1.0f, -26), 0x0000},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},  // a tie rounds away from zero
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
}

// Between every two neighbouring finite positive halves: a float just below the midpoint keeps the
// lower half, the midpoint itself goes to the upper one (a carry out of a full mantissa steps the
// exponent), and the negative floats mirror them.
TEST(HalfFloat, EveryMidpointBetweenNeighbouringHalvesRoundsAwayFromZero)
{
    for (uint32_t h = 0; h < 0x7BFF; ++h) {
        const float low = HalfToFloat(uint16_t(h));
        const float midpoint = (low + HalfToFloat(uint16_t(h + 1))) * 0.5f;
        const float below = std::nextafter(midpoint, 0.0f);
        ASSERT_EQ(FloatToHalf(below), h) << std::hex << h;
        ASSERT_EQ(FloatToHalf(midpoint), h + 1) << std::hex << h;
        ASSERT_EQ(FloatToHalf(-midpoint), (h + 1) | 0x8000) << std::hex << h;
    }
}

TEST(HalfFloat, AValueTooLargeGivesInfinityAndRaisesOverflow)
{
    for (float value : {65520.0f, 1e10f, -70000.0f}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(FloatToHalf(value) & 0x7FFF, 0x7C00) << value;
        EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW)) << value;
    }
    EXPECT_EQ(FloatToHalf(-70000.0f), 0xFC00);
    std::feclearexcept(FE_ALL_EXCEPT);
    FloatToHalf(65504.0f);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
}
