/*
 * Gives a colour texture its one-pixel device texture. onLoad queues a notification with the
 * renderer, and Notify later creates the texture if needed and uploads the current colour.
 * uploadQueued_ links the two: it allows one pending notification at a time and keeps the object
 * from being idle until that has run.
 */
#include "engine/render/dx9/ColorTextureDX.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/Renderer.h"
#include "engine/render/dx9/TextureUpload.h"

namespace Tessaly::DX9 {

uint8_t ColorTextureDX::GetNativeFormat() const
{
    return BGRA8;
}

bool ColorTextureDX::onLoad()
{
    // A device texture left from an earlier load (its notification ran after the unload) is kept
    // and given the current colour: the load goes on either way.
    if (Renderer* renderer = Renderer::Instance(); renderer && !uploadQueued_.exchange(1)) {
        // This reference keeps the object alive while the notification is pending; Notify releases
        // it. The exchange above ensures that a second load before then adds neither a reference
        // nor a queue entry.
        AddRef();
        renderer->QueueNotification(this);
    }
    return ColorTexture::onLoad();
}

bool ColorTextureDX::IsIdle() const
{
    return uploadQueued_.load() == 0 && ColorTexture::IsIdle();
}

void ColorTextureDX::Notify(uint32_t)
{
    platform::gpu::RenderDevice* device = RendererDevice();
    if (device && device_.Get() == 0) {
        platform::gpu::TextureDescription description;
        description.width = description.height = 1;
        device_.Set(device->CreateTexture(description));
        m_width = m_height = m_depth = 1;
        if (Renderer* renderer = Renderer::Instance())
            renderer->AddRendererResource(this);
    }
    // Runs for a new and for a kept device texture, so a reload only replaces the pixel. One BGRA8
    // pixel makes both the row pitch and the total size 4 bytes.
    if (device && device_.Get() != 0) {
        uint8_t pixel[4];
        GetPixel(pixel);
        device->UploadTexture(device_.Get(), 0, 0, pixel, 4, 4);
        m_deviceReady.store(1);
    }
    // The flag is cleared before Release, which may drop the last reference; no member may be
    // touched after it.
    uploadQueued_.store(0);
    Release();
}

bool ColorTextureDX::onUnload()
{
    // Readiness is withdrawn before the device texture is released.
    m_deviceReady.store(0);
    if (Renderer* renderer = Renderer::Instance())
        renderer->RemoveRendererResource(this);
    ReleaseDeviceObjects();
    return ColorTexture::onUnload();
}

void ColorTextureDX::ReleaseDeviceObjects()
{
    m_deviceReady.store(0);
    device_.Release();
}

} // namespace Tessaly::DX9
