/*
 * Draws one timed line of text near the top of the screen, with a portrait and speech box for some
 * kinds. Show stores the text, seconds and kind; Draw then sets the HUD transform, lets Step run
 * the clock and the fade, calls DrawContent while the fade is above zero, and resets the
 * transform. The fade outlives the time, so the kind is kept until the fade is zero or Show
 * replaces it.
 */
#include "game/screens/GUINotice.h"

#include "engine/font/Font.h"
#include "engine/render/Renderer.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>

namespace Tessaly {

namespace {

constexpr int kMartianPortrait = 12;
constexpr int kSpeechBox = 13;
constexpr int kHeroPortraits = 14;
// A notice is hidden once less than this is left of its time.
constexpr float kHideBefore = 0.05f;
constexpr float kFadeStep = 0.2f;
constexpr float kBoxWidth = 768.0f;
constexpr float kBoxHeight = 128.0f;
constexpr float kPortraitSize = 96.0f;
constexpr float kHeroCells = 9.0f;
constexpr uint8_t kPlain = 0;
constexpr uint8_t kMartian = 2;
constexpr uint8_t kFirstHero = 3;
constexpr uint8_t kLastHero = 11;

} // namespace

GUINotice::GUINotice(const char* name) : GUIBase(name)
{
    position.y = 40.0f;
}

void GUINotice::Show(const std::string& text, float seconds, uint8_t kind)
{
    text_ = text;
    timeLeft_ = seconds;
    kind_ = kind;
}

uint32_t GUINotice::HandleInput(uint32_t, uint32_t, uint32_t)
{
    return 0;
}

// One call moves the fade a fifth of the way to its goal, whatever the frame time: from 0 toward 1
// it goes 0.2, 0.36, 0.488. The time left runs on the game's frame step instead, and stands still
// without a game.
void GUINotice::Step()
{
    const Game* game = Game::Instance();
    if (timeLeft_ > 0.0f)
        timeLeft_ -= game ? game->GetFrameStep() : 0.0f;
    shown_ = timeLeft_ < kHideBefore ? 0.0f : 1.0f;
    fade_ += (shown_ - fade_) * kFadeStep;
}

void GUINotice::Draw()
{
    const float W = HUDScreenSize().x;
    const float x = absolutePosition.x;
    const float y = absolutePosition.y;
    const float w = absoluteSize.x;
    const float s = absoluteSize.y / kHUDDesignLines;
    const float k = absoluteScale.y;
    // Scaling by s pulls x toward 0 and the offset puts the middle back: with W 1280 and s 0.5, x
    // 640 lands on 640 * 0.5 + 320 = 640. A plain message sits 40 design units lower than the
    // other kinds.
    SetHUDTransform(s, (1.0f - s) * W / 2, (kind_ == kPlain ? y + 40.0f : y) * s);
    SetEnabled(false);
    if (const GUIBase* parent = GetParent())
        size = parent->size;
    Step();
    if (fade_ > 0.0f) {
        if (Renderer* renderer = Renderer::Instance())
            renderer->SetBlendMode(1);
        DrawContent(x, y, w, k);
    } else {
        kind_ = kPlain;
        fade_ = 0.0f;
    }
    ResetHUDTransform();
}

void GUINotice::DrawContent(float x, float y, float w, float k)
{
    const float n = std::clamp(fade_, 0.0f, 1.0f);
    Font* font = GetMenuFont(18.0f, false);
    const float textX = x + std::floor((w - HUDTextWidth(font, text_)) / 2) + 48.0f;
    const float textY = y + std::floor(k * 120.0f);
    const float boxX = x + (w - kBoxWidth) / 2;
    const float boxY = y + (k * 120.0f - 72.0f);
    if (kind_ == kPlain) {
        DrawHUDText(font, text_, {fade_, fade_, fade_, fade_}, textX, textY);
    } else if (kind_ == kMartian) {
        SetHUDColor({1.0f, 1.0f, 1.0f, n});
        if (UseHUDTexture(kMartianPortrait))
            DrawScreenQuad({boxX + 634.0f, boxY + 17.0f}, {kPortraitSize, kPortraitSize});
        if (UseHUDTexture(kSpeechBox))
            DrawScreenQuadUV({boxX, boxY}, {kBoxWidth, kBoxHeight}, {1.0f, 0.0f, 0.0f, 1.0f});
        DrawHUDText(font, text_, {0.7f * n, n, 0.7f * n, n}, textX, textY);
    } else if (kind_ >= kFirstHero && kind_ <= kLastHero) {
        SetHUDColor({1.0f, 1.0f, 1.0f, n});
        // Kind 5 gives cell 2, so u runs from 2/9 to 3/9, in the top half of the sheet.
        const float cell = float(kind_ - kFirstHero);
        if (UseHUDTexture(kHeroPortraits))
            DrawScreenQuadUV({boxX + 34.0f, boxY + 18.0f}, {kPortraitSize, kPortraitSize},
                             {cell / kHeroCells, 0.0f, (cell + 1.0f) / kHeroCells, 0.5f});
        if (UseHUDTexture(kSpeechBox))
            DrawScreenQuad({boxX, boxY}, {kBoxWidth, kBoxHeight});
        DrawHUDText(font, text_, {n, n, n, n}, textX, textY);
    }
}

} // namespace Tessaly
