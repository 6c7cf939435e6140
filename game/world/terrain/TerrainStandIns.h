// What the terrain needs of grass and the game renderer's shadow maps until those subsystems
// exist: recorded calls, and no shadow map. The terrain reaches them only through the functions
// below. The call records are safe from any thread.
#pragma once
#include "engine/runtime/math/Matrix.h"

#include <atomic>

namespace Tessaly {

class BaseTexture;

// Calls recorded until grass exists.
struct TerrainCallRecord {
    std::atomic<int> buildGrass{0};
    std::atomic<int> releaseGrass{0};
};
TerrainCallRecord& TerrainCalls();

// One of the game renderer's shadow maps: its texture and light matrix.
struct TerrainShadowmapRecord {
    BaseTexture* texture = nullptr;
    Matrix4 lightMatrix = Matrix4::Identity;
};
// The game's shadow map `index` (0 the split map, 1 the other) when loaded; null until the game
// renderer makes shadow maps.
const TerrainShadowmapRecord* TerrainShadowmap(int index);

} // namespace Tessaly
