/*
 * Keeps the GUI's overlay maker in one atomic pointer, null until one is installed, and swaps
 * counted node references.
 */
#include "engine/runtime/app/ProfilerOverlay.h"

#include "engine/runtime/plugins/PluginNode.h"

#include <atomic>

namespace Tessaly {

namespace {

std::atomic<IProfilerOverlayMaker*> g_overlayMaker{nullptr};

} // namespace

IProfilerOverlayMaker* GetProfilerOverlayMaker()
{
    return g_overlayMaker.load();
}

void SetProfilerOverlayMaker(IProfilerOverlayMaker* maker)
{
    g_overlayMaker.store(maker);
}

void HoldNode(PluginNode*& held, PluginNode* node)
{
    if (node == held)
        return;
    // Taken before the old reference is dropped: releasing first could destroy a new node that
    // only the old one kept alive.
    if (node)
        node->AddRef();
    PluginNode* previous = held;
    held = node;
    if (previous)
        previous->Release();
}

} // namespace Tessaly
