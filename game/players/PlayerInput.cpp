/*
 * Turns the state of a pad, or of keyboard and mouse, into a player's movement, facing, target
 * point and action requests. Process is the entry: it takes the camera's ground axes, lets the
 * branch for the current device write into the player's ActionSet, then lets UpdateDevice change
 * device or pause the game. A device change there takes effect for movement and actions on the
 * next call. Movement has to be written before the special actions are considered, as they depend
 * on its length. HoldAim and PointerAims share a count of pointer moves that decides whether the
 * mouse may overwrite the target.
 */
#include "game/players/PlayerInput.h"

#include "engine/resource/Camera.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/actions/ActionWords.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/players/Player.h"
#include "game/screens/GameGUI.h"
#include "game/session/Game.h"
#include "game/settings/Config.h"
#include "game/settings/KeyBindings.h"
#include "game/world/GameCameras.h"

using namespace Tessaly;
using namespace Actions;

namespace {

constexpr uint8_t kNoticeKind = 0;
constexpr uint8_t kPressed = 0x1;
constexpr uint8_t kReleased = 0x2;
// Movement and bound actions test this bit and so repeat while a key is down; the switch from pad
// to keyboard tests the pressed bit instead.
constexpr uint8_t kHeld = 0x4;

// The dead zone is subtracted, not just cut off, so the value grows from 0 at its edge: with 8000,
// an input of 8000 gives 0, 9000 gives 1000 and -9000 gives -1000.
int32_t StickAxis(int32_t value, int32_t deadZone)
{
    if (value > deadZone)
        return value - deadZone;
    if (value < -deadZone)
        return value + deadZone;
    return 0;
}

// The instance may still have no weapon set, so callers test GetWeapon() before using it.
WeaponInstance* HeldWeapon(const Player& player)
{
    return dynamic_cast<WeaponInstance*>(player.Weapon);
}

float InputLengthSquared(const Vector2& v)
{
    return v.x * v.x + v.y * v.y;
}

} // namespace

PlayerInput::PlayerInput(Player* player, int32_t inputDevice) : owner(player), device(inputDevice)
{
    // Ranges of key action indices, both ends included, with the action each starts; indices 12
    // and 13, for instance, both switch the weapon.
    static constexpr struct {
        int first;
        int last;
        int32_t id;
    } kDefaults[] = {
        {8, 9, ACTION_ROLL},   {10, 11, ACTION_RELOAD},         {12, 13, ACTION_SWITCH_WEAPON},
        {14, 15, ACTION_SHOOT}, {16, 17, ACTION_THROW_GRENADE}, {18, 19, ACTION_ULTRA},
        {20, 21, ACTION_MELEE}, {22, 29, ACTION_SAY},
    };
    for (const auto& row : kDefaults)
        for (int index = row.first; index <= row.last; ++index)
            boundActions[index] = row.id;
}

// Remembers the current pointer move count; the hold lasts until PointerAims sees a different one.
void PlayerInput::HoldAim()
{
    const Input* input = Input::Instance();
    aimHeld_ = true;
    heldPointerMoves_ = input ? input->GetPointerMoves() : 0;
}

bool PlayerInput::PointerAims()
{
    const Input* input = Input::Instance();
    // Clearing the flag ends the hold for good, until HoldAim is called again.
    if (aimHeld_ && input && input->GetPointerMoves() != heldPointerMoves_)
        aimHeld_ = false;
    return !aimHeld_;
}

uint8_t PlayerInput::GetBoundKeyState(int action)
{
    const Config* config = Config::Instance();
    const KeyReference* key = config ? config->GetKeyBindings().Find(action) : nullptr;
    // An action without a binding, or a missing Config, becomes the unbound key, and a null state
    // byte reads as 0, so callers can test bits directly.
    const KeyReference reference = key ? *key : KeyReference::Key(kUnboundKey);
    const uint8_t* state = reference.StateByte();
    return state ? *state : 0;
}

PlayerInput::Basis PlayerInput::CameraBasis() const
{
    Basis basis;
    const Game* game = Game::Instance();
    const Camera* camera = game ? game->GetGameCamera() : nullptr;
    if (!camera)
        return basis;
    Matrix4 rotation;
    Quaternion::ToMatrix(camera->Rot, rotation);
    basis.forward = {rotation.m[2][0], rotation.m[2][2]};
    // Dropping the height shortens the axis when the camera looks down; normalizing restores unit
    // length, so the tilt does not slow movement.
    Vector2::NormalizeXZ(basis.forward);
    // Forward turned a quarter on the ground: forward (0, 1) gives right (1, 0).
    basis.right = {basis.forward.y, -basis.forward.x};
    return basis;
}

