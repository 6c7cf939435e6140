/*
 * Window messages arrive between frames and leave pending marks: arrival bits in the state bytes,
 * a new pointer position and a new wheel total. Update then turns these into the frame's deltas,
 * ages the bytes, passes the pointer to the GUI, refreshes the script-visible copies and polls the
 * pads. Key, mouse button, wheel and pad events go through Dispatch first and reach Input's own
 * state only when no handler consumed them, while pointer moves are stored either way. The
 * constructor registers the object as the process instance, onAllPluginsInit connects it to the
 * application, and Uninit disconnects it.
 */
#include "engine/runtime/input/Input.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/input/InputServices.h"
#include "engine/runtime/input/KeyState.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/text/Format.h"
#include "platform/KeyCodes.h"

#include <algorithm>
#include <cstring>

namespace Tessaly {

namespace {

ProcessInstance<Input> g_input;

using namespace KeyState;

// A wheel message of 120 units times this factor gives about 1.0, the single notch that handlers
// are told; -240 gives about -2.0.
constexpr float kSecondsPerWheelUnit = 0.008333334f;
constexpr float kPadPollSeconds = 1.0f;
// The GUI's input kind of a mouse move.
constexpr int kGuiMouseMove = 3;

// The general and the left and right codes each have their own state byte, so a focus gain has to
// clear all nine.
constexpr uint32_t kModifierKeys[] = {platform::KEY_SHIFT,        platform::KEY_CONTROL,       platform::KEY_ALT,
                                      platform::KEY_LEFTSHIFT,    platform::KEY_RIGHTSHIFT,    platform::KEY_LEFTCONTROL,
                                      platform::KEY_RIGHTCONTROL, platform::KEY_LEFTALT,       platform::KEY_RIGHTALT};

struct KeyName {
    const char* name;
    int32_t code;
};
constexpr KeyName kKeyNames[] = {
    {"CONTROL", platform::KEY_CONTROL}, {"ALT", platform::KEY_ALT}, {"SHIFT", platform::KEY_SHIFT}};

// Only 'a' to 'z' change: 97 becomes 65, while 64 or 200 come back as they are. BindKey_f and
// RunBoundScriptForChar must both fold, or a stored binding would not be found.
uint32_t FoldLetter(uint32_t code)
{
    return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
}

// Two values as 16-bit halves, the first in the low one.
uint32_t PackHalves(int32_t low, int32_t high)
{
    // Going through uint16_t first drops the sign extension that would otherwise flood the high
    // half: -1 and 2 pack to 0x0002FFFF.
    return uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16);
}

// The platform numbers the buttons left, middle, right; Input left, right, middle.
int InputButtonOf(int32_t platformButton)
{
    switch (platformButton) {
    case platform::MOUSE_LEFT: return Input::MOUSE_LEFT;
    case platform::MOUSE_RIGHT: return Input::MOUSE_RIGHT;
    case platform::MOUSE_MIDDLE: return Input::MOUSE_MIDDLE;
    default: return -1;
    }
}

// Hands a binding's script text to the script runner; an empty binding runs nothing.
void RunBinding(const std::string& text)
{
    if (text.empty())
        return;
    if (IScriptRunner* runner = GetScriptRunner())
        runner->RunTextFor(text.c_str(), nullptr);
}

} // namespace

bool Input::IInputHandler::OnMouseMove(int16_t, int16_t, uint16_t, uint16_t) { return false; }
bool Input::IInputHandler::OnMouseWheel(float, int32_t, int32_t) { return false; }
bool Input::IInputHandler::OnMouseDown(int, uint32_t, int32_t) { return false; }
bool Input::IInputHandler::OnMouseUp(int, uint32_t, int32_t) { return false; }
bool Input::IInputHandler::OnMouseDoubleClick(int, uint32_t, int32_t) { return false; }
bool Input::IInputHandler::OnKeyDown(uint32_t) { return false; }
bool Input::IInputHandler::OnKeyUp(uint32_t) { return false; }
bool Input::IInputHandler::OnPadButtonDown(int, uint16_t) { return false; }
bool Input::IInputHandler::OnPadButtonUp(int, uint16_t) { return false; }
bool Input::IInputHandler::OnPadAnalog(int, int, uint32_t) { return false; }
bool Input::IInputHandler::OnChar(uint32_t) { return false; }

