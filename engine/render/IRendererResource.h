// A holder of device objects, registered with the renderer so that a device reset or release can
// reach it. The renderer calls these on the main thread while it holds its lock.
#pragma once

namespace Tessaly {

class IRendererResource {
public:
    virtual ~IRendererResource() = default;
    // Release the device objects a reset destroys.
    virtual void OnDeviceLost() = 0;
    // Make them again.
    virtual void OnDeviceReset() = 0;
    // The back-buffer size, full-screen state or anti-aliasing level changed.
    virtual void OnSettingsChanged() = 0;
    // The device is going away: release everything.
    virtual void OnDeviceRelease() = 0;
};

} // namespace Tessaly
