/*
 * Moves a drawable instance in and out of the main render scene and hands out its world matrix and
 * corners. SetInRenderScene acts only when its flag changes; the join and leave steps go by Scene,
 * the pointer to the scene that lists the instance.
 */
#include "engine/render/RenderableEntityResourceInstance.h"

#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Resource.h"

#include <algorithm>

namespace Tessaly {

Matrix4& RenderableEntityResourceInstance::GetWorldMatrix(Matrix4& out) const
{
    // The qualified call is needed: an unqualified one would reach this override again and never
    // return.
    return TransformableEntityResourceInstance::GetWorldMatrix(out);
}

void RenderableEntityResourceInstance::CopyBoundingCorners(Vector3* out) const
{
    if (out)
        std::copy(m_worldCorners, m_worldCorners + 8, out);
}

void RenderableEntityResourceInstance::SetInRenderScene(bool inScene)
{
    if (inScene != inRenderScene_) {
        if (inScene)
            JoinMainRenderScene();
        else
            LeaveRenderScene();
    }
    inRenderScene_ = inScene;
}

void RenderableEntityResourceInstance::JoinMainRenderScene()
{
    Renderer* renderer = Renderer::Instance();
    RenderScene* main = renderer ? renderer->GetMainScene() : nullptr;
    if (!main || Scene.load())
        return;
    // The key is set before the scene gets the instance, so it is never listed under an old key.
    if (const Resource* master = GetMaster())
        SortKey = master->GetSerial();
    main->AddRenderable(this);
}

void RenderableEntityResourceInstance::LeaveRenderScene()
{
    if (RenderScene* scene = Scene.load())
        scene->RemoveRenderable(this);
}

} // namespace Tessaly
