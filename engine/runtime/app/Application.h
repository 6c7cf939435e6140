// The application plug-in: the main window and its message pump, the window-message listeners,
// the frame timer and time factor, full screen and Alt+Enter, the cursor and the quit flag.
// Two test options are read from the environment at Start: TESSALY_FIXED_STEP=<seconds> puts the
// frame timer on that fixed step, or TESSALY_FIXED_STEP=<shortest>:<longest>[:<seed>] on a step
// drawn every frame from a seeded sequence between the two (FrameStepOption); each frame then also
// lasts at least its step in real time, so game time never runs ahead of the clock that loader
// threads work by. TESSALY_FRAME_LIMIT=<frames> requests the normal quit once that many frames
// have run.
#pragma once
#include "engine/runtime/app/FrameStepOption.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/threads/RendererTaskList.h"
#include "engine/runtime/threads/RenderTaskHost.h"
#include "platform/Window.h"
#include "platform/WindowMessage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tessaly {

// The test options' environment variables (see the header's first lines).
constexpr const char* FixedStepVariable = "TESSALY_FIXED_STEP";
constexpr const char* FrameLimitVariable = "TESSALY_FRAME_LIMIT";

// Offered a window message; returns true when it handled the message, which keeps it from the
// listeners after it. `window` is the application's window (null for a stop request that arrives
// while there is none).
using WindowListenerCallback = bool (*)(platform::Window* window, const platform::WindowMessage& message);

struct WindowListener {
    int32_t priority;
    WindowListenerCallback callback;
};

// What the application asks of the renderer registered under "Renderer".
class IRendererControl {
public:
    virtual ~IRendererControl() = default;
    // Creates the graphics device, and through CreateAppWindow the window.
    virtual void CreateDevice() = 0;
    // Releases the device before the window goes.
    virtual void ReleaseDevice() = 0;
    // Re-reads the resolution, full-screen flag and anti-aliasing level; a change resets the
    // device in a later frame.
    virtual void CheckResolution() = 0;
};

// While no renderer is registered it is also the host of the render tasks (see IRenderTaskHost).
class Application : public PluginNode, public IRenderTaskHost {
    TESSALY_CLASS(Application)

public:
    Application();
    ~Application() override;

    // The application of the process (the last one constructed, until it is destroyed).
    static Application* Instance();

