// The packed forms the replication packets share: positions as 12-bit ranged floats over
// [-512, 512] (steps of 0.25 unit) and headings on the ground plane in [0, 2 pi); and the ranges a
// float read from a peer must keep before it is used or converted.
#pragma once
#include "game/online/BitStream.h"

#include <cmath>

namespace PacketFields {

constexpr float kPositionRange = 512.0f;
constexpr int32_t kPositionBits = 12;

inline void WritePosition(BitStream& stream, float value)
{
    stream.WriteRangedFloat(value, -kPositionRange, kPositionRange, kPositionBits);
}

inline float ReadPosition(BitStream& stream)
{
    return stream.ReadRangedFloat(-kPositionRange, kPositionRange, kPositionBits);
}

// World coordinates a peer may name: far past any map (512 cells a side), well inside a float's
// exact range.
constexpr float kWorldLimit = 1.0e5f;
// Damage, health and other amounts a peer may name: far past any creature's health.
constexpr float kAmountLimit = 1.0e7f;
// The int32_t range as floats: the lowest is -2^31, the highest the largest float below 2^31.
constexpr float kLowestInt32 = -2147483648.0f;
constexpr float kHighestInt32 = 2147483520.0f;

// Finite and within [low, high] (NaN never is).
inline bool Within(float value, float low, float high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

inline bool WithinWorld(float value)
{
    return Within(value, -kWorldLimit, kWorldLimit);
}

// atan2(z, x), moved into [0, 2 pi).
inline float Heading(float x, float z)
{
    const float heading = std::atan2(z, x);
    return heading < 0.0f ? heading + BitStream::kTwoPi : heading;
}

} // namespace PacketFields
