// An application and the device back end registered under a plug-in root, started and
// initialised headless (the device created), on the device a test chooses.
#pragma once
#include "engine/render/dx9/RendererDX.h"
#include "engine/render/PostProcess.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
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
    // `recording` false: the OpenGL device. The video driver is the one the environment names (the
    // test programs' is the headless one).
    void Boot(bool recording)
    {
        platform::gpu::SetRenderDeviceFactory(recording ? &MakeRecordingDevice : nullptr);
        root = new Tessaly::Plugins();
        if (registerFirst)
            registerFirst(root);
        app = Tessaly::RegisterPlugin<Tessaly::Application>(root);
        renderer = registerRenderer ? registerRenderer(root) : Tessaly::RegisterPlugin<Tessaly::DX9::RendererDX>(root);
        if (registerMore)
            registerMore(root);
        Tessaly::BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
        root->onAllPluginsInit();
        // Plug-ins initialised after the renderer (the immediate renderer, the post-process) queue
        // their buffers' creation; run it now so that the frames below start with an empty queue.
        if (renderer)
            renderer->ProcessNotifications(true);
    }
    // The recording device with the post-process registered too, VSync off, one frame drawn and
    // every queued notification run (the buffers made at start-up exist on the device).
    void BootRecordingWithPostProcess()
    {
        registerMore = [](Tessaly::PluginNode* parent) { Tessaly::RegisterPlugin<Tessaly::PostProcess>(parent); };
        Boot(true);
        Tessaly::Scriptable::SetAttributeValue(Tessaly::SValue(false), renderer, "VSync", 0);
        renderer->Update();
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

    // Registers further plug-ins under the root before start-up, when set: before the application
    // and the renderer, or after them.
    void (*registerFirst)(Tessaly::PluginNode* root) = nullptr;
    void (*registerMore)(Tessaly::PluginNode* root) = nullptr;
    // Registers the renderer in place of the device back end, when set (a class derived from it).
    Tessaly::DX9::RendererDX* (*registerRenderer)(Tessaly::PluginNode* root) = nullptr;
    Tessaly::Plugins* root = nullptr;
    Tessaly::Application* app = nullptr;
    Tessaly::DX9::RendererDX* renderer = nullptr;
};

} // namespace TestSupport
