#include "engine/resource/LoadingScreenSettings.h"

#include "engine/resource/ResourceLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/plugins/Plugins.h"

#include <algorithm>

namespace Tessaly {
namespace {

// Built before the entry point runs, like every other start-up static.
EngineString g_mapTitle;
EngineString g_mapDescription;

// The managers whose resources a match keeps loaded: all of them (null) or those whose names
// contain the pattern.
struct MatchMark {
    const char* managerKey;
    const char* pattern;
};
constexpr MatchMark kMatchMarks[] = {
    {"ParticleManager", nullptr}, {"ShaderManager", nullptr}, {"PhysicManager", nullptr},
    {"SkinModelManager", nullptr}, {"MaterialManager", "fx"},  {"MeshResourceManager", "fx"},
};

} // namespace

EngineString& LoadingScreenSettings::MapTitle()
{
    return g_mapTitle;
}

EngineString& LoadingScreenSettings::MapDescription()
{
    return g_mapDescription;
}

void LoadingScreenSettings::ApplyMatchLoaderSettings(ResourceLoader& loader, unsigned processorCount)
{
    const int32_t count = int32_t(std::min(processorCount, 0x7fffffffu));
    loader.SetNumThreadsCB(SValue(count), 0);
    loader.SetThrottle(kMatchThrottleMs);
}

void LoadingScreenSettings::MarkMatchResources()
{
    for (const MatchMark& mark : kMatchMarks)
        if (auto* manager = dynamic_cast<ResourceManager*>(Plugins::FindRegistered(mark.managerKey)))
            manager->MarkByName(mark.pattern);
}

} // namespace Tessaly
