/*
 * Turns SDL events into the engine's window messages and hands them out one at a time.
 * PollWindowMessage serves a pending queue first and reads another SDL event only when that queue
 * is empty; Translate routes the event to a function that appends zero or more messages. The queue
 * is needed because one event can give several messages, such as a key press with its control
 * character or a text input of many code points. Pointer position and held buttons live in shared
 * state and are copied into a message when it is built, so a translator updates them before it
 * calls Message.
 */
#include "platform/WindowMessage.h"

#include "platform/KeyCodes.h"
#include "platform/StopSignals.h"

#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <deque>

namespace platform {

namespace {

struct LastPress {
    bool valid = false;
    uint32_t windowId = 0;
    int32_t button = 0;
    uint32_t time = 0;
    int32_t x = 0;
    int32_t y = 0;
};

// What the pump remembers between events. The event queue is process-wide and read on one
// thread, so there is one of these.
struct PumpState {
    std::deque<WindowMessage> pending;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    uint32_t buttonsHeld = 0;
    LastPress lastPress;
};

PumpState& Pump()
{
    static PumpState state;
    return state;
}

// Stamps the message with the pointer and button state as it is at this moment. The fields that
// belong to one type, such as key or wheel, keep their defaults until the caller fills them in.
WindowMessage Message(WindowMessageType type, uint32_t windowId)
{
    WindowMessage m;
    m.type = type;
    m.windowId = windowId;
    m.x = Pump().mouseX;
    m.y = Pump().mouseY;
    m.buttonsHeld = Pump().buttonsHeld;
    return m;
}

void Queue(const WindowMessage& message)
{
    Pump().pending.push_back(message);
}

// Keys whose press also types a control character.
uint32_t ControlCharacterOf(uint32_t key)
{
    // The virtual-key codes of these four keys equal their control characters, so the key is
    // returned unchanged; 0 means that the key types none.
    switch (key) {
    case KEY_RETURN:
    case KEY_BACK:
    case KEY_TAB:
    case KEY_ESCAPE:
        return key;
    default:
        return 0;
    }
}

void TranslateKey(const SDL_KeyboardEvent& e)
{
    // A key without a virtual-key code is dropped here, its release as well as its press.
    uint32_t key = VirtualKeyFromSdl(e.keysym.sym, e.keysym.scancode);
    if (key == 0)
        return;
    bool down = e.type == SDL_KEYDOWN;
    WindowMessage m = Message(down ? WindowMessageType::KeyDown : WindowMessageType::KeyUp, e.windowID);
    m.key = key;
    m.repeat = down && e.repeat != 0;
    Queue(m);
    // The Char is queued behind its KeyDown. Auto-repeats pass this test too, so holding Backspace
    // gives a Char for each repeat.
    if (down && ControlCharacterOf(key)) {
        WindowMessage c = Message(WindowMessageType::Char, e.windowID);
        c.character = ControlCharacterOf(key);
        Queue(c);
    }
}

// One Char message per code point of the UTF-8 text; malformed bytes are skipped.
void TranslateText(const SDL_TextInputEvent& e)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text);
    const unsigned char* end = p + SDL_strlen(e.text);
    // The lead byte sets the number of continuation bytes and keeps its low bits; each
    // continuation byte adds six more. For C3 A9, C3 & 1F leaves 3, and (3 << 6) | 29 hex gives E9
    // hex, the letter é.
    while (p < end) {
        uint32_t code = *p;
        int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        // Rejects a continuation byte with no lead (80 to BF hex) and lead values from F8 hex up.
        bool valid = code < 0x80 || (code >= 0xC0 && code < 0xF8);
        code &= extra == 3 ? 0x07u : extra == 2 ? 0x0Fu : extra == 1 ? 0x1Fu : 0x7Fu;
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            // The loop stops without stepping over the offending byte, so that byte is read next
            // as a lead of its own. For C3 41 the C3 is dropped and the 41 still arrives as A.
            if (p >= end || (*p & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (*p & 0x3Fu);
        }
        if (!valid)
            continue;
        WindowMessage m = Message(WindowMessageType::Char, e.windowID);
        m.character = code;
        Queue(m);
    }
}

// Gives -1 for buttons other than these three; TranslateButton then returns before it touches the
// pump state.
int32_t ButtonOf(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return MOUSE_LEFT;
    case SDL_BUTTON_MIDDLE: return MOUSE_MIDDLE;
    case SDL_BUTTON_RIGHT: return MOUSE_RIGHT;
    default: return -1;
    }
}

