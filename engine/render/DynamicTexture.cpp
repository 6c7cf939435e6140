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
    if (dirty_.load() && !uploadQueued_.load())
        QueueUpload();
}

void DynamicTexture::EnsureImage()
{
    TextureImage* old = nullptr;
    if (staging_) {
        const bool allSet = m_width && m_height && m_depth;
        if (allSet && (m_width != staging_->width || m_height != staging_->height || m_depth != staging_->depth)) {
            old = staging_;
            staging_ = nullptr;
        } else if (!allSet) {
            m_width = staging_->width;
            m_height = staging_->height;
            m_depth = staging_->depth;
        }
    }
    if (m_width && m_height && m_depth) {
        Renderer* renderer = Renderer::Instance();
        const RendererCaps* caps = renderer ? renderer->GetCaps() : nullptr;
        m_width = Limited(m_width, caps ? caps->MaxTextureSize : 0xFFFF);
        m_height = Limited(m_height, caps ? caps->MaxTextureSize : 0xFFFF);
        m_depth = Limited(m_depth, caps ? caps->MaxVolumeSize : 0xFFFF);
    }
    if (!staging_) {
        TextureImage* image = TextureImage::New();
        if (image->Create(m_width, m_height, m_depth, GetNativeFormat(), m_depth > 1 ? Kind3D : Kind2D, 1)) {
            staging_ = image;
            if (old)
                staging_->LoadSubImageEx(0, 0, m_width, m_height, old);
        } else {
            image->Delete();
        }
    }
    if (old)
        old->Delete();
}

void DynamicTexture::QueueUpload()
{
    dirty_.store(0);
}

void DynamicTexture::SetImage(const TextureImage* image)
{
    if (!image || !image->pixels)
        return;
    {
        ScopedLock hold(DynamicLock());
        EnsureImage();
        if (staging_) {
            const bool sameSize = image->width == staging_->width && image->height == staging_->height &&
                                  image->format == staging_->format;
            if (image->kind == Kind2D && staging_->kind == Kind2D) {
                if (sameSize)
                    std::memcpy(staging_->pixels, image->pixels, staging_->LevelImageSize(0));
                else
                    staging_->LoadSubImageEx(0, 0, staging_->width, staging_->height, image);
            } else if (image->kind == Kind3D && sameSize && image->depth == staging_->depth) {
                std::memcpy(staging_->pixels, image->pixels, staging_->LevelImageSize(0) * staging_->depth);
            }
        } else if ((staging_ = image->Clone()) != nullptr) {
            staging_->Reformat(GetNativeFormat());
            m_width = staging_->width;
            m_height = staging_->height;
            m_depth = staging_->depth;
        }
        dirty_.store(1);
    }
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
    dirty_.store(1);
}

void DynamicTexture::SetFilteringCB(const SValue& value, int)
{
    Filtering = value.ToEnum(kFilteringNames);
    const int32_t filter = SamplerFilterOf(Filtering);
    if (filter >= 0)
        m_samplerFilter = uint8_t(filter);
}

void DynamicTexture::SetAddressingCB(const SValue& value, int)
{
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
