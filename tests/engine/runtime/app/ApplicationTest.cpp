/*
 * Checks the application plug-in through a live instance: its reflected attributes and methods,
 * frame clocks, window, message listeners, quit requests and render tasks. The base fixture
 * registers it under a plug-in root and starts it with a counter read from g_now, so a test moves
 * time by adding to that variable and calling Update(). Window tests also call Init(), push SDL
 * events into the queue, and let Update() turn them into messages. The listeners are plain
 * functions, so what they see goes into the global g_seen, which SetUp() empties.
 */
#include "engine/runtime/app/Application.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/threads/IRendererTask.h"
#include "engine/runtime/threads/RenderTaskHost.h"
#include "platform/Thread.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace Tessaly;
using platform::WindowMessage;
using platform::WindowMessageType;

namespace {

// The time the application's timer reads, in microseconds. It moves only when a test adds to it,
// so deltas can be compared exactly.
uint64_t g_now = 0;
uint64_t FakeCounter()
{
    return g_now;
}

// What the listeners saw, as "listener name" and message.
struct Seen {
    char listener;
    WindowMessage message;
    platform::Window* window;
};
std::vector<Seen> g_seen;
bool g_firstConsumesKeys = false;

// Records the message before deciding, so a consumed message still shows up in g_seen. Returning
// true keeps the message from the listeners after this one.
bool FirstListener(platform::Window* window, const WindowMessage& message)
{
    g_seen.push_back({'F', message, window});
    return g_firstConsumesKeys && message.type == WindowMessageType::KeyDown;
}
bool SecondListener(platform::Window* window, const WindowMessage& message)
{
    g_seen.push_back({'S', message, window});
    return false;
}

// Returns copies in order of arrival, so indexes into the result follow the order in which the
// events were pushed.
std::vector<WindowMessage> SeenBy(char listener)
{
    std::vector<WindowMessage> messages;
    for (const Seen& s : g_seen)
        if (s.listener == listener)
            messages.push_back(s.message);
    return messages;
}

// Stands for the renderer, which creates the window itself when it exists.
class StandInRenderer : public PluginNode {
    TESSALY_CLASS_AS(StandInRenderer, "Renderer")
};

// The application registered under a plug-in root and started, headless, with a counter the test
// moves by hand.
class ApplicationTest : public ::testing::Test {
protected:
    // The counter source is replaced before the application starts, so the timer's first reading
    // is g_now and not the real clock. The window is not created here, which leaves tests free to
    // look at the state before Init(). withRenderer is read during this call, so a derived fixture
    // must set it beforehand.
    void SetUp() override
    {
        g_seen.clear();  // the messages of the program's earlier tests
        g_now = 1000000;
        Timer::SetCounterSource(&FakeCounter);
        root = new Plugins();
        app = RegisterPlugin<Application>(root);
        if (withRenderer)
            RegisterPlugin<StandInRenderer>(root);
        BuildTypeCompatibilityTable();
        root->PreInit();
        root->Start();
    }
    // The root is shut down and deleted before the real counter comes back, so the application
    // never sees the clock jump from g_now to real time.
    void TearDown() override
    {
        root->Uninit();
        root->Delete();
        Timer::SetCounterSource(nullptr);
    }
    // Runs the pass that follows start-up, in which the application creates its window unless a
    // renderer is registered.
    void Init() { root->onAllPluginsInit(); }
    // Gives 0 while there is no window. Events carry this id, so read it again after the window
    // has been recreated.
    uint32_t WindowId() const { return app->GetWindow() ? app->GetWindow()->Id() : 0; }

