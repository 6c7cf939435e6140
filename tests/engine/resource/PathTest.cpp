// Curves and paths: key order, tangents of open and closed curves, the key cache, and path files
// read loose from the base folder with the files that are refused.
#include "ResourceTestSupport.h"

#include "engine/resource/Curve.h"
#include "engine/resource/IXML.h"
#include "engine/resource/Path.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/object/ValueType.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Tessaly;
using ResourceTest::LogRecorder;

namespace {

// Checks a keyed curve by itself, then paths built on such a curve from point files. The curve
// tests build their keys in memory, with values that follow from the parameter, so each expected
// point can be worked out by hand. The path tests write binary files into the test tree, start the
// file system, ask the manager for a path by name and compare its points, length, key tangents and
// log lines. Paths whose file is absent or refused are expected to fall back to one point at the
// origin.
constexpr float kPathTolerance = 0.00001f;

void ExpectNear(const Vector3& actual, const Vector3& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, kPathTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kPathTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kPathTolerance) << what;
}

// Appends the low byte first, so 0x01020304 becomes 04 03 02 01 whatever the byte order of the
// machine running the test.
void Put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xff);
}

// A path file: the version, the count as written, then the points given.
std::string PathFile(uint32_t version, int32_t count, const std::vector<Vector3>& points)
{
    std::string bytes;
    Put32(bytes, version);
    // The count is written as given and not taken from the points, so a test can make the two
    // disagree; -1 goes out as ff ff ff ff.
    Put32(bytes, uint32_t(count));
    for (const Vector3& p : points)
        for (float f : {p.x, p.y, p.z}) {
            uint32_t bits;
            // Copies the float's bit pattern, since a cast would convert the value: 1.0f must be
            // written as 0x3f800000, not as 1.
            std::memcpy(&bits, &f, 4);
            Put32(bytes, bits);
        }
    return bytes;
}

// Each key at t holds (t, 2t, 0), so a linear curve must answer (x, 2x, 0) between its end keys.
// Keys are added in the order given, which lets a caller pass them unsorted; the tangents are
// computed once, after the last key.
Curve LinearCurve(std::initializer_list<float> parameters)
{
    Curve curve;
    for (float t : parameters) {
        curve.AddKey({t, {t, 2.0f * t, 0.0f}, {0.0f, 0.0f, 0.0f}, CurveKey::LINEAR});
        curve.MarkDirty();
    }
    curve.ComputeTangents();
    return curve;
}

} // namespace

TEST(Curve, KeysAddedOutOfOrderEvaluateInParameterOrder)
{
    Curve curve = LinearCurve({3.0f, 1.0f, 2.0f});
    ASSERT_EQ(curve.KeyCount(), 3u);
    // Parameters outside the keys take the nearest end: 0 answers the key at 1 and 9 the key at 3.
    // Between them, 1.5 gives (1.5, 3, 0), which fails if the keys stay in the order they were
    // added.
    struct Case {
        float x;
        Vector3 expected;
    } cases[] = {
        {0.0f, {1, 2, 0}}, {1.0f, {1, 2, 0}}, {1.5f, {1.5f, 3, 0}}, {2.5f, {2.5f, 5, 0}}, {3.0f, {3, 6, 0}},
        {9.0f, {3, 6, 0}},
    };
    for (const Case& c : cases) {
        // No case expects -7, so an Evaluate that left the output untouched would fail here.
        Vector3 out{-7, -7, -7};
        curve.Evaluate(c.x, out);
        ExpectNear(out, c.expected, "x = " + std::to_string(c.x));
    }
}

TEST(Curve, EvaluateWithoutKeysLeavesTheOutputAndFindSegmentAnswersItsCodes)
{
    Curve empty;
    Vector3 out{4, 5, 6};
    empty.Evaluate(0.5f, out);
    ExpectNear(out, {4, 5, 6}, "no keys");
    EXPECT_EQ(empty.FindSegment(0.0f), Curve::kNoKeys);

    Curve curve = LinearCurve({0.0f, 1.0f});
    EXPECT_EQ(curve.FindSegment(-0.1f), Curve::kBeforeFirst);
    // A parameter exactly on the last key counts as past the end, because no segment starts there.
    EXPECT_EQ(curve.FindSegment(1.0f), Curve::kAtOrAfterLast);
    EXPECT_EQ(curve.FindSegment(0.5f), 0);
}

TEST(Curve, TheCachedKeyNeverChangesWhereTheCurveEvaluates)
{
    Curve walked = LinearCurve({0, 1, 2, 3, 4, 5, 6});
    // The order steps forward, jumps back (5.5 to 0.3) and lands exactly on keys (2 and 3), so the
    // key remembered from the previous call is often the wrong one for the next. The fresh curve
    // has no earlier call to remember.
    const float xs[] = {0.1f, 0.7f, 1.2f, 2.5f, 3.9f, 5.5f, 0.3f, 4.2f, 2.0f, 1.5f, 3.0f, 0.05f, 5.9f, 2.2f};
    for (float x : xs) {
        Curve fresh = LinearCurve({0, 1, 2, 3, 4, 5, 6});
        Vector3 a{0, 0, 0}, b{0, 0, 0};
        walked.Evaluate(x, a);
        fresh.Evaluate(x, b);
        ExpectNear(a, b, "x = " + std::to_string(x));
    }
}