bool IsSecondPress(const LastPress& last, uint32_t windowId, int32_t button, uint32_t time, int32_t x, int32_t y)
{
    // The unsigned subtraction stays right when the millisecond counter wraps: a press at FFFFFF00
    // hex and one at 64 hex are 164 hex, or 356 ms, apart.
    return last.valid && last.windowId == windowId && last.button == button &&
           time - last.time <= kDoubleClickMilliseconds && std::abs(x - last.x) <= kDoubleClickDistance &&
           std::abs(y - last.y) <= kDoubleClickDistance;
}

void TranslateButton(const SDL_MouseButtonEvent& e)
{
    int32_t button = ButtonOf(e.button);
    if (button < 0)
        return;
    PumpState& pump = Pump();
    pump.mouseX = e.x;
    pump.mouseY = e.y;
    WindowMessageType type = WindowMessageType::MouseUp;
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        // The button mask changes before Message copies it, so a press message includes its own
        // button and a release message does not.
        pump.buttonsHeld |= 1u << button;
        if (IsSecondPress(pump.lastPress, e.windowID, button, e.timestamp, e.x, e.y)) {
            type = WindowMessageType::MouseDoubleClick;
            // Forgetting the press keeps a third quick one from pairing with the second: presses
            // at 0, 200 and 400 ms give MouseDown, MouseDoubleClick, MouseDown.
            pump.lastPress.valid = false;
        } else {
            type = WindowMessageType::MouseDown;
            pump.lastPress = LastPress{true, e.windowID, button, e.timestamp, e.x, e.y};
        }
    } else {
        pump.buttonsHeld &= ~(1u << button);
    }
    WindowMessage m = Message(type, e.windowID);
    m.button = button;
    Queue(m);
}

void TranslateMotion(const SDL_MouseMotionEvent& e)
{
    Pump().mouseX = e.x;
    Pump().mouseY = e.y;
    Queue(Message(WindowMessageType::MouseMove, e.windowID));
}

void TranslateWheel(const SDL_MouseWheelEvent& e)
{
    float notches = e.preciseY != 0.0f ? e.preciseY : float(e.y);
    // SDL marks a reversed scroll direction with this flag; negating brings the value back to the
    // physical turn of the wheel.
    if (e.direction == SDL_MOUSEWHEEL_FLIPPED)
        notches = -notches;
    // Half a notch gives 60 units. A turn that rounds to 0 units sends no message.
    int32_t units = int32_t(std::lround(notches * float(kWheelNotch)));
    if (units == 0)
        return;
    WindowMessage m = Message(WindowMessageType::MouseWheel, e.windowID);
    m.wheel = units;
    Queue(m);
}

void TranslateWindowEvent(const SDL_WindowEvent& e)
{
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        Queue(Message(WindowMessageType::Close, e.windowID));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Queue(Message(WindowMessageType::FocusGained, e.windowID));
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Queue(Message(WindowMessageType::FocusLost, e.windowID));
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        Queue(Message(WindowMessageType::Minimize, e.windowID));
        break;
    case SDL_WINDOWEVENT_RESTORED:
        Queue(Message(WindowMessageType::Restore, e.windowID));
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        Queue(Message(WindowMessageType::Maximize, e.windowID));
        break;
    // SDL raises this event for size changes made by the program as well as by the user, so no
    // other size event is handled.
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        WindowMessage m = Message(WindowMessageType::Resize, e.windowID);
        m.width = e.data1;
        m.height = e.data2;
        Queue(m);
        break;
    }
    default:
        break;
    }
}

void Translate(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:
        // SDL raises this for SIGINT and SIGTERM when it handles them: the same request as
        // closing the window.
        Queue(Message(WindowMessageType::Close, 0));
        break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(e.key); break;
    case SDL_TEXTINPUT: TranslateText(e.text); break;
    case SDL_MOUSEMOTION: TranslateMotion(e.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(e.button); break;
    case SDL_MOUSEWHEEL: TranslateWheel(e.wheel); break;
    default: break;
    }
}

} // namespace

bool PollWindowMessage(WindowMessage& message)
{
    PumpState& pump = Pump();
    // A stop signal (StopSignals.h) arrives as the same request as closing the window.
    if (TakeStopRequest())
        Queue(Message(WindowMessageType::Close, 0));
    // The loop is needed because an event may translate to nothing; without it such an event would
    // look like an empty queue. A stop request queued above waits behind the messages already
    // pending.
    while (pump.pending.empty()) {
        // Without SDL's event subsystem there is nothing to poll, but queued messages and stop
        // requests are still delivered.
        if (SDL_WasInit(SDL_INIT_EVENTS) == 0)
            return false;
        SDL_Event event;
        if (SDL_PollEvent(&event) == 0)
            return false;
        Translate(event);
    }
    message = pump.pending.front();
    pump.pending.pop_front();
    return true;
}

} // namespace platform
