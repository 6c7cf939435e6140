/*
 * Forwards resource registration and display queries to the installed registry, held in one atomic
 * pointer. Calls load that pointer afresh, so a resource added before installation is dropped, not
 * queued for later.
 */
#include "engine/runtime/app/RendererResources.h"

#include "engine/runtime/app/Application.h"

#include <atomic>

namespace Tessaly {
namespace {

std::atomic<IRendererResourceRegistry*> g_registry{nullptr};

constexpr float kFallbackAspect = 4.0f / 3.0f;

} // namespace

IRendererResourceRegistry* GetRendererResourceRegistry()
{
    return g_registry.load();
}

void SetRendererResourceRegistry(IRendererResourceRegistry* registry)
{
    g_registry.store(registry);
}

void AddRendererResource(IRendererResource* resource)
{
    // One load serves both the null test and the call, so a concurrent store of null cannot slip
    // between them.
    if (IRendererResourceRegistry* registry = g_registry.load())
        registry->AddRendererResource(resource);
}

void RemoveRendererResource(IRendererResource* resource)
{
    if (IRendererResourceRegistry* registry = g_registry.load())
        registry->RemoveRendererResource(resource);
}

bool IsRendererFullScreen()
{
    if (IRendererResourceRegistry* registry = g_registry.load())
        return registry->IsFullScreen();
    const Application* application = Application::Instance();
    return application && application->IsFullscreen();
}

float GetRendererDisplayAspect()
{
    if (IRendererResourceRegistry* registry = g_registry.load())
        return registry->DisplayAspect();
    // The application is not asked here, unlike for the full-screen state.
    return kFallbackAspect;
}

} // namespace Tessaly