Input::Input()
{
    g_input.Set(this);
}

Input::~Input()
{
    // listening_ is still set only when Uninit has not run; the application must then let go of
    // keyStates_, which is about to be destroyed with this object.
    if (listening_)
        if (Application* app = Application::Instance())
            app->SetKeyStates(nullptr);
    g_input.Clear(this);
}

Input* Input::Instance()
{
    return g_input.Get();
}

void Input::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "MouseX", MouseX);
    Declare(key, "MouseY", MouseY);
    Declare(key, "MouseDX", MouseDX);
    Declare(key, "MouseDY", MouseDY);
    Declare(key, "MouseDZ", MouseDZ);
    DeclareMethod(key, "KeyDown", "(INT)", "BOOL", 1, &Input::KeyDown_f);
    DeclareMethod(key, "KeyPress", "(INT)", "BOOL", 1, &Input::KeyPress_f);
    DeclareMethod(key, "KeyReleased", "(INT)", "BOOL", 1, &Input::KeyReleased_f);
    DeclareMethod(key, "BindKey", "(INT, STRING)", "VOID", 2, &Input::BindKey_f);
    DeclareMethod(key, "BindMouseButton", "(INT, STRING)", "VOID", 2, &Input::BindMouseButton_f);
}

void Input::onAllPluginsInit()
{
    Application* app = Application::Instance();
    if (!app)
        return;
    app->AddListener({0, &Input::OnWindowMessage});
    app->SetKeyStates(keyStates_);
    listening_ = true;
}

void Input::Start()
{
    if (running_)
        return;
    std::fill(std::begin(padConnected_), std::end(padConnected_), false);
    padPollTimer_ = kPadPollSeconds;
    std::fill(std::begin(pads_), std::end(pads_), PadRecord{});
    PluginNode::Start();
}

void Input::Uninit()
{
    if (listening_) {
        if (Application* app = Application::Instance()) {
            app->RemoveListener({0, &Input::OnWindowMessage});
            app->SetKeyStates(nullptr);
        }
        listening_ = false;
    }
    PluginNode::Uninit();
}

void Input::Update()
{
    dx_ = newX_ - mouseX_;
    dy_ = newY_ - mouseY_;
    dz_ = newWheelTotal_ - wheelTotal_;
    wheelTotal_ = newWheelTotal_;
    mouseX_ = newX_;
    mouseY_ = newY_;
    // Shifting the two counts makes PointerMovedThisFrame a comparison: with 5 moves at the last
    // Update and 7 now they become 5 and 7, and an Update without moves makes both 7.
    movesBeforeLastUpdate_ = movesAtLastUpdate_;
    movesAtLastUpdate_ = pointerMoves_;
    ClampMouse();
    // AgeStates restarts pressedThisFrame_ from the keys and PollPads later adds the pad presses
    // to it, so this order must stay.
    AgeStates();
    if (IGuiRootInput* gui = GetGuiRootInput())
        gui->HandleInput(kGuiMouseMove, PackHalves(int32_t(dx_), int32_t(dy_)),
                         PackHalves(int32_t(mouseX_), int32_t(mouseY_)));
    MouseX = mouseX_;
    MouseY = mouseY_;
    MouseDX = dx_;
    MouseDY = dy_;
    MouseDZ = dz_;
    PollPads();
}

void Input::SetMousePosition(float x, float y)
{
    mouseX_ = newX_ = MouseX = x;
    mouseY_ = newY_ = MouseY = y;
}

