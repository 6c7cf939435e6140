/*
 * Holds the process-wide GUI root and back buffer source in atomics, null until set and never
 * deleted here, and derives from them the area the mouse may move in.
 */
#include "engine/runtime/input/InputServices.h"

#include "engine/runtime/app/Application.h"

#include <atomic>

namespace Tessaly {

namespace {
std::atomic<IGuiRootInput*> g_guiRoot{nullptr};
std::atomic<IBackBufferSize*> g_backBuffer{nullptr};
} // namespace

IGuiRootInput* GetGuiRootInput()
{
    return g_guiRoot.load();
}

void SetGuiRootInput(IGuiRootInput* root)
{
    g_guiRoot.store(root);
}

IBackBufferSize* GetBackBufferSize()
{
    return g_backBuffer.load();
}

void SetBackBufferSize(IBackBufferSize* source)
{
    g_backBuffer.store(source);
}

void GetMouseAreaSize(int32_t& width, int32_t& height)
{
    width = 0;
    height = 0;
    // A registered back buffer wins over the application's client size; with neither, both sizes
    // stay 0 and ClampMouse pins the pointer to 0.
    if (const IBackBufferSize* backBuffer = GetBackBufferSize()) {
        uint16_t w = 0;
        uint16_t h = 0;
        backBuffer->GetBackBufferSize(w, h);
        width = w;
        height = h;
    } else if (const Application* app = Application::Instance()) {
        app->GetClientSize(width, height);
    }
}

} // namespace Tessaly
