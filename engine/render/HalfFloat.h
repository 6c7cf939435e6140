// Conversion between 32-bit floats and 16-bit IEEE 754 half floats (particle vertex data is packed
// with it). Every half converts to a float and back to itself, NaNs included.
#pragma once
#include <cstdint>

namespace Tessaly {

float HalfToFloat(uint16_t half);
// Rounds to nearest with ties away from zero; a value too large for a half gives the signed
// infinity and raises the floating-point overflow flag (FE_OVERFLOW), which traps nothing by default.
uint16_t FloatToHalf(float value);

} // namespace Tessaly
