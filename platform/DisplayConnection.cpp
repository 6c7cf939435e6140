#include "platform/DisplayConnection.h"

#include "platform/DebugOutput.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// Any of the process's display connections broke (SDL keeps more than one). The process cannot go
// on drawing, and a shutdown would call into the dead connection from every part that holds a
// window resource, so it ends here without running the C library's exit handlers (other threads
// are still running).
int EndOnLostDisplay(Display*)
{
    const std::string line =
        "Window system: the display connection was lost; exit code " + std::to_string(kDisplayLostExitCode);
    WriteDebugOutput(line.c_str());
    std::fflush(nullptr);
    std::_Exit(kDisplayLostExitCode);
}
#endif

} // namespace

void WatchDisplayConnection(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    // Xlib's input and output error handler is one for the whole process.
    XSetIOErrorHandler(&EndOnLostDisplay);
#else
    (void)window;
#endif
}

} // namespace platform
