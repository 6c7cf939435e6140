/*
 * Holds one text's width and its wrapped form, each behind its own flag. Width and Fitted both go
 * through Follow first: it clears both flags on a change and says whether a new result may be
 * kept. A result that may not be kept is still returned, then computed again on the next call.
 */
#include "engine/font/TextLayout.h"

#include "engine/font/Font.h"
#include "engine/runtime/text/EngineString.h"

namespace Tessaly {

bool TextLayout::Follow(Font* font, const std::string& text)
{
    const uint32_t loads = font ? font->GetLoadCount() : 0;
    if (font != font_ || loads != loads_ || text != text_) {
        font_ = font;
        loads_ = loads;
        text_ = text;
        measured_ = wrapped_ = false;
    }
    // A font loading or about to reload answers what is not its final measure.
    return font && font->GetLoadingState() == LS_LOADED && !font->IsReloadPending();
}

float TextLayout::Width(Font* font, const std::string& text)
{
    const bool keep = Follow(font, text);
    if (!measured_) {
        width_ = font ? float(font->MeasureText(EngineString(text.c_str()))) : 0.0f;
        measured_ = keep;
    }
    return width_;
}

const std::string& TextLayout::Fitted(Font* font, const std::string& text, float maxWidth)
{
    const bool keep = Follow(font, text);
    // The comparison is exact, so going from 60 to 60.5 wraps again while the measured width
    // stays.
    if (!wrapped_ || maxWidth != wrapWidth_) {
        fitted_ = font ? font->WrapText(EngineString(text.c_str()), maxWidth) : text;
        wrapWidth_ = maxWidth;
        wrapped_ = keep;
    }
    return fitted_;
}

} // namespace Tessaly
