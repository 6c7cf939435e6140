/*
 * Keeps the process-wide texture manager and passes its quality setting to the loaders. The
 * constructor enters the manager in a process slot, Start then installs CurrentQuality as a
 * callback for the image loaders, and Uninit or the destructor takes it out again. Attribute
 * callbacks clamp and store a new value, then reload textures so that loads pick it up.
 */
#include "engine/render/TextureManager.h"

#include "engine/asset/TextureQuality.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {
namespace {

ProcessInstance<TextureManager> g_textures;

} // namespace

TextureManager::TextureManager()
{
    g_textures.Set(this);
}

// The callback is removed only if this manager holds the process slot, so destroying another
// instance leaves the running manager's callback in place. This also covers a manager destroyed
// without Uninit.
TextureManager::~TextureManager()
{
    if (g_textures.Get() == this)
        SetTextureQualitySource(nullptr);
    g_textures.Clear(this);
}

TextureManager* TextureManager::Instance()
{
    return g_textures.Get();
}

// The clamp is repeated here because Quality is a public member and can be written without going
// through SetQualityCB.
int TextureManager::CurrentQuality()
{
    TextureManager* manager = Instance();
    return manager ? std::clamp(manager->Quality, 0, 2) : 2;
}

void TextureManager::RegisterMembers(const char* key)
{
    ResourceManager::RegisterMembers(key);
    DeclareMethod(key, "Import", "(STRING)", "VOID", 1, &TextureManager::Import_f);
    Declare(key, "Quality", Quality, &TextureManager::SetQualityCB);
    Declare(key, "PreviewPS3", PreviewPS3, &TextureManager::SetPreviewPS3CB);
    Declare(key, "AntiAliasing", AntiAliasing, &TextureManager::SetAntiAliasingCB);
}

void TextureManager::RegisterPlugins()
{
    RegisterPlugin<BaseTexture>(this);
    RegisterTextureClass<Texture>(this);
    RegisterPlugin<TextureInstance>(this);
}

void TextureManager::Start()
{
    ResourceManager::Start();
    SetTextureQualitySource(&TextureManager::CurrentQuality);
}

// The callback goes first, so loaders no longer ask this manager for its quality while the base
// class shuts down.
void TextureManager::Uninit()
{
    SetTextureQualitySource(nullptr);
    ResourceManager::Uninit();
}

// The cast gives null when the resource obtained is not a Texture.
Texture* TextureManager::GetOrCreateTexture(const char* name)
{
    return dynamic_cast<Texture*>(GetOrCreate(Texture::StaticTypeKey(), name));
}

void TextureManager::DeleteTexture(Texture* texture)
{
    if (texture)
        RemoveResource(texture->GetSerial());
}

void TextureManager::ReloadForQuality()
{
    Freeze();
    for (std::size_t i = 0; i < m_updateList.size(); ++i) {
        auto* texture = dynamic_cast<Texture*>(m_updateList[i]);
        // The key comparison narrows the cast: a class derived from Texture but registered under
        // another key is not reloaded here.
        if (texture && std::strcmp(texture->GetTypeKey(), "Texture") == 0 && !texture->IgnoreQuality)
            texture->Reload();
    }
    Unfreeze();
}

void TextureManager::SetQualityCB(const SValue& value, int)
{
    const int32_t previous = Quality;
    // Clamping comes before the comparison, so setting 5 while Quality is 2 stores 2 again and
    // reloads nothing.
    Quality = std::clamp(value.ToInt(), 0, 2);
    if (Quality != previous)
        ReloadForQuality();
}

void TextureManager::SetPreviewPS3CB(const SValue& value, int)
{
    const bool previous = PreviewPS3;
    PreviewPS3 = value.ToBool();
    if (PreviewPS3 != previous)
        ReloadForQuality();
}

void TextureManager::SetAntiAliasingCB(const SValue& value, int)
{
    AntiAliasing = std::clamp(value.ToInt(), 0, 2);
    ReloadAll();
}

SValue TextureManager::Import_f(int, SValue*)
{
    return SValue();
}

} // namespace Tessaly
