/*
 * Drives the program's frame and keeps its window, clock and display settings. Start prepares the
 * window system and the timer; each Update then pumps window messages, handles Alt+Enter, paces
 * the frame and advances the timer, in that order. With a renderer registered, the window is made
 * when the renderer asks for it; without one, the application makes it and also limits the frame
 * rate and runs the render tasks. Fullscreen decides which size is reported and stored, and Uninit
 * takes the parts down again.
 */
#include "engine/runtime/app/Application.h"
#include "platform/Environment.h"
#include "engine/runtime/input/KeyState.h"

#include "engine/runtime/plugins/ProcessInstance.h"
#include "platform/Clock.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "platform/DebugOutput.h"
#include "platform/KeyCodes.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace Tessaly {

namespace {

ProcessInstance<Application> g_application;

constexpr int32_t kFullscreenWidth = 1280;
constexpr int32_t kFullscreenHeight = 720;
constexpr int32_t kDefaultWidth = 800;
constexpr int32_t kDefaultHeight = 600;
constexpr uint32_t kFullscreenSwitchPauseMs = 200;

using namespace KeyState;

// Alt+Enter is all the application reads, so without the input plug-in's states it keeps its own
// for these two keys only.
constexpr uint32_t kAltEnterKeys[] = {platform::KEY_ALT, platform::KEY_RETURN};

// Clamps instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464, and a
// negative size becomes 0.
uint16_t ToSize16(int32_t value)
{
    return uint16_t(std::clamp(value, 0, 0xFFFF));
}

// The renderer's device goes before the window whose GL context its objects live in: with the
// window gone no context is current, and releasing them then would be a fault.
void CloseWindowAfterDevice(IRendererControl* renderer, std::unique_ptr<platform::Window>& window)
{
    if (renderer)
        renderer->ReleaseDevice();
    window.reset();
}

} // namespace

Application::Application()
{
    g_application.Set(this);
    RefreshScreenSize();
}

Application::~Application()
{
    g_application.Clear(this);
}

Application* Application::Instance()
{
    return g_application.Get();
}

void Application::BecomeInstance()
{
    g_application.Set(this);
}

void Application::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    // Writes to these two members go through callbacks that also change the window or tell the
    // renderer, so assigning the field directly would leave those behind.
    Declare(key, "Fullscreen", Fullscreen, &Application::SetFullscreenCB);
    Declare(key, "AntiAliasing", AntiAliasing, &Application::SetAntiAliasingCB);
    Declare(key, "LowMemoryProfile", LowMemoryProfile);
    DeclareMethod(key, "GetDT", "()", "FLOAT", 0, &Application::GetDT_f);
    DeclareMethod(key, "GetTime", "()", "FLOAT", 0, &Application::GetTime_f);
    DeclareMethod(key, "GetGameTime", "()", "FLOAT", 0, &Application::GetGameTime_f);
    DeclareMethod(key, "SetTimeFactor", "(FLOAT)", "VOID", 1, &Application::SetTimeFactor_f);
    DeclareMethod(key, "GetTimeFactor", "()", "VOID", 0, &Application::GetTimeFactor_f);
    DeclareMethod(key, "SetCursor", "(BOOL)", "NULL", 1, &Application::SetCursor_f);
}

void Application::RegisterPlugins()
{
    SetPriority(10);
}

void Application::onAllPluginsInit()
{
    // The renderer creates the window through CreateAppWindow when it creates its device. While no
    // renderer is registered, the application creates the window itself.
    if (!Plugins::FindRegistered("Renderer")) {
        CreateAppWindow();
        // Set only on this path; it makes Update run the render tasks and hold the frame rate
        // itself.
        pacesFrames_ = true;
        return;
    }
    if (IRendererControl* renderer = FindRenderer())
        renderer->CreateDevice();
}

// Looked up at each use and not cached, so the answer is null whenever no renderer is registered
// or it lacks the interface; callers test for that.
IRendererControl* Application::FindRenderer() const
{
    return dynamic_cast<IRendererControl*>(Plugins::FindRegistered("Renderer"));
}

