/*
 * Chooses each new device's back end: a stored factory first, then the environment, then OpenGL.
 */
#include "platform/gpu/RenderDevice.h"
#include "platform/Environment.h"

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
    // Loaded once, so a concurrent store of null cannot land between the test and the call.
    if (RenderDeviceFactory factory = g_factory.load())
        return factory();
    if (platform::ReadEnvironment("TESSALY_RENDER_DEVICE") == "recording")
        return std::make_unique<RecordingDevice>();
    return std::make_unique<GlDevice>();
}

void SetRenderDeviceFactory(RenderDeviceFactory factory)
{
    // Affects later creations only; devices already made stay as they are.
    g_factory.store(factory);
}

} // namespace platform::gpu
