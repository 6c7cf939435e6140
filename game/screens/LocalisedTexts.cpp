/*
 * Finds a text in the script state by one of two routes and converts the result to a string. Menu
 * and billboard keys are read directly as fields of a global table, while numbered entries are
 * evaluated as a short expression such as MapTexts[4]. Only the keyed lookups mark a missing entry
 * with the key and a notice.
 */
#include "game/screens/LocalisedTexts.h"

#include "engine/script/ScriptManager.h"

#include <cstdio>

using namespace Tessaly;

namespace {

constexpr const char* kMissingText = "(NO LOCALIZADO)";

SValue EvaluateText(const std::string& expression)
{
    ScriptManager* scripts = ScriptManager::Instance();
    return scripts ? scripts->Evaluate(expression.c_str(), nullptr) : SValue();
}

// The field `key` of the text table `table`, read without running any script text.
SValue TableText(const char* table, const std::string& key)
{
    ScriptManager* scripts = ScriptManager::Instance();
    return scripts ? scripts->GetGlobalField(table, key.c_str()) : SValue();
}

std::string ValueText(const SValue& value)
{
    const EngineString text = value.ToString();
    // The explicit length keeps any zero bytes inside the text.
    return std::string(text.c_str(), std::size_t(text.Length()));
}

std::string IndexedText(const char* table, int64_t index)
{
    return ValueText(EvaluateText(std::string(table) + "[" + std::to_string(index) + "]"));
}

} // namespace

std::string LuaStringLiteral(const std::string& text)
{
    std::string literal = "\"";
    for (const unsigned char c : text) {
        // The escape has three digits even for small values, so a digit that follows cannot join
        // it: a line feed before "5" becomes \0105, which Lua reads as \010 and then 5.
        if (c < 32 || c == 127 || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03u", unsigned(c));
            literal += escape;
        } else {
            literal += char(c);
        }
    }
    return literal + "\"";
}

std::string GetMenuText(const std::string& key)
{
    const SValue value = TableText("MenuTexts", key);
    return value.IsVoid() ? key + kMissingText : ValueText(value);
}

std::string GetBillboardText(const std::string& key)
{
    const SValue value = TableText("Billboards", key);
    return value.Type() == TYPE_STRING ? ValueText(value) : key + kMissingText;
}

std::string GetMapListText(int32_t index)
{
    // Each map takes three entries, counted from 1: map 2 has its list text at 7, its name at 8
    // and its description at 9. The 64-bit product cannot overflow for any index.
    return IndexedText("MapTexts", int64_t(index) * 3 + 1);
}

std::string GetMapName(int32_t index)
{
    return IndexedText("MapTexts", int64_t(index) * 3 + 2);
}

std::string GetMapDescription(int32_t index)
{
    return IndexedText("MapTexts", int64_t(index) * 3 + 3);
}

std::string GetEndingTitle()
{
    // The ending's pair follows the maps' entries: with 10 maps the table has 32 entries, the
    // title at 31 and the text at 32.
    return ValueText(EvaluateText("MapTexts[#MapTexts-1]"));
}

std::string GetEndingText()
{
    return ValueText(EvaluateText("MapTexts[#MapTexts]"));
}

std::string GetCharacterName(int32_t id)
{
    return IndexedText("CharacterName", id);
}

std::string GetCharacterDescription(int32_t id)
{
    return IndexedText("CharacterDesc", id);
}
