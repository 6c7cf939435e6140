#include "game/world/MapGameLink.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"

namespace MapGameLink {
namespace {

float g_farPlane = 1000.0f;
bool g_physicsEnabled = false;

} // namespace

float GetFarPlane()
{
    return g_farPlane;
}

void SetFarPlane(float farPlane)
{
    g_farPlane = farPlane;
}

void SetPhysicsEnabled(bool enabled)
{
    g_physicsEnabled = enabled;
}

bool IsPhysicsEnabled()
{
    return g_physicsEnabled;
}

Tessaly::Scene* CurrentScene()
{
    Tessaly::SceneManager* scenes = Tessaly::SceneManager::Instance();
    return scenes ? scenes->GetCurrentScene() : nullptr;
}

const char* CurrentSceneName()
{
    Tessaly::Scene* scene = CurrentScene();
    return scene ? scene->GetSceneName().c_str() : "";
}

} // namespace MapGameLink
