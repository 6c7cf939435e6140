// The bits of a key or mouse-button state byte, shared by Input and the application's own
// Alt+Enter keys: the messages write the high nibble, every frame ages it into the low one.
#pragma once
#include <cstdint>

namespace Tessaly::KeyState {

inline constexpr uint8_t kPressed = 0x01;         // pressed since the previous aging
inline constexpr uint8_t kReleased = 0x02;        // released since the previous aging
inline constexpr uint8_t kHeld = 0x04;            // down at the last aging
inline constexpr uint8_t kPressArrived = 0x10;
inline constexpr uint8_t kReleaseArrived = 0x20;
inline constexpr uint8_t kDownNow = 0x40;
inline constexpr uint8_t kDoubleClickArrived = 0x80;

// One frame's aging: s := (s >> 4) | (s & 0x40).
inline uint8_t Aged(uint8_t state)
{
    return uint8_t((state >> 4) | (state & kDownNow));
}

} // namespace Tessaly::KeyState
