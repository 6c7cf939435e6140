// The order lit materials take a draw's lights in: by kind (directional, spot, point, point fill,
// then any other), then nearest first to a reference point; records that tie keep their order.
#pragma once
#include "engine/render/Light.h"
#include "engine/runtime/math/Vector.h"

#include <vector>

namespace Tessaly {

// A light kind's place in that order: 0 directional, 1 spot, 2 point, 3 point fill, 4 any other.
int LightKindRank(int32_t type);

void SortLightsByKindAndDistance(std::vector<const LightRecord*>& lights, const Vector3& reference);

} // namespace Tessaly
