// The resource manager of fonts ("FontManager", "FontManagerBase", resource type "Font"): keeps the
// back ends registered below it (the children with the loader bit), prepares the glyph pages they
// share at start and releases them at shutdown, makes the back-end object that reads a font, and
// creates the built-in fonts "internal/font14", "internal/font10" and "internal/font8" from the
// font built into the program. The last manager constructed is the process's manager.
#pragma once
#include "engine/resource/ResourceManager.h"

#include <cstddef>
#include <vector>

namespace Tessaly {

class IFont;

class FontManager : public ResourceManager {
    TESSALY_CLASS(FontManager)

public:
    FontManager();
    ~FontManager() override;

    // The manager constructed last, while it lives; null when none.
    static FontManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "FontManagerBase"; }
    const char* GetResourceType() const override { return "Font"; }
    bool HasResourceFile() const override { return true; }
    // Registers IFontFT, Font and FontInstance below the manager, in that order.
    void RegisterPlugins() override;
    // Collects the back ends and prepares their pages, creates the built-in fonts, then binds what
    // the resource file named.
    void onAllPluginsInit() override;
    // Releases every back end's pages and stops running.
    void Uninit() override;

    // A new object of the first back end that takes the name, after its load from the file (also
    // when that load failed); null when no back end takes the name. Any thread.
    virtual IFont* CreateFontFromFile(const char* name, int size, int superSample);
    // The same for a compressed font block, with the back ends' TestData.
    virtual IFont* CreateFontFromMemory(const void* block, std::size_t blockSize, int size, int superSample);

    const std::vector<IFont*>& GetBackEnds() const { return backEnds_; }

private:
    // The back-end prototypes, in the order they were collected; filled once at start.
    std::vector<IFont*> backEnds_;
};

} // namespace Tessaly
