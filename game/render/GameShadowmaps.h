// The game renderer's shadow maps as the game's materials and the terrain read them: the renderer
// installs a source while it runs, and readers ask it for a map by index. Kept in a small library
// of its own so that the terrain reads the maps without linking the renderer.
#pragma once
#include "engine/runtime/math/Matrix.h"

namespace Tessaly {

class BaseTexture;

// One of the game renderer's shadow maps: its texture and light matrix.
struct GameShadowmapRecord {
    BaseTexture* texture = nullptr;
    Matrix4 lightMatrix = Matrix4::Identity;
};
// The game's shadow map `index` (0 the split map, 1 the other) when the frame drew it; null
// without a source or when the source has none. Main thread.
const GameShadowmapRecord* GameShadowmap(int index);
using GameShadowmapSource = const GameShadowmapRecord* (*)(int index);
// Installed by the game renderer while it runs; null removes it.
void SetGameShadowmapSource(GameShadowmapSource source);

} // namespace Tessaly
