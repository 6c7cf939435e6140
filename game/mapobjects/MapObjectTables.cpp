#include "game/mapobjects/MapObjectTables.h"

#include <cstring>

namespace MapObjectTables {
namespace {

uint8_t g_volatileMarks[kCellCount];
uint32_t g_mapActorCells[kCellCount];

} // namespace

uint8_t* VolatileCellMarks()
{
    return g_volatileMarks;
}

uint32_t* MapActorCells()
{
    return g_mapActorCells;
}

void ZeroAll()
{
    std::memset(g_volatileMarks, 0, sizeof(g_volatileMarks));
    std::memset(g_mapActorCells, 0, sizeof(g_mapActorCells));
}

} // namespace MapObjectTables
