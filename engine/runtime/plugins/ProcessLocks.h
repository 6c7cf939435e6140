// The process-wide named locks: built before main runs, never destroyed (so that no exit handler
// can meet a destroyed lock), each created unlocked. Every subsystem takes its lock here.
#pragma once
#include "engine/runtime/threads/CriticalSection.h"

#include <cstddef>

namespace Tessaly {

enum class ProcessLock : int {
    Plugins,            // the plug-in tree while a singleton or prototype is looked up by key
    LiveObjects,        // the set of live plug-in nodes
    Profiler,           // the profiler's contexts, sample records and sample names
    InstanceRegistry,   // the live resource instances by serial number
    WidgetList,         // the list of all GUI widgets
    Font,               // the glyph pages of TrueType fonts
    DynamicTexture,     // the pixel updates of dynamic textures
    SoundLayer,         // the sound objects of the engine's audio layer
    OpenAL,             // the OpenAL back end's sources and streams
    ActorRegistry,      // the level's game actors by network id
    VolatileObjects,    // the level's volatile map objects
    Road,               // the roads the road renderer draws
    Checkpoint,         // the enabled checkpoints
    EffectPrototype,    // the effect-entity template prototypes
    ColorCorrection,    // the post-process colour-correction state
    PathFinder,         // the path solver
    Count
};

constexpr std::size_t kProcessLockCount = std::size_t(ProcessLock::Count);

ICriticalSection& GetProcessLock(ProcessLock which);

} // namespace Tessaly
