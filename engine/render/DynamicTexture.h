// A texture filled from CPU images while the game runs ("DynamicTexture", "DynamicTextureBase"):
// glyph pages, lookup images, the terrain's layer maps. Its staging image (of the texture's width,
// height and depth, in the native format) takes whole images and regions under the process-wide
// dynamic-texture lock from any thread; the device back end (dx9/DynamicTextureDX) uploads it on
// the main thread and makes it again after a device reset, then tells the listener.
#pragma once
#include "engine/render/BaseTexture.h"
#include "engine/render/QueuedNotice.h"

namespace Tessaly {

class DynamicTexture;

// Told on the main thread when a dynamic texture's device texture was made again after a reset.
class IDynamicTextureListener {
public:
    virtual ~IDynamicTextureListener() = default;
    virtual void OnDeviceTextureRecreated(DynamicTexture* texture) = 0;
};

class DynamicTexture : public BaseTexture {
    TESSALY_CLASS(DynamicTexture)

public:
    DynamicTexture() = default;
    // Deletes the staging image.
    ~DynamicTexture() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "DynamicTextureBase"; }
    bool onLoad() override;
    // The per-frame step: a changed staging image is queued for upload.
    void Update() override;

    // Makes the staging image of the texture's size (sides 0 are taken from an existing staging
    // image; sides are clamped to the device limits); an image of another size is copied scaled
    // into the new one. Any thread, without the dynamic-texture lock: the new image is made
    // outside it and put in place under it.
    virtual void EnsureImage();
    // Marks the staging image uploaded; the device class queues its upload.
    virtual void QueueUpload();
    uint32_t GetWidth() const override { return m_width ? m_width : 1; }
    uint32_t GetHeight() const override { return m_height ? m_height : 1; }
    // Copies the image into the staging image: byte for byte when it has the staging image's size
    // and format, else scaled over the whole of it. Without a staging image the image's copy
    // becomes it. Any thread; no image is made while the dynamic-texture lock is held.
    virtual void SetImage(const TextureImage* image);
    // Copies the image at (x, y) of the staging image at its own size. Any thread.
    virtual void UpdateRegion(const TextureImage* image, int x, int y);
    virtual void SetListener(IDynamicTextureListener* listener) { listener_ = listener; }

    void SetFilteringCB(const SValue& value, int index);
    void SetAddressingCB(const SValue& value, int index);

    // Read under the dynamic-texture lock.
    TextureImage* GetStagingImage() const { return staging_; }
    bool IsDirty() const { return dirty_.load() != 0; }
    bool IsUploadQueued() const { return upload_.IsQueued(); }

    int32_t Filtering = 1;
    int32_t Addressing = 0;

protected:
    // Queues the device class's notification when the texture is loaded and not on the device yet.
    virtual void RequestFirstUpload() {}
    // Under the dynamic-texture lock: settles the texture's sides against the staging image's
    // (EnsureImage's rule); true when a staging image of those sides is still to be made.
    bool SettleStagingSize();
    // Under the dynamic-texture lock, with a staging image: SetImage's copy.
    void CopyIntoStaging(const TextureImage* image);

    TextureImage* staging_ = nullptr;
    IDynamicTextureListener* listener_ = nullptr;
    // The device class's queued upload.
    QueuedNotice upload_;
    std::atomic<uint8_t> dirty_{0};
};

// Setters for code outside the class (post-process, glyph pages); each behaves as the callback.
void SetDynamicTextureFiltering(const SValue& value, DynamicTexture* texture);
void SetDynamicTextureAddressing(const SValue& value, DynamicTexture* texture);

} // namespace Tessaly
