// The front end through which the texture code loads image files: it walks its loader children in
// key order (DDS, JPEG, PNG, TGA), lets the first that takes the name read it, and answers an Image
// (PNG, TGA, JPEG) or a TextureImage (DDS). In the low-memory profile ("-lowmem") textures load
// at the lowest quality. Loads run on any thread; the loader map changes only
// while classes are registered.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

namespace Tessaly {

class Image;
class ImageLoader;
class TextureImage;

class ImageManager : public PluginNode {
    TESSALY_CLASS(ImageManager)
public:
    ImageManager();
    ~ImageManager() override;

    // The image manager of the process, set by its constructor; null when none exists.
    static ImageManager* Instance();

    const char* GetTypeName() const override { return "ImageManagerBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    // Registers the Image prototype under the root of the plug-in tree.
    void RegisterPlugins() override;

    // A new Image from the named file, or null (no log line when no loader takes the name).
    virtual Image* Load(const char* name);
    // A new TextureImage from the named file (DDS only), or null; `fullQuality` keeps every level.
    virtual TextureImage* LoadTexture(const char* name, bool fullQuality);

private:
    // Calls `load` on each loader that takes the name until one answers; null when none does.
    template <typename Result, typename LoadFunction>
    Result* Walk(const char* name, const char* head, LoadFunction load);
};

} // namespace Tessaly
