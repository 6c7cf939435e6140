#include "game/world/GroundMesh.h"

#include "engine/runtime/memory/BoundedRecord.h"

namespace {
// Nothing draws the queue yet and nothing empties it while the game runs: past this many quads
// the older half is forgotten.
constexpr std::size_t kMaxQueued = 4096;
} // namespace

void GroundMesh::AddQuad(const Tessaly::Vector2& min, const Tessaly::Vector2& max, Tessaly::PluginNode* material,
                         float rotation, const std::array<float, 5>& numbers, Tessaly::PluginNode* onObject,
                         float factor, const Tessaly::Vector4& color)
{
    Tessaly::AppendBounded(Queued(), {min, max, material, rotation, numbers, onObject, factor, color}, kMaxQueued);
}

std::vector<GroundMesh::QueuedQuad>& GroundMesh::Queued()
{
    static std::vector<QueuedQuad> queued;
    return queued;
}