    // Only queues the event; the application sees it at the next Update(). SDL_PushEvent returns 1
    // when the event was queued, 0 when a filter dropped it and a negative value on error, hence
    // the comparison with 1.
    void PushKey(SDL_Keycode sym, SDL_Scancode scancode, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = WindowId();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushButton(bool down, int x, int y)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = WindowId();
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Releases Enter and presses it again, a frame for each; the press counts one frame later.
    void PressEnterAgain()
    {
        PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, false);
        app->Update();
        PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
        app->Update();
        app->Update();
    }
    // Goes through the reflected method table as a script would, not through the C++ member. The
    // arguments are held by value, so the array stays valid for the whole call.
    SValue Call(const char* method, std::vector<SValue> args = {})
    {
        return Scriptable::CallMethod(app, method, int(args.size()), args.data());
    }
    // A failed ASSERT leaves only this helper, not the calling test, but that is enough to avoid
    // reading the size of a null window.
    void ExpectClientSize(int32_t width, int32_t height)
    {
        ASSERT_NE(app->GetWindow(), nullptr);
        int32_t w = 0;
        int32_t h = 0;
        app->GetWindow()->GetClientSize(w, h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
    }

    bool withRenderer = false;
    Plugins* root = nullptr;
    Application* app = nullptr;
};

// Sets the flag before the base SetUp(), which reads it while registering the plug-ins.
class ApplicationWithRendererTest : public ApplicationTest {
protected:
    void SetUp() override
    {
        withRenderer = true;
        ApplicationTest::SetUp();
    }
};

} // namespace

TEST_F(ApplicationTest, IsThePluginAtPriorityTenWithItsAttributesAndMethods)
{
    EXPECT_EQ(Application::Instance(), app);
    EXPECT_EQ(GetPlugin<Application>(), app);
    EXPECT_EQ(app->GetNodeKind(), int(KIND_PLUGIN));
    EXPECT_EQ(app->GetPriority(), 10);
    EXPECT_STREQ(app->GetTypeKey(), "Application");
    EXPECT_STREQ(app->GetTypeName(), "ApplicationBase");
    EXPECT_STREQ(app->GetWindowTitle(), "Tessaly");
    EXPECT_EQ(app->GetIcon(), nullptr);

    struct Row {
        const char* name;
        uint32_t type;
        const char* value;
    };
    const Row rows[] = {
        {"Fullscreen", TYPE_BOOL, "false"},
        {"AntiAliasing", TYPE_INT, "2"},
        {"LowMemoryProfile", TYPE_BOOL, "false"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AttributeDescriptor* d = Scriptable::FindAttribute(app, row.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type, row.type);
        EXPECT_EQ(d->count, 1);
        EXPECT_EQ(Scriptable::GetAttributeValue(app, row.name, 0).ToStdString(), row.value);
    }
    // Writing Fullscreen switches the window and writing AntiAliasing corrects the value, so both
    // need a callback. LowMemoryProfile is plain storage, and the write below must land directly
    // in the member.
    EXPECT_NE(Scriptable::FindAttribute(app, "Fullscreen")->callback, nullptr);
    EXPECT_NE(Scriptable::FindAttribute(app, "AntiAliasing")->callback, nullptr);
    EXPECT_EQ(Scriptable::FindAttribute(app, "LowMemoryProfile")->callback, nullptr);
    Scriptable::SetAttributeValue(SValue(true), app, "LowMemoryProfile", 0);
    EXPECT_TRUE(app->LowMemoryProfile);

    const struct {
        const char* name;
        uint32_t returnType;
        uint32_t arguments;
    } methods[] = {
        {"GetDT", TYPE_FLOAT, 0}, {"GetTime", TYPE_FLOAT, 0},         {"SetTimeFactor", TYPE_VOID, 1},
        {"GetTimeFactor", TYPE_VOID, 0}, {"SetCursor", TYPE_GROUP, 1}, {"GetGameTime", TYPE_FLOAT, 0},
    };
    for (const auto& method : methods) {
        SCOPED_TRACE(method.name);
        const MethodDescriptor* d = Scriptable::FindMethod(app, method.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->returnType, method.returnType);
        EXPECT_EQ(d->argumentCount, method.arguments);
    }
}

TEST_F(ApplicationTest, StartRecordsProcessorsAndTheMainThread)
{
    EXPECT_EQ(app->GetProcessorCount(), platform::ProcessorCount());
    EXPECT_EQ(app->GetMainThreadId(), platform::CurrentThreadId());
    EXPECT_TRUE(app->IsMainThread());
    // Starts as true so that the check fails if the thread's answer is never stored. The join
    // makes the plain bool ready to read.
    bool otherIsMain = true;
    std::thread other([&] { otherIsMain = app->IsMainThread(); });
    other.join();
    EXPECT_FALSE(otherIsMain);
    ASSERT_NE(app->GetFrameTimer(), nullptr);
    // The counter stands at 1000000 here, so a total of 0 shows that time is measured from the
    // start and not from the counter's origin.
    EXPECT_EQ(app->GetTotalMicroseconds(), 0);
}

TEST_F(ApplicationTest, TimeFactorScalesTheFrameDeltaButNotTheTime)
{
    // 20000 microseconds are 20 ticks of a millisecond and 0.02 seconds; the checks below read the
    // same frame in each unit.
    g_now += 20000;
    app->Update();
    EXPECT_EQ(app->GetDeltaMicroseconds(), 20000);
    EXPECT_EQ(app->GetTickDelta(), 20);
    EXPECT_FLOAT_EQ(Call("GetDT").ToFloat(), 0.02f);
    EXPECT_FLOAT_EQ(Call("GetTimeFactor").ToFloat(), 1.0f);

    Call("SetTimeFactor", {SValue(0.5f)});
    EXPECT_FLOAT_EQ(Call("GetTimeFactor").ToFloat(), 0.5f);
    // No Update() has run since the factor changed, so the factor is applied when the delta is
    // read: 20000 * 0.5 = 10000. GetTime stays at 0.02.
    EXPECT_EQ(app->GetDeltaMicroseconds(), 10000);
    EXPECT_FLOAT_EQ(Call("GetDT").ToFloat(), 0.01f);
    EXPECT_DOUBLE_EQ(app->GetDeltaSeconds(), 0.01);
    EXPECT_FLOAT_EQ(Call("GetTime").ToFloat(), 0.02f);

    Call("SetTimeFactor");  // without its argument: nothing
    EXPECT_FLOAT_EQ(app->GetTimeFactor(), 0.5f);
    Call("SetTimeFactor", {SValue(0.0f)});
    EXPECT_EQ(app->GetDeltaMicroseconds(), 0);

    Call("SetTimeFactor", {SValue(1.0f)});
    g_now += 7;
    app->Update();
    // The total went on unscaled through the changes of factor: 20000 + 7 = 20007.
    EXPECT_EQ(app->GetDeltaMicroseconds(), 7);
    EXPECT_EQ(app->GetTotalMicroseconds(), 20007);
}

// A frame longer than the longest step advances the simulation's clocks by that step only: the
// scaled delta, the unscaled step and the stepped clock; the timer's total keeps the real time.
TEST_F(ApplicationTest, TheLongestStepBoundsTheDeltaAndTheSteppedClockButNotTheTime)
{
    // The delta is min(move * factor, 33000), while the step is min(move, 33000) and ignores the
    // factor. For the fourth row 100000 * 0.5 = 50000, bounded to 33000; for the fifth 40000 * 0.5
    // = 20000, yet the step is still 33000. The stepped clock adds up the steps, reaching 185000
    // after the last row while the real total is 393000.
    app->SetLongestStep(33000);
    const struct {
        uint64_t move;
        float factor;
        int64_t delta;
        int64_t step;
        int64_t stepped;
    } rows[] = {
        {100000, 1.0f, 33000, 33000, 33000},  // a slow frame
        {33000, 1.0f, 33000, 33000, 66000},   // exactly the longest
        {20000, 1.0f, 20000, 20000, 86000},   // a quick one
        {100000, 0.5f, 33000, 33000, 119000}, // scaled first, then bounded
        {40000, 0.5f, 20000, 33000, 152000},
        {100000, 0.0f, 0, 33000, 185000},     // paused: the step still runs for sleeps
    };
    uint64_t total = 0;
    for (const auto& row : rows) {
        // The stepped value grows with every row, so it identifies the row that failed.
        SCOPED_TRACE(row.stepped);
        app->SetTimeFactor(row.factor);
        g_now += row.move;
        total += row.move;
        app->Update();
        EXPECT_EQ(app->GetDeltaMicroseconds(), row.delta);
        EXPECT_EQ(app->GetStepMicroseconds(), row.step);
        EXPECT_EQ(app->GetSteppedMicroseconds(), row.stepped);
        EXPECT_FLOAT_EQ(Call("GetGameTime").ToFloat(), float(row.stepped) * 1e-6f);
        EXPECT_EQ(app->GetTotalMicroseconds(), int64_t(total));
    }
    app->SetTimeFactor(1.0f);
    // A longest step of 0 removes the bound, so the whole 100000 comes through.
    app->SetLongestStep(0);
    g_now += 100000;
    app->Update();
    EXPECT_EQ(app->GetDeltaMicroseconds(), 100000);
}

namespace {

// The application started (with the renderer stand-in, which leaves the pace to it) under the test
// options "TESSALY_FIXED_STEP" and "TESSALY_FRAME_LIMIT".
class ApplicationOptionsTest : public ApplicationTest {
protected:
    // The variables must be in place before the base SetUp() starts the application.
    void SetUp() override
    {
        options.Set(FixedStepVariable, "0.02");
        options.Set(FrameLimitVariable, "3");
        withRenderer = true;
        ApplicationTest::SetUp();
    }

    // As a member of the fixture it lives until after TearDown(), so the options hold for the
    // application's whole life.
    TestSupport::ScopedVariable options;
};

} // namespace

TEST_F(ApplicationOptionsTest, EveryFrameAdvancesByTheStepLastsAtLeastItAndTheLimitEndsTheRun)
{
    // The counter's move over each frame: none, a stall of five seconds, a microsecond.
    const uint64_t moves[] = {0, 5000000, 1};
    // Real time is measured from the end of the first frame because that frame has no earlier one
    // to be paced against. Two paced frames of 20 ms give the 40 ms lower bound; there is no upper
    // bound, so a slow machine cannot fail the test.
    std::chrono::steady_clock::time_point firstFrameEnd;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_FALSE(app->IsQuitRequested());
        g_now += moves[frame];
        app->Update();
        if (frame == 0)
            firstFrameEnd = std::chrono::steady_clock::now();
        // The fixed step replaces the measured time altogether: the stall of 5000000 and the move
        // of 0 both give 20000.
        EXPECT_EQ(app->GetDeltaMicroseconds(), 20000);
        EXPECT_EQ(app->GetTotalMicroseconds(), 20000 * (frame + 1));
    }
    // The third frame reached the limit; the two after the first lasted a step each.
    EXPECT_TRUE(app->IsQuitRequested());
    EXPECT_EQ(app->GetFixedStep(), 20000);
    EXPECT_GE(std::chrono::steady_clock::now() - firstFrameEnd, std::chrono::milliseconds(40));
}

// A varied step: each frame takes the sequence's next step, whatever the counter did, and lasts
// at least that step in real time.
TEST_F(ApplicationTest, AVariedStepGivesEachFrameTheSequencesNextStep)
{
    ASSERT_TRUE(app->SetStepOption("0.001:0.004:9"));
    // A second option parsed from the same text yields the same sequence, so the test can predict
    // each step without listing the numbers. Next() must be called exactly once per frame to stay
    // aligned with the application.
    FrameStepOption expected;
    ASSERT_TRUE(expected.Parse("0.001:0.004:9"));
    int64_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < 20; ++frame) {
        g_now += 50000;
        app->Update();
        const int64_t step = expected.Next();
        EXPECT_EQ(app->GetDeltaMicroseconds(), step) << frame;
        total += step;
    }
    EXPECT_EQ(app->GetTotalMicroseconds(), total);
    // The first frame is not paced (nothing before it to measure from).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(total - 4000));
    // A range whose first bound is above its second is refused, and no fixed step is reported
    // afterwards.
    EXPECT_FALSE(app->SetStepOption("0.004:0.001"));
    EXPECT_EQ(app->GetFixedStep(), 0);
}

