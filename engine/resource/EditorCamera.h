// A free-fly camera ("EditorCamera") for inspecting a level, driven by game pad 0 while it is its
// scene's camera: the right stick turns it (yaw, and pitch within +-85 degrees), the left stick
// moves it along its own axes, up on the pad or the right shoulder lifts it, down or the left
// shoulder lowers it, and the triggers change its speed by one a frame. Main thread only.
#pragma once
#include "engine/resource/Camera.h"
#include "platform/GamePad.h"

namespace Tessaly {

class EditorCamera : public Camera {
    TESSALY_CLASS(EditorCamera)

public:
    // Stick deflection (of 32767) that a look or move needs to exceed.
    static constexpr int32_t kDeadZone = 20000;
    // Longest frame step, in seconds.
    static constexpr float kMaxFrameSeconds = 0.033333335f;
    static constexpr float kMinSpeed = 0.2f;
    static constexpr float kMaxSpeed = 400.0f;
    static constexpr float kMaxPitch = 85.0f;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "EditorCamera"; }
    // The camera's start, then Fov 45 and zFar 1000 through their setters, yaw and pitch 0.
    void Start() override;
    // While it is the scene's camera: steered by pad 0 over the application's frame delta. Then
    // the camera's Update.
    void Update() override;

    // One frame's steering with `pad` (null: no pad connected) over `seconds` (capped at
    // kMaxFrameSeconds): look, rotation, movement, speed steps and clamp, and the aspect.
    void Steer(const platform::PadState* pad, float seconds);

    // Movement speed in world units per second.
    float Speed = 10.0f;
    // Stored only.
    float MouseSensibility = 45.0f;
    // Degrees.
    float Yaw = 0.0f;
    float Pitch = 0.0f;
    // The angles changed this frame.
    bool AnglesChanged = false;

private:
    void Look(const platform::PadState& pad, float seconds);
    void Move(const platform::PadState& pad, float seconds);
};

} // namespace Tessaly
