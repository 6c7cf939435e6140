/*
 * Checks scalar, random, vector, quaternion and matrix helpers against references built here
 * without the function under test: hand-written axis rotations, a double-precision matrix product
 * and a second copy of the random generator. Points are row vectors, so the matrix applied first
 * stands on the left, translation sits in row 3, and rows 0 to 2 of a rotation are the turned X, Y
 * and Z axes. Quaternions are compared by component where the sign is part of the result, and
 * otherwise as rotations or through their matrices. The random tests share one global generator,
 * so each seeds it before drawing.
 */
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"
#include "platform/Random15.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using Tessaly::Matrix3;
using Tessaly::Matrix4;
using Tessaly::Quaternion;
using Tessaly::Vector2;
using Tessaly::Vector3;
namespace Math = Tessaly::Math;

namespace {

constexpr float kPi = 3.1415927f;
// Sine and cosine of 45 degrees, hence the two non-zero components of a quaternion for a 90 degree
// turn about an axis.
constexpr float kHalfSqrt2 = 0.7071068f;

// Sensitive to overall sign: q and -q fail against each other. A tolerance of zero demands equal
// values.
void ExpectQuatNear(const Quaternion& actual, const Quaternion& expected, float tol = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
    EXPECT_NEAR(actual.w, expected.w, tol);
}

// q and -q are the same rotation.
void ExpectSameRotation(const Quaternion& actual, const Quaternion& expected, float tol = 1e-5f)
{
    float dot = actual.x * expected.x + actual.y * expected.y + actual.z * expected.z +
                actual.w * expected.w;
    // Flips the actual value onto the expected one's side before comparing; a dot of exactly zero
    // leaves it unflipped.
    float s = dot < 0.0f ? -1.0f : 1.0f;
    ExpectQuatNear({actual.x * s, actual.y * s, actual.z * s, actual.w * s}, expected, tol);
}

// The message prints row then column, so "element 31" is m[3][1].
void ExpectMatrixNear(const Matrix4& actual, const Matrix4& expected, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tol) << "element " << i << j;
        }
    }
}

// Single-axis rotations written out in row-vector form.
Matrix4 RotationX(float a)
{
    // At 90 degrees row 1 becomes {0, 0, 1}, so +Y turns to +Z. Transposing the matrix would
    // reverse the turn.
    float c = std::cos(a), s = std::sin(a);
    return {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}
Matrix4 RotationY(float a)
{
    // At 90 degrees +Z turns to +X and +X to -Z, which is why the minus sign is in row 0 here.
    float c = std::cos(a), s = std::sin(a);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}
Matrix4 RotationZ(float a)
{
    // At 90 degrees +X turns to +Y.
    float c = std::cos(a), s = std::sin(a);
    return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// Plain triple loop, independent of Matrix4::Multiply.
Matrix4 Product(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Products of two floats are exact in double, so the reference loses almost nothing
            // until the final conversion.
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += double(a.m[i][k]) * b.m[k][j];
            out.m[i][j] = float(sum);
        }
    }
    return out;
}

// The axis must already have unit length, as nothing here normalises it; the angle is in radians,
// unlike Euler, which takes degrees.
Quaternion AxisAngle(Vector3 axis, float radians)
{
    float s = std::sin(radians / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2)};
}

// Takes yaw, pitch, roll in degrees. GetEulerAngles orders its outputs pitch, yaw, roll, so the
// two lists cannot be matched by position.
Quaternion Euler(float yaw, float pitch, float roll)
{
    Quaternion q;
    Quaternion::FromEuler(yaw, pitch, roll, q);
    return q;
}

Matrix4 MatrixOf(const Quaternion& q)
{
    Matrix4 m;
    Quaternion::ToMatrix(q, m);
    return m;
}

// The generator's sequence, computed independently of the engine.
struct ReferenceLcg {
    uint32_t state;
    int Next()
    {
        // Unsigned overflow supplies the modulo 2^32. The result is bits 16 to 30 of the new
        // state, from 0 to 32767.
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7fff);
    }
    // The largest product, 32767 * 32767 = 1073676289, fits in a 32-bit int. The compiler may run
    // the two calls in either order, which does not matter because multiplication commutes.
    int Product() { return (Next() * Next()) % 10000; }
};

} // namespace

