/*
 * Keeps one static byte array, zero from program start, which callers index directly without a
 * bounds check.
 */
#include "game/mapobjects/MapObjectTables.h"

#include <cstring>

namespace MapObjectTables {
namespace {

uint8_t g_volatileMarks[kCellCount];

} // namespace

uint8_t* VolatileCellMarks()
{
    return g_volatileMarks;
}

void ZeroAll()
{
    std::memset(g_volatileMarks, 0, sizeof(g_volatileMarks));
}

} // namespace MapObjectTables