TEST(Curve, SamplesAreTakenUpToOneStepBeforeTheLastKey)
{
    Curve curve = LinearCurve({0.0f, 4.0f});
    // Four samples over a span of 4 make a step of 1, so the sample at index 3 lies at t = 3 and
    // gives (3, 6, 0); the last key's (4, 8, 0) is not reached.
    curve.sampleCount = 4;
    curve.Prepare();
    ASSERT_EQ(curve.samples.size(), 4u);
    ExpectNear(curve.samples[3], {3, 6, 0}, "last sample");
    curve.Clear();
    EXPECT_EQ(curve.sampleCount, 0);
    EXPECT_EQ(curve.defaultMode, CurveKey::LINEAR);
    EXPECT_EQ(curve.cachedKey, -1);
    EXPECT_TRUE(curve.samples.empty());
}

namespace {

class PathTest : public ResourceTest::ManagerTest<PathManager> {
protected:
    Path* Named(const char* name)
    {
        // The cast is unchecked and relies on the type name "Path" making the manager create a
        // Path.
        return static_cast<Path*>(manager->GetOrCreate("Path", name));
    }
};

} // namespace

TEST_F(PathTest, AStraightPathRunsEvenlyAlongItsLength)
{
    tree.WriteLoose("resources/paths/demo.path", PathFile(1, 2, {{0, 0, 0}, {10, 0, 0}}));
    StartFileSystem();
    Path* path = Named("demo");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(PathManager::Instance(), manager);
    EXPECT_TRUE(path->IsReady());
    EXPECT_EQ(path->NumPoints, 2);
    EXPECT_FLOAT_EQ(path->GetLength(), 10.0f);
    Curve& curve = path->GetCurve();
    ASSERT_EQ(curve.KeyCount(), 2u);
    // A key's parameter is its distance along the path over the length plus 0.00001, so the last
    // key falls just below 1 and x = 1 answers the end point itself.
    EXPECT_FLOAT_EQ(curve.KeyAt(1).t, 10.0f / 10.00001f);
    // With two points, both ends take the same difference: (10 - 0) / 4 = 2.5.
    ExpectNear(curve.KeyAt(0).tangent, {2.5f, 0, 0}, "first tangent");
    ExpectNear(curve.KeyAt(1).tangent, {2.5f, 0, 0}, "last tangent");
    struct Case {
        float x;
        Vector3 expected;
    } cases[] = {{0.5f, {5, 0, 0}}, {1.0f, {10, 0, 0}}, {2.0f, {10, 0, 0}}, {-1.0f, {0, 0, 0}}, {0.0f, {0, 0, 0}}};
    for (const Case& c : cases)
        ExpectNear(path->GetPointAt(c.x), c.expected, "x = " + std::to_string(c.x));

    // Through the script method; without an argument it answers the float 0.
    SValue half(0.5f);
    SValue answer = Scriptable::CallMethod(path, "GetPointAt", 1, &half);
    ASSERT_EQ(answer.Type(), uint32_t(TYPE_VECTOR3));
    ExpectNear(answer.ToVector3(), {5, 0, 0}, "script method");
    SValue none = Scriptable::CallMethod(path, "GetPointAt", 0, nullptr);
    EXPECT_EQ(none.Type(), uint32_t(TYPE_FLOAT));
    EXPECT_EQ(none.ToFloat(), 0.0f);
}

TEST_F(PathTest, AClosedPathHasOneTangentAtBothEnds)
{
    tree.WriteLoose("resources/paths/loop.path",
                    PathFile(1, 5, {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {0, 0, 0}}));
    // The first and last points are equal, which is what makes this path closed.
    StartFileSystem();
    Path* path = Named("loop");
    EXPECT_FLOAT_EQ(path->GetLength(), 40.0f);
    Curve& curve = path->GetCurve();
    ASSERT_EQ(curve.KeyCount(), 5u);
    ExpectNear(curve.KeyAt(0).tangent, {2.5f, 0, -2.5f}, "first tangent");  // (P[1] - P[3]) / 4
    ExpectNear(curve.KeyAt(4).tangent, curve.KeyAt(0).tangent, "last tangent");
    // Half of the 40 units is 20, two sides along, which is the third corner.
    ExpectNear(path->GetPointAt(0.5f), {10, 0, 10}, "half way");
}

