/*
 * Adapts the input callbacks to one HandleInput call that carries a code and two 32-bit arguments.
 * Each callback packs its values and passes them to Offer, which returns whether the root took the
 * event. Mouse events carry the pointer position in the second argument.
 */
#include "engine/gui/GUIInputHandler.h"

#include "engine/gui/GUIBase.h"

#include <cstring>

namespace Tessaly {

bool GUIInputHandler::Offer(uint32_t code, uint32_t a, uint32_t b)
{
    // Without a root no event is consumed.
    return root_ && root_->HandleInput(code, a, b) != 0;
}

bool GUIInputHandler::OnMouseMove(int16_t dx, int16_t dy, uint16_t x, uint16_t y)
{
    return Offer(GUIInput::MouseMove, PackGUIHalves(dx, dy), PackGUIHalves(x, y));
}

bool GUIInputHandler::OnMouseWheel(float delta, int32_t x, int32_t y)
{
    uint32_t bits = 0;
    // Copies the bits instead of converting the number: 1.0 travels as 0x3F800000, and a reader
    // has to copy it back the same way.
    std::memcpy(&bits, &delta, sizeof bits);
    return Offer(GUIInput::Wheel, bits, PackGUIHalves(x, y));
}

bool GUIInputHandler::OnMouseDown(int button, uint32_t position, int32_t)
{
    return Offer(GUIInput::ButtonDown, uint32_t(button), position);
}

bool GUIInputHandler::OnMouseUp(int button, uint32_t position, int32_t)
{
    return Offer(GUIInput::ButtonUp, uint32_t(button), position);
}

bool GUIInputHandler::OnMouseDoubleClick(int button, uint32_t position, int32_t)
{
    return Offer(GUIInput::DoubleClick, uint32_t(button), position);
}

bool GUIInputHandler::OnKeyDown(uint32_t key)
{
    return Offer(GUIInput::KeyDown, key & 0xFF, 0);
}

bool GUIInputHandler::OnKeyUp(uint32_t key)
{
    return Offer(GUIInput::KeyUp, key & 0xFF, 0);
}

bool GUIInputHandler::OnPadButtonDown(int pad, uint16_t mask)
{
    return Offer(GUIInput::PadButtonDown, uint32_t(pad) & 0xFF, mask);
}

bool GUIInputHandler::OnPadButtonUp(int pad, uint16_t mask)
{
    return Offer(GUIInput::PadButtonUp, uint32_t(pad) & 0xFF, mask);
}

bool GUIInputHandler::OnPadAnalog(int pad, int kind, uint32_t value)
{
    // The pad is in the low byte and the kind in bits 16 to 23: pad 1, kind 2 gives 0x00020001.
    return Offer(GUIInput::PadAnalog, (uint32_t(pad) & 0xFF) | (uint32_t(kind) & 0xFF) << 16, value);
}

bool GUIInputHandler::OnChar(uint32_t character)
{
    // The casts keep 16 bits and extend the sign: 0x0041 is unchanged, 0x8000 becomes 0xFFFF8000.
    return Offer(GUIInput::Character, uint32_t(int32_t(int16_t(uint16_t(character)))), 0);
}

} // namespace Tessaly