void Input::ClampMouse()
{
    int32_t width = 0;
    int32_t height = 0;
    GetMouseAreaSize(width, height);
    // Both bounds are inclusive, so x may equal the width. The inner max keeps the upper bound
    // from falling below 0, which std::clamp does not allow; a zero size pins the pointer to 0.
    mouseX_ = std::clamp(mouseX_, 0.0f, float(std::max(width, 0)));
    mouseY_ = std::clamp(mouseY_, 0.0f, float(std::max(height, 0)));
}

void Input::AgeStates()
{
    for (uint8_t& s : mouseStates_)
        s = Aged(s);
    pressedThisFrame_ = false;
    for (uint8_t& s : keyStates_) {
        s = Aged(s);
        pressedThisFrame_ = pressedThisFrame_ || (s & kPressed) != 0;
    }
}

void Input::PollPads()
{
    const Application* app = Application::Instance();
    const Timer* timer = app ? app->GetFrameTimer() : nullptr;
    // The raw frame delta: pads are polled in real time, whatever the time factor.
    padPollTimer_ -= timer ? float(MicrosecondsToSeconds(timer->GetDelta())) : 0.0f;
    // Each pad is polled on its own: an absent pad does not keep the later ones from being read.
    for (int pad = 0; pad < platform::kPadSlots; ++pad) {
        // With frames of 20 ms an absent pad is skipped for about 50 Updates and then probed,
        // while a connected one is read every time.
        if (!padConnected_[pad] && padPollTimer_ > 0.0f)
            continue;
        platform::PadReading reading;
        if (platform::GetPadState(pad, reading) == platform::kPadNotConnected) {
            padConnected_[pad] = false;
            continue;
        }
        padConnected_[pad] = true;
        PadRecord& record = pads_[pad];
        // Copied even when no new packet came, so that a button's edge shows for one Update and is
        // gone in the next.
        record.previous = record.current;
        if (reading.packetNumber != record.packetNumber) {
            record.packetNumber = reading.packetNumber;
            ComparePad(pad, reading.state);
        }
        // The kept state lacks consumed changes, so a press that a handler took does not count.
        // Buttons 0x0001 before and 0x0003 now leave 0x0002, a new press.
        pressedThisFrame_ = pressedThisFrame_ || (record.current.buttons & ~record.previous.buttons) != 0;
    }
    if (padPollTimer_ < 0.0f)
        padPollTimer_ = kPadPollSeconds;
}

// Compares the reading with what was kept, not with the last reading. A consumed change is not
// kept, so it still differs and is offered again with the next new packet while it lasts.
void Input::ComparePad(int pad, const platform::PadState& state)
{
    platform::PadState& current = pads_[pad].current;
    const uint16_t changed = uint16_t(current.buttons ^ state.buttons);
    for (int bit = 0; bit < 16; ++bit) {
        const uint16_t mask = uint16_t(1u << bit);
        if ((changed & mask) == 0)
            continue;
        const bool wasDown = (current.buttons & mask) != 0;
        const bool consumed = Dispatch([&](IInputHandler* h) {
            return wasDown ? h->OnPadButtonUp(pad, mask) : h->OnPadButtonDown(pad, mask);
        });
        if (!consumed)
            current.buttons = uint16_t(current.buttons ^ mask);
    }
    const auto trigger = [&](uint8_t& stored, uint8_t value) {
        if (stored != value && !Dispatch([&](IInputHandler* h) { return h->OnPadAnalog(pad, PAD_TRIGGER, value); }))
            stored = value;
    };
    trigger(current.leftTrigger, state.leftTrigger);
    trigger(current.rightTrigger, state.rightTrigger);
    // Both axes travel as one event: when only x changed, y is sent along unchanged, and a
    // consumed event keeps both old values.
    const auto stick = [&](int16_t& x, int16_t& y, int16_t newX, int16_t newY) {
        const uint32_t packed = PackHalves(newX, newY);
        if (PackHalves(x, y) == packed)
            return;
        if (!Dispatch([&](IInputHandler* h) { return h->OnPadAnalog(pad, PAD_STICK, packed); })) {
            x = newX;
            y = newY;
        }
    };
    stick(current.leftX, current.leftY, state.leftX, state.leftY);
    stick(current.rightX, current.rightY, state.rightX, state.rightY);
}

