// Scalar math shared by every subsystem: float wrappers, the degree/radian factors and the two
// random-number helpers that draw from the engine's 15-bit generator.
#pragma once
#include <cmath>
#include <cstdint>

namespace Tessaly::Math {

// Degrees to radians and back; scripts always see degrees.
constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kTwoPi = 6.2831855f;

inline float Sqrt(float x) { return std::sqrt(x); }
inline float Abs(float x) { return std::fabs(x); }
inline float Sin(float radians) { return std::sin(radians); }
inline float Cos(float radians) { return std::cos(radians); }

// Angle of (x, y) from the +x axis, in (-pi, pi].
inline float Atan2(float y, float x) { return std::atan2(y, x); }

// Direction of (x, y) as a heading in [0, 2 pi).
inline float Heading(float x, float y)
{
    float angle = Atan2(y, x);
    return angle < 0.0f ? angle + kTwoPi : angle;
}

// A multiple of 0.0001 in [0, 0.9999]: the product of two draws, modulo 10000 (not uniform).
float Random01();
// -1 + 0.0002 k for k in [0, 9999], from the same product as Random01.
float RandomSigned();
// Reseeds the process-wide generator behind both helpers.
void SeedRandom(uint32_t seed);

} // namespace Tessaly::Math
