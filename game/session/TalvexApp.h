// The game's application plug-in: it takes the engine application's key "Application" (priority
// 10, the same attributes and script methods) and makes the window and the process the game's:
// the title "Rowdy Vanguard", the game's icon, a frame that cannot be resized, the full-screen
// size, the cursor hidden in play, the crash hook, the game's collision groups and the at-exit
// callbacks that subsystems append to free their shared resources.
#pragma once
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/CrashHandler.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TalvexApp : public Tessaly::Application {
    TESSALY_CLASS_AS(TalvexApp, "Application")

public:
    // A callback run once when the plug-ins stop; destroyed right after it ran.
    class IAtExit {
    public:
        virtual ~IAtExit() = default;
        virtual void Run() = 0;
    };

    // A window frame without a sizing border or a maximise box.
    TalvexApp();
    ~TalvexApp() override;

    // The application of the process when it is the game's; null otherwise.
    static TalvexApp* Instance();

    void Start() override;
    // Crash hook, collision groups, then the window (and the device when a renderer is registered).
    void onAllPluginsInit() override;
    // The engine application's frame, then the cursor: shown unless playing without the pause
    // screen or the "Connection Lost" popup.
    void Update() override;
    // Runs the at-exit callbacks once each, in the order they were added.
    void Stop() override;
    const char* GetTypeName() const override { return "TalvexApp"; }

    // Windowed: the engine application's answer. Full screen: the settings' size when the display
    // has that mode, else the desktop's size.
    void GetClientSize(int32_t& width, int32_t& height) const override;
    const platform::WindowIcon* GetIcon() const override;
    const char* GetWindowTitle() const override { return "Rowdy Vanguard"; }

    // Takes ownership; null is ignored.
    void AddAtExit(IAtExit* callback);
    std::size_t AtExitCount() const { return atExit_.size(); }

    // The content check of the main pack "data.pak" (ContentCheck.h): returns when its sampled digest is
    // the expected one, or when none was set (one info line); otherwise shows the content error and
    // ends the process with exit code 6. Called once by the main menu's construction.
    static void CheckGameContent();
    // The five words H0 to H4 the check expects (copied), or null for none; the program's main sets it.
    static void SetExpectedContentDigest(const uint32_t* words);

    // The default crash hook: writes the crash report (CrashDump.h) and answers false so that the
    // crash goes on. Runs on the crashing thread, takes no lock and allocates nothing.
    static bool OnCrash(const Tessaly::CrashInfo& info, int reserved);
    // The settings' size when `modes` holds it, else the desktop's.
    static std::pair<int32_t, int32_t> ChooseFullscreenSize(int32_t width, int32_t height,
                                                           const std::vector<std::pair<int32_t, int32_t>>& modes,
                                                           std::pair<int32_t, int32_t> desktop);

private:
    std::vector<std::unique_ptr<IAtExit>> atExit_;
    // When Update next takes the local zone's UTC offset for the crash report's time.
    std::chrono::steady_clock::time_point nextUtcOffsetRefresh_{};
};
