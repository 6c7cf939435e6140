/*
 * Moves sign, exponent and mantissa between the 16-bit and 32-bit layouts with integer steps,
 * rebasing the exponent by 112. Both functions accept every input, normal values included.
 */
#include "engine/render/HalfFloat.h"

#include <cfenv>
#include <cstring>

namespace Tessaly {
namespace {

// Float exponent bias minus half exponent bias.
constexpr int32_t kHalfExponentShift = 112;
constexpr uint32_t kHalfInfinity = 0x7C00;
constexpr uint32_t kFloatInfinity = 0x7F800000;

float HalfBitsAsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace

float HalfToFloatFull(uint16_t half)
{
    const uint32_t sign = uint32_t(half >> 15) << 31;
    int32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    if (exponent == 0) {
        if (mantissa == 0)
            return HalfBitsAsFloat(sign);
        // A denormal half is a normal float: shift the mantissa up to its hidden bit.
        while (!(mantissa & 0x400)) {
            mantissa <<= 1;
            --exponent;
        }
        // Denormals share the scale of exponent 1, hence the extra step. Half 0x0001 shifts ten
        // times, giving exponent -9, then 103 after rebasing: 2^-24.
        ++exponent;
        mantissa &= ~0x400u;
    } else if (exponent == 31) {
        return HalfBitsAsFloat(sign | kFloatInfinity | (mantissa << 13));
    }
    return HalfBitsAsFloat(sign | uint32_t(exponent + kHalfExponentShift) << 23 | mantissa << 13);
}

uint16_t FloatToHalfFull(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint32_t sign = (bits >> 16) & 0x8000;
    int32_t exponent = int32_t((bits >> 23) & 0xFF) - kHalfExponentShift;
    uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent <= 0) {
        // Anything below 2^-25 rounds to zero. Exactly 2^-25 has exponent -10 and is shifted to
        // 0x1000, which rounds up to half 0x0001.
        if (exponent < -10)
            return uint16_t(sign);
        mantissa = (mantissa | 0x800000) >> (1 - exponent);
        if (mantissa & 0x1000)
            mantissa += 0x2000;
        return uint16_t(sign | mantissa >> 13);
    }
    if (exponent == 0xFF - kHalfExponentShift) {
        if (mantissa == 0)
            return uint16_t(sign | kHalfInfinity);
        const uint32_t kept = mantissa >> 13;
        // A NaN whose top ten mantissa bits are zero gets a 1, since a zero mantissa would turn it
        // into infinity.
        return uint16_t(sign | kHalfInfinity | (kept ? kept : 1));
    }
    // 65520 has exponent 30 and mantissa 0x7FF000, so rounding carries into exponent 31 and gives
    // infinity; 65519 stays at 65504.
    if (mantissa & 0x1000) {
        mantissa += 0x2000;
        if (mantissa & 0x800000) {
            mantissa = 0;
            ++exponent;
        }
    }
    if (exponent > 30) {
        std::feraiseexcept(FE_OVERFLOW);
        return uint16_t(sign | kHalfInfinity);
    }
    return uint16_t(sign | uint32_t(exponent) << 10 | mantissa >> 13);
}

} // namespace Tessaly
