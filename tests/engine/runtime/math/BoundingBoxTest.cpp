/*
 * Checks the box helpers with small boxes whose answers can be worked out by hand. Most tests walk
 * a table of cases and compare exactly, using a tolerance only where a division or a squared
 * distance rounds. Outputs are often filled with recognisable values before a call, so the tests
 * can tell a component that was written from one left alone. The transformed-corner test is the
 * exception to hand-worked answers: it takes its expected values from GetCorners and
 * TransformPoint, so those two have to be right first.
 */
#include "engine/runtime/math/BoundingBox.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Quaternion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

using Tessaly::Vector3;
namespace BoundingBox = Tessaly::BoundingBox;
namespace AABB = Tessaly::AABB;

namespace {

// Compares without tolerance, so expected values must be ones the code reproduces exactly. Zero
// and negative zero count as equal here.
void ExpectVec(const Vector3& actual, const Vector3& expected)
{
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

const Vector3 kUnitMin{-1, -1, -1};
const Vector3 kUnitMax{1, 1, 1};

} // namespace

TEST(BoundingBox, FromPointsGrowsFromTheEmptySentinels)
{
    Vector3 min{1, 2, 3}, max{4, 5, 6};
    // A count of zero still overwrites both outputs, and the null pointer is not read.
    BoundingBox::FromPoints(0, nullptr, min, max);
    ExpectVec(min, {100000, 100000, 100000});
    ExpectVec(max, {-100000, -100000, -100000});
    ExpectVec(BoundingBox::kEmptyMin, min);
    ExpectVec(BoundingBox::kEmptyMax, max);

    // The sentinels take part: a point beyond 100000 cannot raise the minimum above it.
    Vector3 far{200000, 0, 0};
    // For x, the minimum of 100000 and 200000 stays at the sentinel, while the maximum rises from
    // -100000 to 200000.
    BoundingBox::FromPoints(1, &far, min, max);
    ExpectVec(min, {100000, 0, 0});
    ExpectVec(max, {200000, 0, 0});
}

TEST(BoundingBox, FromPointsCoversEveryPointWhateverTheCount)
{
    // The three points after the fourth each supply a bound: -6 for min x, -8 for min y and 11 for
    // max z. Skipping any of them in the remainder changes the count-of-seven result.
    const Vector3 points[] = {{1, -2, 3},   {-4, 5, 0.5f}, {2, 2, -7}, {0, 9, 1},
                              {-6, 0, 2},   {3, -8, 4},    {0.25f, 1, 11}};
    // Counts below, at and past the four-point stride.
    struct Case {
        // Length of the prefix of points to use. Going from 3 to 4 takes in the point with y = 9,
        // which lifts max y from 5 to 9.
        int count;
        Vector3 min, max;
    } cases[] = {
        {1, {1, -2, 3}, {1, -2, 3}},
        {3, {-4, -2, -7}, {2, 5, 3}},
        {4, {-4, -2, -7}, {2, 9, 3}},
        {7, {-6, -8, -7}, {3, 9, 11}},
    };
    for (const Case& c : cases) {
        Vector3 min, max;
        BoundingBox::FromPoints(c.count, points, min, max);
        ExpectVec(min, c.min);
        ExpectVec(max, c.max);
    }
}

TEST(BoundingBox, FromStridedPointsReadsPositionsStrideApart)
{
    Vector3 min{1, 2, 3}, max{4, 5, 6};
    // Zero points is handled differently from FromPoints: the old bounds survive instead of
    // turning into the sentinels.
    BoundingBox::FromStridedPoints(20, 0, nullptr, min, max);
    ExpectVec(min, {1, 2, 3});  // nothing written
    ExpectVec(max, {4, 5, 6});

    struct Vertex {
        Vector3 position;
        float u, v;
    };
    // The 900 and -900 beside each position would show up in the bounds if the stride were
    // misapplied.
    const Vertex vertices[] = {{{1, 1, 1}, 900, -900}, {{-2, 0, 5}, 900, -900},
                               {{3, -1, 0}, 900, -900}, {{0, 4, 2}, 900, -900},
                               {{-1, -5, 1}, 900, -900}};
    // The outputs still hold {1, 2, 3} and {4, 5, 6}. The maximum comes back as {3, 4, 5}, so
    // earlier contents are not merged in.
    BoundingBox::FromStridedPoints(sizeof(Vertex), 5, vertices, min, max);
    ExpectVec(min, {-2, -5, 0});
    ExpectVec(max, {3, 4, 5});

    // An odd stride puts positions off float alignment.
    const int stride = 13;
    const Vector3 positions[] = {{7, 0, 0}, {0, -7, 0}, {0, 0, 7}};
    // Positions start at bytes 1, 14 and 27, none a multiple of four. The 0xAB filler occupies the
    // gaps, so a read from the wrong offset gives visibly wrong numbers.
    std::vector<unsigned char> bytes(1 + stride * 3, 0xAB);
    // Copied bytewise because a Vector3 may not be accessed directly at a misaligned address.
    for (int i = 0; i < 3; ++i) std::memcpy(&bytes[1 + i * stride], &positions[i], sizeof(Vector3));
    BoundingBox::FromStridedPoints(stride, 3, &bytes[1], min, max);
    ExpectVec(min, {0, -7, 0});
    ExpectVec(max, {7, 0, 7});
}

TEST(BoundingBox, GetCornersFollowsTheBitOrder)
{
    Vector3 corners[8];
    BoundingBox::GetCorners({0, 0, 0}, {1, 2, 3}, corners);
    // Bit 0 of the index picks x, bit 1 picks y and bit 2 picks z, a set bit meaning the maximum.
    // Index 5 is binary 101, giving {1, 0, 3}. The three different extents expose swapped axes.
    const Vector3 expected[8] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0},
                                 {0, 0, 3}, {1, 0, 3}, {0, 2, 3}, {1, 2, 3}};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        ExpectVec(corners[k], expected[k]);
    }
}

