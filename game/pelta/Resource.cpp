#include "game/pelta/Resource.h"

#include "game/pelta/Font.h"
#include "game/pelta/Image.h"
#include "game/pelta/SpriteFL2.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/TextureManager.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "game/screens/GUITextures.h"

namespace PeltaFramework {

namespace {

uint32_t g_imageWaitMs = Resource::kImageWaitMs;

// The texture manager's texture of that name at once, else the GUI texture "<name>.png" once its
// load has ended (or the wait has run out, with an ERROR naming it).
Tessaly::BaseTexture* ImageTexture(const std::string& name)
{
    Tessaly::TextureManager* textures = Tessaly::TextureManager::Instance();
    if (!textures)
        return nullptr;
    if (auto* found = dynamic_cast<Tessaly::BaseTexture*>(textures->FindResource(name.c_str())))
        return found;
    Tessaly::BaseTexture* texture = GetGUITexture((name + ".png").c_str());
    if (texture && !texture->WaitUntilLoaded(1, g_imageWaitMs))
        TESSALY_LOG_ERROR("the texture of the image %s did not load within %u ms; the image takes what it has",
                          name.c_str(), g_imageWaitMs);
    return texture;
}

} // namespace

Resource* ResourceRegistry::Find(const std::string& name) const
{
    auto found = objects_.find(name);
    return found == objects_.end() ? nullptr : found->second.get();
}

Resource* ResourceRegistry::Store(std::unique_ptr<Resource> resource)
{
    Resource* stored = resource.get();
    objects_[stored->name] = std::move(resource);
    return stored;
}

Resource::Resource(const char* kind) : kind(kind) {}

Resource::~Resource() = default;

bool Resource::Reset()
{
    return true;
}

bool Resource::Load()
{
    return true;
}

void Resource::Unload() {}

Resource* Resource::Get(ResourceRegistry& registry, const std::string& kind, const std::string& name)
{
    if (Resource* found = registry.Find(name)) {
        // Serials are never reused, so an image whose texture went with an earlier tree takes
        // this tree's texture of its name in place: its users keep the same object.
        if (auto* image = dynamic_cast<Image*>(found); image && image->TextureGone())
            image->TakeTexture(ImageTexture(name));
        return found;
    }
    std::unique_ptr<Resource> made;
    if (kind == "IMAGE") {
        made = Image::FromTexture(ImageTexture(name));
    } else if (kind == "FONT") {
        made = std::make_unique<Font>();
    } else if (kind == "SPRITEFL2") {
        made = std::make_unique<SpriteFL2>();
    } else {
        return nullptr;
    }
    made->name = name;
    made->Load();
    return registry.Store(std::move(made));
}

void Resource::Release(Resource* resource)
{
    if (!resource)
        return;
    if (resource->useCount > 0)
        --resource->useCount;
    if (resource->useCount == 0)
        resource->Unload();
}

std::string Resource::MakePath(const std::string& name, const std::string& extension)
{
    std::string file = name + "." + extension;
    for (char& c : file)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return Tessaly::FileSystem::ActiveBaseFolder() + file;
}

void Resource::SetImageWaitForTests(uint32_t milliseconds)
{
    g_imageWaitMs = milliseconds;
}

} // namespace PeltaFramework
