// The game camera, "GameCam": the camera the game renders from during play. It follows one camera
// node at a time (CameraNodes.h), blending its position, rotation and field of view toward the
// node after every switch, and adds screen shakes on top. The local player's tick (and, in a network
// game without a live local player, the session's update) runs UpdateCamera once a frame. Scripts
// reach the current node's attributes through the camera ("Rotation", "JoyDumpingFactor" ...).
// Main thread only.
#pragma once
#include "engine/resource/Camera.h"
#include "engine/resource/EntityRef.h"
#include "game/world/CameraNodes.h"

#include <cstdint>
#include <vector>

class GameCamera : public Tessaly::Camera {
    TESSALY_CLASS(GameCamera)

public:
    // "Fov" and "zFar" after Start.
    static constexpr float kStartFov = 45.0f;
    static constexpr float kStartFarPlane = 1000.0f;

    struct CameraShake {
        float Amplitude;
        float Duration;
        float Remaining;
    };

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "GameCamera"; }
    // At the origin with a zero rotation, no shakes, the camera's start, "Fov" 45, "zFar" 1000,
    // no blend and no node, the shake clock at 0.
    void Start() override;
    // Back at the origin with a zero rotation, without shakes.
    void Reset();
    // Places the camera at `position` looking straight down (along (0, -1, 0)).
    void PlaceAbove(const Tessaly::Vector3& position);
    // The frame's step: follow the node (blending after a switch), shake, forward, then the
    // camera's update. Nothing but the node's in-use flag while this is not the scene's camera.
    void UpdateCamera();

    // Switches to `node` (null: the session's "GameCameraNode"): the old node's in-use flag
    // cleared, the new one's set, blend factor 0, blend speed `speed`. Anything but a CameraNode
    // logs "Invalid camera node" and changes nothing.
    void SetCamera(Tessaly::PluginNode* node, float speed);
    // A non-empty name is looked up in the current scene (finding nothing selects the session's
    // "GameCameraNode"); an empty name selects it directly.
    void SetCamera(const char* name, float speed);
    // The current node, resolved by name when it went; null when none.
    Tessaly::CameraNode* GetCameraNode() { return m_node.Get(); }
    float GetBlendFactor() const { return m_blendFactor; }
    void SetBlendFactor(float factor) { m_blendFactor = factor; }
    float GetBlendSpeed() const { return m_blendSpeed; }
    // The viewing direction published by the last UpdateCamera.
    const Tessaly::Vector3& GetViewForward() const { return m_forward; }
    const std::vector<CameraShake>& GetShakes() const { return m_shakes; }
    // A shake of `amplitude` world units over `seconds`.
    void AddShake(float amplitude, float seconds);

    // The current node's attributes, as the camera's own dynamic members.
    bool HasDynamicMembers() const override { return true; }
    Tessaly::AttributeDescriptor GetDynamicMemberByName(const char* name) override;
    Tessaly::AttributeDescriptor GetDynamicMemberById(int32_t id) override;
    Tessaly::SValue GetDynamicMemberValue(int32_t id, int index) override;
    void SetDynamicMemberValue(int32_t id, const Tessaly::SValue& value, int index) override;

    // Script methods: "SetCamera" (node or name, blend speed 1 when absent; nothing without
    // arguments), "SetRotation" (degrees, seconds 0.85 when absent), "Shake" (amplitude, seconds 0.1
    // when absent) and "GetCameraNode".
    Tessaly::SValue SetCamera_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetRotation_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Shake_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetCameraNode_f(int argc, Tessaly::SValue* argv);

private:
    // The node resolved, else the session's "GameCameraNode" bound with factor 1 and speed 0.
    Tessaly::CameraNode* NodeForMembers();
    // Binds `node`, marks it in use, blend factor 0 and speed `speed`.
    void Bind(Tessaly::CameraNode* node, float speed);
    void FollowNode(Tessaly::CameraNode& node);
    void ApplyShakes(int64_t stepMicroseconds);

    Tessaly::Vector3 m_forward{0.0f, 0.0f, 1.0f};
    uint64_t m_shakeClock = 0;
    float m_blendFactor = 0.0f;
    float m_blendSpeed = 0.0f;
    Tessaly::EntityRef<Tessaly::CameraNode> m_node;
    std::vector<CameraShake> m_shakes;
};