// The shared products must not change a bit: corners feed frustum tests and saved boxes.
TEST(BoundingBox, TransformedCornersAreTransformPointsBitForBit)
{
    Tessaly::Matrix4 turned;
    Tessaly::Matrix4::Compose({0.3f, 1.7f, 2.9f}, Tessaly::Quaternion{0.1f, 0.7f, -0.3f, 0.64f}, {13.1f, -7.7f, 0.37f},
                              turned);
    // Only corners at max.x get a w other than 1: the divide is left out only when all eight have 1.
    Tessaly::Matrix4 projectiveAlongX = turned;
    // With min.x = 0 the w of four corners is 1, and at max.x it is 1 + 0.5 * 0.77 = 1.385. A
    // shortcut that looked at only some corners could miss the divide.
    projectiveAlongX.m[0][3] = 0.5f;
    // Infinite bounds make NaN: infinity times a zero in the last column is NaN, so w is not 1
    // there either.
    const float infinity = std::numeric_limits<float>::infinity();
    Tessaly::Matrix4 projective = turned;
    projective.m[0][3] = 0.013f;
    projective.m[1][3] = -0.21f;
    projective.m[2][3] = 0.7f;
    projective.m[3][3] = 1.9f;
    struct Case {
        const Tessaly::Matrix4* m;
        Vector3 min, max;
    } cases[] = {
        {&Tessaly::Matrix4::Identity, {-0.1f, -0.2f, -0.3f}, {0.7f, 1.1f, 1.3f}},
        {&turned, {-1.1f, 0.01f, -3.3f}, {0.7f, 1.9f, 1e-3f}},
        {&turned, {1e5f, -1e-5f, 3.3f}, {1e5f + 8.0f, 7.9f, 3.3f}},
        {&projective, {-2.3f, -0.9f, 0.11f}, {0.77f, 1.3f, 5.9f}},
        {&projectiveAlongX, {0.0f, -0.9f, 0.11f}, {0.77f, 1.3f, 5.9f}},
        {&turned, {-infinity, -0.9f, 0.11f}, {0.77f, 1.3f, infinity}},
    };
    for (const Case& c : cases) {
        Vector3 expected[8];
        BoundingBox::GetCorners(c.min, c.max, expected);
        // Transforms each corner in place, so input and output are the same object.
        for (Vector3& corner : expected)
            Tessaly::Matrix4::TransformPoint(*c.m, corner, corner);
        Vector3 corners[8];
        BoundingBox::GetTransformedCorners(*c.m, c.min, c.max, corners);
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(k);
            // A byte comparison tells 0 from -0 and accepts NaNs with equal bits, neither of which
            // a floating-point comparison does.
            EXPECT_EQ(std::memcmp(&corners[k], &expected[k], sizeof(Vector3)), 0)
                << corners[k].x << " " << corners[k].y << " " << corners[k].z << " against " << expected[k].x << " "
                << expected[k].y << " " << expected[k].z;
        }
    }
}

