/*
 * Drives the window layer without a real display by pushing SDL events and checking the window
 * messages they turn into. The fixture creates the window system, then one window, and empties the
 * queue, so each test starts from no messages and can count exactly what its own events produce.
 * The Push helpers fill in SDL events addressed to that window; Drain then polls until nothing is
 * left, and OfType picks out one kind. The key table is checked without a window, and the last two
 * tests manage without the fixture: one starts its own system in a child process, the other has
 * none.
 */
#include "platform/KeyCodes.h"
#include "platform/Window.h"
#include "platform/WindowMessage.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace platform;

namespace {

// Returns the waiting messages in the order they arrive. Pushed SDL events are turned into
// messages by this polling, so a test pushes first and drains after.
std::vector<WindowMessage> Drain()
{
    std::vector<WindowMessage> messages;
    WindowMessage m;
    while (PollWindowMessage(m))
        messages.push_back(m);
    return messages;
}

// Keeps the order of the messages, so an index in the result still follows the order of the
// events.
std::vector<WindowMessage> OfType(const std::vector<WindowMessage>& messages, WindowMessageType type)
{
    std::vector<WindowMessage> found;
    for (const WindowMessage& m : messages)
        if (m.type == type)
            found.push_back(m);
    return found;
}

// A headless window system with one 640 x 480 window.
class PlatformWindowTest : public ::testing::Test {
protected:
    // The system must exist before the window can be created.
    void SetUp() override
    {
        system = std::make_unique<WindowSystem>();
        ASSERT_TRUE(system->HasVideo());
        WindowSettings settings;
        settings.title = "Test window";
        settings.width = 640;
        settings.height = 480;
        window = Window::Create(settings);
        ASSERT_NE(window, nullptr);
        // Throws away what creating the window queued; without this the exact counts and indices
        // in the tests would be off.
        Drain();
    }
    // The window goes before the system it was created under.
    void TearDown() override
    {
        window.reset();
        system.reset();
    }

