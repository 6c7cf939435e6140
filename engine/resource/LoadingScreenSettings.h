// What the game screens keep for loading: the map title and description the loading screen
// shows, the loader settings a match starts with and the resources it keeps loaded.
#pragma once
#include "engine/runtime/text/EngineString.h"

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
    // When a match starts: every resource of the particle, shader, physics and skinned-model
    // managers, and those of the material and mesh managers whose names contain "fx", are kept
    // loaded (MarkByName). Managers that are not registered are skipped.
    static void MarkMatchResources();
};

} // namespace Tessaly