// Results are rounded to whole microseconds: 0.0166667 s is 16666.7 and becomes 16667. A tiny
// positive step is raised to 1 (0.0000001 s is 0.1 microseconds), since 0 means no fixed step. One
// second is still accepted, while 1.5, negative values, text that is not a number and null give 0.
TEST(ApplicationOptions, TheFixedStepIsReadInSecondsAndAStepOutsideZeroToOneIsIgnored)
{
    const struct {
        const char* value;
        int64_t microseconds;
    } rows[] = {
        {"0.02", 20000}, {"0.0166667", 16667}, {"1", 1000000}, {"0.0000001", 1},
        {"0", 0},        {"-0.02", 0},         {"1.5", 0},     {"step", 0}, {nullptr, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Application::FixedStepFromText(row.value), row.microseconds) << (row.value ? row.value : "null");
}

// The value is first held within 1 to 16, then lowered to the nearest power of two: 12 becomes 8,
// 7 becomes 4, 40 becomes 16 and -5 becomes 1.
TEST_F(ApplicationTest, AntiAliasingIsClampedAndLoweredToAPowerOfTwo)
{
    const struct {
        int32_t set;
        int32_t stored;
    } rows[] = {{0, 1}, {3, 2}, {12, 8}, {40, 16}, {16, 16}, {-5, 1}, {7, 4}, {8, 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.set);
        Scriptable::SetAttributeValue(SValue(row.set), app, "AntiAliasing", 0);
        EXPECT_EQ(app->AntiAliasing, row.stored);
    }
}

TEST_F(ApplicationTest, ListenersAreKeptOncePerCallbackAndOfferedByPriority)
{
    // Lower numbers are offered messages first, so -5 comes before 5. Had the third call replaced
    // or repeated the entry, FirstListener would stand in front at -9.
    app->AddListener({5, &FirstListener});
    app->AddListener({-5, &SecondListener});
    app->AddListener({-9, &FirstListener});  // same callback: ignored
    ASSERT_EQ(app->GetListeners().size(), 2u);
    EXPECT_EQ(app->GetListeners()[0].callback, &SecondListener);

    WindowMessage key;
    key.type = WindowMessageType::KeyDown;
    key.key = 'X';
    app->HandleMessage(key);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].listener, 'S');
    EXPECT_EQ(g_seen[1].listener, 'F');

    // A listener that handles a message keeps it from those after it.
    g_seen.clear();
    // The entry was added with priority -5 and is removed with 0: removal goes by the callback
    // alone. Adding it again at 10 puts it behind FirstListener.
    app->RemoveListener({0, &SecondListener});
    app->AddListener({10, &SecondListener});
    g_firstConsumesKeys = true;
    app->HandleMessage(key);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].listener, 'F');
    WindowMessage focus;
    focus.type = WindowMessageType::FocusLost;
    // FirstListener consumes key presses only, so both listeners get this message: one entry from
    // before plus two makes three.
    app->HandleMessage(focus);
    EXPECT_EQ(g_seen.size(), 3u);
}

