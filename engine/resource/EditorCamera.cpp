/*
 * Turns pad input into the angles, position and speed of a free camera. Update gathers the pad and
 * frame time while this is the scene's camera, and Steer turns before it moves, so movement
 * follows the new rotation. The change bits set on the way are left for the base Update, which
 * therefore runs last.
 */
#include "engine/resource/EditorCamera.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/math/MathScalar.h"

#include <algorithm>
#include <cstdlib>

namespace Tessaly {
namespace {

// Degrees per unit of stick deflection and second.
constexpr float kLookRate = 0.0025f;
// World units per unit of stick deflection, per unit of speed and second.
constexpr float kMoveRate = 1e-4f;
// A trigger held further than this steps the speed.
constexpr uint8_t kTriggerPressed = 128;

bool Beyond(int16_t axis)
{
    // The comparison is strict, so a deflection of exactly 20000 still counts as rest.
    return std::abs(int32_t(axis)) > EditorCamera::kDeadZone;
}

} // namespace

void EditorCamera::RegisterMembers(const char* key)
{
    Camera::RegisterMembers(key);
    Declare(key, "Speed", Speed);
    Declare(key, "MouseSensibility", MouseSensibility);
}

void EditorCamera::Start()
{
    Camera::Start();
    SetFovCB(SValue(45.0f), 0);
    SetZFarCB(SValue(1000.0f), 0);
    Yaw = Pitch = 0.0f;
}

void EditorCamera::Update()
{
    if (m_sceneCamera) {
        const Input* input = Input::Instance();
        const platform::PadState* pad = input && input->IsPadConnected(0) ? &input->GetPad(0).current : nullptr;
        const Application* application = Application::Instance();
        // Without an application the step is zero, yet Steer still clamps the speed and sets the
        // aspect.
        const float seconds = application ? float(double(application->GetDeltaMicroseconds()) * 1e-6) : 0.0f;
        Steer(pad, seconds);
    }
    Camera::Update();
}

void EditorCamera::Steer(const platform::PadState* pad, float seconds)
{
    // A stall of half a second counts as one thirtieth, so the camera does not leap.
    seconds = std::min(seconds, kMaxFrameSeconds);
    if (pad)
        Look(*pad, seconds);
    if (AnglesChanged) {
        Pitch = std::clamp(Pitch, -kMaxPitch, kMaxPitch);
        Quaternion::FromEuler(Yaw, Pitch, 0.0f, Rot);
        AnglesChanged = false;
    }
    if (pad)
        Move(*pad, seconds);
    Speed = std::clamp(Speed, kMinSpeed, kMaxSpeed);
    SetAspectCB(SValue(IsRendererFullScreen() ? GetRendererDisplayAspect() : 0.0f), 0);
}

void EditorCamera::Look(const platform::PadState& pad, float seconds)
{
    // Full deflection over 1/60 s turns about 1.37 degrees: 32767 * 0.016667 * 0.0025.
    if (Beyond(pad.rightX))
        Yaw += float(pad.rightX) * seconds * kLookRate;
    if (Beyond(pad.rightY))
        Pitch -= float(pad.rightY) * seconds * kLookRate;
    m_pendingChanges |= CHANGE_ROTATION;
    AnglesChanged = true;
}

void EditorCamera::Move(const platform::PadState& pad, float seconds)
{
    Matrix3 axes;
    Matrix3::FromQuaternion(Rot, axes);
    const Vector3 before = Pos;
    if (Beyond(pad.leftY)) {
        // At Speed 10 a full stick covers about 32.8 units a second, while the lift buttons below
        // cover 10.
        const float step = float(pad.leftY) * Speed * seconds * kMoveRate;
        Pos = Pos + Vector3{axes.m[2][0], axes.m[2][1], axes.m[2][2]} * step;
    }
    if (Beyond(pad.leftX)) {
        const float step = float(pad.leftX) * Speed * seconds * kMoveRate;
        Pos = Pos + Vector3{axes.m[0][0], axes.m[0][1], axes.m[0][2]} * step;
    }
    if (pad.buttons & (platform::PAD_DPAD_UP | platform::PAD_RIGHT_SHOULDER))
        Pos.y += Speed * seconds;
    if (pad.buttons & (platform::PAD_DPAD_DOWN | platform::PAD_LEFT_SHOULDER))
        Pos.y -= Speed * seconds;
    if (Pos.x != before.x || Pos.y != before.y || Pos.z != before.z)
        m_pendingChanges |= CHANGE_POSITION;
    // Added per frame, not per second; Steer clamps the result after this call.
    if (pad.rightTrigger > kTriggerPressed)
        Speed += 1.0f;
    if (pad.leftTrigger > kTriggerPressed)
        Speed -= 1.0f;
}

} // namespace Tessaly
