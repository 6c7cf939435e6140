/*
 * Hands a file name to the image loaders among the manager's children and gives back the first
 * result one of them produces. Load and LoadTexture differ only in the loader call they pass to
 * Walk, which does the search. The constructor and destructor set and clear the process-wide slot
 * that Instance reads.
 */
#include "engine/asset/ImageManager.h"

#include "engine/asset/Image.h"
#include "engine/asset/ImageLoader.h"
#include "engine/asset/TextureImage.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {
namespace {

ProcessInstance<ImageManager> g_imageManager;

} // namespace

ImageManager::ImageManager()
{
    g_imageManager.Set(this);
}

ImageManager::~ImageManager()
{
    g_imageManager.Clear(this);
}

ImageManager* ImageManager::Instance()
{
    return g_imageManager.Get();
}

void ImageManager::RegisterPlugins()
{
    RegisterPlugin<Image>(Plugins::Root());
}

template <typename Result, typename LoadFunction>
Result* ImageManager::Walk(const char* name, const char* head, LoadFunction load)
{
    for (const auto& [key, child] : children_) {
        if (!child) {
            TESSALY_LOG_HEADED_LINE_(LogLevel::FatalError, LogColour::FatalError, "FATAL ERROR", head, "%s",
                                     "Invalid ImageLoader");
            continue;
        }
        // The flag is tested first, so the cast runs only on children marked as loaders; a marked
        // child that is no ImageLoader gives null and is passed over.
        auto* loader = (child->GetFlags() & NODE_LOADER) ? dynamic_cast<ImageLoader*>(child) : nullptr;
        if (!loader || !loader->CanLoad(name))
            continue;
        // A loader that takes the name but answers null does not end the walk, so a later one may
        // still read the file.
        if (Result* result = load(loader))
            return result;
    }
    return nullptr;
}

Image* ImageManager::Load(const char* name)
{
    return Walk<Image>(name, "Tessaly::ImageManager::Load(159)",
                       [name](ImageLoader* loader) { return loader->LoadFile(name); });
}

TextureImage* ImageManager::LoadTexture(const char* name, bool fullQuality)
{
    return Walk<TextureImage>(name, "Tessaly::ImageManager::LoadTexture(195)", [name, fullQuality](ImageLoader* loader) {
        return loader->LoadTextureFile(name, fullQuality);
    });
}

} // namespace Tessaly