void Input::AddInputHandler(IInputHandler* handler, int32_t priority)
{
    if (!handler)
        return;
    ScopedLock lock(handlerLock_);
    if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end())
        return;
    handler->priority = priority;
    handlers_.push_back(handler);
    std::stable_sort(handlers_.begin(), handlers_.end(),
                     [](const IInputHandler* a, const IInputHandler* b) { return a->priority < b->priority; });
}

void Input::RemoveInputHandler(IInputHandler* handler)
{
    ScopedLock lock(handlerLock_);
    auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it == handlers_.end())
        return;
    // Dispatch adds one after each offer, hence the step back: while index 2 is offered, removing
    // 1 or 2 sets the cursor to 1, and the increment lands on 2, where the old handler 3 now
    // stands. Removing 3 leaves the cursor alone.
    const std::ptrdiff_t removed = it - handlers_.begin();
    handlers_.erase(it);
    // A dispatch on this thread goes on with the handler that followed the removed one.
    for (DispatchCursor* c = cursors_; c; c = c->outer)
        if (removed <= c->index)
            --c->index;
}

std::size_t Input::GetHandlerCount()
{
    ScopedFreeze freeze(handlerLock_);
    return handlers_.size();
}

template <typename Offer>
bool Input::Dispatch(Offer offer)
{
    ScopedFreeze freeze(handlerLock_);
    // The cursor lives on the stack and links to that of an enclosing dispatch, so when a
    // handler's call leads to another event, RemoveInputHandler can correct both positions.
    DispatchCursor cursor{0, cursors_};
    cursors_ = &cursor;
    bool consumed = false;
    for (; cursor.index < std::ptrdiff_t(handlers_.size()); ++cursor.index)
        if (offer(handlers_[std::size_t(cursor.index)])) {
            consumed = true;
            break;
        }
    cursors_ = cursor.outer;
    return consumed;
}

bool Input::OnWindowMessage(platform::Window* window, const platform::WindowMessage& message)
{
    // The listener is a static function without an object, so it looks up the process instance;
    // with none it answers that the message was not handled.
    Input* input = Instance();
    return input && input->HandleMessage(window, message);
}

bool Input::HandleMessage(platform::Window* window, const platform::WindowMessage& message)
{
    using platform::WindowMessageType;
    switch (message.type) {
    case WindowMessageType::FocusGained:
        // Modifiers released while the focus was elsewhere never sent their key-ups.
        for (uint32_t key : kModifierKeys)
            keyStates_[key] &= uint8_t(~kDownNow);
        return true;
    case WindowMessageType::KeyDown:
    case WindowMessageType::KeyUp:
        return HandleKey(message);
    case WindowMessageType::Char:
        Dispatch([&](IInputHandler* h) { return h->OnChar(message.character); });
        return true;
    case WindowMessageType::MouseMove:
    case WindowMessageType::MouseDown:
    case WindowMessageType::MouseUp:
    case WindowMessageType::MouseDoubleClick:
    case WindowMessageType::MouseWheel:
        return HandleMouse(window, message);
    default:
        return false;
    }
}

