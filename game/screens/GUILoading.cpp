/*
 * Paints the loading screen from back to front: black, the picture, the icon, the texts, then any
 * child widgets. SetTexts stores what is shown, and the box comes from the full-screen rectangle's
 * layout, so SetTexts and an Update belong before the first Draw. Picture and icon are placed by
 * that box, while the texts are placed by the screen and scaled down on narrow ones. The widget's
 * alpha is applied to every part drawn here.
 */
#include "game/screens/GUILoading.h"

#include "engine/font/Font.h"
#include "engine/gui/GUIDrawing.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/app/Application.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "game/screens/HUDPass.h"

#include <algorithm>
#include <cmath>

namespace Tessaly {

namespace {

constexpr int kLoadingIconTexture = 7;
constexpr float kLoadingTitleFont = 50.0f;
constexpr float kLoadingTextFont = 32.0f;
// The texts are laid out for a screen this wide and never drawn larger.
constexpr float kLoadingTextWidth = 1920.0f;
constexpr float kLoadingTitleY = 50.0f;
constexpr float kLoadingBottomMargin = 50.0f;
constexpr float kLoadingFirstLineY = -50.0f;
constexpr float kLoadingLineAdvance = 32.0f;

// A shadowed text centred on x = 0 at line y: the black copy `shadow` units right and down.
void DrawLoadingText(Font* font, const std::string& text, float y, float shadow, float alpha)
{
    const float w = HUDTextWidth(font, text);
    // The shadow goes first so that the white text covers it.
    DrawHUDText(font, text, {0.0f, 0.0f, 0.0f, alpha}, -w / 2 + shadow, y + shadow);
    DrawHUDText(font, text, {1.0f, 1.0f, 1.0f, alpha}, -w / 2, y);
}

} // namespace

GUILoading::GUILoading(const char* name) : GUIFullscreenRect(name) {}

void GUILoading::SetTexts(BaseTexture* picture, const std::string& title, const std::string& text)
{
    AssignTextureRef(picture, picture_);
    title_ = title;
    text_ = text;
}

int GUILoading::IconFrame(double seconds)
{
    // 1.5 s gives 24, so frame 8. The 64-bit step keeps long running times in range. The seconds
    // must not be negative, as the remainder would be negative too.
    return int(int64_t(seconds * kIconFrames) % kIconFrames);
}

std::vector<std::string> GUILoading::SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        // Without another "\n" the search result is cut to the text's size, so the last piece runs
        // to the end and the next start ends the loop. "a\n\nb" gives "a", an empty line and "b".
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, feed - start));
        start = feed + 1;
    }
    return lines;
}

void GUILoading::Draw()
{
    const Vector2 screen = HUDScreenSize();
    const Vector4 white{1.0f, 1.0f, 1.0f, alpha};
    ResetHUDTransform();
    GUIDrawing::UseTexture(nullptr, false);
    SetHUDColor({0.0f, 0.0f, 0.0f, alpha});
    // On a screen wider than the box this black stays visible at both sides.
    DrawQuad({0.0f, 0.0f}, screen);
    DrawPicture(white);
    DrawIcon(absolutePosition, absoluteSize, white);
    DrawTexts(screen.x, screen.y);
    ResetHUDTransform();
    // The children come after the reset, so the scale used for the texts does not reach them.
    GUIBase::Draw();
}

void GUILoading::DrawPicture(const Vector4& white)
{
    // A picture that was unloaded is found again by name; without one the box stays white.
    BaseTexture* picture = EnsureTextureRef(picture_) ? picture_.Get() : nullptr;
    GUIDrawing::UseTexture(picture, false);
    if (Renderer* renderer = Renderer::Instance())
        renderer->SetBlendMode(0);
    SetHUDColor(white);
    DrawQuad(absolutePosition, absoluteSize);
}

void GUILoading::DrawIcon(const Vector2& boxPosition, const Vector2& boxSize, const Vector4& colour)
{
    if (!UseHUDTexture(kLoadingIconTexture))
        GUIDrawing::UseTexture(nullptr, true);
    // The blend mode is shared renderer state that is not put back here, so picture and icon each
    // set their own.
    if (Renderer* renderer = Renderer::Instance())
        renderer->SetBlendMode(1);
    const Application* application = Application::Instance();
    const int frame = IconFrame(application ? double(application->GetTotalMicroseconds()) * 1e-6 : 0.0);
    SetHUDColor(colour);
    // Frame 3 takes u from 0.1875 to 0.25. The height alone gives the lower edge, which fits a box
    // that starts at the top of the screen.
    DrawQuadUV({float(frame) / kIconFrames, 0.0f, float(frame + 1) / kIconFrames, 1.0f},
               {std::max(boxPosition.x, 0.0f), boxSize.y - kIconSize}, {kIconSize, kIconSize});
}

void GUILoading::DrawTexts(float width, float height)
{
    // A screen 960 wide gives 0.5; one 2560 wide stays at 1.
    const float s = std::min(width / kLoadingTextWidth, 1.0f);
    SetHUDTransform(s, width / 2, kLoadingTitleY);
    DrawLoadingText(GetMenuFont(kLoadingTitleFont, true), title_, kLoadingTitleY, 2.0f, alpha);
    // The description hangs from the bottom edge. At scale 1 its lines lie at height - 100, height
    // - 68, height - 36 and so on downwards.
    SetHUDTransform(s, width / 2, height - kLoadingBottomMargin);
    Font* font = GetMenuFont(kLoadingTextFont, true);
    float y = kLoadingFirstLineY;
    for (const std::string& line : SplitLines(text_)) {
        DrawLoadingText(font, line, y, 2.0f, alpha);
        y += kLoadingLineAdvance;
    }
}

} // namespace Tessaly