TEST_F(ApplicationTest, FirstPassCreatesTheWindowWhenNoRendererIsRegistered)
{
    int32_t width = 0;
    int32_t height = 0;
    app->GetClientSize(width, height);
    // Before any window exists the default client size is reported.
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(app->GetWindow(), nullptr);
    Init();
    ASSERT_NE(app->GetWindow(), nullptr);
    EXPECT_TRUE(app->GetWindow()->IsShown());
    EXPECT_FALSE(app->GetWindow()->IsFullscreen());
    ExpectClientSize(800, 600);
    // The stored size is the outer one while windowed.
    int32_t outerWidth = 0;
    int32_t outerHeight = 0;
    app->GetWindow()->GetOuterSize(outerWidth, outerHeight);
    app->GetWindowSize(width, height);
    EXPECT_EQ(width, outerWidth);
    EXPECT_EQ(height, outerHeight);
    EXPECT_GT(outerHeight, 600);
}

TEST_F(ApplicationWithRendererTest, FirstPassLeavesTheWindowToTheRenderer)
{
    Init();
    EXPECT_EQ(app->GetWindow(), nullptr);
    // The window can still be created on demand, which shows that the first pass skipped it and
    // did not forbid it.
    app->CreateAppWindow();  // as the renderer does
    EXPECT_NE(app->GetWindow(), nullptr);
}

