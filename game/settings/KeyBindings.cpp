/*
 * Holds the default binding of each action and the table of key names, and turns a hand-edited
 * text into bindings. Reset fills the map from the defaults; Read then replaces just the actions
 * it finds in the text, so Reset has to run first for the others to have a key. KeyFromText and
 * KeyDisplayName search the same name table in opposite directions. A stored binding is a device
 * and a code; StateByte turns it into a pointer to live input when asked.
 */
#include "game/settings/KeyBindings.h"

#include "engine/runtime/input/Input.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeyCodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace Tessaly {

namespace {

using platform::VirtualKey;

// The row's position in kActions is the action's number, the same number that keys bindings_ and
// that AsksLayout compares, so moving a row changes what existing numbers mean.
struct ActionRow {
    const char* name;
    KeyReference key;
    // The default while a French keyboard is active; the same key when it does not differ.
    KeyReference french;
};

// The explicit cast is needed because braces refuse to narrow a 32-bit code to the 8-bit field.
constexpr KeyReference K(uint32_t code)
{
    return {KeyReference::KEY, uint8_t(code)};
}
constexpr KeyReference M(int button)
{
    return {KeyReference::MOUSE, uint8_t(button)};
}

// Too many rows fail to compile, but a missing one leaves a last row with a null name, which the
// name comparisons cannot take. In the French column the letters trade places: LEFT1 moves from A
// to Q, so the weapon change moves from Q to A.
constexpr ActionRow kActions[kKeyActionCount] = {
    {"LEFT1", K('A'), K('Q')},
    {"LEFT2", K(platform::KEY_LEFT), K(platform::KEY_LEFT)},
    {"RIGHT1", K('D'), K('D')},
    {"RIGHT2", K(platform::KEY_RIGHT), K(platform::KEY_RIGHT)},
    {"UP1", K('W'), K('Z')},
    {"UP2", K(platform::KEY_UP), K(platform::KEY_UP)},
    {"DOWN1", K('S'), K('S')},
    {"DOWN2", K(platform::KEY_DOWN), K(platform::KEY_DOWN)},
    {"ROLL1", K(platform::KEY_SPACE), K(platform::KEY_SPACE)},
    {"ROLL2", K(platform::KEY_SPACE), K(platform::KEY_SPACE)},
    {"RELOAD1", K('R'), K('R')},
    {"RELOAD2", K('R'), K('R')},
    {"CHANGE_WEAPON1", K('Q'), K('A')},
    {"CHANGE_WEAPON2", K('Q'), K('A')},
    {"SHOOT1", M(Input::MOUSE_LEFT), M(Input::MOUSE_LEFT)},
    {"SHOOT2", M(Input::MOUSE_LEFT), M(Input::MOUSE_LEFT)},
    {"SHOOT_SECONDARY1", K('F'), K('F')},
    {"SHOOT_SECONDARY2", M(Input::MOUSE_RIGHT), M(Input::MOUSE_RIGHT)},
    {"ULTRA1", K(platform::KEY_SHIFT), K(platform::KEY_SHIFT)},
    {"ULTRA2", K(platform::KEY_SHIFT), K(platform::KEY_SHIFT)},
    {"MELEE1", M(Input::MOUSE_MIDDLE), M(Input::MOUSE_MIDDLE)},
    {"MELEE2", M(Input::MOUSE_MIDDLE), M(Input::MOUSE_MIDDLE)},
    {"SAY_11", K('1'), K('1')},
    {"SAY_12", K('1'), K('1')},
    {"SAY_21", K('2'), K('2')},
    {"SAY_22", K('2'), K('2')},
    {"SAY_31", K('3'), K('3')},
    {"SAY_32", K('3'), K('3')},
    {"SAY_41", K('4'), K('4')},
    {"SAY_42", K('4'), K('4')},
};

// The actions whose default asks for the keyboard layout: LEFT1, UP1, CHANGE_WEAPON1 and 2.
bool AsksLayout(int action)
{
    // These are the rows of kActions whose two keys differ. A French key that differs in another
    // row has no effect until its index is added here.
    return action == 0 || action == 4 || action == 12 || action == 13;
}

// Matched by name when a file is read and by key when a binding is shown; in both searches the
// first match wins.
struct KeyName {
    const char* name;
    KeyReference key;
};

// "MOUSEMIDDLE" and "MOUSERIGHT" name the input plug-in's buttons 1 and 2 in that order, so
// "MOUSEMIDDLE" is the right button and "MOUSERIGHT" the middle one; files rely on it.
constexpr KeyName kKeyNames[] = {
    {"LEFT", K(platform::KEY_LEFT)},
    {"RIGHT", K(platform::KEY_RIGHT)},
    {"UP", K(platform::KEY_UP)},
    {"DOWN", K(platform::KEY_DOWN)},
    {"SPACE", K(platform::KEY_SPACE)},
    {"ENTER", K(platform::KEY_RETURN)},
    {"SHIFT", K(platform::KEY_SHIFT)},
    {"CONTROL", K(platform::KEY_CONTROL)},
    {"ALT", K(platform::KEY_ALT)},
    {"TAB", K(platform::KEY_TAB)},
    {"HOME", K(platform::KEY_HOME)},
    {"END", K(platform::KEY_END)},
    {"PGDN", K(platform::KEY_PAGEDOWN)},
    {"PGUP", K(platform::KEY_PAGEUP)},
    {"INS", K(platform::KEY_INSERT)},
    {"DEL", K(platform::KEY_DELETE)},
    {"CAPSLOCK", K(platform::KEY_CAPSLOCK)},
    {"NUMPAD0", K(0x60)},
    {"NUMPAD1", K(0x61)},
    {"NUMPAD2", K(0x62)},
    {"NUMPAD3", K(0x63)},
    {"NUMPAD4", K(0x64)},
    {"NUMPAD5", K(0x65)},
    {"NUMPAD6", K(0x66)},
    {"NUMPAD7", K(0x67)},
    {"NUMPAD8", K(0x68)},
    {"NUMPAD9", K(0x69)},
    {"NUMPADMULTIPLY", K(platform::KEY_MULTIPLY)},
    {"NUMPADADD", K(platform::KEY_ADD)},
    {"NUMPADSEPARATOR", K(platform::KEY_SEPARATOR)},
    {"NUMPADSUBTRACT", K(platform::KEY_SUBTRACT)},
    {"NUMPADDECIMAL", K(platform::KEY_DECIMAL)},
    {"NUMPADDIVIDE", K(platform::KEY_DIVIDE)},
    {"MOUSELEFT", M(Input::MOUSE_LEFT)},
    {"MOUSEMIDDLE", M(1)},
    {"MOUSERIGHT", M(2)},
};

// Line ends count as white space, so a key text may stand on a line below its "=".
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Gives text.size() when nothing but white space is left, so a caller must check before it reads a
// character there.
std::size_t SkipSpace(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    return at;
}

// The key text after an action name that ends at `at`: white space, "=", white space, then the text
// up to the next white space (cut at kMaxKeyText). Empty when the text has not that form.
std::string_view KeyTextAfter(std::string_view text, std::size_t at)
{
    // For "UP1 = W" the name ends at 3: the first skip reaches "=" at 4, the second reaches "W" at
    // 6, and the result is "W".
    at = SkipSpace(text, at);
    if (at >= text.size() || text[at] != '=')
        return {};
    at = SkipSpace(text, at + 1);
    std::size_t end = at;
    while (end < text.size() && !IsSpace(text[end]) && end - at < KeyBindings::kMaxKeyText)
        ++end;
    // With nothing after "=", `at` equals text.size(), which substr accepts, and the result is
    // empty.
    return text.substr(at, end - at);
}

} // namespace

