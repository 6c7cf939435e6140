#include "game/pelta/Transform.h"

namespace PeltaFramework {

Color Color::FromARGB(uint32_t argb)
{
    constexpr float kByte = 0.003921569f;
    return {float((argb >> 24) & 0xFF) * kByte, float((argb >> 16) & 0xFF) * kByte, float((argb >> 8) & 0xFF) * kByte,
            float(argb & 0xFF) * kByte};
}

} // namespace PeltaFramework
