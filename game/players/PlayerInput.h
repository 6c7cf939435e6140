// Turns one device of the local player (a game pad 0-3, or keyboard and mouse 4) into the player's
// move and facing directions, target position and action requests, once a frame from the player's
// tick. It also hands control to the other device when that one is used, and opens the pause
// screen. Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <map>

class Player;

namespace Tessaly {
class Camera;
}

class PlayerInput {
public:
    static constexpr int32_t kKeyboardDevice = 4;
    // Devices 0-3 are game pads.
    static bool IsPad(int32_t device) { return device >= 0 && device < kKeyboardDevice; }
    // The keyboard key read for an action without a binding.
    static constexpr uint32_t kUnboundKey = 124;
    static constexpr uint32_t kEscapeKey = 27;
    static constexpr float kNoticeSeconds = 5.0f;
    // Key-binding action indices: 0-7 movement, 8-29 through the bound-action map.
    enum KeyAction : int {
        LEFT1 = 0, LEFT2, RIGHT1, RIGHT2, UP1, UP2, DOWN1, DOWN2,
        FIRST_MAPPED = 8, SAY_11 = 22, LAST_MAPPED = 29
    };

    PlayerInput(Player* owner, int32_t device);

    // One frame of input for the owner.
    void Process();
    // The state byte of the key bound to the action; the unbound key's byte without a binding,
    // 0 without an input plug-in.
    static uint8_t GetBoundKeyState(int action);
    // The ray from the camera through the cursor cut at height `height`, moved on by the move
    // direction at `speed` for the frame; `fallback` when the ray runs level (it meets no such
    // height) or there is no cursor.
    Tessaly::Vector3 PickMouseTarget(Tessaly::Camera& camera, float height, const Tessaly::Vector2& move, float speed,
                                     const Tessaly::Vector3& fallback) const;
    // The height at which the pointer's ray is cut for the player's aim: the held weapon's
    // muzzle, else a unit above the player's position.
    static float AimHeight(const Player& player);
    // Switching between pad 0 and keyboard and mouse, and the pause screen.
    void UpdateDevice();
    // Keeps the player's present target (one a script just set) against the pointer until the
    // pointer next moves: a pointer merely resting in the window does not take it over.
    void HoldAim();

    Player* owner = nullptr;
    int32_t device = kKeyboardDevice;
    bool enabled = true;
    // Whether turret placement runs; refreshed by every Process.
    bool turretPlacement = false;
    // Set while the game is paused; the first frame after is skipped instead of processed.
    bool skip = false;
    // Key-binding action index -> action id (indices 8-29).
    std::map<int, int32_t> boundActions;

private:
    struct Basis {
        Tessaly::Vector2 forward{0.0f, 1.0f};
        Tessaly::Vector2 right{1.0f, 0.0f};
    };
    Basis CameraBasis() const;
    // False when the pad went away (the frame ends there).
    bool ProcessPad(const Basis& basis, float heading);
    void ProcessKeyboard(const Basis& basis, float heading);
    void RunBoundAction(int index, int32_t id, float heading);
    void SwitchDevice(int32_t newDevice, const char* notice);
    // The move direction's heading in degrees, or `heading` when it is zero.
    float MoveHeading(float heading) const;
    // Whether the pointer aims: false while a held aim lasts, that is until the pointer moves.
    bool PointerAims();

    bool aimHeld_ = false;
    // The input's count of pointer moves when the aim was held.
    uint32_t heldPointerMoves_ = 0;
};
