#include "engine/resource/LoadingScreenSettings.h"

#include "engine/resource/ResourceLoader.h"

#include <algorithm>

namespace Tessaly {
namespace {

// Built before the entry point runs, like every other start-up static.
EngineString g_mapTitle;
EngineString g_mapDescription;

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

} // namespace Tessaly
