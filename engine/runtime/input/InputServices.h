// What Input asks of the layers above the runtime library, which it does not link: the GUI's root
// widget, which takes one mouse-move input a frame, and the renderer's back-buffer size, to which
// the mouse position is clamped. The GUI plug-in (engine/gui/GUI.cpp) installs itself while it is
// set up and the Renderer while it is started; with none installed Input hands the GUI nothing and
// clamps to the application window's client size.
#pragma once
#include <cstdint>

namespace Tessaly {

class IGuiRootInput {
public:
    virtual ~IGuiRootInput() = default;
    // One input for the widget tree: kind 3 is a mouse move, with a = (dx, dy) and b = (x, y),
    // each pair packed as two 16-bit halves (first value low). Answers non-zero when consumed.
    virtual int HandleInput(int kind, uint32_t a, uint32_t b) = 0;
};

class IBackBufferSize {
public:
    virtual ~IBackBufferSize() = default;
    virtual void GetBackBufferSize(uint16_t& width, uint16_t& height) const = 0;
};

// The installed GUI root; null while there is none.
IGuiRootInput* GetGuiRootInput();
void SetGuiRootInput(IGuiRootInput* root);
// The installed back-buffer size; null while no renderer is registered.
IBackBufferSize* GetBackBufferSize();
void SetBackBufferSize(IBackBufferSize* source);
// The size in pixels the mouse position lives in: the installed back buffer's, else the
// application's client size, else 0 x 0.
void GetMouseAreaSize(int32_t& width, int32_t& height);

} // namespace Tessaly
