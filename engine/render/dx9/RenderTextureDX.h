// The device side of a render texture ("RenderTexture" in place of the engine class,
// "RenderTextureDX"): a notification on the main thread makes the texture (2D, cube, depth) or
// the depth-stencil surface of the format at the size the settings and the back buffer give. The
// objects go with a lost device and come back at the current size after the reset; a texture
// sized from the back buffer follows its size changes. ReadPixels reads a colour target back.
#pragma once
#include "engine/render/IRendererResource.h"
#include "engine/render/QueuedNotice.h"
#include "engine/render/RenderTexture.h"
#include "engine/resource/INotify.h"
#include "platform/gpu/RenderDevice.h"

#include <atomic>

namespace Tessaly {
class RendererCaps;
}

namespace Tessaly::DX9 {

class RenderTextureDX : public RenderTexture, public INotify, public IRendererResource {
    TESSALY_CLASS_AS(RenderTextureDX, "RenderTexture")

public:
    const char* GetTypeName() const override { return "RenderTextureDX"; }
    uint8_t GetNativeFormat() const override;
    RenderSurfaces* GetDeviceSurfaces() override { return &surfaces_; }
    bool onLoad() override;
    // Drops a creation still queued first (its reference would keep the texture at a quit, when
    // no frame runs the queue again).
    void Unload() override;
    bool onUnload() override;
    bool IsIdle() const override;
    int32_t ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* destination) override;

    // Main thread: makes the device objects.
    void Notify(uint32_t data) override;

    void OnDeviceLost() override { ReleaseDeviceObjects(); }
    void OnDeviceReset() override;
    void OnSettingsChanged() override;
    void OnDeviceRelease() override { ReleaseDeviceObjects(); }

    // The size the device objects get from the settings, the back-buffer size and the limits.
    void ComputeSize(uint32_t backWidth, uint32_t backHeight, const RendererCaps& caps, uint32_t& width,
                     uint32_t& height) const;
    // The device format of the format index; false when there is none (a shadow map without depth
    // textures).
    static bool TargetFormatOf(int32_t format, const RendererCaps& caps, platform::gpu::TextureFormat& out);

protected:
    void ReleaseDeviceObjects();
    // The device objects at the current size (absent ones stay 0).
    void CreateDeviceObjects();

    RenderSurfaces surfaces_;
    // The device texture, or the depth-stencil surface of the depth-stencil formats.
    std::atomic<platform::gpu::TextureHandle> texture_{0};
    std::atomic<platform::gpu::SurfaceHandle> ownedDepth_{0};
    // The queued creation of the device objects.
    QueuedNotice creation_;
};

} // namespace Tessaly::DX9
