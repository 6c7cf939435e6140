// Fatal-signal catching: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT reach one callback on the
// faulting thread; the process then ends with a non-zero code (128 + signal).
#pragma once
#include <cstdint>

namespace platform {

struct CrashInfo {
    int signal = 0;
    int code = 0;
    const void* address = nullptr;
    uint32_t threadId = 0;
    // The signal's machine context (a ucontext_t), or null.
    const void* context = nullptr;
};

using CrashCallback = void (*)(const CrashInfo& info);

// Installs the signal handlers and an alternate signal stack for the calling thread, so that a
// stack overflow there can still be reported. A second call replaces the callback.
void InstallCrashSignals(CrashCallback callback);
// Restores the default actions.
void UninstallCrashSignals();
// True when SIGSEGV reaches the handlers installed here.
bool CrashSignalsInstalled();
// True when the program is built with a sanitizer that reports faults itself (AddressSanitizer,
// ThreadSanitizer, MemorySanitizer): its report, and the input a fuzzer saves with it, need the
// fatal signals to reach the sanitizer's own handlers.
bool SanitizerReportsFaults();

// Gives the calling thread an alternate signal stack of its own for its lifetime, so that a stack
// overflow there can still be reported; a thread that has one already keeps it. Every thread the
// engine starts holds one while its body runs.
class ThreadSignalStack {
public:
    ThreadSignalStack();
    // Switches the stack off and frees it (only a stack this object installed).
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

    bool Installed() const { return stack_ != nullptr; }

private:
    void* stack_ = nullptr;
};

// Writes the calling thread's stack, one frame a line, to the file descriptor. Signal-safe.
void WriteBacktrace(int fd);
// Writes the text to the descriptor without allocating. Signal-safe.
void WriteText(int fd, const char* text);
// Name of a fatal signal ("SIGSEGV" ...).
const char* SignalName(int signal);

} // namespace platform
