/*
 * Polls SDL's controllers into fixed slots and converts their readings to the pad layout.
 * GetPadState checks the slot number, then asks the installed provider or the built-in SDL one,
 * which starts SDL's subsystem on first use, refreshes all its slots and compares the new state
 * with the slot's last one. Since the state is sampled only on a call, a press that comes and goes
 * between two calls leaves the packet number as it was.
 */
#include "platform/GamePad.h"

#include <SDL.h>

namespace platform {

namespace {

struct ButtonMapping {
    SDL_GameControllerButton sdl;
    uint16_t bit;
};

constexpr ButtonMapping kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, PAD_START},
    {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_LEFT_STICK},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_RIGHT_STICK},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, PAD_A},
    {SDL_CONTROLLER_BUTTON_B, PAD_B},
    {SDL_CONTROLLER_BUTTON_X, PAD_X},
    {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
};

// SDL's game controllers in four slots.
class SdlPadProvider : public PadProvider {
public:
    uint32_t GetState(int slot, PadReading& reading) override
    {
        if (!Init())
            return kPadNotConnected;
        Refresh();
        Slot& s = slots_[slot];
        if (!s.controller)
            return kPadNotConnected;
        PadState state = Read(s.controller);
        // Equal readings in a row share one packet number, so a caller can skip a state it has
        // already handled by comparing numbers.
        if (state != s.last) {
            s.last = state;
            ++s.packetNumber;
        }
        reading.packetNumber = s.packetNumber;
        reading.state = s.last;
        return 0;
    }

private:
    struct Slot {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        uint32_t packetNumber = 0;
        PadState last;
    };

    bool Init()
    {
        if (!tried_) {
            // Set before the attempt, so a failed start is not repeated and later reads answer
            // kPadNotConnected.
            tried_ = true;
            ready_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        }
        return ready_;
    }

    // Closes slots whose controller went away and gives new controllers the lowest free slot.
    void Refresh()
    {
        // Brings SDL's controller state up to date without relying on an event loop; the attached
        // checks below and the buttons and axes in Read use it.
        SDL_GameControllerUpdate();
        for (Slot& s : slots_)
            if (s.controller && !SDL_GameControllerGetAttached(s.controller)) {
                SDL_GameControllerClose(s.controller);
                // The packet number outlives the controller, so the next one in this slot counts
                // on from it and does not reuse earlier numbers for different states.
                s = Slot{nullptr, -1, s.packetNumber, PadState{}};
            }
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            // Device indices can shift as controllers come and go, so one that already has a slot
            // is recognised by its instance id.
            if (!SDL_IsGameController(i) || Holds(SDL_JoystickGetDeviceInstanceID(i)))
                continue;
            Slot* free = FreeSlot();
            if (!free)
                return;
            // When the open fails the slot stays free, and the next device in the loop may take
            // it.
            if (SDL_GameController* controller = SDL_GameControllerOpen(i)) {
                free->controller = controller;
                free->id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
            }
        }
    }

    bool Holds(SDL_JoystickID id) const
    {
        for (const Slot& s : slots_)
            if (s.controller && s.id == id)
                return true;
        return false;
    }

    Slot* FreeSlot()
    {
        for (Slot& s : slots_)
            if (!s.controller)
                return &s;
        return nullptr;
    }

    static PadState Read(SDL_GameController* c)
    {
        PadState state;
        for (const ButtonMapping& b : kButtons)
            if (SDL_GameControllerGetButton(c, b.sdl))
                state.buttons = uint16_t(state.buttons | b.bit);
        state.leftTrigger = PadTriggerFromSdl(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        state.rightTrigger = PadTriggerFromSdl(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        // SDL's x axes already grow to the right, so only the y axes need their sign turned.
        state.leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        state.leftY = PadStickYFromSdl(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        state.rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        state.rightY = PadStickYFromSdl(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        return state;
    }

    bool tried_ = false;
    bool ready_ = false;
    Slot slots_[kPadSlots];
};

PadProvider* g_provider = nullptr;

PadProvider& Provider()
{
    // Constructing this object does not touch SDL; the subsystem starts with its first GetState,
    // so an installed provider keeps SDL's controllers unused.
    static SdlPadProvider sdl;
    return g_provider ? *g_provider : sdl;
}

} // namespace

uint32_t GetPadState(int slot, PadReading& reading)
{
    // SdlPadProvider indexes its slot array directly and relies on this range check.
    if (slot < 0 || slot >= kPadSlots)
        return kPadNotConnected;
    return Provider().GetState(slot, reading);
}

void SetPadProvider(PadProvider* provider)
{
    g_provider = provider;
}

uint8_t PadTriggerFromSdl(int16_t value)
{
    // Dropping seven bits maps 0-32767 to 0-255: 127 gives 0, 128 gives 1 and 32767 gives 255.
    // Negative values are caught first and read as a released trigger.
    return value <= 0 ? 0 : uint8_t(value >> 7);
}

int16_t PadStickYFromSdl(int16_t value)
{
    // -32768 has no positive counterpart: it becomes 32767.
    return value == -32768 ? int16_t(32767) : int16_t(-value);
}

} // namespace platform
