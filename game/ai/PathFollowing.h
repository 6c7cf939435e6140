// Reading a compact path (PathRequest): the direction of each step code, the nearest point of the
// path to a position (ProjectOntoPath) and the point a distance further along it (AdvanceAlongPath).
// Positions are on the ground plane: Vector2 (x, z). Pure functions; the caller keeps the record
// from changing while it reads it.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/ai/PathRequest.h"

#include <cstdint>

// A diagonal step's length in cells.
constexpr float kPathDiagonal = 1.4142135f;

// The unnormalised direction of a step code 0 to 7: (0, 1), (1, 1), (1, 0), (1, -1), (0, -1),
// (-1, -1), (-1, 0), (-1, 1); odd codes are diagonal. Only the low three bits of the code count.
Tessaly::Vector2 PathStepDirection(int32_t code);
// The unit direction of a step code.
Tessaly::Vector2 PathStepUnit(int32_t code);
// A step's length in world units for the cell size.
float PathStepLength(int32_t code, float cellSize);

// Where a position lies on a path: the step whose segment is nearest (-1 for none), the path, the
// foot point on that segment and the segment's start.
struct PathProjection {
    int32_t index = -1;
    const PathRequest* path = nullptr;
    Tessaly::Vector2 foot{0.0f, 0.0f};
    Tessaly::Vector2 segmentStart{0.0f, 0.0f};
};

// The segment nearest to the position (later segments win ties) and the foot on it. A path whose
// re-path-now flag is set gives no segment and the path's start as the foot; on the first
// segment the foot is not held to the segment's start.
PathProjection ProjectOntoPath(const Tessaly::Vector2& position, const PathRequest& path);
// The point `distance` further along the path from the projection's foot; past the last step it
// goes on along the last step's direction. Without a segment: the foot.
Tessaly::Vector2 AdvanceAlongPath(const PathProjection& projection, float distance);