    // Pushes a key event under the window's id. The symbol and the scancode are given separately
    // because the layout decides the first and the key's position the second; the key mapping uses
    // both.
    void PushKey(SDL_Keycode sym, SDL_Scancode scancode, bool down, bool repeat = false)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window->Id();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a
        // negative value on an error.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushButton(uint8_t button, bool down, int x, int y)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window->Id();
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushMotion(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window->Id();
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // One click is two events, so it accounts for two messages in the counts below.
    void PushClick(uint8_t button, int x, int y)
    {
        PushButton(button, true, x, y);
        PushButton(button, false, x, y);
    }
    // data1 and data2 carry an event's extra values, such as a new size; the focus, close and
    // minimise events used here leave them 0.
    void PushWindowEvent(uint8_t event, int data1 = 0, int data2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = window->Id();
        e.window.event = event;
        e.window.data1 = data1;
        e.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    std::unique_ptr<WindowSystem> system;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(PlatformWindowTest, CreatesAHiddenWindowThatShowsAndResizes)
{
    EXPECT_TRUE(WindowSystem::IsHeadless());
    EXPECT_FALSE(window->IsShown());
    window->Show();
    EXPECT_TRUE(window->IsShown());

    int32_t width = 0;
    int32_t height = 0;
    window->GetClientSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    FrameExtents frame = window->Frame();
    // A frame is reported even though the window is headless, so the sums of client size and frame
    // below are tested with a top edge that is not zero.
    EXPECT_GT(frame.top, 0);
    int32_t outerWidth = 0;
    int32_t outerHeight = 0;
    window->GetOuterSize(outerWidth, outerHeight);
    EXPECT_EQ(outerWidth, 640 + frame.left + frame.right);
    EXPECT_EQ(outerHeight, 480 + frame.top + frame.bottom);

    window->SetClientSize(700, 500);
    window->GetClientSize(width, height);
    EXPECT_EQ(width, 700);
    EXPECT_EQ(height, 500);
    // Drain returns everything since SetUp, Show included, so a single Resize also means that
    // showing the window adds none. It carries the client size, 700 x 500, without the frame.
    std::vector<WindowMessage> resized = OfType(Drain(), WindowMessageType::Resize);
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0].windowId, window->Id());
    EXPECT_EQ(resized[0].width, 700);
    EXPECT_EQ(resized[0].height, 500);

    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    EXPECT_TRUE(WindowSystem::PrimaryScreenSize(screenWidth, screenHeight));
    EXPECT_GT(screenWidth, 0);
    EXPECT_GT(screenHeight, 0);
}

TEST_F(PlatformWindowTest, FullScreenCoversTheDesktopWithoutFrameAndWindowedRestoresTheSize)
{
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    ASSERT_TRUE(WindowSystem::PrimaryScreenSize(screenWidth, screenHeight));
    window->Show();
    window->SetFullscreen(true);
    EXPECT_TRUE(window->IsFullscreen());
    int32_t width = 0;
    int32_t height = 0;
    window->GetClientSize(width, height);
    EXPECT_EQ(width, screenWidth);
    EXPECT_EQ(height, screenHeight);
    // The frame disappears in full screen, which makes the outer size equal to the client size.
    EXPECT_EQ(window->Frame().top, 0);

    window->SetFullscreen(false);
    EXPECT_FALSE(window->IsFullscreen());
    // The windowed size has to be remembered across full screen: the window comes back at 640 x
    // 480, not at the desktop's size.
    window->GetClientSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(PlatformWindowTest, CursorCanBeHiddenAndShown)
{
    window->SetCursorVisible(false);
    EXPECT_FALSE(window->IsCursorVisible());
    window->SetCursorVisible(true);
    EXPECT_TRUE(window->IsCursorVisible());
    window->CaptureMouse(true);  // refused headless; must not block or fail
    window->CaptureMouse(false);
}

TEST(PlatformWindowKeys, SdlKeysMapToVirtualKeyCodes)
{
    struct Row {
        int32_t sym;
        int32_t scancode;
        uint32_t key;
    };
    // Letters and digits map to their upper-case ASCII codes, and keypad digits count up from
    // 0x60, so keypad 5 is 0x65. Left and right modifiers share one code, as do Return and keypad
    // Enter. The last rows fix the order of the lookup: a symbol with a code of its own wins, as
    // 'q' does on the A key, and otherwise the position decides, as '&' on the 1 key gives '1'. A
    // result of 0 means that the key has no code.
    const Row rows[] = {
        {SDLK_a, SDL_SCANCODE_A, 0x41},
        {SDLK_z, SDL_SCANCODE_Z, 0x5A},
        {SDLK_0, SDL_SCANCODE_0, 0x30},
        {SDLK_7, SDL_SCANCODE_7, 0x37},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 0x0D},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0x1B},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0x08},
        {SDLK_TAB, SDL_SCANCODE_TAB, 0x09},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, 0x20},
        {SDLK_F1, SDL_SCANCODE_F1, 0x70},
        {SDLK_F12, SDL_SCANCODE_F12, 0x7B},
        {SDLK_F13, SDL_SCANCODE_F13, 0x7C},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, 0x25},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, 0x28},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0x21},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, 0x2E},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0x10},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 0x10},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0x11},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 0x11},
        {SDLK_LALT, SDL_SCANCODE_LALT, 0x12},
        {SDLK_RALT, SDL_SCANCODE_RALT, 0x12},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, 0x60},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, 0x65},
        {SDLK_KP_9, SDL_SCANCODE_KP_9, 0x69},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0x0D},
        {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 0x6A},
        {SDLK_MINUS, SDL_SCANCODE_MINUS, 0xBD},
        {SDLK_SLASH, SDL_SCANCODE_SLASH, 0xBF},
        {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 0xC0},
        {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, 0xDE},
        {'q', SDL_SCANCODE_A, 'Q'},                   // a French layout's letter on the US 'A' key
        {'&', SDL_SCANCODE_1, '1'},                   // its digit row
        {'\'', SDL_SCANCODE_Q, 0xDE},                 // a punctuation mark on a letter key
        {0x0444, SDL_SCANCODE_A, 'A'},                // a Cyrillic letter: by position
        {SDLK_KP_EQUALS, SDL_SCANCODE_KP_EQUALS, 0},  // no code
    };
    for (const Row& row : rows) {
        // Names the symbol of the failing row in the test output.
        SCOPED_TRACE(row.sym);
        EXPECT_EQ(VirtualKeyFromSdl(row.sym, row.scancode), row.key);
    }
}

TEST_F(PlatformWindowTest, KeyEventsBecomeKeyMessagesWithRepeats)
{
    PushKey(SDLK_a, SDL_SCANCODE_A, true);
    PushKey(SDLK_a, SDL_SCANCODE_A, true, true);
    PushKey(SDLK_a, SDL_SCANCODE_A, false);
    PushKey(SDLK_KP_EQUALS, SDL_SCANCODE_KP_EQUALS, true);  // no virtual key: no message
    std::vector<WindowMessage> m = Drain();
    // Four events went in and three messages come out, since the last key maps to 0.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].type, WindowMessageType::KeyDown);
    EXPECT_EQ(m[0].key, 0x41u);
    EXPECT_FALSE(m[0].repeat);
    EXPECT_EQ(m[0].windowId, window->Id());
    EXPECT_EQ(m[1].type, WindowMessageType::KeyDown);
    // A held key arrives as further KeyDown messages marked as repeats, not as a type of its own.
    EXPECT_TRUE(m[1].repeat);
    EXPECT_EQ(m[2].type, WindowMessageType::KeyUp);
    EXPECT_EQ(m[2].key, 0x41u);
}