// ---- Scalars and random numbers ----

TEST(MathScalar, HeadingIsAtan2WrappedIntoOneTurn)
{
    struct Case {
        // Expected angles in radians. For {0, -1} the arctangent is -pi/2, and adding a full turn
        // gives 4.712389.
        float x, y, expected;
    } cases[] = {
        {1, 0, 0.0f},       {0, 1, kPi / 2},   {-1, 0, kPi},
        {0, -1, 4.712389f}, {1, -1, 5.497787f}, {-1, -1, 3.926991f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Math::Heading(c.x, c.y), c.expected, 1e-6f) << c.x << "," << c.y;
        float h = Math::Heading(c.x, c.y);
        // Zero is included and a full turn is not, so each direction has one heading.
        EXPECT_TRUE(h >= 0.0f && h < Math::kTwoPi);
    }
    EXPECT_NEAR(Math::Atan2(0.0f, -1.0f), kPi, 1e-6f);  // the half-turn is +pi, not -pi
    EXPECT_FLOAT_EQ(Math::kDegToRad * 180.0f, kPi);
    EXPECT_FLOAT_EQ(Math::kRadToDeg * kPi, 180.0f);
}

TEST(MathScalar, RandomFollowsTheSeededGeneratorAndConsumesTwoDraws)
{
    const uint32_t seed = 20240611u;
    ReferenceLcg lcg{seed};
    Math::SeedRandom(seed);
    // Each pass takes four draws from both generators. They must stay in step: one extra or
    // missing draw shifts every later comparison.
    for (int i = 0; i < 50; ++i) {
        int k = lcg.Product();
        float v = Math::Random01();
        // Scaling and rounding recovers the integer behind the float. An integer of 7500 means
        // 0.75 here and -1 + 0.0002 * 7500 = 0.5 in the signed form.
        EXPECT_EQ(std::lround(v * 10000.0f), k);
        EXPECT_NEAR(v, k / 10000.0, 1e-6);
        int k2 = lcg.Product();
        float s = Math::RandomSigned();
        EXPECT_EQ(std::lround((s + 1.0f) / 0.0002f), k2);
        EXPECT_NEAR(s, -1.0 + 0.0002 * k2, 1e-6);
    }
    // Exactly two draws each: the next raw value is the reference's next one.
    EXPECT_EQ(platform::Random15(), lcg.Next());
}

TEST(MathScalar, RandomValuesStayOnTheirGrid)
{
    Math::SeedRandom(7u);
    // Fatal assertions stop at the first bad value instead of reporting up to 20000 of them.
    for (int i = 0; i < 20000; ++i) {
        float v = Math::Random01();
        ASSERT_GE(v, 0.0f);
        // The remainder is at most 9999, so the top values are 0.9999 and, below, -1 + 0.0002 *
        // 9999 = 0.9998. Neither function reaches 1.
        ASSERT_LE(v, 0.9999f + 1e-6f);
        ASSERT_NEAR(v * 10000.0f, std::round(v * 10000.0f), 5e-3f);

        float s = Math::RandomSigned();
        ASSERT_GE(s, -1.0f);
        ASSERT_LE(s, 0.9998f + 1e-6f);
        float k = (s + 1.0f) / 0.0002f;
        // The tolerance is in grid steps, since dividing by 0.0002 magnifies the float's rounding
        // error 5000 times.
        ASSERT_NEAR(k, std::round(k), 5e-3f);
    }
}

// ---- Vectors ----

