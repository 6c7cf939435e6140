// The input plug-in: state bytes through synthetic window messages, handlers, bindings, the mouse
// record, game pads through a scripted provider, the GUI root's per-frame input and Alt+Enter.
#include "engine/runtime/app/Application.h"
#include "engine/runtime/input/Input.h"
#include "engine/runtime/input/InputServices.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Tessaly;
using platform::WindowMessage;
using platform::WindowMessageType;

namespace {

// Microseconds read by the application's frame timer. SetUp gives the start value and Frame moves
// it on.
uint64_t g_inputNow = 0;
uint64_t InputCounter()
{
    return g_inputNow;
}

// Records the script texts that bindings hand over.
class InputScriptRunner : public IScriptRunner {
public:
    void RunScriptFor(const char*, PluginNode*) override {}
    void RunTextFor(const char* text, PluginNode* context) override
    {
        // Text and context are kept at the same index, so a test can check that a binding's text
        // ran and which node it ran for.
        texts.push_back(text);
        contexts.push_back(context);
    }
    std::vector<std::string> texts;
    std::vector<PluginNode*> contexts;
};

// Records every event it is offered as a line, and consumes what it is told to.
class RecordingHandler : public Input::IInputHandler {
public:
    // The name goes in front of each recorded line, so the lines of several handlers can be told
    // apart. It plays no part in matching against consume.
    explicit RecordingHandler(std::string name = "") : name(std::move(name)) {}
    bool OnMouseMove(int16_t dx, int16_t dy, uint16_t x, uint16_t y) override
    {
        return Seen("move " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(x) + " " +
                    std::to_string(y));
    }
    bool OnMouseWheel(float delta, int32_t x, int32_t y) override
    {
        return Seen("wheel " + std::to_string(delta) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    bool OnMouseDown(int button, uint32_t position, int32_t y) override
    {
        // position is recorded as the packed number it arrives as, x in the low 16 bits and y in
        // the high ones, next to the separate y.
        return Seen("down " + std::to_string(button) + " " + std::to_string(position) + " " + std::to_string(y));
    }
    bool OnMouseUp(int button, uint32_t, int32_t) override { return Seen("up " + std::to_string(button)); }
    bool OnMouseDoubleClick(int button, uint32_t, int32_t) override { return Seen("dbl " + std::to_string(button)); }
    bool OnKeyDown(uint32_t key) override { return Seen("keydown " + std::to_string(key)); }
    bool OnKeyUp(uint32_t key) override { return Seen("keyup " + std::to_string(key)); }
    bool OnPadButtonDown(int pad, uint16_t mask) override
    {
        return Seen("pad " + std::to_string(pad) + " bdown " + std::to_string(mask));
    }
    bool OnPadButtonUp(int pad, uint16_t mask) override
    {
        return Seen("pad " + std::to_string(pad) + " bup " + std::to_string(mask));
    }
    bool OnPadAnalog(int pad, int kind, uint32_t value) override
    {
        return Seen("pad " + std::to_string(pad) + " analog " + std::to_string(kind) + " " + std::to_string(value));
    }
    bool OnChar(uint32_t character) override { return Seen("char " + std::to_string(character)); }

    // All events end here. The line is recorded first, then onEvent runs, and consume is checked
    // last, so an event counts as seen even if the callback removes this handler from Input.
    // Returning true tells Input that the event is consumed.
    bool Seen(const std::string& line)
    {
        lines.push_back(name + line);
        if (onEvent)
            onEvent();
        // Matching by prefix lets a test choose how much to consume: "keydown" takes all key
        // presses, while "pad 2 bup" takes just the button releases of pad 2.
        for (const std::string& prefix : consume)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    std::string name;
    std::vector<std::string> lines;
    // Events whose line begins with one of these are consumed.
    std::vector<std::string> consume;
    // May be left empty. Tests use it to note the calling order or to change the handler list in
    // the middle of a dispatch.
    std::function<void()> onEvent;
};

// Pads as a test scripts them: a slot is present while it has a reading.
class ScriptedPads : public platform::PadProvider {
public:
    uint32_t GetState(int slot, platform::PadReading& reading) override
    {
        // Noted before the presence check, so polls also shows the attempts on absent slots.
        polls.push_back(slot);
        if (!present[slot])
            return platform::kPadNotConnected;
        reading = readings[slot];
        return 0;
    }
    // Plugs the pad in as well as setting its state. The packet number must grow, because Input
    // offers nothing for a reading whose number is unchanged; the first Set of a slot yields
    // packet 1.
    void Set(int slot, const platform::PadState& state)
    {
        present[slot] = true;
        readings[slot].state = state;
        ++readings[slot].packetNumber;
    }
    // All slots start absent. Clearing an entry unplugs the pad and leaves its last reading in
    // place.
    bool present[platform::kPadSlots] = {};
    platform::PadReading readings[platform::kPadSlots];
    std::vector<int> polls;
};

class RecordingGuiRoot : public IGuiRootInput {
public:
    int HandleInput(int kind, uint32_t a, uint32_t b) override
    {
        inputs.push_back({kind, a, b});
        // The return value is the same for all input, so the tests look at what was handed over
        // and not at how Input treats the answer.
        return 0;
    }
    struct Seen {
        int kind;
        uint32_t a;
        uint32_t b;
    };
    std::vector<Seen> inputs;
};

class FixedBackBuffer : public IBackBufferSize {
public:
    // A fixed size, smaller than the test window's client area, so that clamping to it gives a
    // different result from clamping to the window.
    void GetBackBufferSize(uint16_t& width, uint16_t& height) const override
    {
        width = 320;
        height = 200;
    }
};

class InputTest : public ::testing::Test {
protected:
    // The counter, the pads and the script runner are installed before the plug-ins exist, so
    // nothing in the tree starts on the real clock or real pads. The compatibility table is built
    // once both plug-ins are registered and before the tree goes through its start phases.
    void SetUp() override
    {
        g_inputNow = 1000000;
        Timer::SetCounterSource(&InputCounter);
        platform::SetPadProvider(&pads);
        SetScriptRunner(&runner);
        root = new Plugins();
        app = RegisterPlugin<Application>(root);
        input = RegisterPlugin<Input>(root);
        BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
        root->onAllPluginsInit();
    }
    // The tree goes first, while the counter, pads and runner it may call are still installed. The
    // hooks are cleared afterwards because they are global: pads and runner are members of this
    // fixture and end with the test, and the GUI root and back buffer that some tests install must
    // not reach the next one.
    void TearDown() override
    {
        root->Uninit();
        root->Delete();
        SetScriptRunner(nullptr);
        SetGuiRootInput(nullptr);
        SetBackBufferSize(nullptr);
        platform::SetPadProvider(nullptr);
        Timer::SetCounterSource(nullptr);
    }

    // Messages enter through the application and reach Input as its listener, so the tests cover
    // that registration too.
    void Send(const WindowMessage& message) { app->HandleMessage(message); }
    // A held key is sent as a further KeyDown with repeat set and no KeyUp in between.
    void Key(uint32_t key, bool down, bool repeat = false)
    {
        WindowMessage m;
        m.type = down ? WindowMessageType::KeyDown : WindowMessageType::KeyUp;
        m.key = key;
        m.repeat = repeat;
        Send(m);
    }
    // button is the platform's number for the button that changed, while held is a bit mask of the
    // buttons that are down.
    void Mouse(WindowMessageType type, int32_t x, int32_t y, int32_t button = 0, uint32_t held = 0, int32_t wheel = 0)
    {
        WindowMessage m;
        m.type = type;
        m.x = x;
        m.y = y;
        m.button = button;
        m.buttonsHeld = held;
        m.wheel = wheel;
        Send(m);
    }
    void Focus()
    {
        WindowMessage m;
        m.type = WindowMessageType::FocusGained;
        Send(m);
    }
    // One frame of `seconds` of raw time: the frame timer ticks, then Input updates.
    void Frame(double seconds = 0.016)
    {
        // The conversion cuts to whole microseconds: the default of 0.016 s moves the counter by
        // 16000.
        g_inputNow += uint64_t(seconds * 1000000.0);
        // The timer must tick before Input updates, because the pad poll timer counts down by this
        // frame's raw time.
        app->GetFrameTimer()->Update();
        input->Update();
    }
    // Asks through the script interface, as a script would, so the argument checks of the bound
    // method are tested as well.
    bool Query(const char* method, int32_t key)
    {
        SValue argument(key);
        return Scriptable::CallMethod(input, method, 1, &argument).ToBool();
    }
    void Bind(const char* method, int32_t code, const char* text)
    {
        SValue arguments[] = {SValue(code), SValue(text)};
        Scriptable::CallMethod(input, method, 2, arguments);
    }

    ScriptedPads pads;
    InputScriptRunner runner;
    Plugins* root = nullptr;
    Application* app = nullptr;
    Input* input = nullptr;
};

} // namespace

TEST_F(InputTest, IsThePluginWithItsMembersAndHandsItsKeyStatesToTheApplication)
{
    EXPECT_EQ(Input::Instance(), input);
    EXPECT_EQ(GetPlugin<Input>(), input);
    EXPECT_STREQ(input->GetTypeKey(), "Input");
    EXPECT_STREQ(input->GetTypeName(), "InputBase");
    EXPECT_EQ(input->GetPriority(), 0);
    for (const char* name : {"MouseX", "MouseY", "MouseDX", "MouseDY", "MouseDZ"}) {
        const AttributeDescriptor* d = Scriptable::FindAttribute(input, name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->type, TYPE_FLOAT);
        EXPECT_EQ(d->count, 1);
    }
    for (const char* name : {"KeyDown", "KeyPress", "KeyReleased", "BindKey", "BindMouseButton"})
        EXPECT_NE(Scriptable::FindMethod(input, name), nullptr) << name;
    // Input is the one listener the application has, which AltEnter and the tests through Send
    // depend on.
    ASSERT_EQ(app->GetListeners().size(), 1u);
    EXPECT_EQ(app->GetListeners()[0].priority, 0);
    // No frame has run yet, so the full second before the first look for absent pads is still
    // ahead.
    EXPECT_EQ(input->GetPadPollTimer(), 1.0f);
}

TEST_F(InputTest, KeyStatesAgeFromArrivalToPressedHeldAndReleased)
{
    struct Step {
        const char* what;
        std::vector<bool> downs;  // the key messages before the Update
        bool press, held, released;
    };
    // The rows form one sequence, each starting from the state the row before left behind, so
    // their order matters.
    const Step steps[] = {
        {"pressed and released between two Updates", {true, false}, true, false, true},
        {"one Update later", {}, false, false, false},
        {"pressed", {true}, true, true, false},
        {"still held", {}, false, true, false},
        {"released", {false}, false, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both messages of the first row arrive before one Update. The press must not be lost:
        // press and released are both true in that frame, while held is already false.
        for (bool down : step.downs)
            Key('A', down);
        Frame();
        EXPECT_EQ(Query("KeyPress", 'A'), step.press);
        EXPECT_EQ(Query("KeyDown", 'A'), step.held);
        EXPECT_EQ(Query("KeyReleased", 'A'), step.released);
    }
}

TEST_F(InputTest, QueriesAnswerFalseWithoutArgumentAndAbove255)
{
    Key('A', true);
    Frame();
    EXPECT_TRUE(Query("KeyPress", 'A'));
    // 256 + 'A' is 321, which would land on 'A' if the code were cut to a byte. The key is pressed
    // at this moment, so such a slip would answer true.
    EXPECT_FALSE(Query("KeyPress", 256 + 'A'));
    EXPECT_FALSE(Query("KeyPress", -1));
    EXPECT_FALSE(Scriptable::CallMethod(input, "KeyPress", 0, nullptr).ToBool());
}

TEST_F(InputTest, RepeatedKeyRunsItsBindingOnceWhileHandlersSeeEveryRepeat)
{
    RecordingHandler handler;
    input->AddInputHandler(&handler, 0);
    Bind("BindKey", 'A', "pressed()");
    Key('A', true);
    Key('A', true, true);  // a repeat before the next Update
    Frame();
    Key('A', true, true);
    Frame();
    EXPECT_EQ(runner.texts, std::vector<std::string>{"pressed()"});
    EXPECT_EQ(runner.contexts, std::vector<PluginNode*>{nullptr});
    // The first press and both repeats reach the handler, 65 being 'A', though the binding ran
    // once.
    EXPECT_EQ(handler.lines, std::vector<std::string>(3, "keydown 65"));
    EXPECT_TRUE(Query("KeyDown", 'A'));
    // Held but not newly pressed: a repeat does not start another press.
    EXPECT_FALSE(Query("KeyPress", 'A'));

    Key('A', false);
    Frame();
    Key('A', true);
    // No Frame comes between the key message and this check, so the binding runs when the message
    // arrives, not in Update. The release before it made this a new press.
    EXPECT_EQ(runner.texts.size(), 2u);
}

TEST_F(InputTest, ConsumedKeyDownIsHiddenFromStateAndBinding)
{
    RecordingHandler handler;
    // A consumed press goes no further: it sets no state byte and runs no binding.
    handler.consume = {"keydown"};
    input->AddInputHandler(&handler, 0);
    Bind("BindKey", 'A', "pressed()");
    Key('A', true);
    Frame();
    EXPECT_FALSE(Query("KeyPress", 'A'));
    EXPECT_FALSE(Query("KeyDown", 'A'));
    EXPECT_TRUE(runner.texts.empty());
}

TEST_F(InputTest, FocusGainedReleasesTheModifiersOnly)
{
    // SHIFT, CONTROL and ALT are 16 to 18; the rest are their left and right variants. A modifier
    // let go while another window has the focus sends no release here and would otherwise stay
    // held.
    const uint32_t modifiers[] = {16, 17, 18, 160, 161, 162, 163, 164, 165};
    for (uint32_t key : modifiers)
        Key(key, true);
    Key('A', true);
    Frame();
    Focus();
    Frame();
    Frame();
    for (uint32_t key : modifiers)
        EXPECT_FALSE(Query("KeyDown", int32_t(key))) << key;
    // An ordinary key keeps its state through the focus change.
    EXPECT_TRUE(Query("KeyDown", 'A'));
}

TEST_F(InputTest, BindingsFoldLowerCaseLettersAndIgnoreCodesOutside)
{
    struct Row {
        const char* method;
        int32_t code;
        const char* text;
        uint32_t storedAt;  // 999: not stored
    };
    // Codes 97 to 122 are lower-case letters and lose 32: 97 is stored at 65 and 120 at 88. Codes
    // outside 0 to 255 for keys, or 0 to 2 for mouse buttons, are dropped.
    const Row rows[] = {
        {"BindKey", 97, "lower", 65}, {"BindKey", 120, "f9", 88}, {"BindKey", 256, "none", 999},
        {"BindKey", -1, "none", 999}, {"BindMouseButton", 1, "right", 1}, {"BindMouseButton", 3, "none", 999},
    };
    for (const Row& row : rows) {
        Bind(row.method, row.code, row.text);
        if (row.storedAt == 999)
            continue;
        const std::string& stored = std::string(row.method) == "BindKey" ? input->GetKeyBinding(row.storedAt)
                                                                          : input->GetMouseBinding(int(row.storedAt));
        EXPECT_EQ(stored, row.text) << row.code;
    }
    // Looks through the whole table, so a rejected code that wrapped round, such as 256 to 0 or -1
    // to 255, would be found.
    for (uint32_t key = 0; key < 256; ++key) {
        if (key != 65 && key != 88) {
            EXPECT_EQ(input->GetKeyBinding(key), "") << key;
        }
    }
    SValue one(int32_t('B'));
    // Without a text the call fails and leaves the binding as it was.
    EXPECT_FALSE(Scriptable::CallMethod(input, "BindKey", 1, &one).ToBool());
    EXPECT_EQ(input->GetKeyBinding('B'), "");

    // F9 (120) reaches the binding made for 120 through the fold, as does X.
    Key(120, true);
    Key('X', true);
    EXPECT_EQ(runner.texts, (std::vector<std::string>{"f9", "f9"}));
}

TEST_F(InputTest, MouseButtonsAreNumberedLeftRightMiddle)
{
    RecordingHandler handler;
    input->AddInputHandler(&handler, 0);
    Bind("BindMouseButton", Input::MOUSE_RIGHT, "right()");
    struct Row {
        int32_t platformButton;
        int inputButton;
    };
    // The platform's button constants are translated to Input's own order, which handlers,
    // bindings and state bytes share.
    const Row rows[] = {{platform::MOUSE_LEFT, 0}, {platform::MOUSE_RIGHT, 1}, {platform::MOUSE_MIDDLE, 2}};
    for (const Row& row : rows) {
        handler.lines.clear();
        Mouse(WindowMessageType::MouseDown, 10, 20, row.platformButton, 1u << row.platformButton);
        Frame();
        // Just the named bits are compared. After the press both 0x01 and 0x04 are set; after the
        // release 0x04 has gone and 0x02 is set.
        EXPECT_EQ(*input->GetDeviceByte(row.inputButton) & 0x05, 0x05) << row.inputButton;
        Mouse(WindowMessageType::MouseUp, 10, 20, row.platformButton, 0);
        Frame();
        EXPECT_EQ(*input->GetDeviceByte(row.inputButton) & 0x06, 0x02) << row.inputButton;
        // The position packs x = 10 low and y = 20 high, so it reads 1310730, followed by y once
        // more.
        const std::string down = "down " + std::to_string(row.inputButton) + " " + std::to_string(10 | (20 << 16)) + " 20";
        EXPECT_EQ(handler.lines, (std::vector<std::string>{down, "up " + std::to_string(row.inputButton)}));
    }
    // Mouse bindings run on press and on release.
    EXPECT_EQ(runner.texts, (std::vector<std::string>{"right()", "right()"}));
    // An index past the last button gives the middle button's byte, the same address and not a
    // copy.
    EXPECT_EQ(input->GetDeviceByte(7), input->GetDeviceByte(2));

    Mouse(WindowMessageType::MouseDoubleClick, 10, 20, platform::MOUSE_LEFT, 1);
    Frame();
    EXPECT_EQ(*input->GetDeviceByte(0) & 0x08, 0x08);
    Mouse(WindowMessageType::MouseDown, 0, 20, platform::MOUSE_LEFT, 1);
    Frame();
    // The byte is fully zero: the double-click mark lasted one frame, and the press just sent was
    // not taken.
    EXPECT_EQ(*input->GetDeviceByte(0), 0) << "a press at x = 0 lies outside the client area";
}

TEST_F(InputTest, MouseMovesInsideTheWindowSetThePositionAndDeltas)
{
    RecordingHandler handler;
    input->AddInputHandler(&handler, 0);
    Mouse(WindowMessageType::MouseMove, 100, 50);
    // Not before the Update that takes the position.
    EXPECT_FALSE(input->PointerMovedThisFrame());
    Frame();
    EXPECT_TRUE(input->PointerMovedThisFrame());
    EXPECT_EQ(input->MouseX, 100.0f);
    EXPECT_EQ(input->MouseY, 50.0f);
    // The position before the first move is 0, so the first delta equals the position itself.
    EXPECT_EQ(input->MouseDX, 100.0f);
    struct Row {
        int32_t x, y;
    };
    // On the left edge, outside the window, and with a negative coordinate: nothing changes.
    for (const Row& row : {Row{0, 60}, Row{100000, 60}, Row{40, -3}, Row{40, 0}})
        Mouse(WindowMessageType::MouseMove, row.x, row.y);
    // None of the four was taken, so this frame measures no move and the position stays at 100,
    // 50.
    Frame();
    EXPECT_EQ(input->MouseX, 100.0f);
    EXPECT_EQ(input->MouseY, 50.0f);
    EXPECT_EQ(input->MouseDX, 0.0f);
    EXPECT_FALSE(input->PointerMovedThisFrame());
    Mouse(WindowMessageType::MouseMove, 90, 70);
    Frame();
    // Deltas are the new position less the last one taken: 90 - 100 = -10 and 70 - 50 = 20.
    EXPECT_EQ(input->MouseDX, -10.0f);
    EXPECT_EQ(input->MouseDY, 20.0f);
    // A move onto the place the pointer had is a move of its frame too.
    Mouse(WindowMessageType::MouseMove, 90, 70);
    Frame();
    EXPECT_TRUE(input->PointerMovedThisFrame());
    EXPECT_EQ(input->MouseDX, 0.0f);
    Frame();
    EXPECT_FALSE(input->PointerMovedThisFrame());
    // The refused moves never reached the handler, while the move that went nowhere did, with zero
    // deltas.
    EXPECT_EQ(handler.lines, (std::vector<std::string>{"move 100 50 100 50", "move -10 20 90 70", "move 0 0 90 70"}));
}

TEST_F(InputTest, AMousePositionSetInCodeCountsAtOnceAndTheNextFrameMeasuresNoMove)
{
    ASSERT_NE(app->GetWindow(), nullptr);
    Mouse(WindowMessageType::MouseMove, 100, 50);
    Frame();
    // The window's pointer and Input's record are set separately, and both must agree for the next
    // frame to see no move.
    app->GetWindow()->WarpPointer(300, 200);
    input->SetMousePosition(300, 200);
    EXPECT_EQ(input->MouseX, 300.0f);
    EXPECT_EQ(input->MouseY, 200.0f);
    Frame();
    EXPECT_EQ(input->MouseX, 300.0f);
    EXPECT_EQ(input->MouseY, 200.0f);
    // Measured from the old place, 100, 50, the deltas would have been 200 and 150.
    EXPECT_EQ(input->MouseDX, 0.0f);
    EXPECT_EQ(input->MouseDY, 0.0f);
}

TEST_F(InputTest, MousePositionIsClampedToTheBackBuffer)
{
    ASSERT_NE(app->GetWindow(), nullptr);
    int32_t width = 0;
    int32_t height = 0;
    app->GetClientSize(width, height);
    Mouse(WindowMessageType::MouseMove, width + 3, height + 2);  // inside the window's frame
    Frame();
    // The limit is the width itself, not width - 1.
    EXPECT_EQ(input->MouseX, float(width));
    EXPECT_EQ(input->MouseY, float(height));

    FixedBackBuffer backBuffer;
    SetBackBufferSize(&backBuffer);
    // No mouse message was sent since, so the clamp runs in Update on the position already held,
    // and the back buffer's size now takes the place of the client area's.
    Frame();
    EXPECT_EQ(input->MouseX, 320.0f);
    EXPECT_EQ(input->MouseY, 200.0f);
}

TEST_F(InputTest, WheelMessagesOfOneFrameCountTheLastOne)
{
    RecordingHandler handler;
    input->AddInputHandler(&handler, 0);
    Mouse(WindowMessageType::MouseWheel, 5, 6, 0, 0, platform::kWheelNotch);
    Mouse(WindowMessageType::MouseWheel, 5, 6, 0, 0, platform::kWheelNotch);
    Frame();
    // Two notches in one frame give 1, not 2: the later message replaces the earlier one.
    EXPECT_FLOAT_EQ(input->MouseDZ, 1.0f);
    Mouse(WindowMessageType::MouseWheel, 5, 6, 0, 0, -2 * platform::kWheelNotch);
    Frame();
    EXPECT_FLOAT_EQ(input->MouseDZ, -2.0f);
    Frame();
    // A frame without a wheel message sets the value back to zero.
    EXPECT_FLOAT_EQ(input->MouseDZ, 0.0f);
    // The handler saw all three messages, including the one that the state did not count.
    ASSERT_EQ(handler.lines.size(), 3u);
    EXPECT_EQ(handler.lines[0].rfind("wheel 1.0", 0), 0u) << handler.lines[0];
}

TEST_F(InputTest, HandlersAreOfferedEventsInStablePriorityOrder)
{
    RecordingHandler high("high "), low("low "), sameA("a "), sameB("b ");
    input->AddInputHandler(&high, 5);
    input->AddInputHandler(&low, -5);
    input->AddInputHandler(&sameA, 0);
    input->AddInputHandler(&sameB, 0);
    // Had the priority changed to 7, low would come last in the order checked below.
    input->AddInputHandler(&low, 7);  // already present: kept once, priority unchanged
    EXPECT_EQ(input->GetHandlerCount(), 4u);
    std::vector<std::string> order;
    // h is captured by value because the loop variable changes on each pass, while order has to be
    // the shared vector.
    for (RecordingHandler* h : {&high, &low, &sameA, &sameB})
        h->onEvent = [&order, h] { order.push_back(h->name); };
    WindowMessage c;
    c.type = WindowMessageType::Char;
    c.character = 'x';
    Send(c);
    // Lower numbers come first, and handlers of equal priority keep the order in which they were
    // added.
    EXPECT_EQ(order, (std::vector<std::string>{"low ", "a ", "b ", "high "}));

    sameA.consume = {"char"};
    order.clear();
    Send(c);
    // The handler at the same priority and the one after it are not offered a consumed event.
    EXPECT_EQ(order, (std::vector<std::string>{"low ", "a "}));
    input->RemoveInputHandler(&sameA);
    // Removing a handler that is no longer in the list changes nothing: the count drops from 4 to
    // 3, not to 2.
    input->RemoveInputHandler(&sameA);
    EXPECT_EQ(input->GetHandlerCount(), 3u);
}

TEST_F(InputTest, RemovingHandlersDuringDispatchSkipsNone)
{
    RecordingHandler first("1 "), second("2 "), third("3 ");
    input->AddInputHandler(&first, 1);
    input->AddInputHandler(&second, 2);
    input->AddInputHandler(&third, 3);
    // The first removes itself, the second removes the first again (gone) and itself.
    first.onEvent = [&] { input->RemoveInputHandler(&first); };
    second.onEvent = [&] { input->RemoveInputHandler(&second); };
    // One message is enough. Two handlers leave the list while it is being walked, and the third
    // must still get its call.
    Key('K', true);
    EXPECT_EQ(first.lines.size(), 1u);
    EXPECT_EQ(second.lines.size(), 1u);
    EXPECT_EQ(third.lines.size(), 1u);
    EXPECT_EQ(input->GetHandlerCount(), 1u);
}

TEST_F(InputTest, AbsentPadsArePolledWhenTheTimerRunsOutAndEachPadOnItsOwn)
{
    pads.present[1] = true;  // pad 0 absent, pad 1 present
    app->SetTimeFactor(0.0f);  // the timer runs on raw time
    Frame(0.6);
    EXPECT_TRUE(pads.polls.empty());
    // 1.0 - 0.6 leaves 0.4, so no slot was tried. The next 0.6 runs the timer out, all four slots
    // are tried, and it starts again at 1.0.
    EXPECT_NEAR(input->GetPadPollTimer(), 0.4f, 1e-5f);
    Frame(0.6);
    EXPECT_EQ(pads.polls, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(input->IsPadConnected(0));
    EXPECT_TRUE(input->IsPadConnected(1));
    EXPECT_EQ(input->GetPadPollTimer(), 1.0f);
    pads.polls.clear();
    Frame(0.1);
    EXPECT_EQ(pads.polls, std::vector<int>{1}) << "connected pads are polled every frame";
    pads.present[1] = false;
    Frame(0.1);
    // A connected pad is read each frame, so its loss shows in the next one without waiting for
    // the timer.
    EXPECT_FALSE(input->IsPadConnected(1));
}

TEST_F(InputTest, PadChangesAreOfferedAndKeptWhenNotConsumed)
{
    RecordingHandler handler;
    input->AddInputHandler(&handler, 0);
    platform::PadState state;
    state.buttons = platform::PAD_A | platform::PAD_START;
    state.rightTrigger = 200;
    state.leftX = -2;
    state.leftY = 3;
    pads.Set(2, state);
    // Longer than the one-second poll timer, because a pad not yet connected is looked for only
    // when that runs out.
    Frame(1.5);
    // Buttons come as one event per bit, from the lowest up: 16 is PAD_START and 4096 PAD_A. Then
    // follow the right trigger as kind 2 and the left stick as kind 0, with x = -2 as 0xFFFE in
    // the low half and y = 3 in the high half.
    const std::vector<std::string> expected = {"pad 2 bdown 16", "pad 2 bdown 4096", "pad 2 analog 2 200",
                                               "pad 2 analog 0 " + std::to_string(0xFFFEu | (3u << 16))};
    EXPECT_EQ(handler.lines, expected);
    const Input::PadRecord& record = input->GetPad(2);
    EXPECT_EQ(record.current, state);
    EXPECT_EQ(record.packetNumber, 1u);

    handler.lines.clear();
    Frame();
    EXPECT_TRUE(handler.lines.empty()) << "an unchanged packet number offers nothing";
    // previous catches up with current even in a frame that offers nothing.
    EXPECT_EQ(input->GetPad(2).previous, state);

    handler.consume = {"pad 2 bup"};
    // Copied from the last state, so the trigger and stick stay equal and only button events are
    // expected.
    platform::PadState next = state;
    next.buttons = platform::PAD_B;
    pads.Set(2, next);
    Frame();
    // Releases are offered before presses.
    EXPECT_EQ(handler.lines, (std::vector<std::string>{"pad 2 bup 16", "pad 2 bup 4096", "pad 2 bdown 8192"}));
    // Both releases were consumed, so PAD_A and PAD_START stay set in the record; the press of
    // PAD_B was not consumed and joins them.
    EXPECT_EQ(input->GetPad(2).current.buttons, platform::PAD_A | platform::PAD_START | platform::PAD_B)
        << "a consumed change is not stored";
}

TEST_F(InputTest, TheGuiRootGetsOneMouseMoveAFrame)
{
    RecordingGuiRoot gui;
    // One frame passes with no GUI root installed, which Input has to allow.
    Frame();
    SetGuiRootInput(&gui);
    Mouse(WindowMessageType::MouseMove, 30, 40);
    Frame();
    Mouse(WindowMessageType::MouseMove, 20, 45);
    Frame();
    ASSERT_EQ(gui.inputs.size(), 2u);
    EXPECT_EQ(gui.inputs[0].kind, 3);
    EXPECT_EQ(gui.inputs[0].a, 30u | (40u << 16));
    EXPECT_EQ(gui.inputs[0].b, 30u | (40u << 16));
    // The first number packs the deltas and the second the position. Here x went from 30 to 20, so
    // -10 is 0xFFF6 in the low half, and y went from 40 to 45, so 5 is in the high half.
    EXPECT_EQ(gui.inputs[1].a, 0xFFF6u | (5u << 16));
    EXPECT_EQ(gui.inputs[1].b, 20u | (45u << 16));
}

TEST_F(InputTest, AltEnterTogglesFullScreenOncePerPress)
{
    Key(platform::KEY_ALT, true);
    // The whole tree is updated, not Input alone, since it is the application that switches to
    // full screen. This first Update makes ALT a held key before RETURN arrives.
    root->Update();
    Key(platform::KEY_RETURN, true);
    Key(platform::KEY_RETURN, true, true);
    root->Update();
    // Had the repeat counted as a second press, the mode would have been switched back by now.
    EXPECT_TRUE(app->Fullscreen);
    Key(platform::KEY_RETURN, true, true);
    root->Update();
    root->Update();
    EXPECT_TRUE(app->Fullscreen);
}

TEST_F(InputTest, TheApplicationKeepsItsOwnKeyStatesOnceInputHasGone)
{
    // Leaving takes Input off the listener list, so from here on key messages reach the
    // application alone.
    input->Uninit();
    EXPECT_TRUE(app->GetListeners().empty());
    Key(platform::KEY_ALT, true);
    Key(platform::KEY_RETURN, true);
    // Input gets no Update here: the application recognises the pair from the states it keeps
    // itself.
    app->Update();
    EXPECT_TRUE(app->Fullscreen);
}

TEST_F(InputTest, KeysAreDynamicMembersNamedByTheirCodes)
{
    struct Row {
        const char* name;
        int32_t id;
        int32_t value;
    };
    // The id keeps the code of the character asked for, while the value is the folded key: "a" has
    // id 97 but value 65, the same as "A".
    const Row rows[] = {{"A", 65, 65}, {"a", 97, 65}, {"CONTROL", 17, 17}, {"ALT", 18, 18}, {"SHIFT", 16, 16},
                        {"1", '1', '1'}};
    EXPECT_TRUE(input->HasDynamicMembers());
    for (const Row& row : rows) {
        const AttributeDescriptor member = input->GetDynamicMemberByName(row.name);
        EXPECT_EQ(member.name, row.name);
        EXPECT_EQ(member.id, row.id) << row.name;
        EXPECT_EQ(member.count, 1);
        EXPECT_EQ(member.elementSize, 1);
        const SValue value = input->GetDynamicMemberValue(member.id, 0);
        EXPECT_EQ(value.Type(), TYPE_ENUM);
        EXPECT_EQ(value.ToInt(), row.value) << row.name;
    }
    // Names are matched with their case: "CONTROL" is a member and "control" is not.
    for (const char* other : {"Foo", "", "control"})
        EXPECT_TRUE(input->GetDynamicMemberByName(other).IsEmpty()) << other;
    // Looking up by id gives the code in digits, not the letter; the three modifiers get their
    // names instead.
    EXPECT_EQ(input->GetDynamicMemberById(65).name, "65");
    EXPECT_EQ(input->GetDynamicMemberById(17).name, "CONTROL");
    EXPECT_EQ(input->GetDynamicMemberById(18).name, "ALT");
    EXPECT_EQ(input->GetDynamicMemberById(16).name, "SHIFT");
    EXPECT_EQ(input->GetDynamicMemberById(65).id, 65);
}
