#include "game/world/terrain/TerrainStandIns.h"

namespace Tessaly {

TerrainCallRecord& TerrainCalls()
{
    static TerrainCallRecord record;
    return record;
}

const TerrainShadowmapRecord* TerrainShadowmap(int index)
{
    (void)index;
    return nullptr;
}

} // namespace Tessaly
