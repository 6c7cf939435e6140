/*
 * Keeps one atomic pointer to the function that answers the quality and asks it on every call, so
 * no quality value is stored here.
 */
#include "engine/asset/TextureQuality.h"

#include <algorithm>
#include <atomic>

namespace Tessaly {
namespace {

std::atomic<TextureQualitySource> g_source{nullptr};

} // namespace

int GetTextureQuality()
{
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // stores in between.
    TextureQualitySource source = g_source.load();
    return source ? std::clamp(source(), 0, 2) : 2;
}

void SetTextureQualitySource(TextureQualitySource source)
{
    g_source.store(source);
}

} // namespace Tessaly
