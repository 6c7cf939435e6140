// The texture reference the game's screens keep textures in, and GUI textures: texture resources
// of the texture manager named "_gui/" and the file name, set up for 2D drawing (full size,
// linear filtering, clamped, no mipmaps, not lowered by the texture quality). Main thread.
#pragma once
#include "engine/render/BaseTexture.h"
#include "engine/resource/ResourceRef.h"

namespace Tessaly {
// A counted texture pointer with the texture's name and manager: it finds the texture again by
// name once the one it held was deleted.
using TextureRef = ResourceRef<BaseTexture>;
} // namespace Tessaly

// "_gui/<file>", found or made, configured, and asked to load when it is not loaded; a texture
// already queued, loading or loaded is reloaded only when a setting that needs it changed. Null
// only when the texture manager is missing or cannot make it.
Tessaly::BaseTexture* GetGUITexture(const char* file);
// Lets go of what the reference held; then holds the texture (when it is one) with its name and
// manager. Answers the reference.
Tessaly::TextureRef& AssignTextureRef(Tessaly::BaseTexture* texture, Tessaly::TextureRef& ref);
// True when the reference holds a live texture, after looking its name up again when the one it
// held was deleted.
bool EnsureTextureRef(Tessaly::TextureRef& ref);