TEST_F(ApplicationTest, RecreatedWindowKeepsItsClientSize)
{
    Init();
    int32_t outerWidth = 0;
    int32_t outerHeight = 0;
    app->GetWindow()->GetOuterSize(outerWidth, outerHeight);
    ASSERT_GT(outerWidth, 800);  // the frame makes outer and client sizes differ
    // If the stored outer size were taken as the client size, the window would grow by its frame
    // at each recreation. Several rounds make such a drift visible.
    for (int i = 0; i < 3; ++i) {
        app->CreateAppWindow();
        ExpectClientSize(800, 600);
    }
    app->SetWindowMode(1024, 700);
    ExpectClientSize(1024, 700);
    app->CreateAppWindow();
    ExpectClientSize(1024, 700);
    // (0, 0) keeps the client size too.
    app->SetWindowMode(0, 0);
    ExpectClientSize(1024, 700);
}

TEST_F(ApplicationTest, FullscreenAttributeSwitchesTheWindowAndBack)
{
    Scriptable::SetAttributeValue(SValue(true), app, "Fullscreen", 0);  // no window yet: stored only
    EXPECT_TRUE(app->IsFullscreen());
    int32_t width = 0;
    int32_t height = 0;
    app->GetClientSize(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    // Set back before Init() so that the first window is created windowed.
    Scriptable::SetAttributeValue(SValue(false), app, "Fullscreen", 0);

    Init();
    Scriptable::SetAttributeValue(SValue(true), app, "Fullscreen", 0);
    EXPECT_TRUE(app->GetWindow()->IsFullscreen());
    app->GetWindowSize(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);

    // Leaving full screen gives a window whose client area is the last stored size.
    app->SetFullscreenValue(false);
    EXPECT_FALSE(app->IsFullscreen());
    EXPECT_FALSE(app->GetWindow()->IsFullscreen());
    // The full-screen size replaced the stored one, so the window comes back at 1280 by 720 and
    // not at its earlier 800 by 600.
    ExpectClientSize(1280, 720);

    // Setting the value it already has changes nothing.
    app->SetWindowMode(900, 500);
    Scriptable::SetAttributeValue(SValue(false), app, "Fullscreen", 0);
    ExpectClientSize(900, 500);
}

TEST_F(ApplicationTest, WindowEventsReachTheListenersAsNeutralMessages)
{
    Init();
    app->AddListener({0, &FirstListener});
    PushKey(SDLK_a, SDL_SCANCODE_A, true);
    PushKey(SDLK_F1, SDL_SCANCODE_F1, true);
    // Press, release and press at the same spot: the second press arrives as a double click in
    // place of a second MouseDown, not in addition to it, so the count stays at six.
    PushButton(true, 10, 10);
    PushButton(false, 10, 10);
    PushButton(true, 10, 10);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = WindowId();
    wheel.wheel.y = 1;
    wheel.wheel.preciseY = 1.0f;
    ASSERT_EQ(SDL_PushEvent(&wheel), 1);
    app->Update();

    std::vector<WindowMessage> m = SeenBy('F');
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(g_seen[0].window, app->GetWindow());
    EXPECT_EQ(m[0].type, WindowMessageType::KeyDown);
    // Neutral key codes are Windows virtual-key codes, not SDL ones: A is 0x41 although SDLK_a is
    // 0x61, and F1 is 0x70.
    EXPECT_EQ(m[0].key, 0x41u);
    EXPECT_EQ(m[1].key, 0x70u);
    EXPECT_EQ(m[2].type, WindowMessageType::MouseDown);
    EXPECT_EQ(m[3].type, WindowMessageType::MouseUp);
    EXPECT_EQ(m[4].type, WindowMessageType::MouseDoubleClick);
    EXPECT_EQ(m[5].type, WindowMessageType::MouseWheel);
    // One wheel notch is reported as 120, the Windows unit for a notch.
    EXPECT_EQ(m[5].wheel, 120);
    EXPECT_FALSE(app->IsQuitRequested());
}

TEST_F(ApplicationTest, ClosingTheWindowRequestsQuitAndDestroysIt)
{
    Init();
    app->AddListener({0, &FirstListener});
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = WindowId();
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    // Pushing the event changes nothing yet; the request and the destruction both happen inside
    // Update(), after the listeners were offered the Close message.
    EXPECT_FALSE(app->IsQuitRequested());
    app->Update();
    EXPECT_TRUE(app->IsQuitRequested());
    EXPECT_EQ(app->GetWindow(), nullptr);
    std::vector<WindowMessage> m = SeenBy('F');
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].type, WindowMessageType::Close);
}

