/*
 * Filters an indexed triangle list by distance to a point, comparing squares to avoid a root per
 * triangle.
 */
#include "game/world/DecalTriangles.h"

#include "engine/runtime/math/TriangleDistance.h"

using Tessaly::Vector3;

void DecalTriangles::Select(const Vector3& centre, float radius, uint32_t cap, uint32_t& selected,
                            std::vector<uint16_t>& out) const
{
    const float limit = radius * radius;
    // An incomplete last triangle is ignored: with a count of 8, i takes 0 and 3. `selected` is
    // not reset, so successive calls with the same counter share one cap.
    for (uint32_t i = 0; i + 2 < count && selected < cap; i += 3) {
        const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        const Vector3 pa{positions[a * 3], positions[a * 3 + 1], positions[a * 3 + 2]};
        const Vector3 pb{positions[b * 3], positions[b * 3 + 1], positions[b * 3 + 2]};
        const Vector3 pc{positions[c * 3], positions[c * 3 + 1], positions[c * 3 + 2]};
        if (Tessaly::SquaredDistanceToTriangle(centre, pa, pb, pc) >= limit)
            continue;
        out.insert(out.end(), {a, b, c});
        ++selected;
    }
}