bool Input::HandleKey(const platform::WindowMessage& message)
{
    const uint32_t key = message.key;
    if (key == 0 || key >= uint32_t(kKeys))
        return true;
    uint8_t& state = keyStates_[key];
    if (message.type == platform::WindowMessageType::KeyUp) {
        // Only kDownNow is cleared. A kPressArrived set since the last Update stays, so a tap
        // shorter than a frame still delivers both its press and its release.
        if (!Dispatch([&](IInputHandler* h) { return h->OnKeyUp(key); }))
            state = uint8_t((state & ~kDownNow) | kReleaseArrived);
        return true;
    }
    if (Dispatch([&](IInputHandler* h) { return h->OnKeyDown(key); }))
        return true;
    // A key that is down already is repeating: its binding ran at the press, also when the
    // repeat comes before the next Update.
    if ((state & (kHeld | kDownNow)) == 0) {
        RunBoundScriptForChar(key);
        state |= kDownNow | kPressArrived;
    }
    return true;
}

bool Input::InsideWindow(int32_t x, int32_t y) const
{
    // Cut to 16 bits, a negative coordinate becomes large: -5 turns into 65531 and fails the test
    // against any usual window size. Position 0 counts as outside on both axes, and without an
    // application the size stays 0 and nothing is inside.
    const uint32_t ux = uint16_t(x);
    const uint32_t uy = uint16_t(y);
    int32_t width = 0;
    int32_t height = 0;
    if (const Application* app = Application::Instance())
        app->GetWindowSize(width, height);
    return ux > 0 && int64_t(ux) < width && uy > 0 && int64_t(uy) < height;
}

bool Input::HandleMouse(platform::Window* window, const platform::WindowMessage& message)
{
    using platform::WindowMessageType;
    const int32_t x = message.x;
    const int32_t y = message.y;
    const uint32_t position = PackHalves(x, y);
    if (message.type == WindowMessageType::MouseWheel) {
        const float delta = float(message.wheel) * kSecondsPerWheelUnit;
        if (!Dispatch([&](IInputHandler* h) { return h->OnMouseWheel(delta, x, y); }))
            newWheelTotal_ = wheelTotal_ + delta;
        return true;
    }
    if (message.type == WindowMessageType::MouseMove) {
        if (!InsideWindow(x, y))
            return true;
        const uint16_t ux = uint16_t(x);
        const uint16_t uy = uint16_t(y);
        // Measured from the position of the last Update, not from the last message: from 100,
        // moves to 110 and 115 in one frame report 10 and then 15.
        const int16_t dx = int16_t(int32_t(float(ux) - mouseX_));
        const int16_t dy = int16_t(int32_t(float(uy) - mouseY_));
        Dispatch([&](IInputHandler* h) { return h->OnMouseMove(dx, dy, ux, uy); });
        newX_ = float(ux);
        newY_ = float(uy);
        ++pointerMoves_;
        return true;
    }
    const int button = InputButtonOf(message.button);
    if (button < 0)
        return true;
    uint8_t& state = mouseStates_[button];
    // Handled ahead of the window test, so a drag that ends outside still releases the button.
    // Capture is given up only when no button is held any more.
    if (message.type == WindowMessageType::MouseUp) {
        if (message.buttonsHeld == 0 && window)
            window->CaptureMouse(false);
        if (!Dispatch([&](IInputHandler* h) { return h->OnMouseUp(button, position, y); })) {
            RunBoundScript(button);
            state = uint8_t((state & ~kDownNow) | kReleaseArrived);
        }
        return true;
    }
    if (!InsideWindow(x, y))
        return true;
    if (message.type == WindowMessageType::MouseDoubleClick) {
        if (!Dispatch([&](IInputHandler* h) { return h->OnMouseDoubleClick(button, position, y); }))
            state |= kDoubleClickArrived;
        return true;
    }
    // Capture keeps the pointer's messages coming when it leaves the window with a button down, so
    // that the release arrives.
    if (window)
        window->CaptureMouse(true);
    if (!Dispatch([&](IInputHandler* h) { return h->OnMouseDown(button, position, y); })) {
        RunBoundScript(button);
        state |= kDownNow;
        state |= kPressArrived;
    }
    return true;
}

