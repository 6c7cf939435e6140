/*
 * Wraps SDL's video and event parts and its windows, falling back step by step when something is
 * lacking: from a real display to the dummy driver, and from an OpenGL window to a plain one. A
 * WindowSystem has to be alive before Window::Create can succeed, and should outlive the windows.
 * Apart from the last windowed size, a Window keeps no copy of its state but asks SDL each time,
 * so changes made by the user or the window manager show up in its answers.
 */
#include "platform/Window.h"

#include "platform/DebugOutput.h"
#include "platform/DisplayConnection.h"
#include "platform/MessageBox.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// A usual desktop title bar and border, for drivers that cannot report the real frame.
constexpr FrameExtents kUsualFrame{8, 31, 8, 8};

// Call this straight after the failing call, since a later SDL call may replace the error text.
void ReportSdlFailure(const char* what)
{
    std::string line = std::string("Window system: ") + what + ": " + SDL_GetError();
    WriteDebugOutput(line.c_str());
}

bool InitVideo()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        return true;
    // The chosen driver found no display: go on without one.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    // Override priority is needed because SDL lets the SDL_VIDEODRIVER environment variable win
    // over a hint of normal priority.
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

} // namespace

WindowSystem::WindowSystem()
{
    // The event part is started separately, so the event queue can exist even if video fails.
    events_ = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
    if (!events_)
        ReportSdlFailure("no event queue");
    // SDL picks its driver while the video part starts, so the hint has to be set before
    // InitVideo. A driver named in the environment is left to stand.
    if (!DisplayAvailable() && !std::getenv("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    video_ = InitVideo();
    if (!video_)
        ReportSdlFailure("no video");
}

// Releases only what the constructor obtained. SDL counts the starts of each subsystem, so other
// holders keep theirs running; when the last one lets go of video, SDL destroys any windows still
// open.
WindowSystem::~WindowSystem()
{
    if (video_)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (events_)
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

bool WindowSystem::IsHeadless()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL reports no driver at all while video is not started, which counts as headless too.
    return !driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

bool WindowSystem::PrimaryScreenSize(int32_t& width, int32_t& height)
{
    SDL_DisplayMode mode;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return false;
    width = mode.w;
    height = mode.h;
    return true;
}

std::vector<std::pair<int32_t, int32_t>> WindowSystem::DisplayModes()
{
    std::vector<std::pair<int32_t, int32_t>> modes;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return modes;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0)
            continue;
        const std::pair<int32_t, int32_t> size{mode.w, mode.h};
        // SDL lists a size once per refresh rate and pixel format, so 1920x1080 at 60 and at 144
        // Hz would otherwise appear twice. The first occurrence keeps its place in the order.
        if (std::find(modes.begin(), modes.end(), size) == modes.end())
            modes.push_back(size);
    }
    return modes;
}

std::unique_ptr<Window> Window::Create(const WindowSettings& settings)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return nullptr;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (settings.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (settings.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_ALWAYS_ON_TOP;
    const char* title = settings.title ? settings.title : "";
    SDL_Window* window = nullptr;
    if (settings.graphics && !WindowSystem::IsHeadless())
        window = SDL_CreateWindow(title, 0, 0, settings.width, settings.height, flags | SDL_WINDOW_OPENGL);
    // A driver without OpenGL still gets a plain window.
    if (!window)
        window = SDL_CreateWindow(title, 0, 0, settings.width, settings.height, flags);
    if (!window) {
        ReportSdlFailure("cannot create a window");
        return nullptr;
    }
    WatchDisplayConnection(window);
    if (const WindowIcon* icon = settings.icon) {
        // The surface borrows the icon's pixels instead of copying them, hence the const_cast and
        // the row length of width * 4 bytes. SDL_SetWindowIcon makes its own copy, so the surface
        // can be freed at once and the caller's pixels are needed only during Create.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(icon->pixels), icon->width,
                                                                  icon->height, 32, icon->width * 4,
                                                                  SDL_PIXELFORMAT_ARGB8888);
        if (surface) {
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
        }
    }
    return std::unique_ptr<Window>(new Window(window));
}

Window::Window(SDL_Window* window) : window_(window), id_(SDL_GetWindowID(window))
{
    // Gives SetFullscreen a size to return to even before the first switch.
    GetClientSize(windowedWidth_, windowedHeight_);
}

Window::~Window()
{
    // The Window owns the SDL window, so pointers obtained from Handle() are dead after this.
    SDL_DestroyWindow(window_);
}

void Window::Show()
{
    SDL_ShowWindow(window_);
}

bool Window::IsShown() const
{
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
}

void Window::GetClientSize(int32_t& width, int32_t& height) const
{
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    width = w;
    height = h;
}

void Window::GetOuterSize(int32_t& width, int32_t& height) const
{
    // With the usual frame, a client area of 800x600 gives 816x639: 8 + 8 across and 31 + 8 down.
    GetClientSize(width, height);
    FrameExtents frame = Frame();
    width += frame.left + frame.right;
    height += frame.top + frame.bottom;
}

FrameExtents Window::Frame() const
{
    Uint32 flags = SDL_GetWindowFlags(window_);
    // The desktop full-screen flag contains the SDL_WINDOW_FULLSCREEN bit, so this one test covers
    // both kinds of full screen.
    if ((flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS)) != 0)
        return FrameExtents{};
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    // SDL fills in top, left, bottom, right, whereas FrameExtents is ordered left, top, right,
    // bottom.
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0)
        return FrameExtents{left, top, right, bottom};
    return kUsualFrame;
}

void Window::SetClientSize(int32_t width, int32_t height)
{
    SDL_SetWindowSize(window_, width, height);
}

void Window::SetResizable(bool resizable)
{
    SDL_SetWindowResizable(window_, resizable ? SDL_TRUE : SDL_FALSE);
}

void Window::SetFullscreen(bool fullscreen)
{
    // Without this return, a repeated request for full screen would overwrite the saved windowed
    // size with the full-screen one.
    if (fullscreen == IsFullscreen())
        return;
    // The size has to be read before the switch, while it is still the windowed one.
    if (fullscreen)
        GetClientSize(windowedWidth_, windowedHeight_);
    SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_SetWindowAlwaysOnTop(window_, fullscreen ? SDL_TRUE : SDL_FALSE);
    // Not every driver puts the windowed size back by itself.
    int32_t width = 0;
    int32_t height = 0;
    GetClientSize(width, height);
    if (!fullscreen && (width != windowedWidth_ || height != windowedHeight_))
        SetClientSize(windowedWidth_, windowedHeight_);
}

bool Window::IsFullscreen() const
{
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Window::SetCursorVisible(bool visible)
{
    // SDL has a single cursor state for the whole program, so this affects every window.
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool Window::IsCursorVisible() const
{
    // SDL_QUERY reads the state without changing it.
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

void Window::CaptureMouse(bool capture)
{
    // Drivers without capture (the headless one) refuse; messages then stop at the window's edge.
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

void Window::WarpPointer(int32_t x, int32_t y)
{
    SDL_WarpMouseInWindow(window_, x, y);
}

bool Window::HasGraphicsContext() const
{
    // Asks the window itself, because Create may have fallen back to a plain one whatever the
    // settings requested.
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_OPENGL) != 0;
}

} // namespace platform
