// A game pad for tests: slot 0 with the state the test sets (install it with
// platform::SetPadProvider).
#pragma once
#include "platform/GamePad.h"

// A pad slot whose state the test sets; unplugged until the first Set.
class ScriptedPad : public platform::PadProvider {
public:
    uint32_t GetState(int slot, platform::PadReading& reading) override
    {
        if (slot != 0 || !present)
            return platform::kPadNotConnected;
        reading = this->reading;
        return 0;
    }
    void Set(const platform::PadState& state)
    {
        present = true;
        reading.state = state;
        ++reading.packetNumber;
    }
    bool present = false;
    platform::PadReading reading;
};
