// Reading a compact path: the step directions, the projection of a position onto the path and the
// point a distance further along it.
#include "game/ai/PathFollowing.h"

#include <gtest/gtest.h>

#include <initializer_list>

using Tessaly::Vector2;

namespace {

// A path of 1-unit cells from (0.5, 0.5) with the given codes.
PathRequest PathOf(std::initializer_list<uint8_t> codes, float cellSize = 1.0f)
{
    PathRequest path;
    path.cellSize = cellSize;
    path.startX = 0.5f;
    path.startZ = 0.5f;
    for (uint8_t code : codes)
        path.steps[path.stepCount++] = code;
    return path;
}

// Plane positions carry the world's z in Vector2's y, so z is compared with actual.y.
void ExpectPoint(const Vector2& actual, float x, float z, const char* what)
{
    EXPECT_NEAR(actual.x, x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, z, 1e-5f) << what;
}

} // namespace

TEST(PathFollowing, EachCodeHasItsDirectionAndDiagonalsAreLonger)
{
    // The codes turn in steps of 45 degrees from +z towards +x, so the odd ones are diagonals.
    // PathStepDirection gives whole cell steps, and PathStepUnit scales them to length 1.
    const Vector2 expected[8] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    for (int32_t code = 0; code < 8; ++code) {
        EXPECT_EQ(PathStepDirection(code).x, expected[code].x) << code;
        EXPECT_EQ(PathStepDirection(code).y, expected[code].y) << code;
        const Vector2 unit = PathStepUnit(code);
        EXPECT_NEAR(unit.x * unit.x + unit.y * unit.y, 1.0f, 1e-6f) << code;
        // With cells of 2 units, code 2 is 2 long and code 1 about 2.83.
        EXPECT_FLOAT_EQ(PathStepLength(code, 2.0f), code % 2 ? 2.0f * 1.4142135f : 2.0f) << code;
    }
}

TEST(PathFollowing, AdvancingFromTheMiddleGoesTheDistanceAndPastTheEndKeepsTheLastDirection)
{
    // Eight +x steps from x 0.5 end the path at x 8.5.
    const PathRequest straight = PathOf({2, 2, 2, 2, 2, 2, 2, 2});
    struct Case {
        Vector2 position;
        float distance;
        Vector2 expected;
        const char* what;
    } cases[] = {
        {{3.0f, 0.9f}, 2.5f, {5.5f, 0.5f}, "middle of a segment"},
        {{3.5f, 0.5f}, 2.5f, {6.0f, 0.5f}, "a segment's start"},
        {{3.0f, 0.5f}, 0.25f, {3.25f, 0.5f}, "within the segment"},
        {{7.0f, 0.5f}, 2.5f, {9.5f, 0.5f}, "through the end"},
        {{8.5f, 0.5f}, 3.0f, {11.5f, 0.5f}, "from the end"},
    };
    // A position 0.4 off the path counts from its foot: (3, 0.9) starts at x 3 and reaches 5.5.
    // From x 7 only 1.5 is left before the end, and the other 1 continues in the last direction to
    // 9.5.
    for (const Case& c : cases)
        ExpectPoint(AdvanceAlongPath(ProjectOntoPath(c.position, straight), c.distance), c.expected.x,
                    c.expected.y, c.what);
    // Around a corner: two steps +x, then up +z.
    const PathRequest corner = PathOf({2, 2, 0, 0, 0});
    // The corner is at (2.5, 0.5): 1 of the 2.5 units reaches it, and the remaining 1.5 lifts z to
    // 2.
    ExpectPoint(AdvanceAlongPath(ProjectOntoPath({1.5f, 0.5f}, corner), 2.5f), 2.5f, 2.0f, "around the corner");
    // Past the last diagonal step: along it.
    const PathRequest diagonal = PathOf({1, 1});
    const float d = 1.0f / 1.4142135f;
    ExpectPoint(AdvanceAlongPath(ProjectOntoPath({2.5f, 2.5f}, diagonal), 1.0f), 2.5f + d, 2.5f + d, "diagonal end");
}

TEST(PathFollowing, TheProjectionFindsTheNearestSegmentLaterOnesWinningTies)
{
    // Segments 0 and 1 run along z 0.5 to the corner at x 2.5, and segments 2 and 3 climb from
    // there to z 2.5.
    const PathRequest corner = PathOf({2, 2, 0, 0});
    struct Case {
        Vector2 position;
        int32_t index;
        Vector2 foot;
        const char* what;
    } cases[] = {
        {{1.2f, 0.0f}, 0, {1.2f, 0.5f}, "beside the first"},
        {{-1.0f, 0.5f}, 0, {-1.0f, 0.5f}, "behind the start: the first segment is not clamped"},
        {{2.0f, 0.8f}, 1, {2.0f, 0.5f}, "beside the second"},
        {{2.5f, 0.5f}, 2, {2.5f, 0.5f}, "on the corner: the later segment"},
        {{3.0f, 1.9f}, 3, {2.5f, 1.9f}, "beside the last"},
    };
    for (const Case& c : cases) {
        const PathProjection projection = ProjectOntoPath(c.position, corner);
        EXPECT_EQ(projection.index, c.index) << c.what;
        // The projection points at the caller's path instead of holding a copy, so the path must
        // outlive it.
        EXPECT_EQ(projection.path, &corner) << c.what;
        ExpectPoint(projection.foot, c.foot.x, c.foot.y, c.what);
    }
    // A path waiting for its replacement gives no segment; advancing stays at its start.
    PathRequest waiting = corner;
    // The steps stay in place, so the flag alone must suppress the projection.
    waiting.repathNow = 1;
    const PathProjection none = ProjectOntoPath({2.0f, 1.0f}, waiting);
    EXPECT_EQ(none.index, -1);
    ExpectPoint(AdvanceAlongPath(none, 3.0f), 0.5f, 0.5f, "no segment");
}
