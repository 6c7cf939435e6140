#include "platform/CrashSignals.h"

#include "platform/Thread.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::atomic<CrashCallback> g_callback{nullptr};
std::atomic<bool> g_inCrash{false};

std::atomic<uint32_t> g_reporter{0};
constexpr int kReportWaitMs = 10000;

// A second faulting thread waits for the first one's report, which ends the process; it ends the
// process itself only when the report takes longer than kReportWaitMs.
void WaitForReport()
{
    const timespec step{0, 10 * 1000 * 1000};
    for (int waited = 0; waited < kReportWaitMs; waited += 10)
        nanosleep(&step, nullptr);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context)
{
    // A second fault never reports again: inside the report (the reporting thread) it ends the
    // process at once; on another thread it lets the report finish first.
    const uint32_t self = CurrentThreadId();
    if (g_inCrash.exchange(true)) {
        if (g_reporter.load() != self)
            WaitForReport();
        _exit(128 + sig);
    }
    g_reporter.store(self);
    CrashInfo crash;
    crash.signal = sig;
    crash.code = info ? info->si_code : 0;
    crash.address = info ? info->si_addr : nullptr;
    crash.threadId = self;
    crash.context = context;
    if (CrashCallback cb = g_callback.load())
        cb(crash);
    _exit(128 + sig);
}

std::size_t AltStackSize()
{
    return SIGSTKSZ < 65536 ? 65536 : std::size_t(SIGSTKSZ);
}

bool HasAltStack()
{
    stack_t current{};
    return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

// Installs a new alternate stack for the calling thread; the stack, or null when none could be set.
void* InstallAltStack()
{
    const std::size_t size = AltStackSize();
    void* memory = std::malloc(size);
    if (!memory)
        return nullptr;
    stack_t ss{};
    ss.ss_sp = memory;
    ss.ss_size = size;
    if (sigaltstack(&ss, nullptr) != 0) {
        std::free(memory);
        return nullptr;
    }
    return memory;
}

// The alternate stack of the thread that installed the handlers, so that a stack overflow on it
// can still be reported. It is kept for the whole process.
void* g_altStack = nullptr;

void PrepareAltStack()
{
    if (!g_altStack && !HasAltStack())
        g_altStack = InstallAltStack();
}

} // namespace

void InstallCrashSignals(CrashCallback callback)
{
    // backtrace() loads its unwinder on first use; do that now, outside any signal handler.
    void* frames[2];
    backtrace(frames, 2);
    g_callback.store(callback);
    PrepareAltStack();
    struct sigaction sa{};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &sa, nullptr);
}

ThreadSignalStack::ThreadSignalStack()
{
    if (!HasAltStack())
        stack_ = InstallAltStack();
}

ThreadSignalStack::~ThreadSignalStack()
{
    if (!stack_)
        return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(stack_);
}

void UninstallCrashSignals()
{
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        sigaction(sig, &sa, nullptr);
    g_callback.store(nullptr);
}

bool CrashSignalsInstalled()
{
    struct sigaction current{};
    return sigaction(SIGSEGV, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
           current.sa_sigaction == OnFatalSignal;
}

bool SanitizerReportsFaults()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

void WriteText(int fd, const char* text)
{
    if (!text)
        return;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= std::size_t(n);
    }
}

void WriteBacktrace(int fd)
{
    void* frames[64];
    int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, fd);
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

} // namespace platform
