// The terrain material's side that the terrain reads, until the terrain material exists: the four
// fixed layer colours of the colour texture ("FixedColors", four vector4, (1, 1, 1, 1) each).
// Setting one marks the colour texture of every terrain whose level uses this material for a
// rebuild at the terrain's next Update.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/PluginNode.h"

namespace Tessaly {

class TerrainMaterial : public PluginNode {
    TESSALY_CLASS(TerrainMaterial)
public:
    TerrainMaterial();
    const char* GetTypeName() const override { return "TerrainMaterial"; }
    void RegisterMembers(const char* key) override;

    // Stores colour `index` (0..3; others are ignored) and marks the terrains' colours dirty.
    void SetFixedColor(int index, const Vector4& color);
    void SetFixedColorsCB(const SValue& value, int index);

    Vector4 FixedColors[4];
};

} // namespace Tessaly
