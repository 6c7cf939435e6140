/*
 * Gives an instance its sort key and lists it in the renderer's current scene.
 */
#include "engine/model/MainSceneListing.h"

#include "engine/render/RenderScene.h"
#include "engine/render/RenderableEntityResourceInstance.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Entity.h"

namespace Tessaly {

bool JoinMainScene(RenderableEntityResourceInstance& instance, const Entity* entity)
{
    Renderer* renderer = Renderer::Instance();
    if (RenderScene* current = renderer ? renderer->GetCurrentScene() : nullptr) {
        // Set before the listing; instances of one master share a key.
        if (const Resource* master = instance.GetMaster())
            instance.SortKey = master->GetSerial();
        if (!instance.Scene.load())
            current->AddRenderable(&instance);
    }
    // Depends on the entity alone, even when nothing was listed.
    return entity && entity->m_inScene;
}

} // namespace Tessaly
