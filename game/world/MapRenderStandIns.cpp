#include "game/world/MapRenderStandIns.h"

namespace MapRenderStandIns {

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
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
