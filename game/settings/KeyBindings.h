// The keyboard-and-mouse bindings of the game's thirty actions: their defaults (French letters on an
// AZERTY keyboard), the hand-edited "keybinds.txt" that overrides them, and the key each action is
// bound to. Config owns one set, resets it and reads the file on every Load; the player's input
// reads the state byte behind a binding. Main thread only.
//
// "keybinds.txt" is plain text: each binding is the action name, "=" and a key text, white space
// allowed around "=". Only the first occurrence of an action name in the whole text counts; a key
// text that is not a key name binds the key whose virtual-key code is its first byte ("A" is the A
// key, "a" is 0x61, the numeric pad's 1).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Tessaly {

// A reference to one of the input plug-in's state bytes: a key by virtual-key code (0-255) or a
// mouse button (0 left, 1 right, 2 middle, the input plug-in's numbering).
struct KeyReference {
    enum Device : uint8_t { KEY = 0, MOUSE = 1 };

    static KeyReference Key(uint32_t code) { return {KEY, uint8_t(code)}; }
    static KeyReference Mouse(int button) { return {MOUSE, uint8_t(button)}; }
    // The state byte it refers to in the running input plug-in; null when there is none.
    uint8_t* StateByte() const;
    bool operator==(const KeyReference&) const = default;

    Device device = KEY;
    uint8_t code = 0;
};

constexpr int kKeyActionCount = 30;
// The action's name in "keybinds.txt" ("LEFT1" ... "SAY_42"); null outside 0-29.
const char* KeyActionName(int action);
// The key a key text names: one of the key names, else the key of its first byte.
KeyReference KeyFromText(std::string_view keyText);
// The index of the action named so in "keybinds.txt"; -1 for any other name.
int KeyActionIndex(std::string_view name);
// What a player calls the key: a letter, digit or punctuation key its character ("W", "1"), a key
// of the key names its name ("SPACE", "SHIFT"), a mouse button in words ("Right mouse button", whatever
// the file calls it), any other key "key 0xNN".
std::string KeyDisplayName(const KeyReference& key);
// True when the French default letters apply: an AZERTY keyboard is active (platform layer).
bool IsFrenchKeyboardLayout();

class KeyBindings {
public:
    // The most of a key-binding file that is read.
    static constexpr std::size_t kMaxFileBytes = 8190;
    // The longest key text; a longer one is cut there.
    static constexpr std::size_t kMaxKeyText = 127;

    // Empties the bindings and binds all thirty actions to their defaults, asking
    // IsFrenchKeyboardLayout for each of LEFT1, UP1, CHANGE_WEAPON1 and CHANGE_WEAPON2.
    void Reset();
    // Overrides bindings from a key-binding text (up to its first zero byte and kMaxFileBytes).
    void Read(std::string_view text);
    // Reads the file at `path` (its first kMaxFileBytes bytes); false, changing nothing, when it
    // cannot be opened.
    bool ReadFile(const std::string& path);

    // The key bound to an action; null when the action has no binding.
    const KeyReference* Find(int action) const;
    const std::map<int, KeyReference>& All() const { return bindings_; }

private:
    std::map<int, KeyReference> bindings_;
};

} // namespace Tessaly