// A count the file's bytes cannot hold is refused before anything is sized by it: the refusal
// names the count and the bytes (a read that trusted the count would fail later, or not at all).
TEST_F(PathTest, MissingOrRefusedFilesLeaveOnePointAtTheOrigin)
{
    // The header takes 8 bytes and each point 12, so one point makes 20 bytes and two make 32,
    // while a count of 3 needs 44. For the huge count, a product kept in 32 bits would wrap
    // around. The points written start at (1, 1, 1), so a point read from a refused file cannot
    // pass for the origin.
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file
        const char* refusal;  // the one warning's text after "...<name>.path is refused: "; null for none
    } cases[] = {
        {"missing", "", nullptr},
        {"version2", PathFile(2, 2, {{1, 1, 1}, {10, 0, 0}}), nullptr},
        {"negative", PathFile(1, -1, {{1, 1, 1}}), "-1 points do not fit its 20 bytes"},
        {"short", PathFile(1, 3, {{1, 1, 1}, {10, 0, 0}}), "3 points do not fit its 32 bytes"},
        {"huge", PathFile(1, 0x7fffffff, {{1, 1, 1}}), "2147483647 points do not fit its 20 bytes"},
        {"header", std::string("\x01\x00\x00", 3), "it is shorter than its header"},
    };
    for (const Case& c : cases)
        if (!c.bytes.empty())
            tree.WriteLoose(std::string("resources/paths/") + c.name + ".path", c.bytes);
    StartFileSystem();
    for (const Case& c : cases) {
        // A new recorder for each case keeps the warnings of earlier cases out of the count.
        LogRecorder log;
        Path* path = Named(c.name);
        EXPECT_EQ(path->NumPoints, 1) << c.name;
        ASSERT_EQ(path->GetPoints().size(), 1u) << c.name;
        ExpectNear(path->GetPoints()[0], {0, 0, 0}, c.name);
        EXPECT_EQ(path->GetLength(), 0.0f) << c.name;
        ExpectNear(path->GetPointAt(0.5f), {0, 0, 0}, c.name);
        EXPECT_EQ(log.CountContaining("Warning"), c.refusal ? 1 : 0) << c.name;
        if (c.refusal) {
            EXPECT_EQ(log.CountContaining(std::string("Path file resources/paths/") + c.name + ".path is refused: " +
                                          c.refusal),
                      1)
                << c.name;
        }
    }
}

TEST_F(PathTest, APathNamedInTheResourceFileReadsItsFileOnce)
{
    // Three points are announced but one is written, so each read logs a refusal and counting
    // refusals counts the reads.
    tree.WriteLoose("resources/paths/short.path", PathFile(1, 3, {{1, 1, 1}}));
    tree.WriteLoose("resources/path.xml", "<?xml version=\"1.0\"?><Path><Att Name=\"TypeName\" Val=\"Path\"/>"
                                          "<Att Name=\"Name\" Val=\"short\"/></Path>");
    // Recording begins before the file system and the manager start, so a read during either is
    // counted too.
    LogRecorder log;
    StartFileSystem();
    manager->Start();
    ASSERT_NE(manager->FindResource("short"), nullptr);
    EXPECT_EQ(log.CountContaining("Path file resources/paths/short.path is refused"), 1);
}

TEST_F(PathTest, EveryLoadStartsEmptyAndAnEmptyPathAnswersTheOrigin)
{
    tree.WriteLoose("resources/paths/Changing.path", PathFile(1, 2, {{3, 3, 3}, {10, 0, 0}}));
    StartFileSystem();
    Path* path = Named("changing");  // found whatever the case of the file's name
    ExpectNear(path->GetPointAt(0.0f), {3, 3, 3}, "first file");

    // A count of 0 is a valid file, unlike a missing one: the list stays empty with no point put
    // at the origin. Points kept from the first load would show here.
    tree.WriteLoose("resources/paths/Changing.path", PathFile(1, 0, {}));
    path->LoadFile();
    EXPECT_EQ(path->NumPoints, 0);
    EXPECT_TRUE(path->GetPoints().empty());
    ExpectNear(path->GetPointAt(0.5f), {0, 0, 0}, "no points");

    // A file without bytes lacks even its header, so the load falls back to the single origin
    // point.
    tree.WriteLoose("resources/paths/Changing.path", "");
    path->LoadFile();
    ASSERT_EQ(path->GetPoints().size(), 1u);
    ExpectNear(path->GetPoints()[0], {0, 0, 0}, "refused after a good file");
}

TEST_F(PathTest, ScriptsAndFilesNeverChangeNumPointsOrEdit)
{
    StartFileSystem();
    // No file is written for this name, so NumPoints starts at 1 from the fallback, and a stored 5
    // would show.
    Path* path = Named("plain");
    Scriptable::SetAttributeValue(SValue(int32_t(5)), path, "NumPoints", 0);
    Scriptable::SetAttributeValue(SValue(true), path, "Edit", 0);
    // This attribute does accept the write, which shows that the same call works and that the two
    // above were ignored.
    Scriptable::SetAttributeValue(SValue("Road"), path, "PathEntity", 0);
    EXPECT_EQ(path->NumPoints, 1);
    EXPECT_FALSE(path->Edit);
    EXPECT_STREQ(path->PathEntity.c_str(), "Road");
}
