// The device's own back buffer or its depth surface as a render texture, so that the renderer binds
// it like any other: it holds the one surface it is made with without owning it, is loaded and
// ready at once and takes its size and sample count from the back buffer. The back end makes a new
// pair after every reset and deletes them itself (plainly, never started as plug-ins).
#pragma once
#include "engine/render/dx9/RenderTextureDX.h"

namespace Tessaly::DX9 {

class InternalRenderTextureDX : public RenderTextureDX {
public:
    // One of the two surfaces is 0.
    InternalRenderTextureDX(platform::gpu::SurfaceHandle color, platform::gpu::SurfaceHandle depth);
    // Leaves the resource list; the surface is the back end's.
    ~InternalRenderTextureDX() override;

    const char* GetTypeName() const override { return "InternalRenderTextureDX"; }
    void Load() override;
    void Unload() override {}
    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void OnSettingsChanged() override { TakeBackBufferSettings(); }
    void OnDeviceRelease() override {}

private:
    // SizeType 1 with factors 1, the back buffer's size and the application's sample count.
    void TakeBackBufferSettings();
};

} // namespace Tessaly::DX9