TEST(BoundingBox, ContainsIncludesFacesAndCorners)
{
    // The 1.001 cases leave the box on a single axis each, so dropping the check of one axis fails
    // a case.
    struct Case {
        Vector3 p;
        bool inside;
    } cases[] = {
        {{0, 0, 0}, true},        {{1, 0, 0}, true},         {{-1, 0.5f, 0}, true},
        {{1, 1, 1}, true},        {{-1, -1, -1}, true},      {{1.001f, 0, 0}, false},
        {{0, -1.001f, 0}, false}, {{0, 0, 1.001f}, false},  {{2, 2, 2}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoundingBox::Contains(c.p, kUnitMin, kUnitMax), c.inside)
            << c.p.x << "," << c.p.y << "," << c.p.z;
    }
}

TEST(BoundingBox, IntersectsTestsCornersOfEachBoxInTheOther)
{
    // A box that holds the other has no corner inside it. Both the "inside A" and "holds A" cases
    // pass only if corners are tried in both directions.
    struct Case {
        Vector3 minB, maxB;
        bool expected;
        const char* what;
    } cases[] = {
        {{1, -1, -1}, {3, 1, 1}, true, "shares a face"},
        {{1, 1, 1}, {2, 2, 2}, true, "shares a corner"},
        {{0, 0, 0}, {2, 2, 2}, true, "overlapping corners"},
        {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, true, "inside A"},
        {{-5, -5, -5}, {5, 5, 5}, true, "holds A"},
        {{1.5f, 0, 0}, {2, 1, 1}, false, "apart"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoundingBox::Intersects(kUnitMin, kUnitMax, c.minB, c.maxB), c.expected)
            << c.what;
        // Swapping the boxes must not change the answer.
        EXPECT_EQ(BoundingBox::Intersects(c.minB, c.maxB, kUnitMin, kUnitMax), c.expected)
            << c.what << " (swapped)";
    }
    // Two long boxes crossing like a plus sign overlap but hold no corner of each other.
    EXPECT_FALSE(BoundingBox::Intersects({-10, -1, -1}, {10, 1, 1}, {-1, -10, -1}, {1, 10, 1}));
}

