// Stand-in for the sprite resource until sprite files are read: the sheet's image and the tile
// and timeline arrays that tiles and timelines use, filled in code. Get of kind "SPRITEFL2"
// answers null until the reader exists.
#pragma once
#include "game/pelta/AnimFL2.h"
#include "game/pelta/Resource.h"
#include "game/pelta/TileFL2.h"

#include <memory>
#include <vector>

namespace PeltaFramework {

class Image;

class SpriteFL2 : public Resource {
public:
    SpriteFL2();
    ~SpriteFL2() override;

    // Forgets the image and empties the arrays; true.
    bool Reset() override;
    // Releases the current image and takes the "IMAGE" of that name from the sprites' image
    // registry (one for the process).
    void SetImage(const std::string& imageName);
    Image* GetImage() const { return image_; }

    // A new tile of this sprite cut from the image's texture; the sprite owns it.
    TileFL2* AddTile(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pivotX, int32_t pivotY);

    std::vector<std::unique_ptr<TileFL2>> tiles;
    std::vector<std::unique_ptr<AnimFL2>> animations;

private:
    Image* image_ = nullptr;
};

} // namespace PeltaFramework
