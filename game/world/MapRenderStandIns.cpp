#include "game/world/MapRenderStandIns.h"

namespace MapRenderStandIns {

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

void RenderMapRoads()
{
    Calls().emplace_back("roads");
}

void ClearRoadList()
{
    Calls().emplace_back("clearRoads");
}

void RenderGroundMeshes()
{
    Calls().emplace_back("groundMeshes");
}

void EmptyGroundQuadBatches()
{
    Calls().emplace_back("emptyGroundQuads");
}

void RenderWater()
{
    Calls().emplace_back("water");
}

} // namespace MapRenderStandIns
