// A sprite: the resource of kind "SPRITEFL2" read from a "ttr2" sprite file (SpriteFile.h), which
// keeps the sheet's image, the tiles, the timelines and the item prototypes. A sprite's name is a
// file name, optionally followed by "@" and the image's name (else the image has the file's
// name). Screens take live copies of items with CreateObject; the sprite must outlive them, as
// their timelines show its tiles. Main thread only.
#pragma once
#include "game/pelta/AnimFL2.h"
#include "game/pelta/Resource.h"
#include "game/pelta/TileFL2.h"

#include <memory>
#include <vector>

namespace PeltaFramework {

class FlashItem;
class Image;

class SpriteFL2 : public Resource {
public:
    SpriteFL2();
    ~SpriteFL2() override;

    // Reads MakePath(file, "ttr2") as a loose file (its name matched without regard to case),
    // logging "SpriteFL2 > Open file: <path>" at the info level. False, with one ERROR naming the path (and the
    // line), when the file cannot be opened or is refused; the sprite is then empty.
    bool Load() override;
    // Forgets the image and empties the arrays; true.
    bool Reset() override;
    // Frees the timelines, tiles and prototypes and releases the image.
    void Unload() override;
    // Releases the current image and takes the "IMAGE" of that name from the sprites' image
    // registry (one for the process).
    void SetImage(const std::string& imageName);
    Image* GetImage() const { return image_; }

    // A clone of prototype `index` laid out once (drawn without a context, identity placement,
    // white); the caller releases it. Null outside the objects or for an empty slot.
    FlashItem* CreateObject(int32_t index) const;

    // A new tile of this sprite cut from the image's texture; the sprite owns it.
    TileFL2* AddTile(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pivotX, int32_t pivotY);
    // The prototype, tile or timeline of that index; null outside (or for an empty slot).
    FlashItem* GetObject(int32_t index) const;
    AnimFL2* GetAnimation(int32_t index) const;
    TileFL2* GetTile(int32_t index) const;
    // Destroys the prototypes, timelines and tiles.
    void Clear();

    std::vector<std::unique_ptr<TileFL2>> tiles;
    std::vector<std::unique_ptr<AnimFL2>> animations;
    // Owned prototypes; empty slots null.
    std::vector<FlashItem*> objects;

private:
    Image* image_ = nullptr;
};

} // namespace PeltaFramework