void Application::PaceFrame(int64_t frameMicroseconds)
{
    const int64_t now = int64_t(platform::MicrosecondsNow());
    const int64_t spent = now - lastPacedTick_;
    // There is no wait on the first frame, when no tick is stored yet, nor when the clock went
    // backwards. The rest is rounded up to whole milliseconds: a 20000 microsecond frame with
    // 13400 spent leaves 6600 and sleeps 7 ms.
    if (lastPacedTick_ != 0 && spent >= 0 && spent < frameMicroseconds)
        platform::SleepMilliseconds(uint32_t((frameMicroseconds - spent + 999) / 1000));
    // Read again after the sleep, so the next frame is measured from the real end of this one and
    // an overlong sleep is not made up for.
    lastPacedTick_ = int64_t(platform::MicrosecondsNow());
}

void Application::SetFixedStep(int64_t microseconds)
{
    stepOption_.SetFixed(microseconds);
    // Before Start there is no timer; the option keeps the step and Start hands it over.
    if (frameTimer_)
        frameTimer_->SetFixedStep(stepOption_.GetShortest());
}

bool Application::SetStepOption(const char* text)
{
    const bool parsed = stepOption_.Parse(text);
    if (frameTimer_)
        frameTimer_->SetFixedStep(stepOption_.GetShortest());
    return parsed;
}

void Application::SetFrameLimit(uint32_t frames)
{
    framesLeft_ = frames;
}

int64_t Application::FixedStepFromText(const char* text)
{
    return FrameStepOption::MicrosecondsFromText(text);
}

void Application::ReadTestOptions()
{
    if (const auto step = platform::ReadEnvironment(FixedStepVariable); step && !step->empty()) {
        if (!SetStepOption(step->c_str()))
            platform::WriteDebugOutput(Format("%s=%s is not a step of 0 to 1 seconds, nor two such steps "
                                              "shortest:longest[:seed]; ignored\n",
                                              FixedStepVariable, step->c_str()));
    }
    // Text without a leading number, or a negative one, gives 0, which means no limit.
    if (const auto frames = platform::ReadEnvironment(FrameLimitVariable); frames && !frames->empty())
        SetFrameLimit(uint32_t(std::clamp(std::strtol(frames->c_str(), nullptr, 10), 0L, long(UINT32_MAX))));
}

void Application::CountFrameTowardTheLimit()
{
    // Zero stands for no limit, so it must be tested before the decrement. With a limit of 3 the
    // count goes 2, 1, 0 and the third frame asks to quit; later frames return at once.
    if (framesLeft_ == 0 || --framesLeft_ != 0)
        return;
    platform::WriteDebugOutput("Frame limit reached: the program quits\n");
    RequestQuit();
}

void Application::Start()
{
    if (running_)
        return;
    processorCount_ = uint16_t(std::min(platform::ProcessorCount(), 0xFFFFu));
    // Whichever thread calls Start counts as the main thread for IsMainThread.
    mainThread_ = platform::CurrentThreadId();
    PluginNode::Start();
    // CreateAppWindow may have made the window system already.
    if (!windowSystem_)
        windowSystem_ = std::make_unique<platform::WindowSystem>();
    RefreshScreenSize();
    frameTimer_ = std::make_unique<Timer>();
    frameTimer_->Reset();
    ReadTestOptions();
    // Needed even when no option was read, because a step set before Start has not reached the new
    // timer yet.
    frameTimer_->SetFixedStep(stepOption_.GetShortest());
    steppedTotal_ = 0;
    // Taken last, so that the first frame's tick delta leaves out the time spent starting.
    lastTick_ = Timer::TickCount();
}