TEST_F(ApplicationTest, InterruptSignalRequestsQuitLikeClosingTheWindow)
{
    Init();
    // raise() returns after the handler has run, so the check that follows shows that the signal
    // is only noted there and acted on in Update(). Without a handler the default action would end
    // the test program.
    std::raise(SIGINT);
    EXPECT_FALSE(app->IsQuitRequested());
    app->Update();
    EXPECT_TRUE(app->IsQuitRequested());
    EXPECT_EQ(app->GetWindow(), nullptr);
}

TEST_F(ApplicationTest, TerminationSignalRequestsQuitWithoutAWindow)
{
    // Init() is not called, so the request must not depend on a window or its events.
    std::raise(SIGTERM);
    app->Update();
    EXPECT_TRUE(app->IsQuitRequested());
}

TEST_F(ApplicationTest, AltEnterTogglesFullscreenOncePerPress)
{
    Init();
    PushKey(SDLK_LALT, SDL_SCANCODE_LALT, true);
    PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
    app->Update();  // the messages arrive; the press counts from the next frame
    app->Update();
    EXPECT_TRUE(app->IsFullscreen());
    EXPECT_TRUE(app->GetWindow()->IsFullscreen());
    app->Update();  // Enter is still down but no longer pressed this frame
    EXPECT_TRUE(app->IsFullscreen());

    // Alt is still down from before, so only Enter has to be released and pressed again to count
    // as a new press.
    PressEnterAgain();
    EXPECT_FALSE(app->IsFullscreen());
    EXPECT_FALSE(app->GetWindow()->IsFullscreen());

    // Enter alone does nothing.
    PushKey(SDLK_LALT, SDL_SCANCODE_LALT, false);
    PressEnterAgain();
    EXPECT_FALSE(app->IsFullscreen());
}

