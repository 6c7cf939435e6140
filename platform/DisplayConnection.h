// The window system's connection to the display, watched: when another program cuts it (a window
// killed with `xdotool windowkill`, an X server that goes away), Xlib can no longer draw or read
// input and would end the process with exit(1). The process ends at once with its own exit code
// instead, after one line on the debug output. Main thread (the window's creator).
#pragma once

struct SDL_Window;

namespace platform {

// The exit code of a process whose display connection was lost.
constexpr int kDisplayLostExitCode = 7;

// Watches the connection of the window's display; does nothing for displays other than X11 (the
// dummy driver of headless runs included).
void WatchDisplayConnection(SDL_Window* window);

} // namespace platform