TEST_F(PlatformWindowTest, TypedTextAndControlKeysBecomeCharacters)
{
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = window->Id();
    // Four characters in UTF-8, of one, two, three and four bytes: a, U+00E9, U+20AC and U+1F600.
    // The literal is split into bytes to exercise each length the decoder must handle.
    SDL_strlcpy(text.text.text, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", sizeof(text.text.text));
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
    PushKey(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, true);
    PushKey(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
    PushKey(SDLK_b, SDL_SCANCODE_B, true);  // letters type through text input only

    std::vector<WindowMessage> m = Drain();
    std::vector<uint32_t> characters;
    for (const WindowMessage& message : OfType(m, WindowMessageType::Char))
        characters.push_back(message.character);
    // Each Char message holds a whole code point, so U+1F600 is one message and not a pair of
    // surrogates. Return, Backspace and Escape follow as 13, 8 and 27, while the B key adds no
    // character.
    EXPECT_EQ(characters, (std::vector<uint32_t>{0x61, 0xE9, 0x20AC, 0x1F600, 13, 8, 27}));
    // The control character follows its key's KeyDown.
    ASSERT_GE(m.size(), 6u);
    // The four typed characters take indices 0 to 3, so Return's KeyDown is at 4 and its Char at
    // 5.
    EXPECT_EQ(m[4].type, WindowMessageType::KeyDown);
    EXPECT_EQ(m[4].key, 0x0Du);
    EXPECT_EQ(m[5].type, WindowMessageType::Char);
    EXPECT_EQ(m[5].character, 13u);
}

TEST_F(PlatformWindowTest, SecondPressInPlaceBecomesADoubleClick)
{
    // The presses are pushed back to back, so distance, button and the count of presses decide the
    // outcome, not the time between them.
    PushMotion(10, 20);
    PushClick(SDL_BUTTON_LEFT, 10, 20);
    PushClick(SDL_BUTTON_LEFT, 11, 19);  // within the double-click distance
    PushClick(SDL_BUTTON_LEFT, 11, 19);  // a third press starts anew
    PushClick(SDL_BUTTON_LEFT, 30, 19);  // too far from the press before
    PushClick(SDL_BUTTON_RIGHT, 30, 19); // another button

    std::vector<WindowMessage> m = Drain();
    // One move and five clicks of two messages each: 1 + 5 x 2 = 11.
    ASSERT_EQ(m.size(), 11u);
    EXPECT_EQ(m[0].type, WindowMessageType::MouseMove);
    EXPECT_EQ(m[0].x, 10);
    EXPECT_EQ(m[0].y, 20);
    // Only the second press becomes a double click, and it replaces the MouseDown instead of
    // following it. The third press is at the same spot but starts a new pair, the fourth is 19
    // pixels away, and the fifth uses the other button.
    const WindowMessageType expected[] = {
        WindowMessageType::MouseDown, WindowMessageType::MouseUp, WindowMessageType::MouseDoubleClick,
        WindowMessageType::MouseUp,   WindowMessageType::MouseDown, WindowMessageType::MouseUp,
        WindowMessageType::MouseDown, WindowMessageType::MouseUp, WindowMessageType::MouseDown,
        WindowMessageType::MouseUp,
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        // Index 0 is the move, so the clicks start at 1.
        EXPECT_EQ(m[i + 1].type, expected[i]);
    }
    // m[3] is the press of the second click and m[9] the press of the right button.
    EXPECT_EQ(m[3].button, MOUSE_LEFT);
    EXPECT_EQ(m[3].x, 11);
    EXPECT_EQ(m[3].y, 19);
    EXPECT_EQ(m[9].button, MOUSE_RIGHT);
}

TEST_F(PlatformWindowTest, MouseMessagesTellWhichButtonsStayDown)
{
    PushButton(SDL_BUTTON_LEFT, true, 5, 5);
    PushButton(SDL_BUTTON_RIGHT, true, 50, 5);
    PushButton(SDL_BUTTON_LEFT, false, 50, 5);
    PushButton(SDL_BUTTON_RIGHT, false, 50, 5);
    std::vector<WindowMessage> m = Drain();
    ASSERT_EQ(m.size(), 4u);
    // buttonsHeld is the state after the event: a press already counts its own button, and a
    // release no longer does. Left down, right down, left up and right up give left, both, right
    // and none.
    EXPECT_EQ(m[0].buttonsHeld, 1u << MOUSE_LEFT);
    EXPECT_EQ(m[1].buttonsHeld, (1u << MOUSE_LEFT) | (1u << MOUSE_RIGHT));
    EXPECT_EQ(m[1].button, MOUSE_RIGHT);
    EXPECT_EQ(m[2].buttonsHeld, 1u << MOUSE_RIGHT);
    EXPECT_EQ(m[3].buttonsHeld, 0u);
}

TEST_F(PlatformWindowTest, WheelTurnsInUnitsOf120AtTheLastPointerPosition)
{
    // The wheel events below are pushed without a position, so their messages must take it from
    // this move.
    PushMotion(33, 44);
    struct Row {
        int y;
        float preciseY;
        uint32_t direction;
        int32_t units;
    };
    // One notch is 120 units, and the precise amount is used when there is one: 0.5 gives 60
    // although y is 0. With a precise amount of 0 the whole number counts, so y = 1 still gives
    // 120. A flipped direction changes the sign.
    const Row rows[] = {
        {1, 1.0f, SDL_MOUSEWHEEL_NORMAL, 120},
        {-2, -2.0f, SDL_MOUSEWHEEL_NORMAL, -240},
        {1, 1.0f, SDL_MOUSEWHEEL_FLIPPED, -120},
        {0, 0.5f, SDL_MOUSEWHEEL_NORMAL, 60},
        {1, 0.0f, SDL_MOUSEWHEEL_NORMAL, 120},
    };
    for (const Row& row : rows) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = window->Id();
        e.wheel.y = row.y;
        e.wheel.preciseY = row.preciseY;
        e.wheel.direction = row.direction;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    std::vector<WindowMessage> wheel = OfType(Drain(), WindowMessageType::MouseWheel);
    // Each wheel event gives a message of its own; the turns are not added together.
    ASSERT_EQ(wheel.size(), std::size(rows));
    for (std::size_t i = 0; i < wheel.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wheel[i].wheel, rows[i].units);
        EXPECT_EQ(wheel[i].x, 33);
        EXPECT_EQ(wheel[i].y, 44);
    }
}

TEST_F(PlatformWindowTest, CloseFocusAndStopRequestsBecomeMessages)
{
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    // A request to quit concerns the whole program and names no window, so its Close message
    // carries window id 0, while closing one window carries that window's id.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    std::vector<WindowMessage> m = Drain();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].type, WindowMessageType::FocusLost);
    EXPECT_EQ(m[1].type, WindowMessageType::FocusGained);
    EXPECT_EQ(m[2].type, WindowMessageType::Close);
    EXPECT_EQ(m[2].windowId, window->Id());
    EXPECT_EQ(m[3].type, WindowMessageType::Close);
    EXPECT_EQ(m[3].windowId, 0u);
}

TEST_F(PlatformWindowTest, MinimiseRestoreAndMaximiseBecomeTheirMessages)
{
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    PushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
    std::vector<WindowMessage> m = Drain();
    std::vector<WindowMessageType> types;
    for (const WindowMessage& message : m)
        if (message.type != WindowMessageType::Resize)
            types.push_back(message.type);
    const std::vector<WindowMessageType> expected = {WindowMessageType::Minimize, WindowMessageType::Restore,
                                                     WindowMessageType::Maximize};
    EXPECT_EQ(types, expected);
}

TEST_F(PlatformWindowTest, TerminationSignalBecomesACloseMessage)
{
    // SDL catches SIGTERM and turns it into a quit request, so the signal arrives as a Close for
    // window 0. Without that handler this line would end the test process.
    std::raise(SIGTERM);
    std::vector<WindowMessage> closes = OfType(Drain(), WindowMessageType::Close);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].windowId, 0u);
}

