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
};

using CrashCallback = void (*)(const CrashInfo& info);

// Installs the signal handlers and an alternate signal stack for the calling thread, so that a
// stack overflow there can still be reported. A second call replaces the callback.
void InstallCrashSignals(CrashCallback callback);
// Restores the default actions.
void UninstallCrashSignals();

// Writes the calling thread's stack, one frame a line, to the file descriptor. Signal-safe.
void WriteBacktrace(int fd);
// Writes the text to the descriptor without allocating. Signal-safe.
void WriteText(int fd, const char* text);
// Name of a fatal signal ("SIGSEGV" ...).
const char* SignalName(int signal);

} // namespace platform