TEST(MathVector, NormalizeScalesToUnitLengthAndKeepsZero)
{
    // The length is 5, giving 3/5 and 4/5. Filling the output with nines exposes a component that
    // is not written.
    Vector3 v{3, 0, 4}, out{9, 9, 9};
    Vector3::Normalize(v, out);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.y, 0.0f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);

    Vector3 zero{0, 0, 0};
    Vector3::Normalize(zero);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);

    Vector2 flat{0, -2}, unit{};
    Vector2::Normalize(flat, unit);
    EXPECT_FLOAT_EQ(unit.x, 0.0f);
    EXPECT_FLOAT_EQ(unit.y, -1.0f);
    Vector2 zero2{0, 0}, out2{5, 5};
    // The two-argument form writes zeros for a zero input; it does not leave the fives in place.
    Vector2::Normalize(zero2, out2);
    EXPECT_EQ(out2.x, 0.0f);
    EXPECT_EQ(out2.y, 0.0f);
}

TEST(MathVector, NormalizeXZMakesAGroundDirectionUnitInPlace)
{
    struct Case {
        Vector2 in, expected;
    } cases[] = {
        {{3, 4}, {0.6f, 0.8f}},
        {{-8001, 0}, {-1, 0}},
        {{0, 0}, {0, 0}},
    };
    // Taken by value because the call overwrites its argument and the table is const.
    for (Case c : cases) {
        Vector2::NormalizeXZ(c.in);
        EXPECT_FLOAT_EQ(c.in.x, c.expected.x);
        EXPECT_FLOAT_EQ(c.in.y, c.expected.y);
    }
}

TEST(MathVector, SignedAngleIsPositiveCounterClockwise)
{
    struct Case {
        Vector2 a, b;
        // The sign comes from the cross product, with zero counted as negative. Opposite vectors
        // therefore give -pi, not pi.
        float expected;
    } cases[] = {
        {{1, 0}, {0, 1}, kPi / 2},
        {{0, 1}, {1, 0}, -kPi / 2},
        {{1, 0}, {-1, 0}, -kPi},           // zero cross product: negative
        {{1, 0}, {1.0000001f, 0}, -0.0f},  // dot above 1 is clamped, not NaN
        {{1, 0}, {kHalfSqrt2, kHalfSqrt2}, kPi / 4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Vector2::SignedAngle(c.a, c.b), c.expected, 1e-6f);
    }
    float same = Vector2::SignedAngle({0, 1}, {0, 1});
    EXPECT_EQ(same, 0.0f);
    // The equality above also accepts plain zero, so the sign bit needs its own check.
    EXPECT_TRUE(std::signbit(same));
    EXPECT_FLOAT_EQ(Vector2::SignedAngle({0, 1}, {0, -1}), -3.1415927f);
}

TEST(MathVector, QuadrantPicksTheDominantPart)
{
    struct Case {
        Vector2 v, w;
        // 0 is ahead, 2 right, 4 behind and 6 left, seen along v. For v = {1, 0} and w = {0.2, -5}
        // the part ahead is 0.2 and the part to the right is 5, giving 2. A zero v makes both
        // parts zero, which counts as a tie and gives 0.
        int expected;
    } cases[] = {
        {{0, 1}, {1, 1}, 0},  // equal magnitudes go ahead/behind
        {{0, 1}, {1, 0}, 2},   {{0, 1}, {-1, 0}, 6},  {{0, 1}, {0, -1}, 4},
        {{0, 1}, {0, 3}, 0},   {{0, 1}, {-1, -1}, 4}, {{1, 0}, {0.2f, -5}, 2},
        {{1, 0}, {0.2f, 5}, 6}, {{0, 0}, {1, 1}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Vector2::Quadrant(c.v, c.w), c.expected)
            << "(" << c.v.x << "," << c.v.y << ") (" << c.w.x << "," << c.w.y << ")";
    }
}

// ---- Quaternions ----

TEST(MathQuaternion, NormalizeKeepsZeroAndScalesOthers)
{
    Quaternion zero{0, 0, 0, 0};
    Quaternion::Normalize(zero);
    ExpectQuatNear(zero, {0, 0, 0, 0}, 0.0f);

    // The length is sqrt(1 + 4 + 4 + 16) = 5.
    Quaternion q{1, 2, 2, 4};
    Quaternion::Normalize(q);
    ExpectQuatNear(q, {0.2f, 0.4f, 0.4f, 0.8f}, 1e-6f);
    ExpectQuatNear(Quaternion::Identity, {0, 0, 0, 1}, 0.0f);
}