TEST(BoundingBox, IntersectSegmentReportsTheEntryParameter)
{
    struct Case {
        Vector3 p0, p1;
        bool hit;
        // Fraction of the way from p0 to p1. From y = 5 to y = -0.5 the top face at y = 1 is 4 of
        // 5.5 units along. With several axes the latest entry counts: the last case enters x at
        // 1/3 but z at 0.4.
        float t;  // expected on a hit
        const char* what;
    } cases[] = {
        {{-3, 0, 0}, {3, 0, 0}, true, 1.0f / 3.0f, "through the centre"},
        {{0, 0, 0}, {5, 5, 5}, true, 0.0f, "starts inside"},
        {{0.5f, 0.5f, 0.5f}, {-0.5f, 0, 0}, true, 0.0f, "wholly inside"},
        {{0, 5, 0}, {0, -0.5f, 0}, true, 4.0f / 5.5f, "enters through the top"},
        {{0, 3, 0}, {0, 1, 0}, true, 1.0f, "ends on a face"},
        {{-3, -3, 0}, {3, 3, 0}, true, 1.0f / 3.0f, "through an edge"},
        {{2, -3, 0}, {2, 3, 0}, false, 0.0f, "wholly beyond +x"},
        {{-3, 0, 0}, {0, 3, 0}, false, 0.0f, "passes by a corner"},
        {{-3, 0, 5}, {3, 0, -5}, true, 0.4f, "enters through +z"},
    };
    for (const Case& c : cases) {
        // Lies outside the range 0 to 1, so it cannot be mistaken for a reported parameter.
        float t = -7.0f;
        EXPECT_EQ(BoundingBox::IntersectSegment(kUnitMin, kUnitMax, c.p0, c.p1, &t), c.hit)
            << c.what;
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-6f) << c.what;
        } else {
            EXPECT_EQ(t, -7.0f) << c.what;  // left unwritten
        }
        // The parameter output can be left out, and the answer must stay the same.
        EXPECT_EQ(BoundingBox::IntersectSegment(kUnitMin, kUnitMax, c.p0, c.p1), c.hit) << c.what;
    }

    // An off-centre box.
    float t = -7.0f;
    // The box centre is {11, 2, 1}, so code that assumed a box around the origin fails. The
    // segment reaches x = 10 halfway along its 20 units.
    EXPECT_TRUE(BoundingBox::IntersectSegment({10, 0, 0}, {12, 4, 2}, {0, 2, 1}, {20, 2, 1}, &t));
    EXPECT_NEAR(t, 0.5f, 1e-6f);
}

TEST(BoundingBox, OutCodeSetsOneBitPerFaceBeyond)
{
    // Half-extents of a box centred on the origin; the point is given relative to that centre.
    const Vector3 e{1, 1, 1};
    struct Case {
        Vector3 p;
        // Bits 1, 2 and 4 mean below the minimum in x, y and z; 8, 16 and 32 mean above the
        // maximum. Below on all axes sums to 7, above on all to 56.
        int code;
    } cases[] = {
        {{2, 0, -2}, 8 + 4},   {{0, 0, 0}, 0},      {{1, -1, 1}, 0},  // faces set nothing
        {{-1.5f, 0, 0}, 1},    {{0, -1.5f, 0}, 2},  {{0, 0, -1.5f}, 4},
        {{1.5f, 0, 0}, 8},     {{0, 1.5f, 0}, 16},  {{0, 0, 1.5f}, 32},
        {{-2, -2, -2}, 7},     {{2, 2, 2}, 56},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoundingBox::OutCode(e, c.p), c.code) << c.p.x << "," << c.p.y << "," << c.p.z;
    }
    // Uneven extents: x = -2.5 is below -2 and y = 0.6 is above 0.5, while z = 0 is within 3.
    EXPECT_EQ(BoundingBox::OutCode({2, 0.5f, 3}, {-2.5f, 0.6f, 0}),
              BoundingBox::kBelowMinX | BoundingBox::kAboveMaxY);
}

TEST(BoundingBox, DistanceSquaredToTheNearestPoint)
{
    struct Case {
        Vector3 p;
        // Sum of the squared overshoot per axis. For {-2, 0, 3} that is 1 + 0 + 4 = 5, and a point
        // inside or on a face gives 0.
        float expected;
    } cases[] = {
        {{3, 0, 0}, 4},  {{0, 0, 0}, 0},   {{0.5f, -0.9f, 1}, 0}, {{2, 2, 2}, 3},
        {{0, -4, 0}, 9}, {{-2, 0, 3}, 5},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(AABB::DistanceSquared(c.p, kUnitMin, kUnitMax), c.expected)
            << c.p.x << "," << c.p.y << "," << c.p.z;
    }
}