void Application::Update()
{
    // Ages the own key states once a frame, before the pump adds this frame's key events to them.
    if (!inputKeyStates_)
        AgeOwnKeyStates();
    PumpMessages();

    int64_t now = Timer::TickCount();
    tickDelta_ = now - lastTick_;
    lastTick_ = now;

    if (AltEnterPressed()) {
        SetFullscreenCB(SValue(!Fullscreen), 0);
        platform::SleepMilliseconds(kFullscreenSwitchPauseMs);
    }
    if (!Fullscreen)
        RefreshScreenSize();
    // On one processor, leave the worker and loader threads some time every frame.
    if (processorCount_ == 1)
        platform::SleepMilliseconds(1);
    if (pacesFrames_) {
        // No renderer wakes the render tasks: the pass woken last frame is joined, the next one
        // runs beside this frame.
        ownTasks_.JoinAll();
        ownTasks_.WakeAll();
    }
    // Without a renderer nothing waits for the display, so the application keeps the loop at
    // about 60 frames a second instead of spinning a processor. On a fixed step a frame lasts at
    // least the step, so that game time never runs ahead of real time.
    // A varied step is drawn here, so that the frame lasts the step the timer then gives it.
    const int64_t step = stepOption_.Next();
    if (frameTimer_ && stepOption_.IsVaried())
        frameTimer_->SetFixedStep(step);
    // The longer duration wins: a 20000 microsecond step without a renderer makes the frame last
    // 20000, above the usual limit. With a renderer and no step there is no wait here.
    if (pacesFrames_ || step > 0)
        PaceFrame(std::max(pacesFrames_ ? kPacedFrameMicroseconds : 0, step));
    if (frameTimer_) {
        // The timer moves first, so that the step added to the game time is the one of this frame.
        frameTimer_->Update();
        steppedTotal_ += GetStepMicroseconds();
    }
    CountFrameTowardTheLimit();
}

// The window goes before the window system it came from, and the base class's Uninit runs last
// because the renderer is still looked up to release its device.
void Application::Uninit()
{
    ownTasks_.RemoveAll();
    frameTimer_.reset();
    CloseWindowAfterDevice(FindRenderer(), window_);
    windowSystem_.reset();
    PluginNode::Uninit();
}

// Fullscreen reports a fixed 1280 by 720 without asking the window. With no window yet the answer
// is 800 by 600, which is therefore the size of a first window made outside fullscreen.
void Application::GetClientSize(int32_t& width, int32_t& height) const
{
    if (Fullscreen) {
        width = kFullscreenWidth;
        height = kFullscreenHeight;
    } else if (window_) {
        window_->GetClientSize(width, height);
    } else {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }
}

int64_t Application::GetDeltaMicroseconds() const
{
    int64_t delta = frameTimer_ ? frameTimer_->GetDelta() : 0;
    // Scaled first and capped after, so a high time factor cannot exceed the longest step: 40000
    // at factor 2 is 80000, cut to 50000 if that is the cap. A cap of 0 means none.
    if (timeFactor_ != 1.0f)
        delta = int64_t(double(delta) * double(timeFactor_));
    return longestStep_ > 0 ? std::min(delta, longestStep_) : delta;
}

// The same cap without the time factor, so the game time summed from it does not speed up or slow
// down with SetTimeFactor.
int64_t Application::GetStepMicroseconds() const
{
    const int64_t delta = frameTimer_ ? frameTimer_->GetDelta() : 0;
    return longestStep_ > 0 ? std::min(delta, longestStep_) : delta;
}

double Application::GetDeltaSeconds() const
{
    return double(GetDeltaMicroseconds()) * 0.000001;
}

int64_t Application::GetTotalMicroseconds() const
{
    return frameTimer_ ? frameTimer_->GetTotal() : 0;
}

bool Application::IsMainThread() const
{
    return platform::CurrentThreadId() == mainThread_;
}

