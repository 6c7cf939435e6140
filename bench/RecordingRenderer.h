// The benchmarks' renderer on the recording device: the application and the device back end
// started with their buffers made, and a clear of the device's call log between iterations.
#pragma once
#include "engine/render/dx9/RendererDX.h"
#include "engine/render/dx9/ShaderDX.h"
#include "engine/resource/ResourceLoader.h"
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

// Boots the application and the renderer on the recording device, with the plug-ins `addPlugins`
// registers under the root after the renderer, and runs one frame and its notifications; answers
// the renderer.
inline Tessaly::DX9::RendererDX* Boot(void (*addPlugins)(Tessaly::Plugins* root) = nullptr)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform::gpu::SetRenderDeviceFactory(&MakeDevice);
    auto* root = new Tessaly::Plugins();
    Tessaly::RegisterPlugin<Tessaly::Application>(root);
    auto* renderer = Tessaly::RegisterPlugin<Tessaly::DX9::RendererDX>(root);
    if (addPlugins)
        addPlugins(root);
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

// Runs `frame` at least three times and until the loader is idle: the first frames load the basic
// shaders and build their variants, and draws wait for them.
inline void WarmUp(void (*frame)(), Tessaly::ResourceLoader* loader)
{
    for (int i = 0; i < 3 || !loader->IsLoaderIdle(); ++i) {
        frame();
        Tessaly::DX9::ShaderDX::WaitForOutstanding(10000);
        Tessaly::Renderer::Instance()->ProcessNotifications(true);
        loader->Update();
    }
}

// The device draws one call of `frame` makes.
inline std::size_t DrawsOf(void (*frame)())
{
    ClearDeviceLog();
    frame();
    return g_device->draws.size();
}

} // namespace RecordingRenderer