// Without movement the given heading is returned, so a roll from standing goes where the player
// faces. A move of (1, 0) gives 90 degrees.
float PlayerInput::MoveHeading(float heading) const
{
    const Vector2& move = owner->GetActionSet().m_moveDirection;
    if (move.x == 0.0f && move.y == 0.0f)
        return heading;
    // Headings are measured from +z toward +x, as the character's forward (sin, cos) is.
    return Math::Heading(move.y, move.x) * Math::kRadToDeg;
}

void PlayerInput::Process()
{
    if (!owner)
        return;
    ActionSet& set = owner->GetActionSet();
    const Basis basis = CameraBasis();
    const float heading = owner->GetHeading();
    // Read before the device branches, because in both of them the melee control cancels a turret
    // placement instead of striking.
    turretPlacement = set.IsRunning(ACTION_CARRY);

    if (IsPad(device)) {
        // False means the pad was gone and the device is already the keyboard; the rest of this
        // call is skipped.
        if (!ProcessPad(basis, heading))
            return;
    } else if (device == kKeyboardDevice) {
        ProcessKeyboard(basis, heading);
    } else {
        // Any other device has no input to read here, so the target is put 10 units along the
        // facing the action set already holds.
        Vector2 facing = set.m_facingDirection;
        Vector2::NormalizeXZ(facing);
        owner->SetTargetPos(owner->Pos + Vector3{facing.x * 10.0f, 0.0f, facing.y * 10.0f});
    }
    UpdateDevice();
    // A squared length, so the limit is a move of about 0.32.
    if (InputLengthSquared(set.m_moveDirection) > 0.1f)
        set.RequestSpecialActions(owner->CreatureType, owner->Stage);
}

bool PlayerInput::ProcessPad(const Basis& basis, float heading)
{
    Input* input = Input::Instance();
    if (!input || !input->IsPadConnected(device)) {
        SwitchDevice(kKeyboardDevice, "Joystick disconnected");
        return false;
    }
    const Game* game = Game::Instance();
    const int32_t deadZone = game ? game->JoystickDeadzone : 8000;
    const platform::PadState& pad = input->GetPad(device).current;
    ActionSet& set = owner->GetActionSet();

    const float leftX = float(StickAxis(pad.leftX, deadZone));
    const float leftY = float(StickAxis(pad.leftY, deadZone));
    set.m_moveDirection = basis.right * leftX + basis.forward * leftY;
    // The length is dropped, so any tilt beyond the dead zone moves alike.
    Vector2::NormalizeXZ(set.m_moveDirection);

    Vector2 facing = basis.right * float(StickAxis(pad.rightX, deadZone)) +
                     basis.forward * float(StickAxis(pad.rightY, deadZone));
    // The sum is still in raw stick units, so any step past the dead zone exceeds this limit. A
    // resting stick keeps the current forward, which prevents an unwanted turn.
    if (InputLengthSquared(facing) > 0.01f)
        Vector2::NormalizeXZ(facing);
    else
        facing = owner->GetPlanarForward();
    set.m_facingDirection = facing;

    // A trigger of 0 to 255 becomes 0 to 0.5. The target is then a vector from the player, 0.5 to
    // 1.0 long, which PlaceCrosshair turns into a distance.
    const float pull = float(pad.leftTrigger) / 510.0f;
    owner->SetTargetPos({facing.x * (pull + 0.5f), 0.0f, facing.y * (pull + 0.5f)});
    // Applies from a trigger value of 52, where the factor is about 0.94; it falls to 0.3 at 255.
    if (pull > 0.1f)
        set.m_fourthFactor = 1.1f - float(pad.leftTrigger) * 0.8f / 255.0f;

    const Vector2 forward = owner->GetPlanarForward();
    WeaponInstance* weapon = HeldWeapon(*owner);
    if (pad.rightTrigger > 8 && weapon) {
        // The heading travels as the bits of a float; -1 stands for an instance without a weapon.
        const uint32_t words[2] = {FloatWord(heading), uint32_t(weapon->GetWeapon() ? weapon->GetWeapon()->NetworkID : -1)};
        set.Request(ACTION_SHOOT, words);
    }
    if (pad.buttons & platform::PAD_RIGHT_SHOULDER) {
        const uint32_t words[2] = {FloatWord(heading), 0};
        set.Request(ACTION_THROW_GRENADE, words);
    }
    // The ultra needs a slot with a charge of at least 100; the keyboard path applies the same
    // limit.
    if ((pad.buttons & platform::PAD_LEFT_SHOULDER) && owner->GetSlot() && owner->GetSlot()->ultraCharge >= 100.0f) {
        const uint32_t words[2] = {FloatWord(forward.x * 8.0f), FloatWord(forward.y * 8.0f)};
        set.Request(ACTION_ULTRA, words);
    }
    if (pad.buttons & platform::PAD_B) {
        if (turretPlacement) {
            set.StopAction(ACTION_CARRY);
        } else {
            const uint32_t words[2] = {FloatWord(heading), 0};
            set.Request(ACTION_MELEE, words);
        }
    }
    if (pad.buttons & platform::PAD_A) {
        const uint32_t words[2] = {FloatWord(MoveHeading(heading)), 0};
        set.Request(ACTION_ROLL, words);
    }
    // Sets the request bit directly, without argument words, and not again while a reload is
    // already requested.
    if ((pad.buttons & platform::PAD_X) && weapon && !set.IsRequested(ACTION_RELOAD))
        set.m_requestedMask |= ActionMask::Bit(ACTION_RELOAD);
    // A held button switches once per switch, as the key does: a switch asked for during one
    // starts it again.
    if ((pad.buttons & platform::PAD_Y) && set.CanStart(ACTION_SWITCH_WEAPON))
        owner->RunAction(ACTION_SWITCH_WEAPON, {double(owner->GetNextWeaponSlot())});
    static constexpr uint16_t kLines[] = {platform::PAD_DPAD_UP, platform::PAD_DPAD_DOWN, platform::PAD_DPAD_LEFT,
                                          platform::PAD_DPAD_RIGHT};
    for (int line = 0; line < 4; ++line)
        if (pad.buttons & kLines[line]) {
            owner->RunAction(ACTION_SAY, {double(line)});
            break;
        }
    return true;
}

