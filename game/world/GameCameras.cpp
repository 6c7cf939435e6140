#include "game/world/GameCameras.h"

#include "engine/runtime/math/Quaternion.h"

using namespace Tessaly;

void GameCamera::Start()
{
    Camera::Start();
    SetZFarCB(SValue(kStartFarPlane), 0);
}

void GameCamera::Reset()
{
    SetPosition(Vector3{0.0f, 0.0f, 0.0f});
    SetRotation(Quaternion{0.0f, 0.0f, 0.0f, 0.0f});
}

void GameCamera::PlaceAbove(const Vector3& position)
{
    SetPosition(position);
    // A pitch of a quarter turn takes the view axis (+z) onto (0, -1, 0).
    Quaternion down;
    Quaternion::FromEuler(0.0f, 90.0f, 0.0f, down);
    SetRotation(down);
}

void GameCamera::UpdateCamera(const Vector3& target)
{
    SetPosition(target + Vector3{0.0f, kFollowHeight, -kFollowDistance});
    Vector3 view{0.0f, -kFollowHeight, kFollowDistance};
    Vector3::Normalize(view);
    Quaternion looking;
    Quaternion::FromDirection(view, looking);
    SetRotation(looking);
    UpdateViewMatrix();
}

void GameCameraNode::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    Declare(key, "KeepPlayersWithin", KeepPlayersWithin);
    Declare(key, "UsePartyDistance", UsePartyDistance);
    Declare(key, "GameAreaSize", GameAreaSize);
}