// An Alt released while another window had the focus sends no key-up here: regaining the focus
// lets it go, so a later Enter alone does not switch.
TEST_F(ApplicationTest, AltReleasedWhileUnfocusedNoLongerCounts)
{
    Init();
    PushKey(SDLK_LALT, SDL_SCANCODE_LALT, true);
    app->Update();
    app->Update();
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = WindowId();
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    // Queued ahead of Enter, so Alt has been let go by the time Enter arrives. Without this event
    // the remembered Alt would make it Alt+Enter and switch to full screen.
    ASSERT_EQ(SDL_PushEvent(&focus), 1);
    PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
    app->Update();
    app->Update();
    EXPECT_FALSE(app->IsFullscreen());
}

TEST_F(ApplicationTest, AltEnterReadsTheInputKeyStatesWhenGiven)
{
    Init();
    // Indexed by virtual-key code. The application reads this array at each Update(), so later
    // writes to it take effect; it must outlive its use, which is why the test passes null before
    // the local array goes out of scope.
    uint8_t states[256] = {};
    app->SetKeyStates(states);
    // The window's own messages no longer count.
    PushKey(SDLK_LALT, SDL_SCANCODE_LALT, true);
    PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
    app->Update();
    app->Update();
    EXPECT_FALSE(app->IsFullscreen());

    states[0x12] = 0x44;  // Alt held
    states[0x0D] = 0x45;  // Enter pressed this frame
    app->Update();
    EXPECT_TRUE(app->IsFullscreen());
    // Held but no longer newly pressed: the value loses its lowest bit, and the mode must not
    // toggle a second time.
    states[0x0D] = 0x44;
    app->Update();
    EXPECT_TRUE(app->IsFullscreen());
    app->SetKeyStates(nullptr);
}