TEST(MathQuaternion, ToMatrixOfAxisRotationsMatchesRowVectorForm)
{
    const float a = 0.7f;
    ExpectMatrixNear(MatrixOf(AxisAngle({1, 0, 0}, a)), RotationX(a));
    ExpectMatrixNear(MatrixOf(AxisAngle({0, 1, 0}, a)), RotationY(a));
    ExpectMatrixNear(MatrixOf(AxisAngle({0, 0, 1}, a)), RotationZ(a));

    // An oblique axis fills all nine rotation elements, so the 3x3 and 4x4 conversions are
    // compared everywhere, and exactly.
    Quaternion q = AxisAngle({0.48f, 0.6f, 0.64f}, 1.1f);
    Matrix3 m3;
    Matrix3::FromQuaternion(q, m3);
    Matrix4 m4 = MatrixOf(q);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m3.m[i][j], m4.m[i][j]);
        EXPECT_EQ(m4.m[i][3], 0.0f);
        EXPECT_EQ(m4.m[3][i], 0.0f);
    }
    EXPECT_EQ(m4.m[3][3], 1.0f);
}

TEST(MathQuaternion, MultiplyIsFirstThenSecond)
{
    Quaternion a = AxisAngle({1, 0, 0}, kPi / 2);
    Quaternion b = AxisAngle({0, 1, 0}, kPi / 2);
    Quaternion ab, ba;
    Quaternion::Multiply(a, b, ab);
    Quaternion::Multiply(b, a, ba);

    ExpectMatrixNear(MatrixOf(ab), Product(MatrixOf(a), MatrixOf(b)));
    ExpectMatrixNear(MatrixOf(ba), Product(MatrixOf(b), MatrixOf(a)));
    // The two products differ in the sign of z, 0.5 against -0.5, so the sum is about 1. This
    // rules out a pass caused by turns that commute.
    EXPECT_GT(std::fabs(ab.x - ba.x) + std::fabs(ab.y - ba.y) + std::fabs(ab.z - ba.z), 0.5f);

    // The X axis: a (about X) leaves it, then b (about Y) turns it to -Z.
    Matrix4 m;
    Matrix4::FromRotationTranslation(ab, {0, 0, 0}, m);
    Vector3 p;
    Matrix4::TransformPoint(m, {1, 0, 0}, p);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    EXPECT_NEAR(p.z, -1.0f, 1e-6f);

    Quaternion inPlace = a;
    // The output is also the first operand, so all inputs must be read before any component is
    // stored.
    Quaternion::Multiply(inPlace, b, inPlace);
    ExpectQuatNear(inPlace, ab, 0.0f);
}

TEST(MathQuaternion, FromEulerBuildsRollThenPitchThenYaw)
{
    // Fixes which axis each angle turns about: pitch X, yaw Y and roll Z.
    ExpectQuatNear(Euler(0, 90, 0), {kHalfSqrt2, 0, 0, kHalfSqrt2}, 1e-6f);
    ExpectQuatNear(Euler(90, 0, 0), {0, kHalfSqrt2, 0, kHalfSqrt2}, 1e-6f);
    ExpectQuatNear(Euler(0, 0, 90), {0, 0, kHalfSqrt2, kHalfSqrt2}, 1e-6f);
    ExpectQuatNear(Euler(0, 0, 0), Quaternion::Identity, 0.0f);

    struct Case {
        float yaw, pitch, roll;
    } cases[] = {{30, 45, 60}, {-120, 10, 75}, {200, -35, -15}};
    for (const Case& c : cases) {
        // Roll stands leftmost because it is applied first to a row vector. Comparing matrices
        // avoids depending on the quaternion's sign.
        Matrix4 expected = Product(Product(RotationZ(c.roll * Math::kDegToRad),
                                           RotationX(c.pitch * Math::kDegToRad)),
                                   RotationY(c.yaw * Math::kDegToRad));
        ExpectMatrixNear(MatrixOf(Euler(c.yaw, c.pitch, c.roll)), expected);
    }
}

