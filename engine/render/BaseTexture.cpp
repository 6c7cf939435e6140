/*
 * Keeps a texture's CPU image and copies its description into plain fields, which stay readable
 * after DeleteImage. The free functions turn attribute values into the sampler codes.
 */
#include "engine/render/BaseTexture.h"

#include "engine/asset/TextureImage.h"

namespace Tessaly {

const char* const kFilteringNames[] = {"Point", "Linear", "Anisotropic", nullptr};
const char* const kAddressingNames[] = {"Warp", "Clamp", "WarpClamp", "ClampWarp", nullptr};

BaseTexture::~BaseTexture()
{
    DeleteImage();
}

uint8_t BaseTexture::GetNativeFormat() const
{
    return RGBA8;
}

void BaseTexture::RequestUse()
{
    // Only a texture in LS_NONE starts a load, so repeated requests during a load just reset the
    // idle timer.
    if (GetLoadingState() == LS_NONE)
        Load();
    SetIdleTime(0.0f);
}

platform::gpu::TextureHandle BaseTexture::GetDeviceTexture()
{
    RenderSurfaces* surfaces = GetDeviceSurfaces();
    return surfaces ? surfaces->texture : 0;
}

void BaseTexture::DeleteImage()
{
    if (m_pTextureData)
        m_pTextureData->Delete();
    m_pTextureData = nullptr;
}

void BaseTexture::StoreImageFields()
{
    // An image must be held here, as the pointer is read without a null test.
    const TextureImage* image = m_pTextureData;
    m_width = image->width;
    m_height = image->height;
    m_depth = image->depth;
    m_kind = image->kind;
    m_channels = image->format == RGB8 ? 3 : 4;
    m_mipCount = image->mipCount;
    m_format = image->format;
}

int32_t SamplerFilterOf(int32_t filtering)
{
    switch (filtering) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 4;
    default: return -1;
    }
}

uint8_t SamplerAddressingOf(int32_t addressing)
{
    // Clamped before the cast, which would otherwise turn -1 into 255 and 256 into 0.
    return uint8_t(addressing < 0 ? 0 : (addressing > 3 ? 3 : addressing));
}

} // namespace Tessaly
