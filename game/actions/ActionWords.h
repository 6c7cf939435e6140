// The two 32-bit parameter words of a request: floats kept as their bits, integers truncated
// toward zero, and pairs of signed 16-bit fields packed low half first.
#pragma once
#include <cstdint>
#include <cstring>

namespace Actions {

inline uint32_t FloatWord(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

inline float WordFloat(uint32_t word)
{
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

// A number as a 32-bit word, truncated toward zero (values past 32 bits keep their low bits).
inline uint32_t IntegerWord(double value)
{
    return uint32_t(int64_t(value));
}

// Two signed 16-bit fields, `low` in bits 0-15 and `high` in bits 16-31.
inline uint32_t PackHalves(int32_t low, int32_t high)
{
    return uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16;
}
inline int16_t LowHalf(uint32_t word)
{
    return int16_t(uint16_t(word & 0xFFFFu));
}
inline int16_t HighHalf(uint32_t word)
{
    return int16_t(uint16_t(word >> 16));
}

} // namespace Actions