TEST(MathQuaternion, GetEulerAnglesReadsBackAsDocumented)
{
    struct Case {
        float yaw, pitch, roll;           // given to FromEuler
        // Reading back is not the inverse of FromEuler: only yaw keeps its place. Passing the
        // angles read back to FromEuler can therefore build another rotation.
        float readYaw, readPitch, readRoll;  // read back
    } cases[] = {
        {30, 0, 0, 30, 0, 0},
        {0, 30, 0, 0, 0, -30},   // the X rotation reads back as roll, sign turned
        {0, 0, 30, 0, -30, 0},   // the Z rotation reads back as pitch, sign turned
        {0, 25, -90, -25, 90, 0},  // m10 above 0.998: yaw from m02 and m22, no roll
        {0, 25, 90, 25, -90, 0},   // m10 below -0.998
    };
    for (const Case& c : cases) {
        // Values no angle can take, so an output that was skipped fails.
        float pitch = 1e9f, yaw = 1e9f, roll = 1e9f;
        Quaternion::GetEulerAngles(Euler(c.yaw, c.pitch, c.roll), &pitch, &yaw, &roll);
        EXPECT_NEAR(yaw, c.readYaw, 1e-3f) << c.yaw << " " << c.pitch << " " << c.roll;
        EXPECT_NEAR(pitch, c.readPitch, 1e-3f) << c.yaw << " " << c.pitch << " " << c.roll;
        EXPECT_NEAR(roll, c.readRoll, 1e-3f) << c.yaw << " " << c.pitch << " " << c.roll;
    }
}

TEST(MathQuaternion, GetEulerAnglesAtThePoleUsesM02AndM22)
{
    Quaternion q = Euler(0, 25, -90);
    Matrix4 m = MatrixOf(q);
    // Fatal, because the checks below mean nothing unless the rotation is past the 0.998 limit.
    ASSERT_GT(m.m[1][0], 0.998f);
    float pitch = 0, yaw = 0, roll = 5;
    Quaternion::GetEulerAngles(q, &pitch, &yaw, &roll);
    EXPECT_NEAR(pitch, 90.0f, 1e-4f);
    EXPECT_EQ(roll, 0.0f);
    // With roll -90 and pitch 25, m02 is -sin 25 and m22 is cos 25, so the yaw reads -25 although
    // FromEuler was given 0.
    EXPECT_NEAR(yaw, std::atan2(m.m[0][2], m.m[2][2]) * Math::kRadToDeg, 1e-4f);

    // Null outputs are skipped.
    float onlyYaw = 0;
    Quaternion::GetEulerAngles(Euler(40, 0, 0), nullptr, &onlyYaw, nullptr);
    EXPECT_NEAR(onlyYaw, 40.0f, 1e-4f);
}

TEST(MathQuaternion, SetAngleRebuildsFromTheOtherTwoReadBack)
{
    Quaternion q = Euler(0, 30, 0);
    // Sets the yaw to the value it already has, yet the rotation changes. The 30 degree X turn
    // reads back as roll -30, and the rebuild uses that as a Z turn.
    Quaternion::SetYaw(q, 0);
    ExpectSameRotation(q, Euler(0, 0, -30));

    q = Euler(20, 0, 0);
    // A pure yaw reads back unchanged with the other two at zero, so here only the requested angle
    // changes.
    Quaternion::SetPitch(q, 10);
    ExpectSameRotation(q, Euler(20, 10, 0));

    q = Euler(20, 0, 0);
    Quaternion::SetRoll(q, 15);
    ExpectSameRotation(q, Euler(20, 0, 15));

    q = Euler(50, 0, 0);
    Quaternion::SetYaw(q, -70);
    ExpectSameRotation(q, Euler(-70, 0, 0));
}

