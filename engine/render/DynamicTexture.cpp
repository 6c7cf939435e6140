/*
 * Gathers CPU image writes in a staging image and marks it dirty; the per-frame Update turns that
 * mark into a QueueUpload call. SetImage first makes or resizes the staging image through
 * EnsureImage, while UpdateRegion writes only into one that exists. The staging pointer and the
 * three sides change under the dynamic-texture lock, but new images are made outside it, so the
 * state is checked again once the lock is retaken.
 */
#include "engine/render/DynamicTexture.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/plugins/ProcessLocks.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {
namespace {

ICriticalSection& DynamicLock()
{
    return GetProcessLock(ProcessLock::DynamicTexture);
}

uint16_t Limited(uint16_t side, uint32_t limit)
{
    // A limit of 0 counts as 1, because clamp needs a low bound no higher than its high one. With
    // a limit of 4096, 5000 becomes 4096 and 0 becomes 1.
    return uint16_t(std::clamp<uint32_t>(side, 1, std::max<uint32_t>(limit, 1)));
}

} // namespace

DynamicTexture::~DynamicTexture()
{
    if (staging_)
        staging_->Delete();
}

void DynamicTexture::RegisterMembers(const char* key)
{
    BaseTexture::RegisterMembers(key);
    Declare(key, "Filtering", Filtering, &DynamicTexture::SetFilteringCB);
    Declare(key, "Addressing", Addressing, &DynamicTexture::SetAddressingCB);
}

bool DynamicTexture::onLoad()
{
    m_format = GetNativeFormat();
    return Resource::onLoad();
}

void DynamicTexture::Update()
{
    Resource::Update();
    // While an upload is queued the mark stays set, so a later Update still picks up the change.
    if (dirty_.load() && !upload_.IsQueued())
        QueueUpload();
}

bool DynamicTexture::SettleStagingSize()
{
    bool resize = false;
    if (staging_) {
        // One zero side is enough to replace all three: 256 x 0 x 1 over a 128 x 64 x 1 staging
        // image becomes 128 x 64 x 1.
        if (!(m_width && m_height && m_depth)) {
            m_width = staging_->width;
            m_height = staging_->height;
            m_depth = staging_->depth;
        }
    }
    if (m_width && m_height && m_depth) {
        Renderer* renderer = Renderer::Instance();
        // Without a renderer or its caps the limit is 0xFFFF, the largest side a uint16_t can
        // hold.
        const RendererCaps* caps = renderer ? renderer->GetCaps() : nullptr;
        m_width = Limited(m_width, caps ? caps->MaxTextureSize : 0xFFFF);
        m_height = Limited(m_height, caps ? caps->MaxTextureSize : 0xFFFF);
        m_depth = Limited(m_depth, caps ? caps->MaxVolumeSize : 0xFFFF);
    }
    // Compared after clamping, so a staging image wider than the device allows is replaced too:
    // 8192 under a limit of 4096 asks for a new one.
    if (staging_)
        resize = m_width != staging_->width || m_height != staging_->height || m_depth != staging_->depth;
    return !staging_ || resize;
}

void DynamicTexture::EnsureImage()
{
    TextureImage* current = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    {
        ScopedLock hold(DynamicLock());
        if (!SettleStagingSize())
            return;
        current = staging_;
        width = m_width;
        height = m_height;
        depth = m_depth;
    }
    // Made outside the lock: making an image takes the plug-in registry's lock, and a device reset
    // takes the dynamic-texture lock under the renderer's resource-list lock.
    TextureImage* made = TextureImage::New();
    if (!made->Create(width, height, depth, GetNativeFormat(), depth > 1 ? Kind3D : Kind2D, 1)) {
        made->Delete();
        return;
    }
    // Whichever image loses is deleted after the lock is released: the new one if the recheck
    // fails, otherwise the one it replaces, which is null the first time.
    TextureImage* dropped = made;
    {
        ScopedLock hold(DynamicLock());
        // Put in place unless another thread changed the image or the size meanwhile.
        if (staging_ == current && m_width == width && m_height == height && m_depth == depth) {
            if (current)
                made->LoadSubImageEx(0, 0, width, height, current);
            staging_ = made;
            dropped = current;
        }
    }
    if (dropped)
        dropped->Delete();
}

