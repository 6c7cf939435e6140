/*
 * Creates OpenGL 4.5 core contexts in two ways behind one interface: through SDL on a window, or
 * through EGL with no surface. GlContext::Create tries the window first and falls back to the
 * surfaceless kind when the window has no graphics context or SDL cannot make one. A caller that
 * passed a window therefore has to ask HasWindow which kind it got. Failures are written to the
 * debug output, and a new context is already current when it is returned.
 */
#include "platform/gpu/GlContext.h"

#include "platform/DebugOutput.h"
#include "platform/Window.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <string>

namespace platform::gpu {

namespace {

void Report(const std::string& what)
{
    WriteDebugOutput(("Render device: " + what + "\n").c_str());
}

// Owns the OpenGL context but not the window, which has to outlive this object because the
// destructor still uses it.
class SdlContext : public GlContext {
public:
    SdlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~SdlContext() override
    {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    bool HasWindow() const override { return true; }
    void MakeCurrent() override { SDL_GL_MakeCurrent(window_, context_); }
    void GetDrawableSize(int32_t& width, int32_t& height) const override
    {
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        width = w;
        height = h;
    }
    void Swap() override { SDL_GL_SwapWindow(window_); }
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

// Has no default framebuffer, so drawing has to go to framebuffer objects. It owns the context
// only; the display is shared by the process and stays initialised.
class SurfacelessContext : public GlContext {
public:
    SurfacelessContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~SurfacelessContext() override
    {
        // EGL puts off destroying a context while it is current, so it is unbound first.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
        // This also resets the thread's bound API, which is why CreateSurfacelessContext binds
        // OpenGL each time.
        eglReleaseThread();
    }
    bool HasWindow() const override { return false; }
    void MakeCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }
    void GetDrawableSize(int32_t& width, int32_t& height) const override { width = height = 0; }
    void Swap() override {}
    void SetSwapInterval(int) override {}

private:
    EGLDisplay display_;
    EGLContext context_;
};

std::unique_ptr<GlContext> CreateSdlContext(Window* window)
{
    // SDL applies these attributes to contexts created afterwards, so they have to come before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window->Handle());
    if (!context) {
        Report(std::string("no OpenGL 4.5 context on the window: ") + SDL_GetError());
        return nullptr;
    }
    SDL_GL_MakeCurrent(window->Handle(), context);
    return std::make_unique<SdlContext>(window->Handle(), context);
}

// The process's surfaceless display, initialised on first use and kept: EGL displays belong to
// the process, and keeping it keeps the driver loaded between devices.
EGLDisplay SurfacelessDisplay()
{
    // The initialiser runs once and a failure is kept too: later calls return EGL_NO_DISPLAY
    // without another attempt.
    static EGLDisplay display = [] {
        EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (d != EGL_NO_DISPLAY && !eglInitialize(d, &major, &minor))
            d = EGL_NO_DISPLAY;
        return d;
    }();
    return display;
}

std::unique_ptr<GlContext> CreateSurfacelessContext()
{
    // Passing EGL_NO_DISPLAY asks for the client extensions, which can be queried before any
    // display exists.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        Report("EGL has no surfaceless platform");
        return nullptr;
    }
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        Report("the surfaceless EGL display cannot be opened");
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = EGL_NO_CONTEXT;
    // EGL starts a thread on OpenGL ES, so desktop OpenGL has to be bound before the context is
    // created. No config is given, as there is no surface to match.
    if (eglBindAPI(EGL_OPENGL_API))
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        Report("no OpenGL 4.5 core context on the surfaceless EGL display");
        // When only making it current failed, the context exists but no object owns it yet, so it
        // is destroyed here.
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(display, context);
        return nullptr;
    }
    return std::make_unique<SurfacelessContext>(display, context);
}

} // namespace

std::unique_ptr<GlContext> GlContext::Create(Window* window)
{
    if (window && window->HasGraphicsContext())
        if (auto context = CreateSdlContext(window))
            return context;
    return CreateSurfacelessContext();
}

} // namespace platform::gpu
