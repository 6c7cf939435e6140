// Value curves: the text form, tangents of open and closed curves, the segment cache, evaluation at
// the last key, baking and the sampled evaluation.
#include "engine/resource/ValueCurve.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Tessaly;

namespace {

void ExpectNear(const Vector4& actual, const Vector4& expected, const std::string& what)
{
    constexpr float kTolerance = 0.00001f;
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
    EXPECT_NEAR(actual.w, expected.w, kTolerance) << what;
}

// A curve with one key per time, of the given mode, whose value is (t, 2t, 3t, 4t).
ValueCurve Ramp(std::initializer_list<float> times, int32_t mode = ValueCurveKey::LINEAR)
{
    ValueCurve curve;
    for (float t : times)
        curve.AddKey({t, {t, 2 * t, 3 * t, 4 * t}, {0, 0, 0, 0}, mode});
    curve.MarkDirty();
    curve.Prepare();
    return curve;
}

} // namespace

TEST(ValueCurve, ParsingReadsEveryGroupAsABezierKeyWithItsTimeAndValue)
{
    const std::string longToken = "(" + std::string(290, '0') + "5,6,7,8)";
    struct Case {
        std::string text;
        std::vector<std::pair<float, Vector4>> keys;  // time, value; every mode is Bezier
    } cases[] = {
        {"{0, (1,1,1,1), 1} {1, (0,0,0,0), 1}", {{0, {1, 1, 1, 1}}, {1, {0, 0, 0, 0}}}},
        {"{0.5, (1,0,0,1), 0}", {{0.5f, {1, 0, 0, 1}}}},
        {"0.5, (1,0,0,1), 0", {}},
        {"colour: {2, (1,2), 1}, {1,(3,3,3,3) , 0}", {{1, {3, 3, 3, 3}}, {2, {1, 2, 0, 0}}}},
        {"{x, (1,1,1,1), 1}", {{0, {0, 0, 0, 0}}}},
        {"{3, " + longToken + ", 2}", {{3, {5, 6, 7, 8}}}},
    };
    for (const Case& c : cases) {
        ValueCurve curve;
        curve.AddKey({9, {9, 9, 9, 9}, {0, 0, 0, 0}, ValueCurveKey::LINEAR});
        curve.Parse(c.text.c_str());
        ASSERT_EQ(curve.KeyCount(), c.keys.size()) << c.text;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(curve.KeyAt(int(i)).t, c.keys[i].first) << c.text;
            ExpectNear(curve.KeyAt(int(i)).value, c.keys[i].second, c.text);
            EXPECT_EQ(curve.KeyAt(int(i)).mode, ValueCurveKey::BEZIER) << c.text;
        }
    }
}

