// The input plug-in: turns window messages and game-pad polls into per-frame state (one state
// byte per virtual key and mouse button, the mouse position with its deltas and wheel, four pad
// records), offers every event first to the input handlers in ascending priority, and runs the
// script text bound to keys and mouse buttons. Messages and Update run on the main thread;
// handlers may be added and removed from any thread.
//
// State bytes: 0x01 pressed since the previous Update, 0x02 released, 0x04 held at the last
// Update, 0x08 double-clicked; the high nibble (0x10 press, 0x20 release, 0x40 down now, 0x80
// double click) is written by the messages and aged into the low one by every Update.
// Mouse buttons: left 0, right 1, middle 2 (state bytes, bindings and handler arguments).
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "platform/GamePad.h"
#include "platform/Window.h"
#include "platform/WindowMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

class Input : public PluginNode {
    TESSALY_CLASS(Input)

public:
    enum MouseButton : int { MOUSE_LEFT = 0, MOUSE_RIGHT = 1, MOUSE_MIDDLE = 2 };
    static constexpr int kMouseButtons = 3;
    static constexpr int kKeys = 256;
    // Kinds of OnPadAnalog.
    enum PadAnalogKind : int { PAD_STICK = 0, PAD_TRIGGER = 2 };

    // Offered every event before Input keeps it; each operation answers true when it consumed
    // the event, which keeps it from the handlers after it and from Input's own state.
    class IInputHandler {
    public:
        virtual ~IInputHandler() = default;
        // dx, dy in two's complement; x, y in client pixels.
        virtual bool OnMouseMove(int16_t dx, int16_t dy, uint16_t x, uint16_t y);
        // delta in notches (one notch is 1.0); x, y in client pixels.
        virtual bool OnMouseWheel(float delta, int32_t x, int32_t y);
        // position: the message's position word (x in the low 16 bits, y in the high ones).
        virtual bool OnMouseDown(int button, uint32_t position, int32_t y);
        virtual bool OnMouseUp(int button, uint32_t position, int32_t y);
        virtual bool OnMouseDoubleClick(int button, uint32_t position, int32_t y);
        // Also offered for every auto-repeat.
        virtual bool OnKeyDown(uint32_t key);
        virtual bool OnKeyUp(uint32_t key);
        virtual bool OnPadButtonDown(int pad, uint16_t mask);
        virtual bool OnPadButtonUp(int pad, uint16_t mask);
        // kind PAD_STICK: value = x in the low and y in the high 16 bits; PAD_TRIGGER: 0-255.
        virtual bool OnPadAnalog(int pad, int kind, uint32_t value);
        virtual bool OnChar(uint32_t character);

        int32_t priority = 0;
    };

    struct PadRecord {
        uint32_t packetNumber = 0;
        // Only the changes no handler consumed.
        platform::PadState current;
        platform::PadState previous;
    };

    Input();
    ~Input() override;

    // The input plug-in of the process (the last one constructed, until it is destroyed).
    static Input* Instance();

