// The resource loader's request to load one object; the object points to it while it is queued
// or loading. Every field is guarded by the loader's queue lock.
#pragma once
#include <cstdint>

namespace Tessaly {

class ILoadable;
class INotify;

struct LoadWorkItem {
    // Holds one reference to the object.
    ILoadable* object = nullptr;
    bool cancelled = false;
    // Run on the main thread when the load succeeds; owned by the loader until then.
    INotify* notice = nullptr;
    uint32_t data = 0;
    // How many times the object's onLoad answered false for this request, and when it first did
    // (millisecond ticks).
    int32_t failures = 0;
    uint32_t firstFailureMs = 0;
    // Set while the request waits off the queue for the load or the main-thread step its object
    // waits for.
    bool parked = false;
    // The loader's wake-up count when a thread took the request: a wake-up since then means that
    // what the object waited for may have happened, so the request is not parked.
    uint64_t wakeupsSeen = 0;
};

} // namespace Tessaly
