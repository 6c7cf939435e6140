#include "engine/render/TextureManager.h"

#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {
namespace {

ProcessInstance<TextureManager> g_textures;

} // namespace

void Texture::RegisterMembers(const char* key)
{
    Resource::RegisterMembers(key);
    Declare(key, "FileName", FileName);
    Declare(key, "AllowCompression", AllowCompression, &Texture::SetAllowCompressionCB);
}

void Texture::SetFileName(const char* path)
{
    FileName = path ? path : "";
}

void Texture::SetAllowCompressionCB(const SValue& value, int)
{
    AllowCompression = value.ToInt();
}

TextureManager::TextureManager()
{
    g_textures.Set(this);
}

TextureManager::~TextureManager()
{
    g_textures.Clear(this);
}

TextureManager* TextureManager::Instance()
{
    return g_textures.Get();
}

void TextureManager::RegisterPlugins()
{
    RegisterPlugin<Texture>(this);
    RegisterPlugin<TextureInstance>(this);
}

Texture* TextureManager::GetOrCreateTexture(const char* name)
{
    return static_cast<Texture*>(GetOrCreate(Texture::StaticTypeKey(), name));
}

void TextureManager::DeleteTexture(Texture* texture)
{
    if (texture)
        RemoveResource(texture->GetSerial());
}

} // namespace Tessaly
