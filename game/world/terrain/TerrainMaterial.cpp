/*
 * Holds four layer colours, white at first, and sends writes from the registered member through
 * SetFixedColor, so that they get the same range check and terrain notice.
 */
#include "game/world/terrain/TerrainMaterial.h"

#include "engine/runtime/object/SValue.h"
#include "game/world/terrain/QuorlHeightmap.h"

namespace Tessaly {

TerrainMaterial::TerrainMaterial()
{
    for (Vector4& color : FixedColors)
        color = {1.0f, 1.0f, 1.0f, 1.0f};
}

void TerrainMaterial::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "FixedColors", FixedColors, &TerrainMaterial::SetFixedColorsCB);
}

void TerrainMaterial::SetFixedColor(int index, const Vector4& color)
{
    if (index < 0 || index > 3)
        return;
    FixedColors[index] = color;
    // Follows the store, so a reader reacting to the notice finds the new colour.
    QuorlHeightmap::FixedColorsChanged(this);
}

void TerrainMaterial::SetFixedColorsCB(const SValue& value, int index)
{
    SetFixedColor(index, value.ToVector4());
}

} // namespace Tessaly
