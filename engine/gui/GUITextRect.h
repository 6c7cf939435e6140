// The engine's text rectangle ("GUITextRect"): a rectangle (never textured in its drawing) with
// one text placed by alignment nibbles (low: 1 left, 2 centre, 4 right; high: 1 top, 2 middle,
// 4 bottom; others left or top), fitted to the clip rect and drawn in its font, clipped with the
// clip style. Input as the rectangle's.
#pragma once
#include "engine/gui/GUIRect.h"
#include "engine/font/TextLayout.h"

#include <string>

namespace Tessaly {

class Font;

class GUITextRect : public GUIRect {
public:
    explicit GUITextRect(const char* name) : GUIRect(name) {}

    void Draw() override;

    uint32_t textAlignment = 0;
    Vector4 textColor{0.0f, 0.0f, 0.0f, 0.0f};
    std::string text;
    // Not owned; without a font no text is drawn.
    Font* font = nullptr;

protected:
    // The text as last measured and wrapped.
    TextLayout textLayout_;
};

} // namespace Tessaly
