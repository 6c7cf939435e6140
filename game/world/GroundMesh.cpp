#include "game/world/GroundMesh.h"

void GroundMesh::AddQuad(const Tessaly::Vector2& min, const Tessaly::Vector2& max, Tessaly::PluginNode* material,
                         float rotation, const std::array<float, 5>& numbers, Tessaly::PluginNode* onObject,
                         float factor, const Tessaly::Vector4& color)
{
    Queued().push_back({min, max, material, rotation, numbers, onObject, factor, color});
}

std::vector<GroundMesh::QueuedQuad>& GroundMesh::Queued()
{
    static std::vector<QueuedQuad> queued;
    return queued;
}
