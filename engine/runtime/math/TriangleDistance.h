// The squared distance from a point to the nearest point of a triangle (its face, edges or
// corners), by the region the point's projection falls in. Pure function; any thread.
#pragma once
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

// Squared distance from p to triangle (a, b, c); a degenerate triangle answers the distance to
// its nearest edge or corner.
float SquaredDistanceToTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c);

} // namespace Tessaly
