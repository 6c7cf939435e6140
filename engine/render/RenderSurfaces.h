// The device objects a texture hands to the renderer: the device texture that SetTexture binds
// and the surfaces it can be drawn into (one colour surface per cube face, or one; one depth
// surface). Filled by the device back end on the main thread; handles are 0 while absent.
#pragma once
#include "platform/gpu/RenderDevice.h"

#include <cstdint>

namespace Tessaly {

struct RenderSurfaces {
    static constexpr uint32_t kMaxSurfaces = 6;

    uint16_t colorCount = 0;
    uint16_t depthCount = 0;
    // Bound by SetTexture; not owned by the record.
    platform::gpu::TextureHandle texture = 0;
    platform::gpu::SurfaceHandle color[kMaxSurfaces] = {};
    platform::gpu::SurfaceHandle depth[1] = {};
};

} // namespace Tessaly
