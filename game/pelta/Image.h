// A sprite sheet's texture as the sprite framework draws it: the texture manager's serial id of
// the texture (-1 none), the image and texture sizes, and one quad covering the image.
#pragma once
#include "game/pelta/QuadRecords.h"
#include "game/pelta/Resource.h"

namespace Tessaly {
class BaseTexture;
}

namespace PeltaFramework {

class Image : public Resource {
public:
    Image();
    // An image of the texture's id and size (both as image and texture size); -1 and 0 x 0 for null.
    static std::unique_ptr<Image> FromTexture(Tessaly::BaseTexture* texture);

    // Whether it has a texture.
    bool Load() override;
    // Takes the texture's id and size (both as image and texture size); -1 and 0 x 0 for null.
    void TakeTexture(Tessaly::BaseTexture* texture);
    // Whether the texture manager lives and holds no texture of the image's id: the texture went
    // with an earlier tree (or was never found), so the id would draw nothing.
    bool TextureGone() const;

    // Sets the sizes (packed width | height << 16) and the quad from them.
    void SetSizes(uint16_t width, uint16_t height, uint16_t textureWidth, uint16_t textureHeight);
    uint16_t GetWidth() const { return uint16_t(imageSize_ & 0xFFFF); }
    uint16_t GetHeight() const { return uint16_t(imageSize_ >> 16); }
    uint16_t GetTextureWidth() const { return uint16_t(textureSize_ & 0xFFFF); }
    uint16_t GetTextureHeight() const { return uint16_t(textureSize_ >> 16); }
    const QuadVertex* GetQuad() const { return quad_; }

    int32_t textureId = -1;

private:
    uint32_t imageSize_ = 0;
    uint32_t textureSize_ = 0;
    QuadVertex quad_[4];
};

} // namespace PeltaFramework