uint8_t* Input::GetDeviceByte(int button)
{
    return &mouseStates_[std::clamp(button, 0, kMouseButtons - 1)];
}

void Input::RunBoundScript(int button)
{
    RunBinding(GetMouseBinding(std::max(button, 0)));
}

void Input::RunBoundScriptForChar(uint32_t key)
{
    // Codes 97-122 (numeric pad, F1-F11) share their bindings with 'A'-'Z' through this fold.
    RunBinding(GetKeyBinding(FoldLetter(key)));
}

AttributeDescriptor Input::GetDynamicMemberById(int32_t id)
{
    const char* name = nullptr;
    for (const KeyName& k : kKeyNames)
        if (k.code == id)
            name = k.name;
    AttributeDescriptor member(TYPE_ENUM, name ? name : Format("%i", id), 0, 1);
    member.id = id;
    member.elementSize = 1;
    return member;
}

AttributeDescriptor Input::GetDynamicMemberByName(const char* name)
{
    if (!name || !name[0])
        return AttributeDescriptor();
    int32_t code = -1;
    // Through uint8_t a character above 127 stays positive where char is signed; otherwise it
    // would fall under the negative test below and be refused.
    if (!name[1])
        code = int32_t(uint8_t(name[0]));
    for (const KeyName& k : kKeyNames)
        if (std::strcmp(k.name, name) == 0)
            code = k.code;
    if (code < 0)
        return AttributeDescriptor();
    AttributeDescriptor member(TYPE_ENUM, name, 0, 1);
    member.id = code;
    member.elementSize = 1;
    return member;
}

SValue Input::GetDynamicMemberValue(int32_t id, int)
{
    // The name "a" has id 97 and "A" has id 65, yet both read as 65, the slot that BindKey_f
    // writes.
    return SValue::Enum(FoldLetter(uint32_t(id)));
}

void Input::SetDynamicMemberValue(int32_t, const SValue&, int)
{
    // Key codes are constants.
}

bool Input::TestKeyBit(int argc, SValue* argv, uint8_t bit) const
{
    if (argc < 1)
        return false;
    // Read as unsigned, a negative code becomes huge, -1 being 4294967295, so the single test
    // below rejects it too. No letter is folded here: 97 tests byte 97, not that of 'A'.
    const uint32_t code = uint32_t(argv[0].ToInt());
    if (code > 255)
        return false;
    return (keyStates_[code & 0xFF] & bit) != 0;
}

SValue Input::KeyDown_f(int argc, SValue* argv)
{
    // Messages do not touch kHeld, so a key pressed since the last Update reads as up until the
    // next one.
    return SValue(TestKeyBit(argc, argv, kHeld));
}

SValue Input::KeyPress_f(int argc, SValue* argv)
{
    return SValue(TestKeyBit(argc, argv, kPressed));
}

SValue Input::KeyReleased_f(int argc, SValue* argv)
{
    return SValue(TestKeyBit(argc, argv, kReleased));
}

SValue Input::BindKey_f(int argc, SValue* argv)
{
    if (argc >= 2) {
        const int32_t code = argv[0].ToInt();
        // Other codes are ignored. The fold makes 97 and 65 share one slot; a later text replaces
        // the earlier one, and an empty text unbinds the key.
        if (code >= 0 && code < kKeys)
            keyBindings_[FoldLetter(uint32_t(code))] = argv[1].ToStdString();
    }
    return SValue(false);
}

SValue Input::BindMouseButton_f(int argc, SValue* argv)
{
    if (argc >= 2) {
        const int32_t button = argv[0].ToInt();
        // Out-of-range buttons are ignored here, not moved to the nearest one as RunBoundScript
        // does.
        if (button >= 0 && button < kMouseButtons)
            mouseBindings_[button] = argv[1].ToStdString();
    }
    return SValue(false);
}

} // namespace Tessaly
