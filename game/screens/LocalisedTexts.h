// The texts a player reads on the game's screens, looked up in the tables the localisation scripts
// define in the script state ("MenuTexts", "Billboards", "MapTexts", "CharacterName",
// "CharacterDesc"). A key is handed to the script as a quoted string literal, so no key runs as
// script text. Main thread; without a script manager every lookup is missing.
#pragma once
#include <cstdint>
#include <string>

// MenuTexts[key] as text (a number as its digits); the key followed by "(NO LOCALIZADO)" when the
// table has no entry.
std::string GetMenuText(const std::string& key);
// Billboards[key] when it is a text; otherwise the key followed by "(NO LOCALIZADO)".
std::string GetBillboardText(const std::string& key);
// MapTexts[index x 3 + 1], + 2 and + 3 as text; a missing entry gives what no value converts to.
std::string GetMapListText(int32_t index);
std::string GetMapName(int32_t index);
std::string GetMapDescription(int32_t index);
// The ending's title and text: the last two entries of MapTexts.
std::string GetEndingTitle();
std::string GetEndingText();
// CharacterName[id] and CharacterDesc[id] as text.
std::string GetCharacterName(int32_t id);
std::string GetCharacterDescription(int32_t id);

// The text as a Lua string literal: in double quotes, with quotes, backslashes and every control
// byte written as decimal escapes.
std::string LuaStringLiteral(const std::string& text);