TEST(ValueCurve, TangentsAreHalfTheNeighboursDifferenceAndAClosedCurveSharesItsEndTangent)
{
    struct Case {
        const char* text;
        Vector4 first, second, last;
    } cases[] = {
        {"{0, (0,0,0,0), 2} {1, (2,4,0,0), 2} {2, (6,4,2,0), 2} {3, (6,4,2,2), 2}", {1, 2, 0, 0}, {3, 2, 1, 0},
         {0, 0, 0, 1}},
        {"{0, (1,1,1,1), 2} {1, (3,1,1,1), 2} {2, (1,3,1,1), 2} {3, (1,1,1,1), 2}", {1, -1, 0, 0}, {0, 1, 0, 0},
         {1, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        ValueCurve curve;
        curve.Parse(c.text);
        ASSERT_EQ(curve.KeyCount(), 4u);
        ExpectNear(curve.KeyAt(0).tangent, c.first, std::string(c.text) + " first");
        ExpectNear(curve.KeyAt(1).tangent, c.second, std::string(c.text) + " second");
        ExpectNear(curve.KeyAt(3).tangent, c.last, std::string(c.text) + " last");
    }
}

TEST(ValueCurve, FindSegmentStepsFromItsCachedSegmentBeforeScanning)
{
    ValueCurve curve = Ramp({0, 1, 2, 3, 4, 5});
    // A forward step that lands on a key's time stays in the cached segment's successor (a scan
    // from the start would answer the next one); the step back two segments uses the cache too.
    struct Case {
        float x;
        int segment;
        int cacheAfter;
    } cases[] = {{0.5f, 0, 1}, {2.0f, 1, 2}, {3.0f, 2, 3}, {4.0f, 3, 4}, {2.0f, 2, 3}, {1.0f, 1, 2},
                 {-1.0f, ValueCurve::kBeforeFirst, 2}, {5.0f, ValueCurve::kAtOrAfterLast, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(curve.FindSegment(c.x), c.segment) << "x = " << c.x;
        EXPECT_EQ(curve.cachedKey, c.cacheAfter) << "x = " << c.x;
    }
    EXPECT_EQ(ValueCurve().FindSegment(0.0f), ValueCurve::kNoKeys);
}

TEST(ValueCurve, EvaluateGivesTheLastValueAtTheLastKeyAndInterpolatesJustBelowIt)
{
    ValueCurve curve = Ramp({1, 0});
    Vector4 out{-1, -1, -1, -1};
    curve.Evaluate(1.0f, out);
    ExpectNear(out, {1, 2, 3, 4}, "at the last key");
    curve.Evaluate(0.999f, out);
    ExpectNear(out, {0.999f, 1.998f, 2.997f, 3.996f}, "just below it");
    curve.Evaluate(5.0f, out);
    ExpectNear(out, {1, 2, 3, 4}, "after it");

    Vector4 untouched{7, 7, 7, 7};
    ValueCurve().Evaluate(0.5f, untouched);
    ExpectNear(untouched, {7, 7, 7, 7}, "no keys");
}

TEST(ValueCurve, BakingSamplesUpToOneStepBeforeTheLastKey)
{
    ValueCurve curve = Ramp({0, 1});
    curve.sampleCount = 4;
    curve.Prepare();
    ASSERT_EQ(curve.samples.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        const float t = 0.25f * float(k);
        ExpectNear(curve.samples[std::size_t(k)], {t, 2 * t, 3 * t, 4 * t}, "sample " + std::to_string(k));
    }
}

TEST(ValueCurve, EvaluateSampledReadsTheTableInsideItAndTheKeysOutsideIt)
{
    ValueCurve curve = Ramp({0, 2});
    curve.sampleCount = 4;
    curve.Prepare();
    // Mark the samples so that a value read from the table shows.
    for (Vector4& sample : curve.samples)
        sample.w += 100;
    struct Case {
        float x;
        Vector4 expected;
    } cases[] = {
        {1.0f, {1, 2, 3, 104}},          // sample 2 alone
        {1.25f, {1.25f, 2.5f, 3.75f, 105}},  // half way from sample 2 to sample 3
        {1.9f, {1.5f, 3, 4.5f, 106}},    // the top sample alone
        {2.5f, {2, 4, 6, 8}},            // past the end: the last key
        {-0.5f, {0, 0, 0, 0}},           // before 0: the first key
    };
    for (const Case& c : cases) {
        Vector4 out{-1, -1, -1, -1};
        curve.EvaluateSampled(c.x, out);
        ExpectNear(out, c.expected, "x = " + std::to_string(c.x));
    }
}

TEST(ValueCurve, EvaluateSampledGoesKeyByKeyWithoutAPositiveEndTimeAndLeavesTheOutputWithoutKeys)
{
    ValueCurve curve = Ramp({-2, -1});
    curve.sampleCount = 4;
    curve.Prepare();
    for (Vector4& sample : curve.samples)
        sample = {100, 100, 100, 100};
    Vector4 out{0, 0, 0, 0};
    curve.EvaluateSampled(-0.5f, out);
    ExpectNear(out, {-1, -2, -3, -4}, "end time below 0");

    Vector4 untouched{7, 7, 7, 7};
    ValueCurve empty;
    empty.sampleCount = 4;
    empty.EvaluateSampled(0.5f, untouched);
    ExpectNear(untouched, {7, 7, 7, 7}, "no keys");
}
