// Stand-in for the map objects' two program-wide cell tables until map objects exist: the cell
// marks of volatile map objects (512 x 512 bytes) and the map-actor cell table (512 x 512 four-byte
// entries). The level zeroes both when its scripts reload. Main thread only.
#pragma once
#include <cstdint>

namespace MapObjectTables {

constexpr int32_t kCellCount = 512 * 512;

uint8_t* VolatileCellMarks();
uint32_t* MapActorCells();
// Both tables := 0.
void ZeroAll();

} // namespace MapObjectTables
