#include "platform/gpu/RenderDevice.h"

#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RecordingDevice.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform::gpu {

namespace {
std::atomic<RenderDeviceFactory> g_factory{nullptr};
}

std::unique_ptr<RenderDevice> CreateRenderDevice()
{
    if (RenderDeviceFactory factory = g_factory.load())
        return factory();
    const char* kind = std::getenv("TESSALY_RENDER_DEVICE");
    if (kind && std::strcmp(kind, "recording") == 0)
        return std::make_unique<RecordingDevice>();
    return std::make_unique<GlDevice>();
}

void SetRenderDeviceFactory(RenderDeviceFactory factory)
{
    g_factory.store(factory);
}

} // namespace platform::gpu
