// Ctrl+C (SIGINT) and termination requests (SIGTERM) as the program's normal quit: while installed,
// either signal only records a stop request, which the window-message pump hands on as a Close
// message (WindowMessage.h), the same request as closing the window. The window system's own
// handlers are not installed while these are.
#pragma once

namespace platform {

// Installs the handlers (and keeps the window system from installing its own) and unblocks both
// signals on the calling thread, so that one already pending becomes a request; idempotent. The
// program calls it first thing in main.
void InstallStopSignals();
// Restores the default actions; a request still pending stays pending.
void UninstallStopSignals();
// True once for each recorded request: the request is consumed.
bool TakeStopRequest();
// Whether a request is recorded and not yet taken; any thread (long reads ask it to stop early).
bool StopRequestPending();

} // namespace platform
