#include "engine/render/IRenderable.h"

#include "engine/render/RenderScene.h"

namespace Tessaly {

IRenderable::~IRenderable()
{
    if (m_scene)
        m_scene->RemoveRenderable(this);
}

} // namespace Tessaly
