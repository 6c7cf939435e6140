/*
 * Translates SDL key events into the engine's virtual-key codes and, in the other direction, asks
 * SDL whether the key for a given code is held. VirtualKeyFromSdl tries its sources in a fixed
 * order and the first match wins: a Latin letter from the layout, the digit row by position,
 * punctuation from the layout, runs of scan codes, and last a table of single scan codes. Zero
 * means "no match" in each helper, so a result can be tested directly and the search simply moves
 * on.
 */
#include "platform/KeyCodes.h"

#include <SDL.h>

namespace platform {

namespace {

// One scan code and the virtual-key code it stands for. Two scan codes may share a key, as left
// and right Shift both give KEY_SHIFT, but a scan code listed twice would only ever yield its
// first entry.
struct ScancodeKey {
    SDL_Scancode scancode;
    uint32_t key;
};

// Keys other than letters and digits, by position.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_RETURN, KEY_RETURN},
    {SDL_SCANCODE_ESCAPE, KEY_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, KEY_BACK},
    {SDL_SCANCODE_TAB, KEY_TAB},
    {SDL_SCANCODE_SPACE, KEY_SPACE},
    {SDL_SCANCODE_MINUS, KEY_MINUS},
    {SDL_SCANCODE_EQUALS, KEY_EQUALS},
    {SDL_SCANCODE_LEFTBRACKET, KEY_LEFTBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, KEY_RIGHTBRACKET},
    {SDL_SCANCODE_BACKSLASH, KEY_BACKSLASH},
    {SDL_SCANCODE_NONUSHASH, KEY_BACKSLASH},
    {SDL_SCANCODE_SEMICOLON, KEY_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, KEY_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, KEY_GRAVE},
    {SDL_SCANCODE_COMMA, KEY_COMMA},
    {SDL_SCANCODE_PERIOD, KEY_PERIOD},
    {SDL_SCANCODE_SLASH, KEY_SLASH},
    {SDL_SCANCODE_NONUSBACKSLASH, KEY_EXTRABACKSLASH},
    {SDL_SCANCODE_CAPSLOCK, KEY_CAPSLOCK},
    {SDL_SCANCODE_PRINTSCREEN, KEY_PRINTSCREEN},
    {SDL_SCANCODE_SCROLLLOCK, KEY_SCROLLLOCK},
    {SDL_SCANCODE_PAUSE, KEY_PAUSE},
    {SDL_SCANCODE_INSERT, KEY_INSERT},
    {SDL_SCANCODE_HOME, KEY_HOME},
    {SDL_SCANCODE_PAGEUP, KEY_PAGEUP},
    {SDL_SCANCODE_DELETE, KEY_DELETE},
    {SDL_SCANCODE_END, KEY_END},
    {SDL_SCANCODE_PAGEDOWN, KEY_PAGEDOWN},
    {SDL_SCANCODE_RIGHT, KEY_RIGHT},
    {SDL_SCANCODE_LEFT, KEY_LEFT},
    {SDL_SCANCODE_DOWN, KEY_DOWN},
    {SDL_SCANCODE_UP, KEY_UP},
    {SDL_SCANCODE_NUMLOCKCLEAR, KEY_NUMLOCK},
    {SDL_SCANCODE_KP_DIVIDE, KEY_DIVIDE},
    {SDL_SCANCODE_KP_MULTIPLY, KEY_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, KEY_SUBTRACT},
    {SDL_SCANCODE_KP_PLUS, KEY_ADD},
    {SDL_SCANCODE_KP_ENTER, KEY_RETURN},
    {SDL_SCANCODE_KP_PERIOD, KEY_DECIMAL},
    {SDL_SCANCODE_KP_COMMA, KEY_SEPARATOR},
    {SDL_SCANCODE_KP_0, KEY_NUMPAD0},
    {SDL_SCANCODE_APPLICATION, KEY_MENU},
    {SDL_SCANCODE_HELP, KEY_HELP},
    {SDL_SCANCODE_SELECT, KEY_SELECT},
    {SDL_SCANCODE_EXECUTE, KEY_EXECUTE},
    {SDL_SCANCODE_SLEEP, KEY_SLEEP},
    {SDL_SCANCODE_CLEAR, KEY_CLEAR},
    {SDL_SCANCODE_MUTE, KEY_VOLUMEMUTE},
    {SDL_SCANCODE_VOLUMEDOWN, KEY_VOLUMEDOWN},
    {SDL_SCANCODE_VOLUMEUP, KEY_VOLUMEUP},
    {SDL_SCANCODE_AUDIONEXT, KEY_MEDIANEXT},
    {SDL_SCANCODE_AUDIOPREV, KEY_MEDIAPREVIOUS},
    {SDL_SCANCODE_AUDIOSTOP, KEY_MEDIASTOP},
    {SDL_SCANCODE_AUDIOPLAY, KEY_MEDIAPLAY},
    {SDL_SCANCODE_LCTRL, KEY_CONTROL},
    {SDL_SCANCODE_RCTRL, KEY_CONTROL},
    {SDL_SCANCODE_LSHIFT, KEY_SHIFT},
    {SDL_SCANCODE_RSHIFT, KEY_SHIFT},
    {SDL_SCANCODE_LALT, KEY_ALT},
    {SDL_SCANCODE_RALT, KEY_ALT},
    {SDL_SCANCODE_LGUI, KEY_LEFTSYSTEM},
    {SDL_SCANCODE_RGUI, KEY_RIGHTSYSTEM},
};

// Punctuation keys by the character the layout puts on them, so that a key that carries a
// punctuation mark where a US keyboard has a letter is not taken for that letter.
constexpr struct {
    char character;
    uint32_t key;
} kPunctuationKeys[] = {
    {';', KEY_SEMICOLON}, {'=', KEY_EQUALS},      {',', KEY_COMMA},        {'-', KEY_MINUS},
    {'.', KEY_PERIOD},    {'/', KEY_SLASH},       {'`', KEY_GRAVE},        {'[', KEY_LEFTBRACKET},
    {'\\', KEY_BACKSLASH}, {']', KEY_RIGHTBRACKET}, {'\'', KEY_APOSTROPHE},
};

// Both ends are included.
bool InRange(int32_t value, int32_t first, int32_t last)
{
    return value >= first && value <= last;
}

uint32_t KeyFromPunctuation(int32_t keycode)
{
    for (const auto& entry : kPunctuationKeys)
        if (keycode == entry.character)
            return entry.key;
    return 0;
}

// Keys that come in runs of consecutive codes on both sides.
uint32_t KeyFromScancodeRun(int32_t s)
{
    if (InRange(s, SDL_SCANCODE_A, SDL_SCANCODE_Z))
        return KEY_A + uint32_t(s - SDL_SCANCODE_A);
    if (InRange(s, SDL_SCANCODE_F1, SDL_SCANCODE_F12))
        return KEY_F1 + uint32_t(s - SDL_SCANCODE_F1);
    // SDL numbers F13 to F24 apart from F1 to F12, so they need their own test even though the
    // virtual-key codes run straight on from 0x7B to 0x7C.
    if (InRange(s, SDL_SCANCODE_F13, SDL_SCANCODE_F24))
        return KEY_F13 + uint32_t(s - SDL_SCANCODE_F13);
    // SDL places keypad 0 after keypad 9, while KEY_NUMPAD0 comes before 1, so the run starts at 1
    // and keypad 0 is left to the table. Keypad 7 has offset 6 and gives 0x60 + 1 + 6 = 0x67.
    if (InRange(s, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_9))
        return KEY_NUMPAD0 + 1 + uint32_t(s - SDL_SCANCODE_KP_1);
    return 0;
}

} // namespace

