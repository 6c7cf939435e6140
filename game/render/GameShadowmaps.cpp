/*
 * Forwards each shadow map query to one installed function pointer and answers null while none is
 * set.
 */
#include "game/render/GameShadowmaps.h"

namespace Tessaly {

namespace {
GameShadowmapSource g_shadowmapSource = nullptr;
}

const GameShadowmapRecord* GameShadowmap(int index)
{
    return g_shadowmapSource ? g_shadowmapSource(index) : nullptr;
}

void SetGameShadowmapSource(GameShadowmapSource source)
{
    g_shadowmapSource = source;
}

} // namespace Tessaly
