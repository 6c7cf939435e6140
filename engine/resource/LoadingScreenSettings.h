// What the game screens keep for loading: the map title and description the loading screen
// shows, and the loader settings a match starts with.
#pragma once
#include "engine/runtime/EngineString.h"

#include <cstdint>

namespace Tessaly {

class ResourceLoader;

class LoadingScreenSettings {
public:
    // The per-item throttle the loader runs with during a match, in milliseconds.
    static constexpr int32_t kMatchThrottleMs = 1;

    // Start-up statics holding empty texts until the main menu chooses a map.
    static EngineString& MapTitle();
    static EngineString& MapDescription();

    // When a match starts: NumThreads := the processor count (through its change callback, so at
    // most 8), throttle := 1 millisecond.
    static void ApplyMatchLoaderSettings(ResourceLoader& loader, unsigned processorCount);
};

} // namespace Tessaly
