// Camera nodes: cameras never rendered from that compute where the game camera should be; the game
// camera (GameCameras.h) follows one at a time and marks it in use (the camera's scene-camera flag)
// while it does. A plain `CameraNode` stays where its scene or a script puts it; the
// `GameCameraNode` looks down at the local player from the level's height and distance, leads the
// view toward where the player aims, turns about the vertical axis on request and lets a network
// player without a live character watch the others; the `UltraCameraNode` plays a camera path
// relative to the entity that owns it. Main thread only.
#pragma once
#include "engine/resource/Camera.h"
#include "engine/resource/EntityRef.h"
#include "game/world/CameraPath.h"

#include <cstdint>

class Player;

namespace Tessaly {

class CameraNode : public Camera {
    TESSALY_CLASS(CameraNode)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "CameraNode"; }
    // The camera's start; "Fov" 45, "zFar" 1000, the flag bytes cleared.
    void Start() override;
    // Every change flag set, "Aspect" for the display, then the camera's update.
    void Update() override;
    // The entity's step, then a box of 0.6 on each side when the local box is empty (both corners
    // within 0.1 of the origin).
    void OnAddToScene() override;
    using Entity::SetRotation;
    // Turns the view to `angle` degrees over `seconds`; nothing for a plain node.
    virtual void SetRotation(float angle, float seconds);
    // The change callback of "Debug": the value as a script bool.
    void SetDebugCB(const SValue& value, int index);

    bool IsInUse() const { return m_sceneCamera; }
    void SetInUse(bool inUse) { m_sceneCamera = inUse; }

    // When false a game camera node skips its computation.
    bool Active = true;
    // Stored for scripts and scene files; no node behaviour reads them.
    bool KeepPlayersWithin = false;
    bool UsePartyDistance = false;
    float GameAreaSize = 0.7f;
    bool Debug = false;

protected:
    // The plain node's update: flags, aspect, camera update.
    void FinishUpdate();

    uint8_t m_flags[2] = {};
};

class GameCameraNode : public CameraNode {
    TESSALY_CLASS(GameCameraNode)

public:
    // Height and distance without a level entity; the spectator's.
    static constexpr float kDefaultHeight = 15.0f;
    static constexpr float kDefaultDistance = 15.0f;
    static constexpr float kSpectatorHeight = 10.0f;
    static constexpr float kSpectatorDistance = 12.0f;
    // The shortest rotation animation, and the distance from the target at which it snaps.
    static constexpr float kShortestTurn = 0.1f;
    static constexpr float kTurnSnap = 0.001f;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "GameCameraNode"; }
    // The node's start; the animation, look and offset fields zeroed, zoom 1, spectated id 0.
    void Start() override;
    // The play camera's step: height and distance from the level (zoomed), the rotation animation,
    // the orientation, the look target (the local player led by its device, spectating in a network
    // game, slot 0's last known position, or 10 ahead) and the position behind it; then the plain
    // node's.
    void Update() override;
    using Entity::SetRotation;
    // Start angle = "Rotation", target = angle, over `seconds` (at least kShortestTurn).
    void SetRotation(float angle, float seconds) override;
    // "Rotation" written through reflection: the animation to the value over 1 second.
    void SetRotationCB(const SValue& value, int index);

    const Vector3& GetLookTarget() const { return m_lookTarget; }
    const Vector3& GetForward() const { return m_forward; }
    Vector2 GetPadOffset() const { return {m_offsetX, m_offsetZ}; }
    float GetZoom() const { return m_zoom; }
    int32_t GetSpectatedIndex() const { return m_spectatedIndex; }
    int32_t GetSpectatedNetworkId() const { return m_spectatedNetworkId; }

    float Rotation = 0.0f;
    float JoyDumpingFactor = 9.0f;
    Vector2 JoyScaleBox{0.3f, 0.5f};
    float JoyForwardOffsetFactor = -3.0f;
    float MouseForwardOffset = -4.0f;

private:
    // True while the animation ran this frame.
    bool AnimateRotation(float dt);
    // The look target at the local player, led by its device; zoom toward its weapon's.
    void FollowPlayer(Player& player, float dt);
    // Watching the live players of a network game in turn: the look target, this frame's height
    // and distance, the watched network id and the notice.
    void Spectate(float& h, float& d);
    // A client tells the peers (game event 15) when the watched player changes.
    void RecordSpectated(int32_t networkId);

    // Rotation animation.
    int64_t m_turnElapsed = 0;
    float m_turnStart = 0.0f;
    float m_turnTarget = 0.0f;
    float m_turnDuration = 0.0f;
    Vector3 m_forward{0.0f, 0.0f, 1.0f};
    Vector3 m_lookTarget{0.0f, 0.0f, 0.0f};
    float m_offsetX = 0.0f;
    float m_offsetZ = 0.0f;
    float m_zoom = 1.0f;
    int32_t m_spectatedIndex = 0;
    int32_t m_spectatedNetworkId = 0;
};

class UltraCameraNode : public CameraNode {
    TESSALY_CLASS(UltraCameraNode)

public:
    const char* GetTypeName() const override { return "UltraCameraNode"; }
    // With a running instance: one step of it; with an owner: placed from the instance's state in
    // the owner's frame; then the plain node's update.
    void Update() override;

    // The running camera path instance (not owned; null when none) and the entity it plays
    // relative to.
    CameraPathInstance* instance = nullptr;
    EntityRef<Entity> owner;
};

// The rotation applied to +Z.
Vector3 ForwardOf(const Quaternion& q);
// "Aspect" of the game camera and its nodes: in full screen the display aspect ratio (the game
// renderer's aspect setting), else 0 (automatic).
float DisplayAspect();

} // namespace Tessaly
