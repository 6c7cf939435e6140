// The game's text label ("GUIMenuText"): a GUITextRect drawn in the menu font made for its
// on-screen scale, whose width can follow its text. Main thread.
#pragma once
#include "engine/gui/GUITextRect.h"

namespace Tessaly {

class GUIMenuText : public GUITextRect {
public:
    explicit GUIMenuText(const char* name) : GUITextRect(name) {}

    // Font and auto width, then the layout.
    void Update() override;

    // The absolute vertical scale the font was last made for.
    float fontScale = 0.0f;
    // The text's size at scale 1.
    float fontSize = 16.0f;
    // The width follows the text (when there is no texture).
    bool autoWidth = true;
};

// A menu text named "" with the text centred, at (0, 80) below the parent's top middle, size
// (800, 32), pivot in its middle, no background, white text of size 32; added to `parent`.
GUIMenuText* CreateMenuText(GUIBase* parent, const char* text);

} // namespace Tessaly
