#include "game/screens/GUITextures.h"

#include "engine/render/Texture.h"
#include "engine/render/TextureManager.h"

#include <cstring>
#include <string>

using namespace Tessaly;

namespace {

// Sets an attribute only when its value differs: a texture's file, size, compression and mipmap
// settings reload it when set, even to the value they hold.
void SetIfDifferent(BaseTexture* texture, const char* attribute, bool differs, const SValue& value)
{
    if (differs)
        Scriptable::SetAttributeValue(value, texture, attribute, 0);
}

// Attribute values of a GUI texture: "100%", "true", "Linear", "Clamp". A texture that holds them
// already is left as it is; one of another class than the file texture gets every value.
void ConfigureGUITexture(BaseTexture* texture, const char* file)
{
    const auto* known = dynamic_cast<const Texture*>(texture);
    SetIfDifferent(texture, "FileName", !known || std::strcmp(known->FileName.c_str(), file) != 0, SValue(file));
    SetIfDifferent(texture, "IgnoreQuality", !known || !known->IgnoreQuality, SValue(true));
    SetIfDifferent(texture, "InGameTextureSize", !known || known->InGameTextureSize != 0, SValue(int32_t(0)));
    SetIfDifferent(texture, "AllowCompression", !known || known->AllowCompression != 1, SValue(int32_t(1)));
    SetIfDifferent(texture, "Filtering", !known || known->Filtering != 1, SValue(int32_t(1)));
    SetIfDifferent(texture, "DisableMipmaps", !known || !known->DisableMipmaps, SValue(true));
    SetIfDifferent(texture, "Addressing", !known || known->Addressing != 1, SValue(int32_t(1)));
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
    // A texture already queued, loading or loaded keeps its load: only a changed setting reloads it.
    ConfigureGUITexture(texture, file);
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
