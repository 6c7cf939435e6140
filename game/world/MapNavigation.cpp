// The level's side of the navigation grid: the cell of a ground point, the occupancy counts of
// blocked cells and the grid's load when a map joins a scene.
#include "game/ai/NavigationGrid.h"
#include "game/ai/PathFinderGraph.h"
#include "game/world/Map.h"
#include "game/world/MapGameLink.h"

namespace Tessaly {

void Map::GetNavCell(float x, float z, int32_t& column, int32_t& row)
{
    const float origin = NavigationGrid::GetOrigin() * float(NavigationGrid::kSide / 2);
    const float scale = NavigationGrid::GetScale();
    column = int32_t((origin + x) * scale);
    row = int32_t((origin + z) * scale);
}

int32_t Map::GetCellIndex(float x, float z)
{
    int32_t column = 0;
    int32_t row = 0;
    GetNavCell(x, z, column, row);
    return row * NavigationGrid::kSide + column;
}

bool Map::AdjustNavOccupancy(int32_t delta, int32_t index)
{
    if (index < 0 || index >= NavigationGrid::kCellCount)
        return false;
    const int32_t cell = NavigationGrid::GetCell(index);
    if (!(cell & NavigationGrid::kBlocked))
        return false;
    // The count lives in the low seven bits: a change that would leave them never touches bit 7,
    // so a blocked cell stays blocked for path finding.
    const int32_t changed = cell + int32_t(int16_t(delta));
    if (changed > 255 || changed < NavigationGrid::kBlocked)
        return false;
    NavigationGrid::SetCell(index, uint8_t(changed));
    return true;
}

void Map::LoadNavigationGrid()
{
    NavigationGrid::Clear();
    NavigationGrid::SetPlacement(1.0f, 1.0f);
    m_navMapLoaded = PathFinderGraph::LoadNavMap(MapGameLink::CurrentSceneName());
}

} // namespace Tessaly
