/*
 * Follows the singleton scene manager to its current scene and camera on each call, caching
 * nothing, so a scene change takes effect at the next call.
 */
#include "engine/audio/ListenerCamera.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"

namespace Tessaly {

Camera* ListenerCamera()
{
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    return scene ? scene->GetCamera() : nullptr;
}

} // namespace Tessaly
