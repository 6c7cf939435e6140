/*
 * Keeps two process-wide service pointers that are swapped and read atomically; nothing here owns
 * or deletes the objects, and a getter answers null until one is set.
 */
#include "engine/runtime/InputServices.h"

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

} // namespace Tessaly
