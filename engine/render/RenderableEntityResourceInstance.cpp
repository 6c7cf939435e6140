#include "engine/render/RenderableEntityResourceInstance.h"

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

} // namespace Tessaly
