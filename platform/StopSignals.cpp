#include "platform/StopSignals.h"

#include <SDL.h>
#include <atomic>
#include <csignal>
#include <pthread.h>

namespace platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
// Written by the signal handler: lock-free, so safe there.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int)
{
    g_stopRequested.store(true);
}

} // namespace

void InstallStopSignals()
{
    // SDL leaves a handler that is not the default one alone; the hint makes sure of it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa{};
    sa.sa_handler = OnStopSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : kStopSignals) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&stops, sig);
    }
    // A process started with these signals blocked would never hear a stop; one sent before the
    // handlers were in place is delivered now, as a stop request.
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

void UninstallStopSignals()
{
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals)
        sigaction(sig, &sa, nullptr);
}

bool TakeStopRequest()
{
    return g_stopRequested.exchange(false);
}

bool StopRequestPending()
{
    return g_stopRequested.load();
}

} // namespace platform
