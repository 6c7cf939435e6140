#include "game/pelta/Image.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/TextureManager.h"

namespace PeltaFramework {

Image::Image() : Resource("IMAGE")
{
    SetSizes(0, 0, 0, 0);
}

std::unique_ptr<Image> Image::FromTexture(Tessaly::BaseTexture* texture)
{
    auto image = std::make_unique<Image>();
    image->TakeTexture(texture);
    return image;
}

void Image::TakeTexture(Tessaly::BaseTexture* texture)
{
    textureId = texture ? int32_t(texture->GetSerial()) : -1;
    // A texture whose load has not ended (its wait ran out) is still written by a loader thread:
    // its sizes are read only once it has loaded; until then the image has none.
    const bool loaded = texture && texture->GetLoadingState() == Tessaly::LS_LOADED;
    const uint16_t width = loaded ? uint16_t(texture->GetWidth()) : 0;
    const uint16_t height = loaded ? uint16_t(texture->GetHeight()) : 0;
    SetSizes(width, height, width, height);
}

bool Image::TextureGone() const
{
    Tessaly::TextureManager* textures = Tessaly::TextureManager::Instance();
    return textures && !textures->FindById(uint32_t(textureId));
}

bool Image::Load()
{
    return textureId != -1;
}

void Image::SetSizes(uint16_t width, uint16_t height, uint16_t textureWidth, uint16_t textureHeight)
{
    imageSize_ = uint32_t(width) | uint32_t(height) << 16;
    textureSize_ = uint32_t(textureWidth) | uint32_t(textureHeight) << 16;
    const float w = float(width);
    const float h = float(height);
    const float u = textureWidth ? w / float(textureWidth) : 0.0f;
    const float v = textureHeight ? h / float(textureHeight) : 0.0f;
    quad_[0] = {0, 0, 0, 0xFFFFFFFF, 0, 0};
    quad_[1] = {w, 0, 0, 0xFFFFFFFF, u, 0};
    quad_[2] = {0, h, 0, 0xFFFFFFFF, 0, v};
    quad_[3] = {w, h, 0, 0xFFFFFFFF, u, v};
}

} // namespace PeltaFramework
