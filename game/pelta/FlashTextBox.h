// A passive item that draws only its background timeline; its text, font and placement fields
// are read from the file for screens to use. It shares the label's type number, so labels are
// told from text boxes by class.
#pragma once
#include "game/pelta/FlashItem.h"

namespace PeltaFramework {

class FlashTextBox : public FlashItem {
public:
    FlashTextBox() : FlashItem(LABEL) {}

    // Sets the world transform; with a context draws the background placed by `t` inside the
    // background transform.
    void Draw(Manager* context, const Transform& t) override;
    // Every field but the second text (empty); the screen rectangle starts as the bounds.
    FlashItem* Clone() const override;
    // The background becomes the sprite's timeline of the background index (null when none).
    void Link(SpriteFL2& sprite) override;

    int32_t backgroundIndex = -1;
    AnimFL2* background = nullptr;
    uint32_t alignFlags = 0;
    // Empty at creation and in clones; screens fill it.
    std::string secondText;
    std::string text;
    std::string fontName;
    int32_t fontSize = 0;
    Transform textTransform;
    Transform backgroundTransform;
    // x, y, width, height.
    Rect textArea = {};
    // A whole number the file stores with the text box.
    int32_t storedValue = 0;
};

} // namespace PeltaFramework
