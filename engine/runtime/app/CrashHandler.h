// The process-wide crash handler: a fault on any thread is handed to that thread's latest handler
// (or the default one), then reported with a backtrace, and the process ends with a non-zero code.
#pragma once
#include "platform/CrashSignals.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace Tessaly {

using CrashInfo = platform::CrashInfo;
// A handler receives the fault and a second argument that is always 0, and answers whether to
// continue. A faulting instruction cannot be resumed safely, so the answer is not acted on: the
// process always ends after the handler has run.
using CrashHandlerFunction = bool (*)(const CrashInfo& info, int reserved);

class CrashHandler {
public:
    // The one process-wide handler, installed before the entry point runs; in a program built with
    // a sanitizer that reports faults (platform::SanitizerReportsFaults) only Install installs it.
    static CrashHandler& Instance();

    void Install();
    void Uninstall();

    // Pushes a handler for the calling thread; the last one pushed is used.
    void SetThreadHandler(CrashHandlerFunction handler);
    void SetDefaultHandler(CrashHandlerFunction handler);
    CrashHandlerFunction GetDefaultHandler() const;
    // Besides standard error, the report is also written to this file (empty: none).
    void SetReportPath(const std::string& path);

    // Tells the user which thread crashed; the answer cannot resume the thread.
    static bool DefaultHandler(const CrashInfo& info, int reserved);

private:
    CrashHandler();
    ~CrashHandler();

    struct ThreadRecord {
        bool enabled = true;
        std::deque<CrashHandlerFunction> handlers;
    };

    static void Filter(const CrashInfo& info);
    CrashHandlerFunction HandlerFor(uint32_t threadId);
    void WriteReport(const CrashInfo& info);

    mutable std::mutex mutex_;
    std::map<uint32_t, ThreadRecord> threads_;
    CrashHandlerFunction defaultHandler_ = nullptr;
    char reportPath_[1024] = {};
};

} // namespace Tessaly
