// Game pads in the engine's pad layout: four slots, each read as a state record with a packet
// number that grows whenever the slot's state changes. Backed by SDL's game controllers; a new
// controller takes the lowest free slot. An empty slot answers kPadNotConnected. Tests install a
// provider of their own. Read on the main thread only.
#pragma once
#include <cstdint>

namespace platform {

inline constexpr int kPadSlots = 4;
// The answer of a slot without a controller.
inline constexpr uint32_t kPadNotConnected = 1167;

// Button bits.
enum PadButton : uint16_t {
    PAD_DPAD_UP = 0x0001,
    PAD_DPAD_DOWN = 0x0002,
    PAD_DPAD_LEFT = 0x0004,
    PAD_DPAD_RIGHT = 0x0008,
    PAD_START = 0x0010,
    PAD_BACK = 0x0020,
    PAD_LEFT_STICK = 0x0040,
    PAD_RIGHT_STICK = 0x0080,
    PAD_LEFT_SHOULDER = 0x0100,
    PAD_RIGHT_SHOULDER = 0x0200,
    PAD_A = 0x1000,
    PAD_B = 0x2000,
    PAD_X = 0x4000,
    PAD_Y = 0x8000,
};

struct PadState {
    uint16_t buttons = 0;
    // 0-255.
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    // Sticks: up and right are positive.
    int16_t leftX = 0;
    int16_t leftY = 0;
    int16_t rightX = 0;
    int16_t rightY = 0;

    bool operator==(const PadState&) const = default;
};

struct PadReading {
    uint32_t packetNumber = 0;
    PadState state;
};

class PadProvider {
public:
    virtual ~PadProvider() = default;
    // Reads one slot: 0 and the reading, or kPadNotConnected.
    virtual uint32_t GetState(int slot, PadReading& reading) = 0;
};

// Reads a slot through the installed provider (SDL's game controllers unless a test installed
// another); slots outside 0-3 answer kPadNotConnected.
uint32_t GetPadState(int slot, PadReading& reading);
// Installs a provider; null returns to SDL's game controllers.
void SetPadProvider(PadProvider* provider);

// SDL's value of a trigger axis (0-32767) and of a stick's y axis (down positive) in the pad layout.
uint8_t PadTriggerFromSdl(int16_t value);
int16_t PadStickYFromSdl(int16_t value);

} // namespace platform
