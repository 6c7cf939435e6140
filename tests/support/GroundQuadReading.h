// Reading the ground quads the frames of a test queue: the level's pass is kept from drawing (and
// emptying) them, and the batches are read back by material.
#pragma once
#include "game/render/RendererTalvex.h"
#include "game/world/GroundMesh.h"
#include "game/world/Map.h"

#include <cstdint>
#include <vector>

namespace GroundQuadReading {

struct Queued {
    uint32_t materialId;
    GroundQuad quad;
};

// The current level draws only its Default pass from now on: its quads stay in the batches.
inline void KeepQueued()
{
    if (Tessaly::Map* map = Tessaly::Map::GetCurrentMap())
        map->RenderMask = RendererTalvex::kMaskDefault;
}

// Every queued quad, batch by batch.
inline std::vector<Queued> All()
{
    std::vector<Queued> all;
    for (const auto& [key, batch] : GroundQuads::Batches())
        for (const GroundQuad& quad : batch)
            all.push_back({uint32_t(key), quad});
    return all;
}

// The quads queued with the material (a material or an instance of one).
inline std::vector<GroundQuad> Of(const Tessaly::PluginNode* material)
{
    std::vector<GroundQuad> found;
    const uint32_t id = GroundMesh::MaterialId(material);
    for (const Queued& queued : All())
        if (id != 0 && queued.materialId == id)
            found.push_back(queued.quad);
    return found;
}

// The rotation the quad was queued with, in degrees.
inline float RotationDegrees(const GroundQuad& quad)
{
    return -quad.rotation * 180.0f / 3.14159265358979f;
}

} // namespace GroundQuadReading
