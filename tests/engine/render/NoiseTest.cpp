// Two-dimensional Perlin noise and its two-octave sum.
#include "engine/render/Noise.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessaly;

// Checks the noise functions by their properties, with no stored sample values: zero at integer
// coordinates, bounded and continuous between them, gradients of a known form at lattice points.
// The octave sums are rebuilt in double from the single-octave functions and narrowed to float
// only for the comparison.
TEST(Noise, NoiseIsZeroAtIntegerCoordinatesAndSmoothBetween)
{
    const double points[][2] = {{0.0, 0.0}, {3.0, -7.0}, {255.0, 256.0}, {-1.0, 1000.0}};
    for (const auto& p : points)
        EXPECT_EQ(Noise::Noise2(p[0], p[1]), 0.0) << p[0] << " " << p[1];
    bool varies = false;
    // The samples run from 0.05 to about 3.95 with y at 0.5, so they cross several cells and miss
    // the lattice points, where the value is zero.
    for (double x = 0.05; x < 4.0; x += 0.1) {
        const double value = Noise::Noise2(x, 0.5);
        EXPECT_LE(std::fabs(value), 1.0) << x;
        EXPECT_NEAR(Noise::Noise2(x + 1e-4, 0.5), value, 1e-2) << x;
        // Without this, a function that returned zero everywhere would pass the checks above.
        varies = varies || std::fabs(value) > 1e-3;
    }
    EXPECT_TRUE(varies);
}

TEST(Noise, TwoOctavesAddTheDoubledOctaveOverAlpha)
{
    // Doubling (1.5, 2.0) gives (3, 4), where the noise is zero, so alpha makes no difference
    // there; only the other points can test the divisor.
    const float points[][2] = {{0.3f, 0.7f}, {12.25f, -3.5f}, {1.5f, 2.0f}};
    for (const auto& p : points) {
        const double expected = Noise::Noise2(p[0], p[1]) + Noise::Noise2(2.0 * p[0], 2.0 * p[1]) / 2.0;
        EXPECT_FLOAT_EQ(Noise::Perlin2Octaves(p[0], p[1], 2.0f), float(expected)) << p[0];
        const double third = Noise::Noise2(p[0], p[1]) + Noise::Noise2(2.0 * p[0], 2.0 * p[1]) / 3.0;
        EXPECT_FLOAT_EQ(Noise::Perlin2Octaves(p[0], p[1], 3.0f), float(third)) << p[0];
    }
}

TEST(Noise, EveryDimensionIsZeroAtIntegerCoordinates)
{
    for (double v : {0.0, 1.0, -3.0, 255.0, 256.0, 4000.0}) {
        EXPECT_EQ(Noise::Noise1(v), 0.0) << v;
        EXPECT_EQ(Noise::Noise3(v, -v, 7.0), 0.0) << v;
    }
}

// Near a lattice point the fade is flat, so the noise there is the corner's gradient times the
// offset: the 1-D gradients are multiples of 1/256 in [-1, 1), the 2-D and 3-D ones unit vectors.
TEST(Noise, GradientsAtLatticePointsHaveTheirTablesShape)
{
    const double h = 1e-6;
    for (int i = 0; i < 40; ++i) {
        const double g1 = Noise::Noise1(i + h) / h;
        EXPECT_GE(g1, -1.0 - 1e-3) << i;
        EXPECT_LT(g1, 1.0) << i;
        // A gradient of 0.5 gives 128 here.
        EXPECT_NEAR(g1 * 256.0, std::round(g1 * 256.0), 1e-2) << i;
        // One coordinate is offset at a time, so each quotient is one component of the same
        // corner's gradient.
        const double gx = Noise::Noise2(i + h, 2 * i) / h;
        const double gy = Noise::Noise2(i, 2 * i + h) / h;
        EXPECT_NEAR(std::hypot(gx, gy), 1.0, 1e-3) << i;
        const double ux = Noise::Noise3(i + h, 3, -i) / h;
        const double uy = Noise::Noise3(i, 3 + h, -i) / h;
        const double uz = Noise::Noise3(i, 3, -i + h) / h;
        EXPECT_NEAR(std::sqrt(ux * ux + uy * uy + uz * uz), 1.0, 1e-3) << i;
    }
}

TEST(Noise, OctaveSumsMatchTheirSingleOctaves)
{
    const float points[][3] = {{0.3f, 0.7f, 0.1f}, {12.25f, -3.5f, 5.75f}, {1.5f, 2.0f, -0.4f}};
    for (const auto& p : points) {
        const double one = Noise::Noise1(p[0]) + Noise::Noise1(2.0 * p[0]) / 2.0;
        EXPECT_FLOAT_EQ(Noise::Perlin1Octaves(p[0], 2.0f), float(one)) << p[0];
        // The four octaves weigh the same; there is no alpha as in the 1-D and 2-D sums.
        double four = 0.0;
        for (double scale : {1.0, 2.0, 4.0, 8.0})
            four += Noise::Noise3(scale * p[0], scale * p[1], scale * p[2]);
        EXPECT_FLOAT_EQ(Noise::Perlin3Octaves(p[0], p[1], p[2]), float(four)) << p[0];
    }
}
