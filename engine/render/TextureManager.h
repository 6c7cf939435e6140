// The manager of every texture ("TextureManager", "TextureManagerBase", resource file
// "resources/Texture.xml"): it registers BaseTexture, Texture and TextureInstance, keeps the
// texture quality that loads read (and that the DDS loader's level skipping reads through the
// quality seam while the manager runs), and reloads the textures when the quality changes.
#pragma once
#include "engine/render/Texture.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/plugins/Plugins.h"

namespace Tessaly {

class TextureManager : public ResourceManager {
    TESSALY_CLASS(TextureManager)

public:
    TextureManager();
    ~TextureManager() override;
    // The running texture manager; null when there is none.
    static TextureManager* Instance();
    // The running manager's Quality (0 low, 1 medium, 2 full); 2 without a manager.
    static int CurrentQuality();

    void RegisterMembers(const char* key) override;
    void RegisterPlugins() override;
    // Installs the manager's Quality as the quality the image loaders read.
    void Start() override;
    // Removes it again.
    void Uninit() override;
    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "TextureManagerBase"; }
    const char* GetResourceType() const override { return "Texture"; }
    bool HasResourceFile() const override { return true; }

    // The texture of that name, created when missing; null without a name.
    Texture* GetOrCreateTexture(const char* name);
    // Gives the texture up (the manager deletes it at its next Update).
    void DeleteTexture(Texture* texture);
    // Reloads every "Texture" on the update list that does not ignore the quality, under the lock
    // held in freeze mode.
    void ReloadForQuality();

    void SetQualityCB(const SValue& value, int index);
    void SetPreviewPS3CB(const SValue& value, int index);
    void SetAntiAliasingCB(const SValue& value, int index);
    SValue Import_f(int argc, SValue* argv);

    // 0..2.
    int32_t Quality = 2;
    bool PreviewPS3 = false;
    // 0..2.
    int32_t AntiAliasing = 2;
};

// Registers an engine texture class unless a class already holds its key: the device back end's
// classes take the engine classes' keys, whichever of the two registers first.
template <typename T>
PluginNode* RegisterTextureClass(PluginNode* parent)
{
    if (PluginNode* holder = Plugins::FindRegistered(T::StaticTypeKey()))
        return holder;
    return RegisterPlugin<T>(parent);
}

} // namespace Tessaly
