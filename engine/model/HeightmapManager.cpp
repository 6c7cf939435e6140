/*
 * Registers the heightmap resource and instance classes and publishes the manager for the process.
 * The constructor sets the shared instance and the destructor passes its own address to clear it,
 * which Instance reads in between.
 */
#include "engine/model/HeightmapManager.h"

#include "engine/model/Heightmap.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {
namespace {
ProcessInstance<HeightmapManager> g_heightmapManager;
}

HeightmapManager::HeightmapManager()
{
    g_heightmapManager.Set(this);
}

HeightmapManager::~HeightmapManager()
{
    g_heightmapManager.Clear(this);
}

HeightmapManager* HeightmapManager::Instance()
{
    return g_heightmapManager.Get();
}

void HeightmapManager::RegisterPlugins()
{
    RegisterPlugin<Heightmap>(this);
    RegisterPlugin<HeightmapInstance>(this);
}

} // namespace Tessaly
