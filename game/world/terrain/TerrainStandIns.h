// What the terrain needs of grass (recorded calls until grass exists) and of the game renderer's
// shadow maps (through a source the game renderer installs). The terrain reaches them only through
// the functions below. The call records are safe from any thread.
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
// The game's shadow map `index` (0 the split map, 1 the other) when the frame drew it; null
// without a source or when the source has none. Main thread.
const TerrainShadowmapRecord* TerrainShadowmap(int index);
using TerrainShadowmapSource = const TerrainShadowmapRecord* (*)(int index);
// Installed by the game renderer while it runs; null removes it.
void SetTerrainShadowmapSource(TerrainShadowmapSource source);

} // namespace Tessaly
