// The window messages the engine handles, independent of the window system, and the pump that
// produces them from the window system's event queue.
#pragma once
#include <cstdint>

namespace platform {

enum class WindowMessageType : uint8_t {
    None,
    Close,             // the user closed the window, or the process was told to stop (SIGINT, SIGTERM)
    FocusGained,
    FocusLost,
    KeyDown,           // also sent for each auto-repeat
    KeyUp,
    Char,              // a typed character
    MouseMove,
    MouseDown,
    MouseUp,
    MouseDoubleClick,  // sent in place of the second MouseDown of a double click
    MouseWheel,
    Resize,
    Minimize,          // the window was minimised
    Restore,           // the window came back from minimised or maximised
    Maximize,          // the window was maximised
};

// Mouse buttons as messages number them.
enum MouseButton : int32_t { MOUSE_LEFT = 0, MOUSE_MIDDLE = 1, MOUSE_RIGHT = 2 };

// Wheel units of one notch.
inline constexpr int32_t kWheelNotch = 120;

struct WindowMessage {
    WindowMessageType type = WindowMessageType::None;
    // The window the message is for; 0 for a stop request that names no window.
    uint32_t windowId = 0;
    // KeyDown, KeyUp: the virtual-key code (platform/KeyCodes.h); repeat marks an auto-repeat.
    uint32_t key = 0;
    bool repeat = false;
    // Char: the Unicode code point. Return, Backspace, Tab and Escape also produce their control
    // characters (13, 8, 9, 27) after their KeyDown.
    uint32_t character = 0;
    // Mouse messages: the pointer position in client pixels (for the wheel, the last known one).
    int32_t x = 0;
    int32_t y = 0;
    // MouseDown, MouseUp, MouseDoubleClick: the button (MouseButton).
    int32_t button = 0;
    // Mouse messages: the buttons still down after this message (bit 1 << MouseButton).
    uint32_t buttonsHeld = 0;
    // MouseWheel: the signed turn in wheel units, kWheelNotch per notch away from the user.
    int32_t wheel = 0;
    // Resize: the new client size.
    int32_t width = 0;
    int32_t height = 0;
};

// Removes the next message from the event queue; false when none is left. Never waits. Runs on
// the thread that created the windows.
bool PollWindowMessage(WindowMessage& message);

// Double clicks: a second press of the same button within this time and within kDoubleClickDistance
// pixels of the first one in both directions. The press after a double click starts a new sequence.
inline constexpr uint32_t kDoubleClickMilliseconds = 500;
inline constexpr int32_t kDoubleClickDistance = 2;

} // namespace platform
