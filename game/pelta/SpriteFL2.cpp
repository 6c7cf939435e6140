/*
 * Loads a sprite by name and owns what the sprite file yields. Load splits the name, finds the
 * file on disk, sets the image and hands the bytes to ReadSpriteFile, which fills the arrays
 * through AddTile and direct access. Afterwards the arrays serve as lookup tables by index, and
 * CreateObject clones prototypes from them.
 */
#include "game/pelta/SpriteFL2.h"

#include "game/pelta/FlashItem.h"
#include "game/pelta/Image.h"
#include "game/pelta/SpriteFile.h"

#include "engine/resource/FileSystem.h"
#include "engine/resource/LooseFiles.h"
#include "engine/runtime/app/Log.h"

#include <fstream>
#include <iterator>

namespace PeltaFramework {

namespace {

// Shared by all sprites, so two sprites naming the same image get the same object.
ResourceRegistry& SpriteImages()
{
    static ResourceRegistry images;
    return images;
}

} // namespace

SpriteFL2::SpriteFL2() : Resource("SPRITEFL2") {}

SpriteFL2::~SpriteFL2()
{
    Unload();
}

bool SpriteFL2::Load()
{
    // "hero@sheet" reads hero.ttr2 with the image "sheet"; plain "hero" uses "hero" for both. Only
    // the first '@' splits.
    const std::size_t at = name.find('@');
    const std::string file = at == std::string::npos ? name : name.substr(0, at);
    const std::string imageName = at == std::string::npos ? name : name.substr(at + 1);
    std::string path = MakePath(file, "ttr2");
    const Tessaly::LoosePath loose =
        Tessaly::BuildLoosePath(Tessaly::FileSystem::ActiveBaseFolder(), (file + ".ttr2").c_str(), true);
    // The path found on disk replaces the lower-case one, which otherwise serves only for the log
    // lines.
    const std::string found = loose.valid ? Tessaly::FindLooseFile(loose) : std::string();
    if (!found.empty())
        path = found;
    TESSALY_LOG_INFO("SpriteFL2 > Open file: %s", path.c_str());
    std::ifstream in(found, std::ios::binary);
    if (found.empty() || !in) {
        TESSALY_LOG_ERROR("SpriteFL2 > cannot open the sprite file %s", path.c_str());
        return false;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Must precede the parse: AddTile passes the image's texture size to each tile as it is cut.
    SetImage(imageName);
    return ReadSpriteFile(*this, data.data(), data.size(), path);
}

bool SpriteFL2::Reset()
{
    image_ = nullptr;
    Clear();
    return true;
}

void SpriteFL2::Clear()
{
    // Prototypes go before the timelines and tiles, because containers keep bare pointers to
    // timelines, and keyframes to tiles.
    for (FlashItem* object : objects)
        if (object)
            object->Release();
    objects.clear();
    animations.clear();
    tiles.clear();
}

void SpriteFL2::Unload()
{
    Clear();
    Release(image_);
    image_ = nullptr;
}

void SpriteFL2::SetImage(const std::string& imageName)
{
    Release(image_);
    // Get answers whatever object has the name, so the cast leaves null if it is not an image.
    image_ = dynamic_cast<Image*>(Get(SpriteImages(), "IMAGE", imageName));
}

FlashItem* SpriteFL2::CreateObject(int32_t index) const
{
    FlashItem* prototype = GetObject(index);
    if (!prototype)
        return nullptr;
    FlashItem* clone = prototype->Clone();
    clone->Draw(nullptr, Transform{});
    return clone;
}

TileFL2* SpriteFL2::AddTile(int32_t x, int32_t y, int32_t width, int32_t height, int32_t pivotX, int32_t pivotY)
{
    auto tile = std::make_unique<TileFL2>();
    tile->owner = this;
    // Taken before the push, so the first tile gets 0 and the index matches GetTile.
    tile->index = int32_t(tiles.size());
    tile->SetCut(x, y, width, height, pivotX, pivotY, image_ ? image_->GetTextureWidth() : 0,
                 image_ ? image_->GetTextureHeight() : 0);
    tiles.push_back(std::move(tile));
    return tiles.back().get();
}

FlashItem* SpriteFL2::GetObject(int32_t index) const
{
    return index >= 0 && std::size_t(index) < objects.size() ? objects[std::size_t(index)] : nullptr;
}

AnimFL2* SpriteFL2::GetAnimation(int32_t index) const
{
    // The sprite file reader passes -1 for "no timeline" and relies on getting null back.
    return index >= 0 && std::size_t(index) < animations.size() ? animations[std::size_t(index)].get() : nullptr;
}

TileFL2* SpriteFL2::GetTile(int32_t index) const
{
    return index >= 0 && std::size_t(index) < tiles.size() ? tiles[std::size_t(index)].get() : nullptr;
}

} // namespace PeltaFramework
