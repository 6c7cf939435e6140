/*
 * Chooses which back end reads a font and creates the fonts that need no file. onAllPluginsInit
 * fills backEnds_ from the flagged children; both Create methods then walk that list, take the
 * first prototype that accepts the input and load into a new object made from it.
 */
#include "engine/font/FontManager.h"

#include "engine/font/BuiltInFont.h"
#include "engine/font/Font.h"
#include "engine/font/IFontFT.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {
namespace {

ProcessInstance<FontManager> g_fonts;

// IFont* of a new back-end object made by the prototype, or null.
IFont* NewBackEnd(IFont* prototype)
{
    // Create returns a plain PluginNode, so its class is checked, and an object that is no IFont
    // is deleted here because no caller would see it.
    PluginNode* node = prototype->Create();
    if (auto* font = dynamic_cast<IFont*>(node))
        return font;
    if (node && node != prototype)
        node->Delete();
    return nullptr;
}

} // namespace

FontManager::FontManager()
{
    g_fonts.Set(this);
}

FontManager::~FontManager()
{
    g_fonts.Clear(this);
}

FontManager* FontManager::Instance()
{
    return g_fonts.Get();
}

void FontManager::RegisterPlugins()
{
    RegisterPlugin<IFontFT>(this);
    RegisterPlugin<Font>(this);
    RegisterPlugin<FontInstance>(this);
}

void FontManager::onAllPluginsInit()
{
    backEnds_.clear();
    for (const auto& [key, child] : children_) {
        auto* backEnd = dynamic_cast<IFont*>(child);
        if (backEnd && (child->GetFlags() & NODE_LOADER)) {
            backEnds_.push_back(backEnd);
            backEnd->InitPages();
        }
    }
    const struct {
        const char* name;
        int size;
    } builtIn[] = {{"internal/font14", 14}, {"internal/font10", 10}, {"internal/font8", 8}};
    for (const auto& font : builtIn) {
        auto* resource = dynamic_cast<Font*>(GetOrCreate("Font", font.name));
        if (!resource)
            continue;
        // The block has to be set before SetFontSize, whose reload may run onLoad, and after
        // backEnds_ is filled, because that load searches the list.
        resource->SetBuiltInData(kBuiltInFontBlock, kBuiltInFontBlockSize);
        SetFontSize(resource, SValue(font.size));
        resource->SetSaveableFlag(false);
        // A font not loaded yet takes no reload: it is asked for here, so that it is ready to draw.
        if (resource->GetLoadingState() == LS_NONE)
            resource->Load();
    }
    ResourceManager::onAllPluginsInit();
}

void FontManager::Uninit()
{
    for (IFont* backEnd : backEnds_)
        backEnd->ReleasePages();
    ResourceManager::Uninit();
}

IFont* FontManager::CreateFontFromFile(const char* name, int size, int superSample)
{
    for (IFont* backEnd : backEnds_) {
        if (!backEnd->CanLoad(name))
            continue;
        IFont* font = NewBackEnd(backEnd);
        // The load result is not checked: a back end that failed to load is returned too, and the
        // search does not go on to the next one.
        if (font)
            font->LoadFromFile(name, size, superSample);
        return font;
    }
    return nullptr;
}

IFont* FontManager::CreateFontFromMemory(const void* block, std::size_t blockSize, int size, int superSample)
{
    for (IFont* backEnd : backEnds_) {
        // The block itself is tested, since it has no name to judge by.
        if (!backEnd->TestData(block, blockSize))
            continue;
        IFont* font = NewBackEnd(backEnd);
        if (font)
            font->LoadFromMemory(block, blockSize, size, superSample);
        return font;
    }
    return nullptr;
}

} // namespace Tessaly
