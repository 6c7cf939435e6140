/*
 * Puts one given surface handle into the inherited surface table and marks itself ready and loaded
 * in the constructor, so none of the queued creation of its base class is needed. Size and sample
 * count are copied from the renderer and the application at construction and again on each
 * settings change. The destructor leaves the renderer's resource list before it clears the loading
 * and ready states.
 */
#include "engine/render/dx9/InternalRenderTextureDX.h"

#include "engine/render/Renderer.h"
#include "engine/runtime/app/Application.h"

namespace Tessaly::DX9 {

InternalRenderTextureDX::InternalRenderTextureDX(platform::gpu::SurfaceHandle color, platform::gpu::SurfaceHandle depth)
{
    if (color) {
        surfaces_.color[0] = color;
        surfaces_.colorCount = 1;
        FormatIndex = FORMAT_COLOR;
    } else {
        surfaces_.depth[0] = depth;
        surfaces_.depthCount = depth ? 1 : 0;
        FormatIndex = FORMAT_DEPTH_STENCIL;
    }
    TakeBackBufferSettings();
    if (Renderer* renderer = Renderer::Instance())
        renderer->AddRendererResource(this);
    m_deviceReady.store(1);
    Load();
}

InternalRenderTextureDX::~InternalRenderTextureDX()
{
    if (Renderer* renderer = Renderer::Instance())
        renderer->RemoveRendererResource(this);
    ExchangeLoadingState(LS_NONE);
    m_deviceReady.store(0);
}

// Skips the exchange when already loaded, so repeated calls change nothing.
void InternalRenderTextureDX::Load()
{
    if (GetLoadingState() != LS_LOADED)
        ExchangeLoadingState(LS_LOADED);
}

void InternalRenderTextureDX::TakeBackBufferSettings()
{
    SizeType = 1;
    Width = 1.0f;
    Height = 1.0f;
    if (Renderer* renderer = Renderer::Instance()) {
        uint16_t width = 0;
        uint16_t height = 0;
        renderer->GetBackBufferSize(width, height);
        m_width = width;
        m_height = height;
    }
    const Application* application = Application::Instance();
    m_samples = PowerOfTwoSamples(application ? int32_t(application->AntiAliasing) : 1);
}

} // namespace Tessaly::DX9
