// The packed forms the replication packets share: positions as 12-bit ranged floats over
// [-512, 512] (steps of 0.25 unit) and headings on the ground plane in [0, 2 pi).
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

// atan2(z, x), moved into [0, 2 pi).
inline float Heading(float x, float z)
{
    const float heading = std::atan2(z, x);
    return heading < 0.0f ? heading + BitStream::kTwoPi : heading;
}

} // namespace PacketFields
