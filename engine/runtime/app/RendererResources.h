// The renderer's registry of device resources, reachable from below the renderer: cameras (in the
// resource library) register as device resources so that a back-buffer or full-screen change
// reaches them. The renderer installs its registry on Start and removes it on Uninit; while none
// is installed nothing registers and the full-screen flag and display aspect come from the
// application (false, 4/3 without one). Any thread may call these.
#pragma once

namespace Tessaly {

// A holder of device objects, registered with the renderer so that a device reset or release can
// reach it. The renderer calls these on the main thread while it holds its lock.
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

class IRendererResourceRegistry {
public:
    virtual ~IRendererResourceRegistry() = default;
    // Lists the resource once.
    virtual void AddRendererResource(IRendererResource* resource) = 0;
    // Nothing when it is not listed.
    virtual void RemoveRendererResource(IRendererResource* resource) = 0;
    virtual bool IsFullScreen() const = 0;
    // Width over height of the widest display mode.
    virtual float DisplayAspect() const = 0;
};

// The installed registry; null while no renderer runs.
IRendererResourceRegistry* GetRendererResourceRegistry();
void SetRendererResourceRegistry(IRendererResourceRegistry* registry);
// Each does nothing while no registry is installed.
void AddRendererResource(IRendererResource* resource);
void RemoveRendererResource(IRendererResource* resource);
// The renderer's full-screen state, else the application's; false without either.
bool IsRendererFullScreen();
// The renderer's display aspect; 4/3 without one.
float GetRendererDisplayAspect();

} // namespace Tessaly
