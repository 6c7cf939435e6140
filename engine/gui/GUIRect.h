// The engine's rectangle widget ("GUIRect"): a coloured, optionally textured rectangle with an
// optional black border, corner colours or corner pieces, that tracks whether the pointer is over
// it and swallows the clicks and wheel turns over it that no child took. Its size (-1, -1) takes
// the texture's size once the texture reports one; until then nothing of it is drawn.
#pragma once
#include "engine/gui/GUIBase.h"

namespace Tessaly {

class BaseTexture;

class GUIRect : public GUIBase {
public:
    explicit GUIRect(const char* name) : GUIBase(name) {}

    void Draw() override;
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override;
    // Hover became set, or clear.
    virtual void OnMouseEnter() {}
    virtual void OnMouseLeave() {}

    // Not owned.
    BaseTexture* texture = nullptr;
    bool hover = false;
    Vector4 color{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 hoverColor{1.0f, 1.0f, 1.0f, 1.0f};
    // Top-left, top-right, bottom-left, bottom-right; used with cornerColorsOn.
    Vector4 cornerColors[4] = {};
    // uMin, vMin, uMax, vMax.
    Vector4 textureRect{0.0f, 0.0f, 1.0f, 1.0f};
    // Answers occlusion queries only for itself (see HandleInput).
    bool queryTransparent = true;
    bool cornerColorsOn = false;
    // Draws only the four corner thirds of the texture.
    bool cornerPieces = false;

protected:
    // Step 1 of the drawing: false when the widget (children included) is not drawn because its
    // size still waits for a texture size.
    bool TakeTextureSize();
    // Hover from the pointer (strict on all four sides), optionally also inside the parent's
    // clip rect; calls OnMouseEnter or OnMouseLeave on a change.
    void TestHover(uint32_t pointer, bool parentClip);
    // The hover or plain colour, and its alpha times the absolute alpha.
    Vector4 ChosenColor() const;
};

// The pointer position b (packed x, y) is over the widget: strictly inside its content rect's
// origin plus its absolute size.
bool IsPointerOver(const GUIBase& widget, uint32_t pointer);

} // namespace Tessaly