void PlayerInput::ProcessKeyboard(const Basis& basis, float heading)
{
    auto held = [](int a, int b) { return ((GetBoundKeyState(a) | GetBoundKeyState(b)) & kHeld) != 0; };
    // With opposite keys held, up wins over down and left over right.
    const float vertical = held(UP1, UP2) ? 1.0f : held(DOWN1, DOWN2) ? -1.0f : 0.0f;
    const float horizontal = held(LEFT1, LEFT2) ? -1.0f : held(RIGHT1, RIGHT2) ? 1.0f : 0.0f;
    ActionSet& set = owner->GetActionSet();
    set.m_moveDirection = basis.forward * vertical + basis.right * horizontal;

    // A held key runs its action on every call, so RunBoundAction has to stop repeats for the
    // actions that must not restart.
    for (const auto& [index, id] : boundActions)
        if (index >= FIRST_MAPPED && index <= LAST_MAPPED && (GetBoundKeyState(index) & kHeld))
            RunBoundAction(index, id, heading);

    // Taken before the new target is picked below, so the facing follows the crosshair or target
    // of an earlier step.
    const Vector3 aimed = owner->GetCrosshair() ? owner->GetCrosshair()->Pos : owner->GetTargetPos();
    set.m_facingDirection = {aimed.x - owner->Pos.x, aimed.z - owner->Pos.z};

    const Game* game = Game::Instance();
    Camera* camera = game ? game->GetGameCamera() : nullptr;
    // While the aim is held, the resting pointer must not replace the target set by script.
    if (!camera || !PointerAims())
        return;
    owner->SetTargetPos(PickMouseTarget(*camera, AimHeight(*owner), set.m_moveDirection, owner->m_currentSpeed,
                                        owner->GetTargetPos()));
}

// The mouse target lies at muzzle height; the one unit used without a weapon matches the fallback
// muzzle in UpdateAimPoint.
float PlayerInput::AimHeight(const Player& player)
{
    const WeaponInstance* weapon = HeldWeapon(player);
    return weapon && weapon->GetWeapon() ? weapon->GetMuzzlePosition().y : player.Pos.y + 1.0f;
}