uint32_t VirtualKeyFromSdl(int32_t sdlKeycode, int32_t sdlScancode)
{
    // The layout's letter has to be tried before any position: on an AZERTY keyboard the key in
    // the Q position arrives as 'a' and gives 0x41, where its scan code would give Q.
    if (InRange(sdlKeycode, SDLK_a, SDLK_z))
        return KEY_A + uint32_t(sdlKeycode - SDLK_a);
    // The digit row gives digits whatever the layout prints on it.
    if (InRange(sdlScancode, SDL_SCANCODE_1, SDL_SCANCODE_9))
        return '1' + uint32_t(sdlScancode - SDL_SCANCODE_1);
    // The scan code for 0 follows the one for 9, so the run above cannot include it.
    if (sdlScancode == SDL_SCANCODE_0)
        return KEY_0;
    // This has to precede the scan-code run. On a French layout the key in the US M position types
    // a comma, and its scan code alone would report M.
    if (uint32_t key = KeyFromPunctuation(sdlKeycode))
        return key;
    // Letter positions are reached here only when the layout gave neither a Latin letter nor one
    // of the listed punctuation marks.
    if (uint32_t key = KeyFromScancodeRun(sdlScancode))
        return key;
    for (const ScancodeKey& entry : kScancodeKeys)
        if (entry.scancode == sdlScancode)
            return entry.key;
    return 0;
}

bool IsKeyDownNow(uint32_t virtualKey)
{
    static const SDL_Scancode kSided[] = {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL,
                                          SDL_SCANCODE_RCTRL,  SDL_SCANCODE_LALT,   SDL_SCANCODE_RALT};
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    // 160 to 165 are KEY_LEFTSHIFT to KEY_RIGHTALT, and kSided must keep that order: 163 picks
    // index 3, the right control key.
    if (virtualKey >= 160 && virtualKey <= 165)
        scancode = kSided[virtualKey - 160];
    else if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9'))
        scancode = SDL_GetScancodeFromKey(SDL_Keycode(virtualKey >= 'A' ? virtualKey - 'A' + 'a' : virtualKey));
    // Codes outside the handled ranges end here, the plain KEY_SHIFT among them, as does a letter
    // or digit for which SDL knows no key.
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return false;
    int count = 0;
    // SDL owns this array and updates it as events are pumped, so the answer is as fresh as the
    // last pump. It must not be freed.
    const Uint8* keys = SDL_GetKeyboardState(&count);
    return keys && int(scancode) < count && keys[scancode] != 0;
}

} // namespace platform