void Application::CreateAppWindow()
{
    // A window that exists is replaced by one with the same client area.
    int32_t width = 0;
    int32_t height = 0;
    // Must be read before the old window is dropped; afterwards the default size would be
    // returned.
    GetClientSize(width, height);
    window_.reset();
    if (!windowSystem_)
        windowSystem_ = std::make_unique<platform::WindowSystem>();

    platform::WindowSettings settings;
    settings.title = GetWindowTitle();
    settings.width = width;
    settings.height = height;
    settings.fullscreen = Fullscreen;
    settings.resizable = resizable_;
    settings.icon = GetIcon();
    // The renderer's device draws into the window when the window system offers OpenGL.
    settings.graphics = FindRenderer() != nullptr;
    window_ = platform::Window::Create(settings);
    // On failure window_ stays null, and the code that uses the window later has to test for it.
    if (!window_) {
        TESSALY_LOG_ERROR("the window cannot be created");
        return;
    }
    window_->Show();
    // Applies a cursor choice that may have been made while there was no window.
    window_->SetCursorVisible(showCursor_);
    StoreWindowSize();
}

void Application::SetWindowMode(int32_t width, int32_t height)
{
    if (!window_)
        return;
    if (Fullscreen) {
        window_->SetFullscreen(true);
    } else {
        // Zero by zero means keep the present client size, which has to be read before the window
        // mode changes.
        if (width == 0 && height == 0)
            window_->GetClientSize(width, height);
        window_->SetFullscreen(false);
        window_->SetResizable(resizable_);
        window_->SetClientSize(width, height);
    }
    window_->Show();
    StoreWindowSize();
}

void Application::SetFullscreenValue(bool fullscreen)
{
    SetFullscreenCB(SValue(fullscreen), 0);
}

void Application::RefreshScreenSize()
{
    // Kept as it was while there is no video part to ask.
    int32_t width = 0;
    int32_t height = 0;
    if (!platform::WindowSystem::PrimaryScreenSize(width, height))
        return;
    screenWidth_ = ToSize16(width);
    screenHeight_ = ToSize16(height);
}

// Outside fullscreen this stores the outer size, frame included, and uses window_ without a test,
// so it may be called only while a window exists.
void Application::StoreWindowSize()
{
    int32_t width = 0;
    int32_t height = 0;
    if (Fullscreen)
        GetClientSize(width, height);
    else
        window_->GetOuterSize(width, height);
    windowWidth_ = ToSize16(width);
    windowHeight_ = ToSize16(height);
}

void Application::GetWindowSize(int32_t& width, int32_t& height) const
{
    width = windowWidth_;
    height = windowHeight_;
}

void Application::GetScreenSize(int32_t& width, int32_t& height) const
{
    width = screenWidth_;
    height = screenHeight_;
}

// Listeners are told apart by callback alone: adding the same one again changes nothing, not even
// its priority. Lower priority values are called first, and the order among equal ones is not
// fixed.
void Application::AddListener(const WindowListener& listener)
{
    for (const WindowListener& present : listeners_)
        if (present.callback == listener.callback)
            return;
    listeners_.push_back(listener);
    std::sort(listeners_.begin(), listeners_.end(),
              [](const WindowListener& a, const WindowListener& b) { return a.priority < b.priority; });
}

void Application::RemoveListener(const WindowListener& listener)
{
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const WindowListener& present) { return present.callback == listener.callback; });
    if (it != listeners_.end())
        listeners_.erase(it);
}

void Application::PumpMessages()
{
    platform::WindowMessage message;
    while (platform::PollWindowMessage(message)) {
        // Messages still queued for a window that has been replaced are dropped.
        if (message.windowId != 0 && (!window_ || message.windowId != window_->Id()))
            continue;
        HandleMessage(message);
    }
}

// A listener that returns true ends the round for the other listeners only; key tracking and the
// close below still happen.
void Application::HandleMessage(const platform::WindowMessage& message)
{
    // By index: a listener may add or remove listeners.
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        if (listeners_[i].callback(window_.get(), message))
            break;
    if (!inputKeyStates_)
        TrackKeyState(message);
    if (message.type == platform::WindowMessageType::Close) {
        // A close is never refused: the window goes, and the quit flag ends the main loop.
        RequestQuit();
        CloseWindowAfterDevice(FindRenderer(), window_);
    }
}

