// The one table of vertex attribute locations: every vertex element (usage and usage index) has a
// fixed location, used by the vertex declarations and by the shader compiler alike.
#pragma once
#include "platform/gpu/RenderDevice.h"

namespace platform::gpu {

inline constexpr uint32_t kMaxAttributeLocations = 16;

// The location of a usage and index; -1 for a pair that has none.
int32_t AttributeLocation(ElementUsage usage, uint8_t usageIndex);

} // namespace platform::gpu
