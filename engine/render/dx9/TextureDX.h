// The device side of a file texture ("Texture" in place of the engine class, "TextureDX"): the
// load step runs on a loader thread as the engine class's, then a notification on the main thread
// makes the device texture from the image and frees the image (unless the owner supplies it).
// File textures survive a device reset; a device release frees their device texture.
#pragma once
#include "engine/render/IRendererResource.h"
#include "engine/render/QueuedNotice.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/render/Texture.h"
#include "engine/resource/INotify.h"

#include <atomic>

namespace Tessaly::DX9 {

class TextureDX : public Texture, public INotify, public IRendererResource {
    TESSALY_CLASS_AS(TextureDX, "Texture")

public:
    TextureDX() = default;
    // Warns and frees an image that is still held.
    ~TextureDX() override;

    const char* GetTypeName() const override { return "TextureDX"; }
    uint8_t GetNativeFormat() const override;
    RenderSurfaces* GetDeviceSurfaces() override { return device_.Surfaces(); }
    // False while device objects of an earlier load still exist.
    bool onLoad() override;
    // Drops an upload still queued first (its reference would keep the texture at a quit, when
    // no frame runs the queue again).
    void Unload() override;
    bool onUnload() override;
    // Not idle (not unloaded) while an upload is queued.
    bool IsIdle() const override;

    // Main thread: makes the device texture from the image.
    void Notify(uint32_t data) override;

    void OnDeviceLost() override {}
    void OnDeviceReset() override {}
    void OnSettingsChanged() override {}
    void OnDeviceRelease() override { ReleaseDeviceObjects(); }

    bool IsUploadQueued() const { return upload_.IsQueued(); }

private:
    void ReleaseDeviceObjects();

    DeviceTextureSlot device_;
    QueuedNotice upload_;
};

} // namespace Tessaly::DX9
