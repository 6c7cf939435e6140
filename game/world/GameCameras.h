// Stand-ins for the game camera and its camera nodes until the game cameras exist: plain scene
// objects that the game session names ("GameCam", "GameCameraNode", "UltraCameraNode"), places
// and makes the scene's active camera. They follow nobody.
#pragma once
#include "engine/resource/Camera.h"
#include "engine/resource/Entity.h"

class GameCamera : public Tessaly::Camera {
    TESSALY_CLASS(GameCamera)

public:
    const char* GetTypeName() const override { return "GameCamera"; }
    // Back at the origin with a zero rotation.
    void Reset();
    // Places the camera at `position` looking straight down (along (0, -1, 0)).
    void PlaceAbove(const Tessaly::Vector3& position);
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
