/*
 * Removes a renderable from the scene that still lists it on destruction, so the scene is not left
 * pointing at freed memory.
 */
#include "engine/render/IRenderable.h"

#include "engine/render/RenderScene.h"
#include "engine/runtime/app/Log.h"

namespace Tessaly {

IRenderable::~IRenderable()
{
    RenderScene* scene = Scene.load();
    if (!scene)
        return;
    TESSALY_LOG_ERROR_AT("Tessaly::IRenderable::~IRenderable(11)", "%s",
                         "Trying to remove an object while it's in a render scene");
    scene->RemoveRenderable(this);
}

} // namespace Tessaly
