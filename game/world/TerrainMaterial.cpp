/*
 * Holds four layer colours, opaque white at first; a valid change is stored before the terrain is
 * told of it.
 */
#include "game/world/TerrainMaterial.h"

#include "game/world/QuorlHeightmap.h"

namespace Tessaly {

TerrainMaterial::TerrainMaterial()
{
    for (Vector4& color : FixedColors)
        color = {1.0f, 1.0f, 1.0f, 1.0f};
}

void TerrainMaterial::SetFixedColor(int index, const Vector4& color)
{
    if (index < 0 || index > 3)
        return;
    FixedColors[index] = color;
    QuorlHeightmap::FixedColorsChanged(this);
}

} // namespace Tessaly