TEST(MathQuaternion, FromDirectionTurnsForwardToTheDirection)
{
    struct Case {
        Vector3 d;
        // Compared with sign. Straight up and straight down have no horizontal part and give fixed
        // results, with w = 1 and w = -1.
        Quaternion expected;
    } cases[] = {
        {{0, 0, 1}, Quaternion::Identity},
        {{1, 0, 0}, Euler(90, 0, 0)},
        {{0, 1, 0}, {0, 0, 0, 1}},
        {{0, -1, 0}, {0, 0, 0, -1}},
        {{0, 0, -1}, Euler(180, 0, 0)},
    };
    for (const Case& c : cases) {
        Quaternion q;
        Quaternion::FromDirection(c.d, q);
        ExpectQuatNear(q, c.expected, 1e-6f);
    }

    Vector3 d;
    Vector3::Normalize({1, -2, 3}, d);
    Quaternion q;
    Quaternion::FromDirection(d, q);
    Matrix4 m = MatrixOf(q);
    // Row 2 is where +Z ends up, so it must equal the direction.
    EXPECT_NEAR(m.m[2][0], d.x, 1e-5f);
    EXPECT_NEAR(m.m[2][1], d.y, 1e-5f);
    EXPECT_NEAR(m.m[2][2], d.z, 1e-5f);
    EXPECT_NEAR(m.m[0][1], 0.0f, 1e-6f);  // no roll: the right axis stays level
}

