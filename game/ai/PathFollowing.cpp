/*
 * Turns a compact path of direction codes into ground-plane points. ProjectOntoPath walks the
 * steps from the path's start, rebuilding each corner as it goes, and keeps the nearest step;
 * AdvanceAlongPath then carries that projection's foot forward along the remaining steps. The
 * projection holds a pointer to the request it was made from, so that request must outlive it and
 * stay unchanged between the two calls.
 */
#include "game/ai/PathFollowing.h"

#include <algorithm>
#include <cfloat>

using Tessaly::Vector2;

namespace {

constexpr Vector2 kStepDirections[8] = {{0.0f, 1.0f},  {1.0f, 1.0f},   {1.0f, 0.0f},  {1.0f, -1.0f},
                                        {0.0f, -1.0f}, {-1.0f, -1.0f}, {-1.0f, 0.0f}, {-1.0f, 1.0f}};

float DotOf(const Vector2& a, const Vector2& b)
{
    return a.x * b.x + a.y * b.y;
}

// The step count a path's steps can be read for.
int32_t ReadableSteps(const PathRequest& path)
{
    // Keeps the loops inside the 64 entries of steps: a count of 70 reads as 64 and a negative one
    // as 0.
    return std::clamp(path.stepCount, 0, PathRequest::kMaxSteps);
}

} // namespace

Vector2 PathStepDirection(int32_t code)
{
    return kStepDirections[code & 7];
}

Vector2 PathStepUnit(int32_t code)
{
    const Vector2 direction = PathStepDirection(code);
    // Odd codes have both components at 1 or -1, a length of 1.414, so they are divided by it;
    // even codes already have length 1.
    if (code & 1)
        return {direction.x / kPathDiagonal, direction.y / kPathDiagonal};
    return direction;
}

float PathStepLength(int32_t code, float cellSize)
{
    return (code & 1) ? cellSize * kPathDiagonal : cellSize;
}

PathProjection ProjectOntoPath(const Vector2& position, const PathRequest& path)
{
    PathProjection projection;
    const Vector2 start{path.startX, path.startZ};
    if (path.repathNow) {
        projection.foot = start;
        return projection;
    }
    float best = FLT_MAX;
    Vector2 segmentStart = start;
    Vector2 bestStart = start;
    const int32_t steps = ReadableSteps(path);
    for (int32_t i = 0; i < steps; ++i) {
        const int32_t code = path.steps[i];
        const Vector2 unit = PathStepUnit(code);
        const Vector2 offset{position.x - segmentStart.x, position.y - segmentStart.y};
        const float along = DotOf(offset, unit);
        float distance;
        // Beside the step the squared perpendicular distance counts, otherwise the squared
        // distance to the step's start. The far end needs no test of its own where another step
        // follows, since that step starts there.
        if (along >= 0.0f && along <= PathStepLength(code, path.cellSize)) {
            const float across = offset.x * unit.y - offset.y * unit.x;
            distance = across * across;
        } else {
            distance = DotOf(offset, offset);
        }
        if (distance <= best) {
            best = distance;
            bestStart = segmentStart;
            projection.index = i;
        }
        // The corner moves by the unnormalised direction: with a cell size of 2, code 1 adds (2,
        // 2), which is the 2.83 units PathStepLength gives.
        const Vector2 direction = PathStepDirection(code);
        segmentStart.x += direction.x * path.cellSize;
        segmentStart.y += direction.y * path.cellSize;
    }
    projection.path = &path;
    projection.segmentStart = bestStart;
    if (projection.index < 1) {
        // The first segment's foot is not held to its start: a position behind the path's start
        // projects onto the line before it.
        const Vector2 unit = PathStepUnit(path.steps[0]);
        const float along = DotOf({position.x - start.x, position.y - start.y}, unit);
        projection.foot = {start.x + unit.x * along, start.y + unit.y * along};
    } else {
        const Vector2 unit = PathStepUnit(path.steps[projection.index]);
        const float along =
            std::max(DotOf({position.x - bestStart.x, position.y - bestStart.y}, unit), 0.0f);
        projection.foot = {bestStart.x + unit.x * along, bestStart.y + unit.y * along};
    }
    return projection;
}

Vector2 AdvanceAlongPath(const PathProjection& projection, float distance)
{
    const PathRequest* path = projection.path;
    if (!path || projection.index < 0)
        return projection.foot;
    const int32_t steps = ReadableSteps(*path);
    int32_t index = projection.index;
    Vector2 point = projection.foot;
    if (index >= steps - 1) {
        const Vector2 unit = PathStepUnit(path->steps[std::max(steps - 1, 0)]);
        return {point.x + unit.x * distance, point.y + unit.y * distance};
    }
    const Vector2 first = PathStepUnit(path->steps[index]);
    const Vector2 done{point.x - projection.segmentStart.x, point.y - projection.segmentStart.y};
    // With cells of 2 units, a foot 0.5 into a straight step leaves 1.5; a distance of 3 reaches
    // the corner and carries 1.5 into the next step. A distance below the remainder leaves index
    // alone, and the loop below spends it on this same step.
    const float remaining = PathStepLength(path->steps[index], path->cellSize) - DotOf(done, first);
    if (distance >= remaining) {
        point = {point.x + first.x * remaining, point.y + first.y * remaining};
        ++index;
        distance -= remaining;
    }
    while (distance > 0.0f && index < steps) {
        const int32_t code = path->steps[index];
        const float move = std::min(distance, PathStepLength(code, path->cellSize));
        const Vector2 unit = PathStepUnit(code);
        point = {point.x + unit.x * move, point.y + unit.y * move};
        distance -= move;
        ++index;
    }
    if (distance > 0.0f) {
        const Vector2 unit = PathStepUnit(path->steps[steps - 1]);
        point = {point.x + unit.x * distance, point.y + unit.y * distance};
    }
    return point;
}
