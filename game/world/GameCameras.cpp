#include "game/world/GameCameras.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/session/Game.h"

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

namespace {

// The in-use flag of a camera node; null for anything else.
bool* CameraNodeInUse(PluginNode* node)
{
    if (auto* gameNode = dynamic_cast<GameCameraNode*>(node))
        return &gameNode->inUse;
    if (auto* ultraNode = dynamic_cast<UltraCameraNode*>(node))
        return &ultraNode->inUse;
    return nullptr;
}

} // namespace

void GameCamera::RegisterMembers(const char* key)
{
    Camera::RegisterMembers(key);
    DeclareMethod(key, "SetCamera", "(STRING, FLOAT)", "VOID", 0, &GameCamera::SetCamera_f);
}

void GameCamera::SetCamera(PluginNode* node, float speed)
{
    if (node && !CameraNodeInUse(node)) {
        TESSALY_LOG_ERROR_AT("Tessaly::GameCamera::SetCamera(254)", "Invalid camera node");
        return;
    }
    if (Entity* current = m_node.Get())
        if (bool* inUse = CameraNodeInUse(current))
            *inUse = false;
    if (!node) {
        Game* game = Game::Instance();
        node = game ? game->GetGameCameraNode() : nullptr;
    }
    m_node = node;
    if (bool* inUse = CameraNodeInUse(node))
        *inUse = true;
    m_blendFactor = 0.0f;
    m_blendSpeed = speed;
}

void GameCamera::SetCamera(const char* name, float speed)
{
    PluginNode* node = nullptr;
    if (name && name[0] != '\0')
        if (SceneManager* scenes = SceneManager::Instance(); scenes && scenes->GetCurrentScene())
            node = scenes->GetCurrentScene()->FindObject(name);
    SetCamera(node, speed);
}

SValue GameCamera::SetCamera_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    const float speed = argc > 1 ? argv[1].ToFloat() : 1.0f;
    if (argv[0].Type() == TYPE_OBJECT)
        SetCamera(dynamic_cast<PluginNode*>(argv[0].GetObject()), speed);
    else
        SetCamera(argv[0].ToStdString().c_str(), speed);
    return SValue();
}

void GameCameraNode::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    Declare(key, "KeepPlayersWithin", KeepPlayersWithin);
    Declare(key, "UsePartyDistance", UsePartyDistance);
    Declare(key, "GameAreaSize", GameAreaSize);
}
