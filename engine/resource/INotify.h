// A one-operation callback that hands work finished on a loader thread to the main thread.
#pragma once
#include <cstdint>

namespace Tessaly {

// Passed with a load request. The loader runs it on the main thread once the load has finished
// and then leaves it alone (a notice that runs takes care of its own lifetime). A notice that the
// loader will never run (the load was dropped, refused, replaced or not needed) is deleted by the
// loader.
class INotify {
public:
    INotify() = default;
    virtual ~INotify() = default;
    INotify(const INotify&) = delete;
    INotify& operator=(const INotify&) = delete;

    // Runs on the main thread with the data given with the load request.
    virtual void Notify(uint32_t data) = 0;
};

} // namespace Tessaly
