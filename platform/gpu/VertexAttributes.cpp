/*
 * Gives each pair of vertex usage and usage index a fixed location from 0 to 14, or -1 when it has
 * none.
 */
#include "platform/gpu/VertexAttributes.h"

namespace platform::gpu {

int32_t AttributeLocation(ElementUsage usage, uint8_t usageIndex)
{
    switch (usage) {
    case ElementUsage::Position: return usageIndex == 0 ? 0 : -1;
    case ElementUsage::Normal: return usageIndex == 0 ? 1 : -1;
    case ElementUsage::Tangent: return usageIndex == 0 ? 2 : -1;
    // Colours take 3 and 4; index 2 is refused, since it would land on the first texture
    // coordinate at 5.
    case ElementUsage::Color: return usageIndex < 2 ? 3 + usageIndex : -1;
    // Texture coordinates 0-7 at 5-12.
    case ElementUsage::TexCoord: return usageIndex < 8 ? 5 + usageIndex : -1;
    case ElementUsage::BlendIndices: return usageIndex == 0 ? 13 : -1;
    case ElementUsage::BlendWeight: return usageIndex == 0 ? 14 : -1;
    }
    return -1;
}

} // namespace platform::gpu
