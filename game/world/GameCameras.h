// Stand-ins for the game camera and its camera nodes until the game cameras exist: scene objects
// that the game session names ("GameCam", "GameCameraNode", "UltraCameraNode"), places and makes
// the scene's active camera. The game camera is a perspective camera that follows the local
// player from a fixed offset; the nodes follow nobody.
#pragma once
#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"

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
};

class GameCameraNode : public Tessaly::Entity {
    TESSALY_CLASS(GameCameraNode)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "GameCameraNode"; }

    bool KeepPlayersWithin = false;
    bool UsePartyDistance = false;
    float GameAreaSize = 1.0f;
};

class UltraCameraNode : public Tessaly::Entity {
    TESSALY_CLASS(UltraCameraNode)

public:
    const char* GetTypeName() const override { return "UltraCameraNode"; }
};
