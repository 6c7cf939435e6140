/*
 * Holds two process-wide values: a record of atomic counters built on first use, and a plain
 * function pointer that each shadow-map lookup goes through.
 */
#include "game/world/terrain/TerrainStandIns.h"

namespace Tessaly {

TerrainCallRecord& TerrainCalls()
{
    static TerrainCallRecord record;
    return record;
}

namespace {
TerrainShadowmapSource g_shadowmapSource = nullptr;
}

const TerrainShadowmapRecord* TerrainShadowmap(int index)
{
    return g_shadowmapSource ? g_shadowmapSource(index) : nullptr;
}

void SetTerrainShadowmapSource(TerrainShadowmapSource source)
{
    g_shadowmapSource = source;
}

} // namespace Tessaly
