// Stand-in for the volatile map objects' program-wide cell marks (512 x 512 bytes) until volatile
// map objects exist. The level zeroes them when its scripts reload. Main thread only.
#pragma once
#include <cstdint>

namespace MapObjectTables {

constexpr int32_t kCellCount = 512 * 512;

uint8_t* VolatileCellMarks();
// Every mark := 0.
void ZeroAll();

} // namespace MapObjectTables
