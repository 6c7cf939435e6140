// Two-dimensional Perlin noise and its two-octave sum.
#include "engine/render/Noise.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessaly;

TEST(Noise, NoiseIsZeroAtIntegerCoordinatesAndSmoothBetween)
{
    const double points[][2] = {{0.0, 0.0}, {3.0, -7.0}, {255.0, 256.0}, {-1.0, 1000.0}};
    for (const auto& p : points)
        EXPECT_EQ(Noise::Noise2(p[0], p[1]), 0.0) << p[0] << " " << p[1];
    bool varies = false;
    for (double x = 0.05; x < 4.0; x += 0.1) {
        const double value = Noise::Noise2(x, 0.5);
        EXPECT_LE(std::fabs(value), 1.0) << x;
        EXPECT_NEAR(Noise::Noise2(x + 1e-4, 0.5), value, 1e-2) << x;
        varies = varies || std::fabs(value) > 1e-3;
    }
    EXPECT_TRUE(varies);
}

TEST(Noise, TwoOctavesAddTheDoubledOctaveOverAlpha)
{
    const float points[][2] = {{0.3f, 0.7f}, {12.25f, -3.5f}, {1.5f, 2.0f}};
    for (const auto& p : points) {
        const double expected = Noise::Noise2(p[0], p[1]) + Noise::Noise2(2.0 * p[0], 2.0 * p[1]) / 2.0;
        EXPECT_FLOAT_EQ(Noise::Perlin2Octaves(p[0], p[1], 2.0f), float(expected)) << p[0];
        const double third = Noise::Noise2(p[0], p[1]) + Noise::Noise2(2.0 * p[0], 2.0 * p[1]) / 3.0;
        EXPECT_FLOAT_EQ(Noise::Perlin2Octaves(p[0], p[1], 3.0f), float(third)) << p[0];
    }
}
