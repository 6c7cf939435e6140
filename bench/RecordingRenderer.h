// The benchmarks' renderer on the recording device: the application and the device back end
// started with their buffers made, and a clear of the device's call log between iterations.
#pragma once
#include "engine/render/dx9/RendererDX.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/gpu/RecordingDevice.h"

#include <cstdlib>
#include <memory>

namespace RecordingRenderer {

inline platform::gpu::RecordingDevice* g_device = nullptr;

inline std::unique_ptr<platform::gpu::RenderDevice> MakeDevice()
{
    auto device = std::make_unique<platform::gpu::RecordingDevice>();
    g_device = device.get();
    return device;
}

// Boots the application, the plug-ins `more` registers (when given) and the renderer on the
// recording device, and runs one frame and its notifications; answers the renderer.
inline Tessaly::DX9::RendererDX* Boot(void (*more)(Tessaly::PluginNode*) = nullptr)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::gpu::SetRenderDeviceFactory(&MakeDevice);
    auto* root = new Tessaly::Plugins();
    Tessaly::RegisterPlugin<Tessaly::Application>(root);
    if (more)
        more(root);
    auto* renderer = Tessaly::RegisterPlugin<Tessaly::DX9::RendererDX>(root);
    Tessaly::BuildTypeCompatibilityTable();
    root->PreInit();
    root->Start();
    root->onAllPluginsInit();
    renderer->Update();
    renderer->ProcessNotifications(true);
    return renderer;
}

// Empties the device's call log, draws and buffer locks.
inline void ClearDeviceLog()
{
    g_device->ClearLog();
    g_device->draws.clear();
    g_device->locks.clear();
}

} // namespace RecordingRenderer
