/*
 * Turns a loaded image into a device texture and takes it down again. onLoad queues a
 * notification; Notify later uploads the image, fills device_ and lists the texture with the
 * renderer. Unload and onUnload drop a notification that has not run yet, which is why Notify must
 * first claim its run from upload_.
 */
#include "engine/render/dx9/TextureDX.h"

#include "engine/asset/TextureImage.h"
#include "engine/render/dx9/RendererDX.h"
#include "engine/render/dx9/TextureUpload.h"
#include "engine/runtime/app/Log.h"

namespace Tessaly::DX9 {

TextureDX::~TextureDX()
{
    if (m_pTextureData) {
        TESSALY_LOG_WARNING_AT("Tessaly::DX9::TextureDX::~TextureDX(21)", "%s", "m_pTextureData is still valid");
        DeleteImage();
    }
}

uint8_t TextureDX::GetNativeFormat() const
{
    return BGRA8;
}

bool TextureDX::onLoad()
{
    if (device_.Get() != 0)
        return false;
    if (!Texture::onLoad())
        return false;
    // The queued notification holds a reference until it runs or is dropped.
    if (m_pTextureData)
        upload_.Queue(*this, *this);
    return true;
}

bool TextureDX::IsIdle() const
{
    return !upload_.IsQueued() && Texture::IsIdle();
}

void TextureDX::Notify(uint32_t)
{
    // An upload dropped meanwhile took the reference back already.
    if (!upload_.TakeRun())
        return;
    platform::gpu::RenderDevice* device = RendererDevice();
    if (m_pTextureData && device && device_.Get() == 0) {
        TextureImage* image = m_pTextureData;
        TextureImage* converted = nullptr;
        if (!TextureImage::IsCompressed(image->format) && image->format != BGRA8) {
            // An image supplied by the owner is converted in a copy, so the owner's pixels keep
            // their format; the texture's own image is converted in place, as it is deleted below
            // anyway. If Clone gives null, the upload refuses the unconverted image and returns 0.
            converted = m_externalImage ? image->Clone() : image;
            if (converted)
                converted->Reformat(BGRA8);
        }
        const platform::gpu::TextureHandle texture = UploadTextureImage(*device, converted ? *converted : *image);
        if (converted && converted != image)
            converted->Delete();
        device_.Set(texture);
        m_deviceReady.store(1);
        if (Renderer* renderer = Renderer::Instance())
            renderer->AddRendererResource(this);
        if (!m_externalImage)
            DeleteImage();
    }
    // Gives back the reference taken when the upload was queued. It comes last because the texture
    // may be gone afterwards.
    Release();
}

void TextureDX::Unload()
{
    upload_.Drop(*this, *this);
    Texture::Unload();
}

bool TextureDX::onUnload()
{
    upload_.Drop(*this, *this);
    if (Renderer* renderer = Renderer::Instance())
        renderer->RemoveRendererResource(this);
    m_deviceReady.store(0);
    if (!m_externalImage)
        DeleteImage();
    ReleaseDeviceObjects();
    return Texture::onUnload();
}

void TextureDX::ReleaseDeviceObjects()
{
    m_deviceReady.store(0);
    device_.Release();
}

} // namespace Tessaly::DX9
