#include "engine/render/dx9/DynamicTextureDX.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/plugins/ProcessLocks.h"
#include "platform/gpu/TextureFormats.h"

namespace Tessaly::DX9 {

using namespace platform::gpu;

uint8_t DynamicTextureDX::GetNativeFormat() const
{
    return BGRA8;
}

bool DynamicTextureDX::onLoad()
{
    // A device texture left from an earlier load is filled again by the upload queued here; the
    // load never waits for it to go. Another thread may be handing over an image meanwhile: the
    // staging pointer is read under its lock.
    bool staged = false;
    {
        ScopedLock hold(GetProcessLock(ProcessLock::DynamicTexture));
        staged = staging_ != nullptr;
    }
    if (staged)
        QueueNotify();
    return DynamicTexture::onLoad();
}

bool DynamicTextureDX::IsIdle() const
{
    return !upload_.IsQueued() && DynamicTexture::IsIdle();
}

bool DynamicTextureDX::QueueNotify()
{
    return upload_.Queue(*this, *this);
}

void DynamicTextureDX::RequestFirstUpload()
{
    if (GetLoadingState() == LS_LOADED && !m_deviceReady.load())
        QueueNotify();
}

void DynamicTextureDX::QueueUpload()
{
    if (GetLoadingState() == LS_LOADED && device_.Get() != 0 && staging_ && QueueNotify())
        dirty_.store(0);
}

void DynamicTextureDX::Notify(uint32_t)
{
    // An upload dropped meanwhile took the reference back already.
    if (!upload_.TakeRun())
        return;
    CreateAndUpload();
    Release();
}

void DynamicTextureDX::CreateAndUpload()
{
    RenderDevice* device = RendererDevice();
    if (!device)
        return;
    if (device_.Get() == 0) {
        if (!MakeDeviceTexture(*device))
            return;
        if (Renderer* renderer = Renderer::Instance())
            renderer->AddRendererResource(this);
    }
    Upload();
    m_deviceReady.store(1);
}

bool DynamicTextureDX::MakeDeviceTexture(RenderDevice& device)
{
    {
        ScopedLock hold(GetProcessLock(ProcessLock::DynamicTexture));
        if (!staging_)
            return false;
    }
    EnsureImage();  // before the lock: it makes images outside it
    ScopedLock hold(GetProcessLock(ProcessLock::DynamicTexture));
    if (!staging_)
        return false;
    TextureDescription description;
    description.kind = staging_->kind == Kind3D ? TextureKind::Volume
                       : staging_->kind == KindCube ? TextureKind::Cube
                                                    : TextureKind::Plain;
    description.usage = TextureUsage::Dynamic;
    description.width = staging_->width;
    description.height = staging_->kind == KindCube ? staging_->width : staging_->height;
    description.depth = staging_->kind == Kind3D ? staging_->depth : 1;
    const TextureHandle texture = device.CreateTexture(description);
    device_.Set(texture);
    return texture != 0;
}

void DynamicTextureDX::Upload()
{
    RenderDevice* device = RendererDevice();
    if (!device || device_.Get() == 0)
        return;
    ScopedLock hold(GetProcessLock(ProcessLock::DynamicTexture));
    if (!staging_ || staging_->kind == KindCube || staging_->format != BGRA8)
        return;
    const uint32_t rowPitch = uint32_t(staging_->width) * 4;
    device->UploadTexture(device_.Get(), 0, 0, staging_->pixels, rowPitch, rowPitch * staging_->height);
}

void DynamicTextureDX::OnDeviceReset()
{
    if (upload_.IsQueued())
        return;
    CreateAndUpload();
    if (listener_)
        listener_->OnDeviceTextureRecreated(this);
}

void DynamicTextureDX::DropQueuedUpload()
{
    upload_.Drop(*this, *this);
}

void DynamicTextureDX::Unload()
{
    DropQueuedUpload();
    DynamicTexture::Unload();
}

bool DynamicTextureDX::onUnload()
{
    // An upload still queued (the frame that would run it may never come, as at shutdown) holds a
    // reference: it goes with the device texture, or the texture and its staging image would
    // outlive their deletion.
    DropQueuedUpload();
    m_deviceReady.store(0);
    if (Renderer* renderer = Renderer::Instance())
        renderer->RemoveRendererResource(this);
    ReleaseDeviceObjects();
    return DynamicTexture::onUnload();
}

void DynamicTextureDX::ReleaseDeviceObjects()
{
    m_deviceReady.store(0);
    device_.Release();
}

} // namespace Tessaly::DX9
