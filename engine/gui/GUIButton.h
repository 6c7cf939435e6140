// The engine's button ("GUIButton"): a clickable rectangle with a caption and nine callbacks that
// subclasses replace. A click is a press and a release of the same mouse button, both over the
// button; a release elsewhere cancels that button's pending click. Colours follow the state:
// pressed while a pressed button is over it, hover while the pointer is over it, else the colour.
#pragma once
#include "engine/gui/GUIBase.h"
#include "engine/font/TextLayout.h"

#include <string>

namespace Tessaly {

class BaseTexture;
class Font;

class GUIButton : public GUIBase {
public:
    explicit GUIButton(const char* name) : GUIBase(name) {}

    void Draw() override;
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override;

    // x, y: the pointer position; button: the mouse button number.
    virtual uint32_t OnPressOutside(int32_t x, int32_t y, uint32_t button);
    virtual uint32_t OnReleaseOutside(int32_t x, int32_t y, uint32_t button);
    virtual uint32_t OnPress(int32_t x, int32_t y, uint32_t button);
    virtual uint32_t OnRelease(int32_t x, int32_t y, uint32_t button);
    virtual uint32_t OnClick(int32_t x, int32_t y, uint32_t button);
    virtual uint32_t OnDoubleClick(int32_t x, int32_t y, uint32_t button);
    virtual void OnMouseEnter() {}
    virtual void OnMouseLeave() {}
    virtual void OnMouseMove(int32_t x, int32_t y) { (void)x, (void)y; }

    // Not owned.
    BaseTexture* texture = nullptr;
    bool hover = false;
    // Bit n: mouse button n was pressed over the button and not yet released.
    uint8_t pressedButtons = 0;
    Vector4 color{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 hoverColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 pressedColor{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 captionColor{1.0f, 1.0f, 1.0f, 1.0f};
    std::string caption;
    uint32_t captionAlignment = 0;
    // Not owned; null draws the caption in the font manager's "internal/slkscr".
    Font* font = nullptr;
    bool cornerPieces = false;

protected:
    // The caption as last measured and wrapped.
    TextLayout captionLayout_;

private:
    // Hover from the pointer; OnMouseEnter or OnMouseLeave on a change, then OnMouseMove.
    void TestHover(uint32_t pointer);
    Vector4 StateColor() const;
    uint32_t Press(int32_t x, int32_t y, uint32_t button);
    uint32_t Release(int32_t x, int32_t y, uint32_t button);
};

} // namespace Tessaly
