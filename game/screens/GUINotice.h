// The line of text shown at the top of the in-game screen for a while: a plain centred message
// (kind 0), a Martian's dialogue line in a mirrored speech box with the Martian's portrait on the
// right (kind 2), a hero's line with the hero's portrait on the left (kinds 3-11, portrait cell
// kind - 3); kinds 1 and 12-16 draw nothing but still run their time. It fades in and out at a
// fifth of the remaining difference a frame. The screen holder hands it what ShowNotice shows and
// attaches it in GS_GAME. Main thread only.
#pragma once
#include "engine/gui/GUIBase.h"

#include <cstdint>
#include <string>

namespace Tessaly {

class GUINotice : public GUIBase {
public:
    explicit GUINotice(const char* name);

    // Replaces the text, time and kind at once (no fade out first).
    void Show(const std::string& text, float seconds, uint8_t kind);
    void Draw() override;
    // Takes no input.
    uint32_t HandleInput(uint32_t code, uint32_t a, uint32_t b) override;

    const std::string& GetText() const { return text_; }
    float GetTimeLeft() const { return timeLeft_; }
    float GetFade() const { return fade_; }
    uint8_t GetKind() const { return kind_; }

private:
    // Counts the time down and moves the fade toward shown or hidden.
    void Step();
    void DrawContent(float x, float y, float w, float k);

    std::string text_;
    float timeLeft_ = 0.0f;
    float fade_ = 0.0f;
    float shown_ = 0.0f;
    uint8_t kind_ = 0;
};

} // namespace Tessaly
