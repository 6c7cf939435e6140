#include "engine/runtime/app/CrashHandler.h"

#include "platform/Memory.h"
#include "platform/Thread.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Tessaly {

CrashHandler& CrashHandler::Instance()
{
    static CrashHandler handler;
    return handler;
}

namespace {
// Builds the handler before the entry point runs, so a fault anywhere is caught (by the sanitizer
// instead in a program built with one).
struct CrashHandlerStartup {
    CrashHandlerStartup() { CrashHandler::Instance(); }
} g_crashHandlerStartup;
} // namespace

// Under a sanitizer that reports faults the signals stay with it: its report (and a fuzzer's saved
// input) is worth more than this one, which would replace it. Install still takes them when asked.
CrashHandler::CrashHandler()
    : defaultHandler_(&CrashHandler::DefaultHandler)
{
    if (!platform::SanitizerReportsFaults())
        Install();
}

CrashHandler::~CrashHandler()
{
    Uninstall();
}

void CrashHandler::Install()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.clear();
        defaultHandler_ = &CrashHandler::DefaultHandler;
    }
    platform::InstallCrashSignals(&CrashHandler::Filter);
}

void CrashHandler::Uninstall()
{
    platform::UninstallCrashSignals();
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.clear();
}

void CrashHandler::SetThreadHandler(CrashHandlerFunction handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    threads_[platform::CurrentThreadId()].handlers.push_back(handler);
}

void CrashHandler::SetDefaultHandler(CrashHandlerFunction handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    defaultHandler_ = handler;
}

CrashHandlerFunction CrashHandler::GetDefaultHandler() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return defaultHandler_;
}

void CrashHandler::SetReportPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    platform::BoundedCopy(reportPath_, sizeof(reportPath_), path.c_str());
}

CrashHandlerFunction CrashHandler::HandlerFor(uint32_t threadId)
{
    // The faulting thread may hold the lock already (a fault inside the registry): then the
    // default handler is used without touching the map.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return &CrashHandler::DefaultHandler;
    auto it = threads_.find(threadId);
    if (it != threads_.end() && !it->second.handlers.empty())
        return it->second.handlers.back();
    return defaultHandler_;
}

void CrashHandler::Filter(const CrashInfo& info)
{
    CrashHandler& self = Instance();
    if (CrashHandlerFunction handler = self.HandlerFor(info.threadId))
        handler(info, 0);
    self.WriteReport(info);
}

void CrashHandler::WriteReport(const CrashInfo& info)
{
    char line[256];
    std::snprintf(line, sizeof(line), "Crash: thread %u stopped by %s (code %d) at address %p\nBacktrace:\n",
                  unsigned(info.threadId), platform::SignalName(info.signal), info.code, info.address);
    platform::WriteText(STDERR_FILENO, line);
    platform::WriteBacktrace(STDERR_FILENO);
    if (reportPath_[0] == '\0')
        return;
    int fd = open(reportPath_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    platform::WriteText(fd, line);
    platform::WriteBacktrace(fd);
    close(fd);
}

bool CrashHandler::DefaultHandler(const CrashInfo& info, int)
{
    // A message box cannot be raised safely from a fault; the text goes to standard error.
    char text[128];
    std::snprintf(text, sizeof(text), "Exception: The thread %u crashed.\n", unsigned(info.threadId));
    platform::WriteText(STDERR_FILENO, text);
    return false;
}

} // namespace Tessaly
