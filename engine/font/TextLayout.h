// A widget's text as it was last measured and wrapped: kept while the font (the same load of it),
// the text and the wrapping width stay the same, so that a caption that does not change is
// measured and wrapped once instead of on every frame. Main thread.
#pragma once
#include <cstdint>
#include <string>

namespace Tessaly {

class Font;

class TextLayout {
public:
    // The text's width in the font (its widest line), measured again only after a change.
    float Width(Font* font, const std::string& text);
    // The text wrapped per character to `maxWidth`, wrapped again only after a change.
    const std::string& Fitted(Font* font, const std::string& text, float maxWidth);

private:
    // Forgets what was measured when the font, its load or the text changed; true when what is
    // measured now may be kept (the font is loaded and no reload waits).
    bool Follow(Font* font, const std::string& text);

    Font* font_ = nullptr;
    uint32_t loads_ = 0;
    std::string text_;
    bool measured_ = false;
    float width_ = 0.0f;
    bool wrapped_ = false;
    float wrapWidth_ = 0.0f;
    std::string fitted_;
};

} // namespace Tessaly