    void RegisterMembers(const char* key) override;
    // Adds the window listener and hands the key states to the application.
    void onAllPluginsInit() override;
    void Start() override;
    void Update() override;
    void Uninit() override;
    const char* GetTypeName() const override { return "InputBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }

    // One dynamic member per key code: "A" and "a" (and any other one-character name) name the
    // character's code, "CONTROL", "ALT" and "SHIFT" 17, 18 and 16; their value is the key code
    // with 'a'-'z' folded to 'A'-'Z'. Writing them does nothing; other names name no member.
    bool HasDynamicMembers() const override { return true; }
    AttributeDescriptor GetDynamicMemberById(int32_t id) override;
    AttributeDescriptor GetDynamicMemberByName(const char* name) override;
    SValue GetDynamicMemberValue(int32_t id, int index) override;
    void SetDynamicMemberValue(int32_t id, const SValue& value, int index) override;

    // Keeps the handler once (a second add changes nothing) and sorts the list stably by
    // ascending priority.
    virtual void AddInputHandler(IInputHandler* handler, int32_t priority);
    // A handler removed while events are offered misses the rest of that event; none other is skipped.
    virtual void RemoveInputHandler(IInputHandler* handler);
    std::size_t GetHandlerCount();

    // The window listener's work: true when the message was Input's (also when it changed nothing).
    bool HandleMessage(platform::Window* window, const platform::WindowMessage& message);

    uint8_t GetKeyState(uint32_t key) const { return keyStates_[key & 0xFF]; }
    const uint8_t* GetKeyStates() const { return keyStates_; }
    // The state byte of a mouse button; buttons above 2 read button 2.
    uint8_t* GetDeviceByte(int button);
    bool IsPadConnected(int pad) const { return padConnected_[pad & 3]; }
    const PadRecord& GetPad(int pad) const { return pads_[pad & 3]; }
    // Whether the last Update found a key newly pressed or a pad button newly down: readers of
    // those edges skip their look when nothing went down.
    bool HadPressThisFrame() const { return pressedThisFrame_; }
    // Places the mouse at (x, y) in client pixels at once: the position of this frame and the one
    // the next Update takes (so that it measures no move), and the copies MouseX and MouseY.
    void SetMousePosition(float x, float y);
    float GetPadPollTimer() const { return padPollTimer_; }
    // How many pointer moves inside the window were handled so far (wrapping): a reader that keeps
    // the count sees whether the pointer moved since, also onto the place it had.
    uint32_t GetPointerMoves() const { return pointerMoves_; }
    // Whether the last Update took a pointer move inside the window (also one onto the place the
    // pointer had): a move handled since waits for the next Update, which takes its position. A
    // pointer placed by SetMousePosition, or one resting over the window, has not moved.
    bool PointerMovedThisFrame() const { return movesAtLastUpdate_ != movesBeforeLastUpdate_; }

    // Runs the button's binding through the script runner (no context, at once).
    void RunBoundScript(int button);
    // Folds 'a'-'z' to 'A'-'Z', then runs that key's binding.
    void RunBoundScriptForChar(uint32_t key);
    const std::string& GetKeyBinding(uint32_t key) const { return keyBindings_[key & 0xFF]; }
    const std::string& GetMouseBinding(int button) const { return mouseBindings_[button > 2 ? 2 : button]; }

    SValue KeyDown_f(int argc, SValue* argv);
    SValue KeyPress_f(int argc, SValue* argv);
    SValue KeyReleased_f(int argc, SValue* argv);
    SValue BindKey_f(int argc, SValue* argv);
    SValue BindMouseButton_f(int argc, SValue* argv);

    // Copies of the mouse record made by every Update.
    float MouseX = 0;
    float MouseY = 0;
    float MouseDX = 0;
    float MouseDY = 0;
    float MouseDZ = 0;

private:
    // A dispatch in progress: the index of the handler being offered the event, moved back when
    // a handler before it (or it) is removed.
    struct DispatchCursor {
        std::ptrdiff_t index;
        DispatchCursor* outer;
    };

    static bool OnWindowMessage(platform::Window* window, const platform::WindowMessage& message);
    template <typename Offer>
    bool Dispatch(Offer offer);
    bool HandleKey(const platform::WindowMessage& message);
    bool HandleMouse(platform::Window* window, const platform::WindowMessage& message);
    bool InsideWindow(int32_t x, int32_t y) const;
    bool TestKeyBit(int argc, SValue* argv, uint8_t bit) const;
    void ClampMouse();
    void AgeStates();
    void PollPads();
    void ComparePad(int pad, const platform::PadState& state);

    float mouseX_ = 0;
    float mouseY_ = 0;
    float wheelTotal_ = 0;
    float newX_ = 0;
    float newY_ = 0;
    float newWheelTotal_ = 0;
    float dx_ = 0;
    float dy_ = 0;
    float dz_ = 0;
    uint32_t pointerMoves_ = 0;
    // pointerMoves_ as the last Update and the one before it found it.
    uint32_t movesAtLastUpdate_ = 0;
    uint32_t movesBeforeLastUpdate_ = 0;
    uint8_t mouseStates_[kMouseButtons] = {};
    uint8_t keyStates_[kKeys] = {};
    bool pressedThisFrame_ = false;
    std::string mouseBindings_[kMouseButtons];
    std::string keyBindings_[kKeys];
    bool padConnected_[platform::kPadSlots] = {};
    float padPollTimer_ = 1.0f;
    PadRecord pads_[platform::kPadSlots];
    ICriticalSection handlerLock_;
    std::vector<IInputHandler*> handlers_;
    DispatchCursor* cursors_ = nullptr;
    bool listening_ = false;
};

} // namespace Tessaly
