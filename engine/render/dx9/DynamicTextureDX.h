// The device side of a dynamic texture ("DynamicTexture" in place of the engine class,
// "DynamicTextureDX"): a notification on the main thread makes the one-level A8R8G8B8 device
// texture of the staging image's kind and uploads the staging image (cube textures get no pixels).
// The device texture is lost with the device and made again from the staging image after a
// reset, after which the listener is told.
#pragma once
#include "engine/render/DynamicTexture.h"
#include "engine/render/IRendererResource.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/resource/INotify.h"

namespace Tessaly::DX9 {

class DynamicTextureDX : public DynamicTexture, public INotify, public IRendererResource {
    TESSALY_CLASS_AS(DynamicTextureDX, "DynamicTexture")

public:
    const char* GetTypeName() const override { return "DynamicTextureDX"; }
    uint8_t GetNativeFormat() const override;
    RenderSurfaces* GetDeviceSurfaces() override { return device_.Surfaces(); }
    bool onLoad() override;
    // Drops an upload still queued first: it would hold the texture busy (never idle, so never
    // unloaded) until a frame runs the queue, and none may come (a quit).
    void Unload() override;
    bool onUnload() override;
    bool IsIdle() const override;
    // Queues the upload of the staging image when the device texture exists.
    void QueueUpload() override;
    // Main thread: copies the staging image into the device texture.
    virtual void Upload();

    void Notify(uint32_t data) override;

    void OnDeviceLost() override { ReleaseDeviceObjects(); }
    void OnDeviceReset() override;
    void OnSettingsChanged() override {}
    void OnDeviceRelease() override { ReleaseDeviceObjects(); }

protected:
    void RequestFirstUpload() override;

private:
    // Queues the notification with a reference that it gives back; false when one is queued.
    bool QueueNotify();
    // Takes a queued upload off the renderer's queue and gives back the reference it held.
    void DropQueuedUpload();
    // Makes the device texture when there is none, then uploads.
    void CreateAndUpload();
    // The one-level device texture of the staging image's kind; false without one.
    bool MakeDeviceTexture(platform::gpu::RenderDevice& device);
    void ReleaseDeviceObjects();

    DeviceTextureSlot device_;
};

} // namespace Tessaly::DX9
