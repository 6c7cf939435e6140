#include "engine/runtime/app/EntryPoint.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/CommandLine.h"
#include "engine/runtime/app/CrashHandler.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/memory/AlignedMemory.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/runtime/text/EngineString.h"
#include "engine/runtime/threads/JobManager.h"
#include "platform/DebugOutput.h"
#include "platform/Event.h"
#include "platform/FileLimits.h"
#include "platform/StopSignals.h"
#include "platform/Thread.h"

#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <unistd.h>

namespace Tessaly {

struct ShutdownWatchdog::State {
    platform::Event cancelled{true};
    // Guards `armed` and every call of the quit test.
    std::mutex lock;
    bool armed = false;
    platform::Thread thread;

    State(uint32_t limitMs, QuitTest quitTest, const Application* application)
        : armed(quitTest == nullptr), thread([this, limitMs, quitTest, application] {
              while (!ArmedBy(quitTest, application))
                  if (cancelled.WaitFor(kQuitPollMs))
                      return;
              if (cancelled.WaitFor(limitMs))
                  return;
              platform::WriteDebugOutput("Forcing exit\n");
              _exit(ExitCode::WatchdogForced);
          })
    {
    }

    bool ArmedBy(QuitTest quitTest, const Application* application)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!armed && quitTest(application))
            armed = true;
        return armed;
    }
};

ShutdownWatchdog::ShutdownWatchdog(uint32_t limitMs, QuitTest quitTest, const Application* application)
    : state_(new State(limitMs, quitTest, application))
{
}

void ShutdownWatchdog::Arm()
{
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->armed = true;
}

ShutdownWatchdog::~ShutdownWatchdog()
{
    Cancel();
    delete state_;
}

void ShutdownWatchdog::Cancel()
{
    state_->cancelled.Set();
    state_->thread.Join();
}

// The lookup holds the plugins lock; the shutdown runs after it is released.
void ShutDownJobs(Plugins* root)
{
    if (auto* jobs = dynamic_cast<JobManager*>(root->Find(JobManager::StaticTypeKey())))
        jobs->Shutdown();
}

namespace {

// A stop signal recorded (the frame that would hand it on may never come) or the quit requested.
bool QuitRequested(const Application* application)
{
    return platform::StopRequestPending() || (application && application->IsQuitRequested());
}

Application* CreateApplication(Plugins* root)
{
    const auto& children = root->GetChildren();
    auto it = children.find("Application");
    if (it == children.end() || !it->second)
        return nullptr;
    return dynamic_cast<Application*>(it->second->Create());
}

// Everything after Stop; a throwing step ends the shutdown with a failure code.
int Uninitialize(Plugins* root)
{
    try {
        Log(0, Format("Debug: %s", "Uninitializing Plugins..."), LogColour::Debug);
        root->Uninit();
        root->onAllPluginsUninit();
        Log(0, Format("Debug: %s", "All Plugins Uninitialized"), LogColour::Debug);
        ShutDownJobs(root);
        root->Delete();
    } catch (const std::exception& e) {
        platform::WriteDebugOutput(Format("Shutdown failed: %s\n", e.what()));
        return ExitCode::ShutdownFailed;
    } catch (...) {
        platform::WriteDebugOutput("Shutdown failed\n");
        return ExitCode::ShutdownFailed;
    }
    return ExitCode::Normal;
}

} // namespace

long RunFrames(Plugins* root, Application* application)
{
    long frames = 0;
    root->onAllPluginsInit();
    while (!(application && application->IsQuitRequested()) || root->LoadsInFlight() > 0) {
        root->Update();
        ++frames;
    }
    return frames;
}

namespace {

// The entry point keeps the text; this points at it while the run lasts.
const char* g_rawCommandLine = "";

} // namespace

const char* RawCommandLine()
{
    return g_rawCommandLine;
}

void SetRawCommandLine(const char* commandLine)
{
    g_rawCommandLine = commandLine ? commandLine : "";
}

int RunEntryPoint(const char* commandLine, const StartupRegistration& registration, const EntryPointOptions& options)
{
    // From here to the end, Ctrl+C and termination requests take the normal quit path, even before
    // the application starts and after it is gone.
    platform::InstallStopSignals();
    // Packs, loose files, sockets and drivers all draw on one table of descriptors: take all the
    // system allows before anything opens.
    if (!platform::RaiseOpenFileLimit())
        platform::WriteDebugOutput("cannot raise the limit on open files\n");
    void* block = AlignedAlloc(sizeof(EngineString), 1);
    EngineString* command = new (block) EngineString();
    CrashHandler::Instance();
    *command = commandLine ? commandLine : "";
    SetRawCommandLine(command->c_str());

    Plugins* root = new Plugins();
    registration.RegisterEnginePlugins(root);
    registration.RegisterGamePlugins(root, command->c_str());
    Application* application = CreateApplication(root);
    BuildTypeCompatibilityTable();
    root->PreInit();
    root->Start();
    if (application && HasOption(command->c_str(), "-lowmem"))
        Scriptable::SetAttributeValue(SValue(true), application, "LowMemoryProfile", 0);

    // The watchdog counts from the quit request, also while the main thread is inside a frame that
    // does not come back (a script stuck in a native call), and covers Stop as well: a plug-in that
    // hangs there must not hang the process.
    ShutdownWatchdog watchdog(options.watchdogLimitMs, &QuitRequested, application);
    RunFrames(root, application);
    // From here on the application may go: the quit test is no longer asked.
    watchdog.Arm();
    root->Stop();
    int code = Uninitialize(root);
    watchdog.Cancel();

    SetRawCommandLine(nullptr);
    command->~EngineString();
    AlignedFree(block);
    platform::UninstallStopSignals();
    return code;
}

} // namespace Tessaly
