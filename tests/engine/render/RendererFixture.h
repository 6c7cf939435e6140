// An application and the device back end registered under a plug-in root, started and
// initialised headless (the device created), on the device a test chooses.
#pragma once
#include "engine/render/dx9/RendererDX.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Plugins.h"
#include "engine/runtime/TypeCompatibilityTable.h"
#include "platform/gpu/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace TestSupport {

// The recording device the last factory call made, set up by the test's `configure`.
inline platform::gpu::RecordingDevice* g_recording = nullptr;
inline void (*g_configure)(platform::gpu::RecordingDevice&) = nullptr;

inline std::unique_ptr<platform::gpu::RenderDevice> MakeRecordingDevice()
{
    auto device = std::make_unique<platform::gpu::RecordingDevice>();
    if (g_configure)
        g_configure(*device);
    g_recording = device.get();
    return device;
}

class RendererFixture : public ::testing::Test {
protected:
    // `recording` false: the OpenGL device. `headless` false: the video driver the environment
    // names.
    void Boot(bool recording, bool headless = true)
    {
        if (headless)
            setenv("SDL_VIDEODRIVER", "dummy", 1);
        platform::gpu::SetRenderDeviceFactory(recording ? &MakeRecordingDevice : nullptr);
        root = new Tessaly::Plugins();
        app = Tessaly::RegisterPlugin<Tessaly::Application>(root);
        renderer = Tessaly::RegisterPlugin<Tessaly::DX9::RendererDX>(root);
        if (registerMore)
            registerMore(root);
        Tessaly::BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
        root->onAllPluginsInit();
    }
    void TearDown() override
    {
        if (!root)
            return;
        root->Stop();
        root->Uninit();
        root->onAllPluginsUninit();
        root->Delete();
        platform::gpu::SetRenderDeviceFactory(nullptr);
        g_configure = nullptr;
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            renderer->Update();
    }
    void Send(platform::WindowMessageType type)
    {
        platform::WindowMessage message;
        message.type = type;
        app->HandleMessage(message);
    }

    // Registers further plug-ins under the root before start-up, when set.
    void (*registerMore)(Tessaly::PluginNode* root) = nullptr;
    Tessaly::Plugins* root = nullptr;
    Tessaly::Application* app = nullptr;
    Tessaly::DX9::RendererDX* renderer = nullptr;
};

} // namespace TestSupport