TEST_F(ApplicationTest, SetCursorShowsOrHidesThePointer)
{
    Init();
    Call("SetCursor", {SValue(false)});
    EXPECT_FALSE(app->IsCursorShown());
    EXPECT_FALSE(app->GetWindow()->IsCursorVisible());
    // With no argument the pointer is shown.
    Call("SetCursor");
    EXPECT_TRUE(app->IsCursorShown());
    EXPECT_TRUE(app->GetWindow()->IsCursorVisible());
    // A new window takes the current choice.
    Call("SetCursor", {SValue(false)});
    app->CreateAppWindow();
    EXPECT_FALSE(app->GetWindow()->IsCursorVisible());
}

TEST_F(ApplicationTest, UninitReleasesTheTimerAndTheWindow)
{
    Init();
    int32_t width = 0;
    int32_t height = 0;
    app->Update();
    app->GetScreenSize(width, height);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    app->Uninit();
    EXPECT_FALSE(app->IsRunning());
    EXPECT_EQ(app->GetWindow(), nullptr);
    EXPECT_EQ(app->GetFrameTimer(), nullptr);
    // With the timer gone the delta reads as 0.
    EXPECT_EQ(app->GetDeltaMicroseconds(), 0);
}

namespace {

// Counts its passes in a counter that outlives it.
class CountingTask : public IRendererTask {
public:
    // The counter is atomic because passes run outside the test's thread while the test reads it.
    explicit CountingTask(std::atomic<int>& passes) : passes_(passes) {}
    void Run() override { passes_.fetch_add(1); }

private:
    std::atomic<int>& passes_;
};

} // namespace

TEST_F(ApplicationTest, WithoutARendererItRunsTheRenderTasksOncePerFrame)
{
    Init();
    EXPECT_EQ(FindRenderTaskHost(), app);
    std::atomic<int> passes{0};
    auto* task = new CountingTask(passes);
    ASSERT_TRUE(app->AddRenderTask(task));
    // Adding the same task twice is refused, otherwise each frame would count two passes.
    EXPECT_FALSE(app->AddRenderTask(task));
    for (int frame = 0; frame < 3; ++frame)
        app->Update();
    // Each frame joins the pass woken by the one before and wakes the next.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return passes.load() == 3; }));
    EXPECT_TRUE(app->RemoveRenderTask(task));
    EXPECT_EQ(passes.load(), 3);
}

TEST_F(ApplicationWithRendererTest, ARegisteredRendererThatHostsNoTasksLeavesNoHost)
{
    // The application hosts tasks only when no renderer is registered. With one present it does
    // not step in, even if that renderer hosts none, so callers must handle a null host.
    EXPECT_EQ(FindRenderTaskHost(), nullptr);
}