uint8_t* KeyReference::StateByte() const
{
    Input* input = Input::Instance();
    if (!input)
        return nullptr;
    // A mouse code is looked up by the input object, while a key code is an offset into the key
    // state array. The cast below drops const so that both give the same pointer type.
    if (device == MOUSE)
        return input->GetDeviceByte(code);
    return const_cast<uint8_t*>(input->GetKeyStates()) + code;
}

const char* KeyActionName(int action)
{
    return action >= 0 && action < kKeyActionCount ? kActions[action].name : nullptr;
}

// Compares the whole name, case included, unlike Read, which looks for the name anywhere in its
// text.
int KeyActionIndex(std::string_view name)
{
    for (int action = 0; action < kKeyActionCount; ++action)
        if (name == kActions[action].name)
            return action;
    return -1;
}

std::string KeyDisplayName(const KeyReference& key)
{
    // Mouse buttons return before the name table is searched, so the file's MOUSE names are not
    // shown. The words stand in button order, and a code past them counts from one: code 3 gives
    // "Mouse button 4".
    if (key.device == KeyReference::MOUSE) {
        static constexpr const char* kButtons[] = {"Left mouse button", "Right mouse button", "Middle mouse button"};
        return key.code < std::size(kButtons) ? kButtons[key.code] : "Mouse button " + std::to_string(key.code + 1);
    }
    // The table comes before the printable range, because a named key whose code lies in that
    // range would otherwise be shown as a character.
    for (const KeyName& name : kKeyNames)
        if (name.key == key)
            return name.name;
    // Printable characters other than the blank name themselves; a lower-case letter's code is a
    // numeric pad key, named above.
    if (key.code > ' ' && key.code < 0x60)
        return std::string(1, char(key.code));
    char text[16];
    std::snprintf(text, sizeof(text), "key 0x%02X", unsigned(key.code));
    return text;
}

