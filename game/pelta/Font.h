// A font name the sprite framework knows, and the font handles texts are drawn with: the size in
// the low 16 bits and the font's index in the high ones, one index per name for the whole process
// (the first name 0, then 1, 2, ...; never reused). Index 0 draws with the plain menu font of
// that size, every other index with the alternate one.
#pragma once
#include "game/pelta/Resource.h"

namespace Tessaly {
class Font;
}

namespace PeltaFramework {

class Font : public Resource {
public:
    Font();

    static uint32_t GetFontHandle(const std::string& fontName, uint16_t size);
    // The game font a handle draws with, made when missing: the menu font of the handle's size,
    // the alternate one for every index but 0 (null without a font manager).
    static Tessaly::Font* GameFont(uint32_t handle);

    int32_t handle = -1;
};

} // namespace PeltaFramework
