// The volatile map objects' program-wide cell marks: one byte per navigation cell (512 x 512). The
// level zeroes them when its scripts reload, beside the map actors' burn grid; no object of the
// game writes a mark. Main thread only.
#pragma once
#include <cstdint>

namespace MapObjectTables {

constexpr int32_t kCellCount = 512 * 512;

uint8_t* VolatileCellMarks();
// Every mark := 0.
void ZeroAll();

} // namespace MapObjectTables
