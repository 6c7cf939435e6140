// Stand-ins for the game camera and its camera nodes until the game cameras exist: scene objects
// that the game session names ("GameCam", "GameCameraNode", "UltraCameraNode"), places and makes
// the scene's active camera. The game camera is a perspective camera that follows the local
// player from a fixed offset; the nodes follow nobody. Switching the camera to a node only records
// the node, its in-use flag, the blend factor and the blend speed.
#pragma once
#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"
#include "engine/resource/EntityRef.h"
#include "game/world/CameraPath.h"

#include <cstdint>
#include <vector>

class GameCamera : public Tessaly::Camera {
    TESSALY_CLASS(GameCamera)

public:
    // The far plane after start, until the game camera's own settings exist.
    static constexpr float kStartFarPlane = 1000.0f;

    // The camera's start, then its far plane at kStartFarPlane.
    void Start() override;
    const char* GetTypeName() const override { return "GameCamera"; }
    // Back at the origin with a zero rotation.
    void Reset();
    // Places the camera at `position` looking straight down (along (0, -1, 0)).
    void PlaceAbove(const Tessaly::Vector3& position);
    // Keeps the camera kFollowHeight above and kFollowDistance behind (-z) `target`, looking at it;
    // the view matrix follows at once.
    void UpdateCamera(const Tessaly::Vector3& target);

    static constexpr float kFollowHeight = 20.0f;
    static constexpr float kFollowDistance = 20.0f;

    void RegisterMembers(const char* key) override;
    // Switches to `node` (null: the session's "GameCameraNode"): the old node's in-use flag
    // cleared, the new one's set, blend factor 0, blend speed `speed`. Anything but a
    // GameCameraNode or UltraCameraNode logs "Invalid camera node" and changes nothing.
    void SetCamera(Tessaly::PluginNode* node, float speed);
    // A non-empty name is looked up in the current scene (finding nothing selects the session's
    // "GameCameraNode"); an empty name selects it directly.
    void SetCamera(const char* name, float speed);
    // The current node (resolved by name when it went); null when none.
    Tessaly::Entity* GetCameraNode() { return m_node.Get(); }
    float GetBlendFactor() const { return m_blendFactor; }
    float GetBlendSpeed() const { return m_blendSpeed; }
    // Script method "SetCamera" (node or name, blend speed 1 when absent); nothing without arguments.
    Tessaly::SValue SetCamera_f(int argc, Tessaly::SValue* argv);

private:
    Tessaly::EntityRef<Tessaly::Entity> m_node;
    float m_blendFactor = 0.0f;
    float m_blendSpeed = 0.0f;
};

class GameCameraNode : public Tessaly::Entity {
    TESSALY_CLASS(GameCameraNode)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "GameCameraNode"; }

    bool KeepPlayersWithin = false;
    bool UsePartyDistance = false;
    float GameAreaSize = 1.0f;
    // Set while the game camera follows the node.
    bool inUse = false;
};

class UltraCameraNode : public Tessaly::Entity {
    TESSALY_CLASS(UltraCameraNode)

public:
    const char* GetTypeName() const override { return "UltraCameraNode"; }

    // Set while the game camera follows the node.
    bool inUse = false;
    // The running camera path instance (not owned; null when none) and the entity it plays
    // relative to.
    CameraPathInstance* instance = nullptr;
    Tessaly::EntityRef<Tessaly::Entity> owner;
};
