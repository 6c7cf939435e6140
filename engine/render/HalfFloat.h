// Conversion between 32-bit floats and 16-bit IEEE 754 half floats (particle vertex data is packed
// with it). Every half converts to a float and back to itself, NaNs included. The common cases
// (normal values and zeros) are inline bit steps; the rest goes to the out-of-line conversions.
#pragma once
#include <cstdint>
#include <cstring>

namespace Tessaly {

// The full conversions, for denormals, infinities, NaNs and overflow.
float HalfToFloatFull(uint16_t half);
uint16_t FloatToHalfFull(float value);

inline float HalfToFloat(uint16_t half)
{
    const uint32_t exponent = half & 0x7C00u;
    uint32_t bits = uint32_t(half & 0x8000u) << 16;
    // Exponent 1..30: rebias by 112 (float bias minus half bias) and widen the mantissa.
    if (exponent - 0x400u < 0x7400u)
        bits |= ((half & 0x7FFFu) << 13) + (112u << 23);
    else if (half & 0x7FFFu)
        return HalfToFloatFull(half);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Rounds to nearest with ties away from zero; a value too large for a half gives the signed
// infinity and raises the floating-point overflow flag (FE_OVERFLOW), which traps nothing by default.
inline uint16_t FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    // Half exponent 1..29: rounding up carries at most into exponent 30, never to infinity.
    if (exponent - 113u < 29u) {
        const uint32_t mantissa = bits & 0x7FFFFFu;
        return uint16_t(sign | (((exponent - 112u) << 10 | mantissa >> 13) + ((mantissa >> 12) & 1u)));
    }
    if (exponent < 102u)
        return uint16_t(sign);
    return FloatToHalfFull(value);
}

} // namespace Tessaly
