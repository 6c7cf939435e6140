#include "game/world/MapRenderStandIns.h"

namespace MapRenderStandIns {

std::vector<std::string>& Calls()
{
    static std::vector<std::string> calls;
    return calls;
}

void RenderWater()
{
    Calls().emplace_back("water");
}

} // namespace MapRenderStandIns
