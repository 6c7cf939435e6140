// The squared distance from a point to a triangle, one case per region of the triangle's plane
// (the face, each edge, each corner), off the plane too.
#include "engine/runtime/math/TriangleDistance.h"

#include <gtest/gtest.h>

using Tessaly::Vector3;

TEST(TriangleDistance, EachRegionMeasuresToItsNearestFeature)
{
    const Vector3 a{0.0f, 0.0f, 0.0f}, b{2.0f, 0.0f, 0.0f}, c{0.0f, 2.0f, 0.0f};
    const struct {
        const char* region;
        Vector3 point;
        float squared;
    } cases[] = {{"face", {0.5f, 0.5f, 3.0f}, 9.0f},   {"face, in the plane", {0.5f, 1.0f, 0.0f}, 0.0f},
                 {"corner a", {-1.0f, -1.0f, 0.0f}, 2.0f}, {"corner b", {3.0f, -1.0f, 1.0f}, 3.0f},
                 {"corner c", {-1.0f, 3.0f, 0.0f}, 2.0f},  {"edge ab", {1.0f, -2.0f, 0.0f}, 4.0f},
                 {"edge ac", {-2.0f, 1.5f, 1.0f}, 5.0f},   {"edge bc", {2.0f, 2.0f, 1.0f}, 3.0f}};
    for (const auto& c_ : cases)
        EXPECT_FLOAT_EQ(Tessaly::SquaredDistanceToTriangle(c_.point, a, b, c), c_.squared) << c_.region;
    // The order of the corners does not matter.
    EXPECT_FLOAT_EQ(Tessaly::SquaredDistanceToTriangle({2.0f, 2.0f, 1.0f}, c, a, b), 3.0f);
}
