// The program's entry point: builds the plug-in tree from the registration tables, closes
// registration, starts every plug-in, runs frames until quit, and shuts down in reverse order
// under a watchdog.
#pragma once
#include <cstdint>

namespace Tessaly {

class Application;
class Plugins;
class StartupRegistration;

namespace ExitCode {
constexpr int Normal = 0;
// The shutdown watchdog ended a shutdown that did not finish in time.
constexpr int WatchdogForced = 3;
// A shutdown step threw.
constexpr int ShutdownFailed = 4;
// The graphics adapter lacks shader model 2 ("Unsupported graphics card.").
constexpr int UnsupportedGraphics = 5;
// The main data pack is missing or not the one the program was built with.
constexpr int ContentCheckFailed = 6;
} // namespace ExitCode

struct EntryPointOptions {
    // How long the shutdown may take before the watchdog ends the process.
    uint32_t watchdogLimitMs = 20000;
};

// Runs the whole program for the raw command line; returns the process exit code.
int RunEntryPoint(const char* commandLine, const StartupRegistration& registration,
                  const EntryPointOptions& options = {});

// The raw command line of the running entry point, the arguments joined by blanks (HasOption in
// CommandLine.h finds an option such as "-safe" in it); empty outside a run. Main thread.
const char* RawCommandLine();
// Replaces the raw command line for the rest of the run (the entry point sets it; tests set their own).
void SetRawCommandLine(const char* commandLine);

// The frame loop: the first pass, then one Update per frame while no quit was requested or a scene
// load is in flight. Returns the number of Update passes run.
long RunFrames(Plugins* root, Application* application);
// Shuts down the tree's job manager, when it has one: the step after onAllPluginsUninit.
void ShutDownJobs(Plugins* root);

// Ends the process with "Forcing exit" when Cancel is not called within the limit. Without a
// quit test the limit counts from construction; with one, from the first of Arm and the quit test
// answering true (asked on the watchdog's thread every kQuitPollMs until then, never after Arm
// returns), so that a main thread that never comes back from a frame still ends.
class ShutdownWatchdog {
public:
    static constexpr uint32_t kQuitPollMs = 50;
    using QuitTest = bool (*)(const Application* application);

    explicit ShutdownWatchdog(uint32_t limitMs, QuitTest quitTest = nullptr, const Application* application = nullptr);
    ~ShutdownWatchdog();
    ShutdownWatchdog(const ShutdownWatchdog&) = delete;
    ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;
    // Starts the count now, when it has not started.
    void Arm();
    void Cancel();

private:
    struct State;
    State* state_;
};

} // namespace Tessaly
