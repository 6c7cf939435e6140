#include "game/screens/GUITextures.h"

#include "engine/render/TextureManager.h"

#include <string>

using namespace Tessaly;

namespace {

// Attribute values of a GUI texture: "100%", "true", "Linear", "Clamp".
void ConfigureGUITexture(BaseTexture* texture, const char* file)
{
    Scriptable::SetAttributeValue(SValue(file), texture, "FileName", 0);
    Scriptable::SetAttributeValue(SValue(true), texture, "IgnoreQuality", 0);
    Scriptable::SetAttributeValue(SValue(int32_t(0)), texture, "InGameTextureSize", 0);
    Scriptable::SetAttributeValue(SValue(int32_t(1)), texture, "AllowCompression", 0);
    Scriptable::SetAttributeValue(SValue(int32_t(1)), texture, "Filtering", 0);
    Scriptable::SetAttributeValue(SValue(true), texture, "DisableMipmaps", 0);
    Scriptable::SetAttributeValue(SValue(int32_t(1)), texture, "Addressing", 0);
}

} // namespace

BaseTexture* GetGUITexture(const char* file)
{
    TextureManager* textures = TextureManager::Instance();
    if (!textures || !file)
        return nullptr;
    const std::string name = std::string("_gui/") + file;
    Resource* resource = textures->FindResource(name.c_str());
    if (!resource)
        resource = textures->GetOrCreate("Texture", name.c_str());
    auto* texture = dynamic_cast<BaseTexture*>(resource);
    if (!texture)
        return nullptr;
    ConfigureGUITexture(texture, file);
    const int32_t state = texture->GetLoadingState();
    if (state == LS_LOADING || state == LS_LOADED)
        texture->Reload();
    else
        texture->Load();
    if (texture->GetLoadingState() == LS_NONE)
        texture->Load();
    return texture;
}

TextureRef& AssignTextureRef(BaseTexture* texture, TextureRef& ref)
{
    ref.Assign(texture);
    return ref;
}

bool EnsureTextureRef(TextureRef& ref)
{
    return ref.Get() != nullptr;
}
