#include "game/pelta/SpriteFL2.h"

#include "game/pelta/Image.h"

namespace PeltaFramework {

namespace {

ResourceRegistry& SpriteImages()
{
    static ResourceRegistry images;
    return images;
}

} // namespace

SpriteFL2::SpriteFL2() : Resource("SPRITEFL2") {}

SpriteFL2::~SpriteFL2()
{
    Release(image_);
}

bool SpriteFL2::Reset()
{
    image_ = nullptr;
    tiles.clear();
    animations.clear();
    return true;
}

void SpriteFL2::SetImage(const std::string& imageName)
{
    Release(image_);
    image_ = dynamic_cast<Image*>(Get(SpriteImages(), "IMAGE", imageName));
}

TileFL2* SpriteFL2::AddTile(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pivotX, int32_t pivotY)
{
    auto tile = std::make_unique<TileFL2>();
    tile->owner = this;
    tile->index = int32_t(tiles.size());
    tile->SetCut(x, y, width, height, pivotX, pivotY, image_ ? image_->GetTextureWidth() : 0,
                 image_ ? image_->GetTextureHeight() : 0);
    tiles.push_back(std::move(tile));
    return tiles.back().get();
}

} // namespace PeltaFramework
