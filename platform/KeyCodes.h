// Virtual-key codes as the engine uses them (the Windows numbering, which key bindings and settings files
// store), and the translation of SDL key events into them.
#pragma once
#include <cstdint>

namespace platform {

// Letters are their upper-case character codes 'A'-'Z' (0x41-0x5A), digits '0'-'9' (0x30-0x39).
enum VirtualKey : uint32_t {
    KEY_BACK = 0x08,
    KEY_TAB = 0x09,
    KEY_CLEAR = 0x0C,
    KEY_RETURN = 0x0D,
    KEY_SHIFT = 0x10,
    KEY_CONTROL = 0x11,
    KEY_ALT = 0x12,
    KEY_PAUSE = 0x13,
    KEY_CAPSLOCK = 0x14,
    KEY_ESCAPE = 0x1B,
    KEY_SPACE = 0x20,
    KEY_PAGEUP = 0x21,
    KEY_PAGEDOWN = 0x22,
    KEY_END = 0x23,
    KEY_HOME = 0x24,
    KEY_LEFT = 0x25,
    KEY_UP = 0x26,
    KEY_RIGHT = 0x27,
    KEY_DOWN = 0x28,
    KEY_SELECT = 0x29,
    KEY_EXECUTE = 0x2B,
    KEY_PRINTSCREEN = 0x2C,
    KEY_INSERT = 0x2D,
    KEY_DELETE = 0x2E,
    KEY_HELP = 0x2F,
    KEY_0 = 0x30,
    KEY_9 = 0x39,
    KEY_A = 0x41,
    KEY_Z = 0x5A,
    KEY_LEFTSYSTEM = 0x5B,
    KEY_RIGHTSYSTEM = 0x5C,
    KEY_MENU = 0x5D,
    KEY_SLEEP = 0x5F,
    KEY_NUMPAD0 = 0x60,
    KEY_NUMPAD9 = 0x69,
    KEY_MULTIPLY = 0x6A,
    KEY_ADD = 0x6B,
    KEY_SEPARATOR = 0x6C,
    KEY_SUBTRACT = 0x6D,
    KEY_DECIMAL = 0x6E,
    KEY_DIVIDE = 0x6F,
    KEY_F1 = 0x70,
    KEY_F12 = 0x7B,
    KEY_F13 = 0x7C,
    KEY_F24 = 0x87,
    KEY_NUMLOCK = 0x90,
    KEY_SCROLLLOCK = 0x91,
    // Left and right variants; key messages carry the plain SHIFT, CONTROL and ALT codes.
    KEY_LEFTSHIFT = 0xA0,
    KEY_RIGHTSHIFT = 0xA1,
    KEY_LEFTCONTROL = 0xA2,
    KEY_RIGHTCONTROL = 0xA3,
    KEY_LEFTALT = 0xA4,
    KEY_RIGHTALT = 0xA5,
    KEY_VOLUMEMUTE = 0xAD,
    KEY_VOLUMEDOWN = 0xAE,
    KEY_VOLUMEUP = 0xAF,
    KEY_MEDIANEXT = 0xB0,
    KEY_MEDIAPREVIOUS = 0xB1,
    KEY_MEDIASTOP = 0xB2,
    KEY_MEDIAPLAY = 0xB3,
    // Punctuation keys, named by their place on a US keyboard.
    KEY_SEMICOLON = 0xBA,
    KEY_EQUALS = 0xBB,
    KEY_COMMA = 0xBC,
    KEY_MINUS = 0xBD,
    KEY_PERIOD = 0xBE,
    KEY_SLASH = 0xBF,
    KEY_GRAVE = 0xC0,
    KEY_LEFTBRACKET = 0xDB,
    KEY_BACKSLASH = 0xDC,
    KEY_RIGHTBRACKET = 0xDD,
    KEY_APOSTROPHE = 0xDE,
    KEY_EXTRABACKSLASH = 0xE2,  // the additional key left of Z on ISO keyboards
};

// The virtual-key code of an SDL key (its SDL key code and scan code); 0 for keys without one.
// Letters follow the keyboard layout when it places a Latin letter on the key, otherwise the key's
// position; every other key goes by position.
uint32_t VirtualKeyFromSdl(int32_t sdlKeycode, int32_t sdlScancode);

// Whether the key is down now, asked of the keyboard itself rather than of the key messages: the
// left and right modifier keys (160-165: shift, control, alt), letters and digits. False for other
// keys and without a keyboard.
bool IsKeyDownNow(uint32_t virtualKey);

} // namespace platform