// Names must match whole and in upper case: "SPACE" gives the space key, but "space" matches no
// name and gives the code of its first byte, 0x73.
KeyReference KeyFromText(std::string_view keyText)
{
    for (const KeyName& key : kKeyNames)
        if (keyText == key.name)
            return key.key;
    return KeyReference::Key(keyText.empty() ? 0 : uint8_t(keyText[0]));
}

bool IsFrenchKeyboardLayout()
{
    return platform::IsAzertyLayout();
}

void KeyBindings::Reset()
{
    bindings_.clear();
    for (int action = 0; action < kKeyActionCount; ++action) {
        const ActionRow& row = kActions[action];
        // The layout is asked at this moment, so a keyboard switched later changes the defaults at
        // the next Reset. The test order spares the question for rows that do not depend on it.
        bindings_[action] = AsksLayout(action) && IsFrenchKeyboardLayout() ? row.french : row.key;
    }
}

void KeyBindings::Read(std::string_view text)
{
    text = text.substr(0, std::min(text.size(), kMaxFileBytes));
    // Without a zero byte find gives npos, and substr then keeps the whole text.
    text = text.substr(0, text.find('\0'));
    for (int action = 0; action < kKeyActionCount; ++action) {
        const std::string_view name = kActions[action].name;
        // Just the first occurrence is tried. If no "=" follows it, the action keeps its present
        // binding, even if a proper line comes later.
        const std::size_t found = text.find(name);
        if (found == std::string_view::npos)
            continue;
        const std::string_view keyText = KeyTextAfter(text, found + name.size());
        // An empty key text leaves the binding alone; passed on, it would bind code 0.
        if (!keyText.empty())
            bindings_[action] = KeyFromText(keyText);
    }
}

bool KeyBindings::ReadFile(const std::string& path)
{
    std::FILE* stream = std::fopen(path.c_str(), "rbe");
    if (!stream)
        return false;
    char buffer[kMaxFileBytes];
    const std::size_t got = std::fread(buffer, 1, sizeof(buffer), stream);
    std::fclose(stream);
    // The view carries the count that fread returned, so the buffer needs no terminator, and an
    // empty file changes no binding.
    Read(std::string_view(buffer, got));
    return true;
}

const KeyReference* KeyBindings::Find(int action) const
{
    auto it = bindings_.find(action);
    return it == bindings_.end() ? nullptr : &it->second;
}

} // namespace Tessaly
