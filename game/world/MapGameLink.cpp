/*
 * Forwards far-plane, physics and scene requests to the running game. The camera and scene are
 * looked up on each call rather than cached, so a missing one gives a fallback value.
 */
#include "game/world/MapGameLink.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "game/session/Game.h"
#include "game/session/GamePhysics.h"
#include "game/world/GameCameras.h"

namespace MapGameLink {
namespace {

// The far plane while no game camera exists.
float g_farPlane = GameCamera::kStartFarPlane;

GameCamera* TheGameCamera()
{
    Game* game = Game::Instance();
    return game ? game->GetGameCamera() : nullptr;
}

} // namespace

float GetFarPlane()
{
    GameCamera* camera = TheGameCamera();
    return camera ? camera->zFar : g_farPlane;
}

void SetFarPlane(float farPlane)
{
    // With a camera, g_farPlane stays untouched; a value stored there earlier is not handed to a
    // camera that appears later.
    if (GameCamera* camera = TheGameCamera())
        camera->SetZFarCB(Tessaly::SValue(farPlane), 0);
    else
        g_farPlane = farPlane;
}

void SetPhysicsEnabled(bool enabled)
{
    GamePhysics::SetEnabled(enabled);
}

bool IsPhysicsEnabled()
{
    return GamePhysics::IsEnabled();
}

Tessaly::Scene* CurrentScene()
{
    Tessaly::SceneManager* scenes = Tessaly::SceneManager::Instance();
    return scenes ? scenes->GetCurrentScene() : nullptr;
}

const char* CurrentSceneName()
{
    Tessaly::Scene* scene = CurrentScene();
    // Without a scene the result is an empty string, not null.
    return scene ? scene->GetSceneName().c_str() : "";
}

} // namespace MapGameLink
