// The ground quads of a frame: textured rectangles laid on the ground (selection circles, markers,
// area outlines, ground meshes), gathered in one batch per material and drawn by the level's
// transparent and additive passes. A quad is cut into a grid of cells whose corners take the
// terrain height, or lies flat 0.01 above an object a downward ray finds. Queueing may come from
// any thread: the batch table is guarded by one spin flag, which drawing and clearing hold for
// their whole pass.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Tessaly {
class Map;
class Material;
} // namespace Tessaly

// One draped vertex as a ground mesh caches it (36 bytes): position, texture coordinates, colour.
struct GroundVertex {
    Tessaly::Vector3 position;
    Tessaly::Vector2 uv;
    Tessaly::Vector4 color;
};
static_assert(sizeof(GroundVertex) == 36, "a cached ground vertex is 36 bytes");

// Where a quad's draped vertices are kept between frames (a ground mesh's cache); empty until the
// first draw after it was emptied.
struct GroundMeshCache {
    std::vector<GroundVertex> vertices;
};

// One queued quad.
struct GroundQuad {
    Tessaly::Vector2 min;
    Tessaly::Vector2 max;
    Tessaly::Vector4 color;
    // Radians: minus the rotation given in degrees.
    float rotation = 0.0f;
    // The height of a flat quad, valid with hasHeight.
    float height = 0.0f;
    // The first component of every vertex's second texture coordinate pair.
    float extra = 0.0f;
    bool hasHeight = false;
    GroundMeshCache* holder = nullptr;
};

// The cell grid of a quad: whole units from the floor of its smaller corner to the ceiling of its
// larger one, cut into cells of one unit per 20 (and one more).
struct GroundGrid {
    int32_t x0 = 0, z0 = 0, width = 0, depth = 0, sx = 1, sz = 1;

    static GroundGrid Of(const GroundQuad& quad);
    // The count the capacity test uses (at least the vertices written).
    uint32_t CapacityCount() const;
    // How far every vertex is raised.
    float Lift() const { return 0.02f * float(sx) * float(sz); }
};

class GroundQuads {
public:
    static constexpr uint32_t kBatchQuads = 256;
    static constexpr uint32_t kScratchVertices = 16384;
    using Batch = std::vector<GroundQuad>;

    // The batch of a material: its resource serial in the low word; the high word is Priority +
    // 2147483647 for a particle material, else 0.
    static uint64_t BatchKey(const Tessaly::Material& material);
    // Appends the quad to its material's batch while that has fewer than 256; false when nothing
    // was queued (a material id the material manager does not hold, a full batch, a rectangle of
    // no extent or with a corner that is not finite).
    static bool Add(uint32_t materialId, const GroundQuad& quad);
    // Draws every batch allowed by the current render mask.
    static void Render();
    // Empties every batch (keys and room stay).
    static void Clear();
    // A cache about to go: no batch keeps pointing at it.
    static void ForgetHolder(const GroundMeshCache* holder);
    // A copy of the batches in key order.
    static std::vector<std::pair<uint64_t, Batch>> Batches();

    // Writes the draped vertices of the quad over the level `map` (flat ground without one):
    // positions, texture coordinates and white colours; answers the count.
    static uint32_t WriteDraped(const Tessaly::Map* map, const GroundQuad& quad, const GroundGrid& grid,
                                Tessaly::Vector3* positions, Tessaly::Vector2* uvs, Tessaly::Vector4* colors);

    // The drawing scratch (made at the first draw; its release goes to the application's exit
    // list) and its release.
    static bool HasScratch();
    static void ReleaseScratch();
};
