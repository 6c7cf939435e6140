// Turns every event the input plug-in offers into a call of the GUI root's HandleInput with the
// widget layer's input code, arguments packed as the widgets read them (pairs as 16-bit halves,
// first low; the wheel's notches as a float's bit pattern; a character as a signed 16-bit value).
// An event is consumed when the root answers non-zero. Main thread.
#pragma once
#include "engine/runtime/input/Input.h"

namespace Tessaly {

class GUIBase;

class GUIInputHandler : public Input::IInputHandler {
public:
    // The root whose HandleInput receives the events; not owned.
    explicit GUIInputHandler(GUIBase* root) : root_(root) {}

    bool OnMouseMove(int16_t dx, int16_t dy, uint16_t x, uint16_t y) override;
    bool OnMouseWheel(float delta, int32_t x, int32_t y) override;
    bool OnMouseDown(int button, uint32_t position, int32_t y) override;
    bool OnMouseUp(int button, uint32_t position, int32_t y) override;
    bool OnMouseDoubleClick(int button, uint32_t position, int32_t y) override;
    bool OnKeyDown(uint32_t key) override;
    bool OnKeyUp(uint32_t key) override;
    bool OnPadButtonDown(int pad, uint16_t mask) override;
    bool OnPadButtonUp(int pad, uint16_t mask) override;
    bool OnPadAnalog(int pad, int kind, uint32_t value) override;
    bool OnChar(uint32_t character) override;

private:
    bool Offer(uint32_t code, uint32_t a, uint32_t b);

    GUIBase* root_;
};

} // namespace Tessaly
