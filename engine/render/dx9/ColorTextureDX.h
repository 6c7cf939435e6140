// The device side of a colour texture ("ColorTexture" in place of the engine class,
// "ColorTextureDX"): a notification on the main thread makes the 1 x 1 A8R8G8B8 device texture.
#pragma once
#include "engine/render/ColorTexture.h"
#include "engine/render/IRendererResource.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/resource/INotify.h"

#include <atomic>

namespace Tessaly::DX9 {

class ColorTextureDX : public ColorTexture, public INotify, public IRendererResource {
    TESSALY_CLASS_AS(ColorTextureDX, "ColorTexture")

public:
    const char* GetTypeName() const override { return "ColorTextureDX"; }
    uint8_t GetNativeFormat() const override;
    RenderSurfaces* GetDeviceSurfaces() override { return device_.Surfaces(); }
    bool onLoad() override;
    bool onUnload() override;
    bool IsIdle() const override;

    void Notify(uint32_t data) override;

    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void OnSettingsChanged() override {}
    void OnDeviceRelease() override { ReleaseDeviceObjects(); }

private:
    void ReleaseDeviceObjects();

    DeviceTextureSlot device_;
    std::atomic<uint8_t> uploadQueued_{0};
};

} // namespace Tessaly::DX9
