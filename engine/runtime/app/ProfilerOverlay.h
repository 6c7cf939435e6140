// What the profiler needs of the GUI, which the runtime cannot see: its overlay widget, made by
// the GUI plug-in. The GUI installs its maker at onAllPluginsInit (before the profiler makes its
// overlay) and removes it at Uninit; without one the profiler has no overlay and Ctrl+F11 does
// nothing. The profiler owns the overlay it was given and deletes it. Main thread.
#pragma once

namespace Tessaly {

class PluginNode;

class IProfilerOverlay {
public:
    virtual ~IProfilerOverlay() = default;
    // Puts the overlay under the GUI's root, or takes it out.
    virtual void SetShown(bool shown) = 0;
    virtual bool IsShown() const = 0;
    // Holds a reference to the node (null: none), releasing the one held before.
    virtual void SetWatchedNode(PluginNode* node) = 0;
    // One frame time, in milliseconds.
    virtual void AddSample(float milliseconds) = 0;
    // The font resource the overlay writes with (a Font; the runtime cannot name the type): the
    // overlay holds its own reference. Null, or a node that is not a font: no text.
    virtual void SetFont(PluginNode* font) = 0;
};

class IProfilerOverlayMaker {
public:
    virtual ~IProfilerOverlayMaker() = default;
    // A new overlay, not shown.
    virtual IProfilerOverlay* MakeOverlay() = 0;
};

// The installed maker; null while there is none.
IProfilerOverlayMaker* GetProfilerOverlayMaker();
void SetProfilerOverlayMaker(IProfilerOverlayMaker* maker);

// Makes `held` hold a reference to `node` (which may be null), releasing the node it held.
void HoldNode(PluginNode*& held, PluginNode* node);

} // namespace Tessaly
