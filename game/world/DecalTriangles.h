// The triangle test of projected decals: which triangles of an indexed list come strictly nearer
// than a radius to a point. QuorlDecal's generation runs it over a mesh's, a skinned model's or a
// part's index list; any thread.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

struct DecalTriangles {
    // The list tested: `count` indices (whole triangles only) into `positions`, three floats a
    // vertex, `vertexCount` of them.
    const uint16_t* indices = nullptr;
    uint32_t count = 0;
    const float* positions = nullptr;
    uint32_t vertexCount = 0;

    // Appends to `out` the three indices of each triangle whose closest point lies nearer than
    // `radius` to `centre` (in the positions' space), counting them in `selected`, until `selected`
    // reaches `cap`. A triangle with an index not below vertexCount is skipped.
    void Select(const Tessaly::Vector3& centre, float radius, uint32_t cap, uint32_t& selected,
                std::vector<uint16_t>& out) const;
};