TEST(MathQuaternion, FromMatrixRecoversTheRotation)
{
    Quaternion q;
    Quaternion::FromMatrix(Matrix4::Identity, q);
    ExpectQuatNear(q, {0, 0, 0, 1}, 0.0f);

    // The diagonal sums to -1, so w is 0 and the result has to be built from the largest diagonal
    // element, here X.
    Matrix4 halfTurnX{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};
    Quaternion::FromMatrix(halfTurnX, q);
    ExpectQuatNear(q, {1, 0, 0, 0}, 0.0f);

    // Half turns with tied diagonal elements: the lower index is built first, which fixes the
    // sign of the result.
    struct Tie {
        // In the first matrix m00 and m22 tie at 0. Building x first gives sqrt(2)/2, and z = (m02
        // + m20) / (4x) = -0.7071. Starting from z would negate both.
        Matrix3 m;
        Quaternion expected;
    } ties[] = {
        {{{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}}, {kHalfSqrt2, 0, -kHalfSqrt2, 0}},
        {{{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}}, {kHalfSqrt2, -kHalfSqrt2, 0, 0}},
        {{{{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}}, {0, kHalfSqrt2, -kHalfSqrt2, 0}},
    };
    for (const Tie& tie : ties) {
        Quaternion::FromMatrix3(tie.m, q);
        ExpectQuatNear(q, tie.expected, 1e-6f);
    }

    // One rotation per branch: positive trace, then X, Y and Z the largest diagonal element.
    Quaternion cases[] = {
        AxisAngle({0.48f, 0.6f, 0.64f}, 1.0f), AxisAngle({0.8f, 0.36f, 0.48f}, 3.0f),
        AxisAngle({0, 1, 0}, kPi),              AxisAngle({0.36f, 0.48f, 0.8f}, 2.9f),
        AxisAngle({0, 0.6f, -0.8f}, -2.5f),
    };
    // The trace of a rotation is 1 + 2 cos(angle): about 2.08 for 1 radian but -0.98 for 3
    // radians. The larger angles are what reach the branches for a negative trace.
    for (const Quaternion& expected : cases) {
        Matrix4 m = MatrixOf(expected);
        m.m[3][0] = 5;  // translation is ignored
        Quaternion::FromMatrix(m, q);
        ExpectSameRotation(q, expected);

        Matrix3 m3;
        Matrix3::FromQuaternion(expected, m3);
        Quaternion::FromMatrix3(m3, q);
        ExpectSameRotation(q, expected);
    }
}

TEST(MathQuaternion, FromDirectionsUsesNormalisedForwardAndUp)
{
    Quaternion q;
    Quaternion::FromDirections({0, 0, 2}, {0, 3, 0}, q);
    ExpectSameRotation(q, Quaternion::Identity);

    Quaternion::FromDirections({1, 0, 0}, {0, 1, 0}, q);
    ExpectSameRotation(q, Euler(90, 0, 0));

    Quaternion expected = Euler(35, -20, 50);
    Matrix4 m = MatrixOf(expected);
    // Rows 2 and 1 are the turned forward and up axes. The factors 4 and 0.5 must drop out,
    // leaving the original rotation.
    Vector3 forward{m.m[2][0] * 4, m.m[2][1] * 4, m.m[2][2] * 4};
    Vector3 up{m.m[1][0] * 0.5f, m.m[1][1] * 0.5f, m.m[1][2] * 0.5f};
    Quaternion::FromDirections(forward, up, q);
    ExpectSameRotation(q, expected);
}

TEST(MathQuaternion, InterpolateAxesBlendsForwardAndUp)
{
    Quaternion from = Euler(10, 20, 30);
    Quaternion to = Euler(-40, 5, 0);

    Quaternion q = from;
    Quaternion::InterpolateAxes(q, to, 0.0f);
    ExpectSameRotation(q, from);

    // The call writes its result into the first argument, so the start has to be restored before
    // each use.
    q = from;
    Quaternion::InterpolateAxes(q, to, 1.0f);
    ExpectSameRotation(q, to);

    q = Euler(0, 0, 0);
    // Halfway between forward {0, 0, 1} and {1, 0, 0} lies {0.5, 0, 0.5}, which points 45 degrees
    // round. Up is the same at both ends.
    Quaternion::InterpolateAxes(q, Euler(90, 0, 0), 0.5f);
    ExpectSameRotation(q, Euler(45, 0, 0));
}

TEST(MathQuaternion, LerpIsComponentWiseWithTheSignOfTheDot)
{
    Quaternion a{0.1f, 0.2f, 0.3f, 0.9f};
    Quaternion same{0.5f, 0.0f, -0.1f, 0.8f};     // a . same > 0
    Quaternion opposite{-0.5f, 0.0f, 0.1f, -0.8f};  // a . opposite < 0
    Quaternion out;

    Quaternion::Lerp(a, same, 0.0f, out);
    ExpectQuatNear(out, a, 0.0f);
    // The dot is -0.74, so even at t = 0 the result is the negated start.
    Quaternion::Lerp(a, opposite, 0.0f, out);
    ExpectQuatNear(out, {-0.1f, -0.2f, -0.3f, -0.9f}, 0.0f);

    Quaternion::Lerp(a, same, 0.5f, out);
    // The squared length is 0.8325: the result is not normalised, and a caller needing a unit
    // quaternion must do that itself.
    ExpectQuatNear(out, {0.3f, 0.1f, 0.1f, 0.85f}, 1e-6f);
    // The plain blend of x is 0.1 + 0.25 * (-0.5 - 0.1) = -0.05. The negative dot then negates the
    // whole blend, giving 0.05.
    Quaternion::Lerp(a, opposite, 0.25f, out);  // not turned toward the shorter arc
    ExpectQuatNear(out, {-(0.1f - 0.15f), -0.15f, -(0.3f - 0.05f), -(0.9f - 0.425f)}, 1e-6f);
}

// ---- Matrices ----

TEST(MathMatrix, MultiplyMatchesTheProductAndAllowsAliasing)
{
    // Makes a loss of the 16-byte alignment a build error instead of a run-time failure.
    static_assert(alignof(Matrix4) == 16);
    Matrix4 a{{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    Matrix4 b{{{2, 0, 1, -1}, {0.5f, 3, 0, 2}, {1, 1, 1, 1}, {-2, 4, 0.25f, 0}}};
    Matrix4 expected = Product(a, b);

    Matrix4 out;
    Matrix4::Multiply(a, b, out);
    // The elements are small multiples of 0.25, so float sums are exact in any order and zero
    // tolerance is fair.
    ExpectMatrixNear(out, expected, 0.0f);

    // Each operand in turn doubles as the output. Storing elements before both inputs are fully
    // read would corrupt later sums.
    Matrix4 intoA = a;
    Matrix4::Multiply(intoA, b, intoA);
    ExpectMatrixNear(intoA, expected, 0.0f);

    Matrix4 intoB = b;
    Matrix4::Multiply(a, intoB, intoB);
    ExpectMatrixNear(intoB, expected, 0.0f);

    Matrix4 x = a;
    b.Transform(x);  // x = x * b
    ExpectMatrixNear(x, expected, 0.0f);
}

TEST(MathMatrix, TransformPointUsesRowVectorsAndDividesByW)
{
    Matrix4 m = Matrix4::Identity;
    m.m[3][0] = 10;
    m.m[3][1] = 20;
    m.m[3][2] = 30;
    Vector3 p;
    Matrix4::TransformPoint(m, {1, 2, 3}, p);
    EXPECT_FLOAT_EQ(p.x, 11.0f);
    EXPECT_FLOAT_EQ(p.y, 22.0f);
    EXPECT_FLOAT_EQ(p.z, 33.0f);

    // The point {1, 2, 4} becomes {2, 4, 4} before the divide by 4.
    Matrix4 projective{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}}};
    Matrix4::TransformPoint(projective, {1, 2, 4}, p);  // w' = z = 4
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    EXPECT_FLOAT_EQ(p.z, 1.0f);

    Matrix4 rt;
    Matrix4::FromRotationTranslation(Euler(90, 0, 0), {1, 2, 3}, rt);
    EXPECT_EQ(rt.m[3][0], 1.0f);
    EXPECT_EQ(rt.m[3][1], 2.0f);
    EXPECT_EQ(rt.m[3][2], 3.0f);
    EXPECT_EQ(rt.m[3][3], 1.0f);
    // The turned point {1, 0, 0} plus {1, 2, 3} is {2, 2, 3}; translating before turning would
    // give another point.
    Matrix4::TransformPoint(rt, {0, 0, 1}, p);  // forward turned to +X, then moved
    EXPECT_NEAR(p.x, 2.0f, 1e-6f);
    EXPECT_NEAR(p.y, 2.0f, 1e-6f);
    EXPECT_NEAR(p.z, 3.0f, 1e-6f);
}

TEST(MathMatrix, InvertGivesTheInverseWithinTolerance)
{
    // Scaled rotation with translation, and a dense matrix with a non-trivial last column.
    Matrix4 affine;
    Matrix4::FromRotationTranslation(Euler(30, -50, 70), {4, -7, 12}, affine);
    for (int i = 0; i < 3; ++i) {
        // Rows are scaled by 2, 3 and 4, so the inverse is no longer the transpose and a transpose
        // shortcut fails.
        for (int j = 0; j < 3; ++j) affine.m[i][j] *= float(i + 2);
    }
    Matrix4 dense{{{4, 1, -2, 0.5f}, {3, 7, 1, 2}, {-1, 2, 5, 1}, {2, -3, 1, 6}}};

    for (const Matrix4& m : {affine, dense, Matrix4::Identity}) {
        Matrix4 inv = m;
        inv.Invert();
        // Both orders are multiplied out, since rounding affects them differently.
        ExpectMatrixNear(Product(m, inv), Matrix4::Identity, 1e-4f);
        ExpectMatrixNear(Product(inv, m), Matrix4::Identity, 1e-4f);

        Matrix4 viaSet;
        viaSet.SetInverse(m);
        // Exact equality: SetInverse must give the same values as copying and then calling Invert.
        ExpectMatrixNear(viaSet, inv, 0.0f);
    }

    // A pure rotation inverts to its transpose.
    Matrix4 rotation = MatrixOf(Euler(10, 20, 30));
    Matrix4 inv = rotation;
    inv.Invert();
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(inv.m[i][j], rotation.m[j][i], 1e-5f);
    }
}

TEST(MathMatrix, InvertingASingularMatrixGivesNonFiniteElements)
{
    // Row 1 is twice row 0, so the determinant is zero.
    Matrix4 singular{{{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 1, 1, 0}, {5, 5, 5, 1}}};
    singular.Invert();
    for (int i = 0; i < 4; ++i) {
        // Infinity and NaN both pass this check. For this input no element stays finite, and
        // nothing else reports the failure here, so a caller has to test the result.
        for (int j = 0; j < 4; ++j) EXPECT_FALSE(std::isfinite(singular.m[i][j])) << i << j;
    }
}