void PlayerInput::RunBoundAction(int index, int32_t id, float heading)
{
    ActionSet& set = owner->GetActionSet();
    const PlayerSlot* slot = owner->GetSlot();
    switch (id) {
    case ACTION_ROLL:
        if (set.CanStart(id))
            owner->RunAction(id, {double(MoveHeading(heading))});
        break;
    case ACTION_MELEE:
        if (!set.CanStart(id))
            break;
        if (turretPlacement)
            set.StopAction(ACTION_CARRY);
        else
            owner->RunAction(id);
        break;
    case ACTION_SHOOT:
    case ACTION_THROW_GRENADE:
        // No CanStart test here: a held key passes the request on each time, and with no weapon
        // instance nothing is asked for.
        if (const WeaponInstance* weapon = HeldWeapon(*owner))
            owner->RunAction(id, {double(weapon->GetWeapon() ? weapon->GetWeapon()->NetworkID : -1)});
        break;
    case ACTION_SWITCH_WEAPON:
        if (set.CanStart(id))
            owner->RunAction(id, {double(owner->GetNextWeaponSlot())});
        break;
    case ACTION_ULTRA:
    case ACTION_ULTRA_2:
        if (slot && slot->ultraCharge >= 100.0f)
            owner->RunAction(id);
        break;
    case ACTION_SAY:
        if (set.CanStart(id))
            owner->RunAction(id, {double(((index - SAY_11) / 2) & 3)});
        break;
    default:
        // Ids without a case, such as the default reload keys, are run without a CanStart test.
        owner->RunAction(id, {1.0, 2.0, 3.0});
        break;
    }
}

Vector3 PlayerInput::PickMouseTarget(Camera& camera, float height, const Vector2& move, float speed,
                                     const Vector3& fallback) const
{
    const Vector3 c = camera.Pos;
    Vector3 point = c;
    Camera::ScreenToWorld(&camera, &point);
    // A ray level with the camera does not meet the horizontal plane and would divide by zero
    // below.
    if (point.y == c.y)
        return fallback;
    // How far along the ray the plane lies: camera at 20, point at 19 and height 1 give t = 19.
    const float t = (height - c.y) / (point.y - c.y);
    Vector3 target = c + (point - c) * t;
    const Game* game = Game::Instance();
    const float dt = game ? game->GetFrameStep() : 0.0f;
    // Moves the target along with the player by one frame: a move of 1 at speed 6 and a step of
    // 0.02 add 0.12.
    target.x += move.x * speed * dt;
    target.z += move.y * speed * dt;
    return target;
}

void PlayerInput::SwitchDevice(int32_t newDevice, const char* notice)
{
    // Set before the game is looked up, so the change holds without one; the local slot, if any,
    // gets the same device below.
    device = newDevice;
    Game* game = Game::Instance();
    if (!game)
        return;
    if (GameGUI* gui = game->GetGUI())
        gui->ShowNotice(notice, kNoticeSeconds, false, kNoticeKind);
    const int32_t local = game->GetLocalSlotIndex();
    if (local >= 0)
        game->GetSlot(local).inputDevice = newDevice;
}

void PlayerInput::UpdateDevice()
{
    Input* input = Input::Instance();
    if (!input)
        return;
    const Input::PadRecord& pad0 = input->GetPad(0);
    if (device == kKeyboardDevice) {
        const platform::PadState& now = pad0.current;
        // Counts only if no button was down before, so one held from earlier does not take control
        // from the keyboard.
        const bool newPress = now.buttons != 0 && pad0.previous.buttons == 0;
        const bool trigger = now.leftTrigger / 255.0f >= 0.5f || now.rightTrigger / 255.0f >= 0.5f;
        auto stick = [](int16_t x, int16_t y) {
            const float fx = x / 32767.0f;
            const float fy = y / 32767.0f;
            // Half deflection, squared.
            return fx * fx + fy * fy >= 0.25f;
        };
        if (input->IsPadConnected(0) &&
            (newPress || trigger || stick(now.leftX, now.leftY) || stick(now.rightX, now.rightY)))
            SwitchDevice(0, "Joystick ON");
    } else if (IsPad(device)) {
        bool used = false;
        for (int action = 0; action < kKeyActionCount && !used; ++action)
            used = (GetBoundKeyState(action) & kPressed) != 0;
        // A mouse click or release switches back; moving the mouse does not.
        for (int button = 0; button < Input::kMouseButtons && !used; ++button)
            used = (*input->GetDeviceByte(button) & (kPressed | kReleased)) != 0;
        if (used)
            SwitchDevice(kKeyboardDevice, "Joystick OFF");
    }
    Game* game = Game::Instance();
    if (!game)
        return;
    const bool escape = (input->GetKeyState(kEscapeKey) & kHeld) != 0;
    const bool start = (pad0.current.buttons & platform::PAD_START) && !(pad0.previous.buttons & platform::PAD_START);
    // The device is read after a possible switch above, so a Start press that brings in the pad
    // also pauses. Escape works with any device.
    const bool padStart = !game->IsPaused() && IsPad(device) && start;
    if (escape || padStart)
        if (GameGUI* gui = game->GetGUI())
            gui->SetPaused(true);
}
