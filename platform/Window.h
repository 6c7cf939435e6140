// A top-level window over SDL (windowed or full screen, cursor, mouse capture) and the window
// system's lifetime. Without a display the windows exist in SDL's dummy driver and are never seen.
#pragma once
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct SDL_Window;

namespace platform {

// Holds the window system (SDL's event and video parts) while alive; holders share it. The
// event part also turns SIGINT and SIGTERM into a Close message (WindowMessage.h). With
// SDL_VIDEODRIVER=dummy, or with no display reachable, the video part runs headless.
class WindowSystem {
public:
    WindowSystem();
    ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    bool HasEvents() const { return events_; }
    // True when windows can be created.
    bool HasVideo() const { return video_; }
    // True when the windows are never shown on a display.
    static bool IsHeadless();
    // The desktop size of the primary display; false while there is no video part.
    static bool PrimaryScreenSize(int32_t& width, int32_t& height);
    // The sizes of the primary display's modes (width, height), each once; empty while there is
    // no video part.
    static std::vector<std::pair<int32_t, int32_t>> DisplayModes();

private:
    bool events_ = false;
    bool video_ = false;
};

// A window icon: width x height pixels, 0xAARRGGBB, rows from the top.
struct WindowIcon {
    int32_t width;
    int32_t height;
    const uint32_t* pixels;
};

struct WindowSettings {
    const char* title = "";
    // The client size of a windowed window.
    int32_t width = 800;
    int32_t height = 600;
    bool fullscreen = false;
    // A sizing frame and a maximise box.
    bool resizable = true;
    const WindowIcon* icon = nullptr;
    // Ask for an OpenGL-capable window when the video driver has OpenGL (the headless one has not).
    bool graphics = false;
};

// The widths of a window's frame around its client area.
struct FrameExtents {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class Window {
public:
    // A new hidden window at the top-left corner of the screen; null when there is no video part
    // or the window system refused.
    static std::unique_ptr<Window> Create(const WindowSettings& settings);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The id that messages for this window carry.
    uint32_t Id() const { return id_; }
    void Show();
    bool IsShown() const;

    void GetClientSize(int32_t& width, int32_t& height) const;
    // The client size with the frame around it.
    void GetOuterSize(int32_t& width, int32_t& height) const;
    // The frame the window manager draws. A windowed, decorated window on a driver that cannot
    // tell (the headless driver among them) is taken to have a usual title bar and border, so that
    // outer and client sizes differ as they do on a desktop.
    FrameExtents Frame() const;
    // Sets the client size and keeps the position.
    void SetClientSize(int32_t width, int32_t height);
    void SetResizable(bool resizable);

    // Full screen covers the desktop without a frame and stays above other windows; windowed
    // returns to the window's last windowed place and size.
    void SetFullscreen(bool fullscreen);
    bool IsFullscreen() const;

    // The pointer over the window: the arrow when visible, nothing when hidden.
    void SetCursorVisible(bool visible);
    bool IsCursorVisible() const;
    // Keeps mouse messages coming while a button is held outside the window (best effort).
    void CaptureMouse(bool capture);
    // Moves the pointer to (x, y) in client pixels. The window system reports the move as a
    // mouse message where it can; under the headless driver only its own record of the pointer moves.
    void WarpPointer(int32_t x, int32_t y);

    // True when the window can carry an OpenGL context (it was asked for and the driver has one).
    bool HasGraphicsContext() const;
    // The window system's own handle, for the graphics device layer.
    SDL_Window* Handle() const { return window_; }

private:
    explicit Window(SDL_Window* window);

    SDL_Window* window_;
    uint32_t id_;
    // The client size before the last switch to full screen.
    int32_t windowedWidth_ = 0;
    int32_t windowedHeight_ = 0;
};

} // namespace platform
