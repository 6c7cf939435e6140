/*
 * Packs a font name's index and a size into one handle, and picks a menu font from such a handle.
 */
#include "game/pelta/Font.h"

#include "game/screens/GameFonts.h"

#include <map>

namespace PeltaFramework {

namespace {

std::map<std::string, uint32_t> g_fontIndices;
uint32_t g_nextFontIndex = 0;

} // namespace

Font::Font() : Resource("FONT") {}

uint32_t Font::GetFontHandle(const std::string& fontName, uint16_t size)
{
    auto found = g_fontIndices.find(fontName);
    // The index is stored already shifted: the second name at size 24 gives 65536 | 24 = 65560.
    if (found == g_fontIndices.end())
        found = g_fontIndices.emplace(fontName, g_nextFontIndex++ << 16).first;
    return uint32_t(size) | found->second;
}

Tessaly::Font* Font::GameFont(uint32_t handle)
{
    return GetMenuFont(float(handle & 0xFFFF), (handle >> 16) != 0);
}

} // namespace PeltaFramework