void Application::TrackKeyState(const platform::WindowMessage& message)
{
    using platform::WindowMessageType;
    if (message.type == WindowMessageType::FocusGained) {
        // An Alt released while the focus was elsewhere never sent its key-up.
        ownKeyStates_[platform::KEY_ALT] &= uint8_t(~kDownNow);
        return;
    }
    if (message.key != platform::KEY_ALT && message.key != platform::KEY_RETURN)
        return;
    uint8_t& state = ownKeyStates_[message.key];
    // A repeated key-down while the key is held changes nothing, so holding Return does not count
    // as pressing it again. The key-up clears only the down bit and leaves the record of a press
    // that came in the same pump.
    if (message.type == WindowMessageType::KeyDown && (state & kHeld) == 0)
        state |= kDownNow | kPressArrived;
    else if (message.type == WindowMessageType::KeyUp)
        state = uint8_t((state & ~kDownNow) | kReleaseArrived);
}

void Application::AgeOwnKeyStates()
{
    for (uint32_t key : kAltEnterKeys) {
        uint8_t& state = ownKeyStates_[key];
        state = Aged(state);
    }
}

bool Application::AltEnterPressed() const
{
    const uint8_t* states = inputKeyStates_ ? inputKeyStates_ : ownKeyStates_;
    // Alt has to be held while Return is pressed. The input plug-in's states are read when they
    // are present, otherwise the application's own.
    return (states[platform::KEY_ALT] & kHeld) != 0 && (states[platform::KEY_RETURN] & kPressed) != 0;
}

void Application::SetCursorShown(bool show)
{
    showCursor_ = show;
    if (window_)
        window_->SetCursorVisible(show);
}

void Application::SetFullscreenCB(const SValue& value, int index)
{
    (void)index;
    bool fullscreen = value.ToBool();
    if (fullscreen == Fullscreen)
        return;
    // Set before the window changes, since SetWindowMode and StoreWindowSize read it to choose
    // their branch. The renderer is told last, when the window already has its new mode.
    Fullscreen = fullscreen;
    if (fullscreen)
        SetWindowMode(0, 0);
    else
        SetWindowMode(windowWidth_, windowHeight_);
    if (IRendererControl* renderer = FindRenderer())
        renderer->CheckResolution();
}

void Application::SetAntiAliasingCB(const SValue& value, int index)
{
    (void)index;
    int32_t level = value.ToInt();
    if (level == AntiAliasing)
        return;
    // Rounds down to a power of two between 1 and 16: 6 becomes 4, 40 becomes 16 and 0 becomes 1.
    level = std::clamp(level, 1, 16);
    int32_t power = 1;
    while (power * 2 <= level)
        power *= 2;
    AntiAliasing = power;
    if (IRendererControl* renderer = FindRenderer())
        renderer->CheckResolution();
}

SValue Application::GetDT_f(int, SValue*)
{
    return SValue(float(GetDeltaSeconds()));
}

SValue Application::GetTime_f(int, SValue*)
{
    return SValue(float(MicrosecondsToSeconds(GetTotalMicroseconds())));
}

// Answers the sum of the capped steps, so a long stall adds at most one longest step when a cap is
// set, whereas GetTime reports the timer's own total.
SValue Application::GetGameTime_f(int, SValue*)
{
    return SValue(float(MicrosecondsToSeconds(steppedTotal_)));
}

SValue Application::SetTimeFactor_f(int argc, SValue* argv)
{
    // Any other argument count leaves the factor as it is.
    if (argc == 1)
        timeFactor_ = argv[0].ToFloat();
    return SValue();
}

SValue Application::GetTimeFactor_f(int, SValue*)
{
    return SValue(timeFactor_);
}

SValue Application::SetCursor_f(int argc, SValue* argv)
{
    // Called without an argument, it shows the cursor.
    SetCursorShown(argc >= 1 ? argv[0].ToBool() : true);
    return SValue();
}

} // namespace Tessaly
