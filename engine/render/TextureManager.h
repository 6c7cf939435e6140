// Stand-in for the renderer's textures until they exist: named texture resources that finish
// loading at once without reading their file, with the file name, the "AllowCompression" switch
// and the two flags the game sets on textures it draws itself, and the manager ("TextureManager")
// that gets or creates them by name and deletes them. Main thread only.
#pragma once
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/ResourceManager.h"

namespace Tessaly {

class Texture : public Resource {
    TESSALY_CLASS(Texture)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "TextureBase"; }
    const char* GetInstanceTypeKey() const override { return "TextureInstance"; }

    // The image file the texture would be read from.
    void SetFileName(const char* path);
    void SetAllowCompressionCB(const SValue& value, int index);

    EngineString FileName;
    int32_t AllowCompression = 0;
    // Set: the game writes the image itself and no file is read for it.
    bool m_drawnByGame = false;
    // Set: mip levels are built when the image changes.
    bool m_mipmapped = true;
};

class TextureInstance : public ResourceInstance {
    TESSALY_CLASS(TextureInstance)

public:
    const char* GetTypeName() const override { return "TextureRefBase"; }
};

class TextureManager : public ResourceManager {
    TESSALY_CLASS(TextureManager)

public:
    TextureManager();
    ~TextureManager() override;
    // The running texture manager; null when there is none.
    static TextureManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "TextureManagerBase"; }
    const char* GetResourceType() const override { return "Texture"; }
    // Registers Texture and TextureInstance below the manager.
    void RegisterPlugins() override;

    // The texture of that name, created when missing; null without a name.
    Texture* GetOrCreateTexture(const char* name);
    // Gives the texture up (the manager deletes it at its next Update).
    void DeleteTexture(Texture* texture);
};

} // namespace Tessaly