    void RegisterMembers(const char* key) override;
    void RegisterPlugins() override;
    void onAllPluginsInit() override;
    void Start() override;
    // Once a frame: the window messages, Alt+Enter, the screen size and the frame timer.
    void Update() override;
    void Uninit() override;
    const char* GetTypeName() const override { return "ApplicationBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }

    // Any thread: a scene loader on a loader thread asks it between elements.
    virtual bool IsQuitRequested() const { return quitRequested_.load(); }
    virtual void RequestQuit() { quitRequested_.store(true); }
    // Full screen: 1280 x 720; windowed: the window's client size, 800 x 600 without a window.
    virtual void GetClientSize(int32_t& width, int32_t& height) const;
    virtual bool IsFullscreen() const { return Fullscreen; }
    virtual const platform::WindowIcon* GetIcon() const { return nullptr; }
    virtual const char* GetWindowTitle() const { return "Tessaly"; }

    // The frame delta scaled by the time factor (the raw delta when the factor is exactly 1), at
    // most the longest step when one is set.
    int64_t GetDeltaMicroseconds() const;
    double GetDeltaSeconds() const;
    // The frame delta not scaled by the time factor, at most the longest step when one is set:
    // what script sleeps and the AI's timers count, which run on while the game is paused.
    int64_t GetStepMicroseconds() const;
    // The sum of the steps (GetStepMicroseconds) since Start: the clock that script sleeps follow.
    int64_t GetSteppedMicroseconds() const { return steppedTotal_; }
    // The longest step a frame gives the simulation, in microseconds; 0 (the start): no limit. A
    // longer frame advances the simulation by this much only, so below that rate the game slows
    // down rather than taking steps that skip over what happens within them.
    void SetLongestStep(int64_t microseconds) { longestStep_ = std::max<int64_t>(microseconds, 0); }
    int64_t GetLongestStep() const { return longestStep_; }
    // The timer's total since Start, not scaled.
    int64_t GetTotalMicroseconds() const;
    bool IsMainThread() const;
    uint32_t GetMainThreadId() const { return mainThread_; }
    uint16_t GetProcessorCount() const { return processorCount_; }

    // (Re)creates the window; a window that exists is replaced by one of the same client size.
    void CreateAppWindow();
    // Applies the current `Fullscreen` value to the window; (0, 0) keeps the current client size.
    void SetWindowMode(int32_t width, int32_t height);
    // Sets `Fullscreen` through its change callback.
    void SetFullscreenValue(bool fullscreen);
    platform::Window* GetWindow() const { return window_.get(); }
    // The size last applied: the outer size when windowed, the full-screen size when full screen.
    void GetWindowSize(int32_t& width, int32_t& height) const;
    void GetScreenSize(int32_t& width, int32_t& height) const;

    // Adds a listener unless one with the same callback is present; listeners are offered
    // messages in ascending priority.
    void AddListener(const WindowListener& listener);
    void RemoveListener(const WindowListener& listener);
    const std::vector<WindowListener>& GetListeners() const { return listeners_; }
    // Offers one message to the listeners, then handles close requests.
    void HandleMessage(const platform::WindowMessage& message);

    // The input plug-in's key-state bytes (256, by virtual-key code; 0x01 pressed this frame,
    // 0x04 held), read for Alt+Enter. Without them (null) the application keeps its own from the
    // window messages.
    void SetKeyStates(const uint8_t* states) { inputKeyStates_ = states; }

    // The render tasks of a program without a renderer: joined and woken again once per frame.
    bool AddRenderTask(IRendererTask* task) override { return ownTasks_.AddRenderTask(task); }
    bool RemoveRenderTask(IRendererTask* task) override { return ownTasks_.RemoveRenderTask(task); }

    float GetTimeFactor() const { return timeFactor_; }
    void SetTimeFactor(float factor) { timeFactor_ = factor; }
    bool IsCursorShown() const { return showCursor_; }
    void SetCursorShown(bool show);
    int64_t GetTickDelta() const { return tickDelta_; }
    Timer* GetFrameTimer() const { return frameTimer_.get(); }
    // The frame timer's fixed step in microseconds (the shortest of a varied step); 0: frames take
    // the time the clock measured.
    int64_t GetFixedStep() const { return stepOption_.GetShortest(); }
    void SetFixedStep(int64_t microseconds);
    // Reads a TESSALY_FIXED_STEP text (see FrameStepOption); false, and no step, for any other text.
    bool SetStepOption(const char* text);
    // A varied step starts its sequence again from the seed with the next frame: the game calls it
    // when play starts, so the steps play meets do not depend on how many frames the load took.
    void RestartStepSequence() { stepOption_.Restart(); }
    // The step, in microseconds, that TESSALY_FIXED_STEP=text asks for: seconds, more than 0 and
    // at most 1 (at least a microsecond); 0 for any other text.
    static int64_t FixedStepFromText(const char* text);
    // After `frames` frames (counted from this call) the application requests quit; 0: never.
    void SetFrameLimit(uint32_t frames);

    void SetFullscreenCB(const SValue& value, int index);
    void SetAntiAliasingCB(const SValue& value, int index);

    SValue GetDT_f(int argc, SValue* argv);
    SValue GetTime_f(int argc, SValue* argv);
    SValue GetGameTime_f(int argc, SValue* argv);
    SValue SetTimeFactor_f(int argc, SValue* argv);
    SValue GetTimeFactor_f(int argc, SValue* argv);
    SValue SetCursor_f(int argc, SValue* argv);

    bool Fullscreen = false;
    int32_t AntiAliasing = 2;
    bool LowMemoryProfile = false;

protected:
    // Makes this object the application of the process again.
    void BecomeInstance();

    bool resizable_ = true;

private:
    void PumpMessages();
    void TrackKeyState(const platform::WindowMessage& message);
    void AgeOwnKeyStates();
    bool AltEnterPressed() const;
    void RefreshScreenSize();
    void StoreWindowSize();
    // Sleeps until `frameMicroseconds` of real time have passed since the last paced frame.
    void PaceFrame(int64_t frameMicroseconds);
    void ReadTestOptions();
    void CountFrameTowardTheLimit();
    // The registered renderer, when it is one the application can drive.
    IRendererControl* FindRenderer() const;

    static constexpr int64_t kPacedFrameMicroseconds = 16666;

    std::atomic<bool> quitRequested_{false};
    // Set while no renderer paces the frames (see onAllPluginsInit).
    bool pacesFrames_ = false;
    int64_t lastPacedTick_ = 0;
    uint16_t processorCount_ = 1;
    uint32_t mainThread_ = 0;
    std::vector<WindowListener> listeners_;
    std::unique_ptr<platform::WindowSystem> windowSystem_;
    std::unique_ptr<platform::Window> window_;
    std::unique_ptr<Timer> frameTimer_;
    FrameStepOption stepOption_;
    int64_t longestStep_ = 0;
    int64_t steppedTotal_ = 0;
    uint32_t framesLeft_ = 0;
    float timeFactor_ = 1.0f;
    int64_t tickDelta_ = 0;
    int64_t lastTick_ = 0;
    uint16_t windowWidth_ = 800;
    uint16_t windowHeight_ = 600;
    uint16_t screenWidth_ = 0;
    uint16_t screenHeight_ = 0;
    bool showCursor_ = true;
    const uint8_t* inputKeyStates_ = nullptr;
    // Indexed like the input plug-in's; only Alt's and Enter's are kept up to date.
    uint8_t ownKeyStates_[256] = {};
    RendererTaskList ownTasks_;
};

} // namespace Tessaly
