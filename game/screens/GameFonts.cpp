/*
 * Looks fonts up by a resource name built from the family and the truncated size, and makes, sets
 * up and loads a font the first time its name is asked for. The name is the whole key: sizes 18.0
 * and 18.9 share one font.
 */
#include "game/screens/GameFonts.h"

#include "engine/font/Font.h"
#include "engine/font/FontManager.h"

#include <string>

using namespace Tessaly;

namespace {

Font* NamedFont(const char* name, const char* file, int32_t size)
{
    FontManager* fonts = FontManager::Instance();
    if (!fonts)
        return nullptr;
    // A found font is returned without comparing its file or size, so different settings need
    // different names.
    if (auto* found = dynamic_cast<Font*>(fonts->FindResource(name)))
        return found;
    auto* font = dynamic_cast<Font*>(fonts->GetOrCreate("Font", name));
    if (!font)
        return nullptr;
    // The file and size are set before Load, which needs them. The state check avoids asking again
    // if a load has already begun.
    Scriptable::SetAttributeValue(SValue(file), font, "FileName", 0);
    Scriptable::SetAttributeValue(SValue(size), font, "Size", 0);
    if (font->GetLoadingState() == LS_NONE)
        font->Load();
    return font;
}

} // namespace

Font* GetMenuFont(float size, bool alternative)
{
    const int32_t n = int32_t(size);
    const std::string name = "gui/menu/" + std::to_string(n) + "_" + (alternative ? "1" : "0");
    return NamedFont(name.c_str(), alternative ? "fonts/ATWRITER.ttf" : "fonts/CREABBB_.ttf", n);
}

Font* GetChatFont(float size)
{
    const int32_t n = int32_t(size);
    return NamedFont(("gui/chat/" + std::to_string(n)).c_str(), "fonts/ATWRITER.ttf", n);
}

Font* GetTimerFont(float size)
{
    const int32_t n = int32_t(size);
    return NamedFont(("gui/timer/" + std::to_string(n)).c_str(), "fonts/LCD2N___.ttf", n);
}

Font* GetCounterFont(float size)
{
    const int32_t n = int32_t(size);
    return NamedFont(("gui/objcounter/" + std::to_string(n)).c_str(), "fonts/Cartoon_numbers.ttf", n);
}

Font* GetSystemFont()
{
    return NamedFont("gui/sys_font", "fonts/courbd.ttf", 12);
}
