// An OpenGL 4.5 core context: SDL's on a window that has OpenGL, or an EGL surfaceless one on
// Mesa when there is no such window. Made current on creation; main thread only.
#pragma once
#include <cstdint>
#include <memory>

namespace platform {
class Window;
}

namespace platform::gpu {

class GlContext {
public:
    virtual ~GlContext() = default;
    // A context for `window` when it has OpenGL, else a surfaceless one; null when neither works.
    static std::unique_ptr<GlContext> Create(Window* window);

    virtual bool HasWindow() const = 0;
    virtual void MakeCurrent() = 0;
    // Window contexts: the drawable's size, the swap and its interval. No-ops without a window.
    virtual void GetDrawableSize(int32_t& width, int32_t& height) const = 0;
    virtual void Swap() = 0;
    virtual void SetSwapInterval(int interval) = 0;
};

} // namespace platform::gpu