// Without a driver named and without a display: in a child of its own, started again for this test
// alone (a death test), whose environment it may change while the test process's stays as it is.
TEST(PlatformWindowSystem, RunsHeadlessWhenNoDisplayIsReachable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Reports through its return value, because a failed expectation in the child would not reach
    // the parent; only the exit code does.
    const auto headlessWindowShown = [] {
        // The variables must be gone before the WindowSystem is constructed, since SDL chooses its
        // video driver when it starts.
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        WindowSystem system;
        if (!system.HasEvents() || !system.HasVideo() || !WindowSystem::IsHeadless())
            return false;
        std::unique_ptr<Window> window = Window::Create(WindowSettings{});
        if (!window)
            return false;
        window->Show();
        return window->IsShown();
    };
    // _Exit ends the child at once, without running exit handlers; the system and window are
    // already destroyed when the lambda returns.
    EXPECT_EXIT(std::_Exit(headlessWindowShown() ? 0 : 1), testing::ExitedWithCode(0), "");
}

// Uses no fixture, so no WindowSystem exists here. Polling and creating a window must then answer
// false and null.
TEST(PlatformWindowSystem, WithoutTheSystemNoWindowAndNoMessages)
{
    WindowMessage m;
    EXPECT_FALSE(PollWindowMessage(m));
    EXPECT_EQ(Window::Create(WindowSettings{}), nullptr);
}
