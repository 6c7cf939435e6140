// A text drawn with a game font, wrapped to its bounds' width and anchored in its bounds by its
// alignment flags: 0x01 left, 0x02 right (else centred), 0x04 top, 0x08 bottom (else centred).
// With `localise` set the text is a key of the menu texts. Font names are taken from the labels'
// own registry; the font handle is GetFontHandle(font name, font size).
#pragma once
#include "game/pelta/FlashItem.h"
#include "game/pelta/Manager.h"

#include <unordered_map>

namespace PeltaFramework {

class Font;

class FlashLabel : public FlashItem {
public:
    FlashLabel() : FlashItem(LABEL) {}
    ~FlashLabel() override;

    // Releases the current font, takes the "FONT" of that name from the labels' registry, clears
    // the localise flag and makes sure the game font of the handle exists.
    void SetFont(const std::string& newFontName);
    // Makes sure the game font of the handle exists.
    void Update(uint32_t elapsedMs) override;
    // Sets the world transform; with a context queues the wrapped text at its anchor (see the
    // .cpp). Nothing when not visible. The wrapped and measured lines of each text drawn are kept
    // until the font handle or the bounds' width change (see the .cpp).
    void Draw(Manager* context, const Transform& t) override;
    // Text, flags, font, text transform, bounds, screen rectangle, world transform, time and
    // object index; localise and has-colour cleared.
    FlashItem* Clone() const override;
    uint32_t FontHandle() const;

    Font* font = nullptr;
    std::string text;
    uint32_t alignFlags = 0;
    uint8_t localise = 0;
    std::string fontName;
    int32_t fontSize = 0;
    // Text scale and text colour from the file; the colour multiplies the label's draw colour.
    Transform textTransform;
    // Screens set both to force a text colour in place of the draw colour and the file's.
    uint8_t hasColor = 0;
    Color color;
    // A whole number the file stores with the label; the framework does not use it.
    int32_t storedValue = 0;

private:
    // The lines to draw for `shown` with the current handle and width, laid out when not kept.
    const TextLines& LaidOut(Manager* context, const std::string& shown);

    // The laid-out lines by text drawn, for `laidOutHandle_` and `laidOutWidth_`.
    std::unordered_map<std::string, TextLines> laidOut_;
    uint32_t laidOutHandle_ = 0;
    int32_t laidOutWidth_ = 0;
};

} // namespace PeltaFramework
