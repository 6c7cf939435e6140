#include "engine/render/RenderableEntityResourceInstance.h"

#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Resource.h"

#include <algorithm>

namespace Tessaly {

Matrix4& RenderableEntityResourceInstance::GetWorldMatrix(Matrix4& out) const
{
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
        Renderer* renderer = Renderer::Instance();
        RenderScene* main = renderer ? renderer->GetMainScene() : nullptr;
        if (inScene && main && !Scene.load()) {
            if (const Resource* master = GetMaster())
                SortKey = master->GetSerial();
            main->AddRenderable(this);
        } else if (!inScene) {
            if (RenderScene* scene = Scene.load())
                scene->RemoveRenderable(this);
        }
    }
    inRenderScene_ = inScene;
}

} // namespace Tessaly