void DynamicTexture::QueueUpload()
{
    dirty_.store(0);
}

// A volume is copied only when its width, height, format and depth all match, and its byte count
// is one slice's size times the depth. Volumes have no scaled path, so any other mix of kinds
// leaves the staging pixels as they were.
void DynamicTexture::CopyIntoStaging(const TextureImage* image)
{
    const bool sameSize =
        image->width == staging_->width && image->height == staging_->height && image->format == staging_->format;
    if (image->kind == Kind2D && staging_->kind == Kind2D) {
        if (sameSize)
            std::memcpy(staging_->pixels, image->pixels, staging_->LevelImageSize(0));
        else
            staging_->LoadSubImageEx(0, 0, staging_->width, staging_->height, image);
    } else if (image->kind == Kind3D && sameSize && image->depth == staging_->depth) {
        std::memcpy(staging_->pixels, image->pixels, staging_->LevelImageSize(0) * staging_->depth);
    }
}

void DynamicTexture::SetImage(const TextureImage* image)
{
    if (!image || !image->pixels)
        return;
    EnsureImage();
    bool staged = false;
    {
        ScopedLock hold(DynamicLock());
        staged = staging_ != nullptr;
    }
    // Without a size to make a staging image of, the image's copy becomes it; made outside the
    // lock too.
    TextureImage* copy = nullptr;
    if (!staged && (copy = image->Clone()) != nullptr)
        copy->Reformat(GetNativeFormat());
    {
        ScopedLock hold(DynamicLock());
        // The earlier look may be outdated: if another thread has put a staging image in place
        // since, the image is copied into that one and the unused clone is deleted below.
        if (!staging_ && copy) {
            staging_ = copy;
            copy = nullptr;
            m_width = staging_->width;
            m_height = staging_->height;
            m_depth = staging_->depth;
        } else if (staging_) {
            CopyIntoStaging(image);
        }
        // Set inside the lock, after the copy, so a thread that sees the mark and then takes the
        // lock finds the new pixels complete.
        dirty_.store(1);
    }
    if (copy)
        copy->Delete();
    // Outside the lock: the main thread takes it while it runs the notification queue.
    RequestFirstUpload();
    QueueUpload();
}

void DynamicTexture::UpdateRegion(const TextureImage* image, int x, int y)
{
    if (!image)
        return;
    ScopedLock hold(DynamicLock());
    if (!staging_)
        return;
    staging_->LoadSubImageEx(x, y, image->width, image->height, image);
    // Only marks the change; the next Update queues it, so several regions written in one frame
    // can share an upload.
    dirty_.store(1);
}

void DynamicTexture::SetFilteringCB(const SValue& value, int)
{
    Filtering = value.ToEnum(kFilteringNames);
    const int32_t filter = SamplerFilterOf(Filtering);
    // A negative result leaves the sampler on its previous filter, although Filtering already
    // holds the new value.
    if (filter >= 0)
        m_samplerFilter = uint8_t(filter);
}

void DynamicTexture::SetAddressingCB(const SValue& value, int)
{
    // Unlike Filtering, this field keeps the mapped sampler value, not the index from the name
    // list.
    Addressing = SamplerAddressingOf(value.ToEnum(kAddressingNames));
    m_samplerAddressing = uint8_t(Addressing);
}

void SetDynamicTextureFiltering(const SValue& value, DynamicTexture* texture)
{
    if (texture)
        texture->SetFilteringCB(value, 0);
}

void SetDynamicTextureAddressing(const SValue& value, DynamicTexture* texture)
{
    if (texture)
        texture->SetAddressingCB(value, 0);
}

} // namespace Tessaly
