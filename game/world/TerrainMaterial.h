// The terrain material's side that the terrain reads, until the terrain material exists: the four
// fixed layer colours of the colour texture. Changing one marks the colour texture of every terrain
// whose level uses this material for a rebuild at its next Update.
#pragma once
#include "engine/runtime/Vector.h"

namespace Tessaly {

class TerrainMaterial {
public:
    TerrainMaterial();
    virtual ~TerrainMaterial() = default;

    // Stores colour `index` (0..3; others are ignored) and marks the terrains' colours dirty.
    void SetFixedColor(int index, const Vector4& color);
    const Vector4& GetFixedColor(int index) const { return FixedColors[index]; }

    Vector4 FixedColors[4];
};

} // namespace Tessaly
