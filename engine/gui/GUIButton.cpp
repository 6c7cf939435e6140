/*
 * Draws a textured, captioned rectangle and turns packed input codes into a hover flag, a mask of
 * held mouse buttons and callback calls. HandleInput first updates hover from the pointer, then
 * offers the event to GUIBase, and acts on it itself only if the base class answers 0. Press sets
 * a bit in pressedButtons and Release clears it, so a click needs both to happen while hover is
 * set. Draw reads the same two fields through StateColor.
 */
#include "engine/gui/GUIButton.h"

#include "engine/font/Font.h"
#include "engine/font/FontManager.h"
#include "engine/gui/GUIDrawing.h"
#include "engine/gui/GUIRect.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"

#include <cmath>

namespace Tessaly {

namespace {

// The button's mask bit of a mouse button; none past bit 7.
uint8_t ButtonBit(uint32_t button)
{
    // Buttons from 8 up get 0, so Press records nothing for them and Release ends before OnClick:
    // they can press and release but never click.
    return button < 8 ? uint8_t(1u << button) : uint8_t(0);
}

Font* DefaultButtonFont()
{
    // The cast also gives null for a missing resource or one that is not a Font, and Draw then
    // leaves the caption out.
    FontManager* fonts = FontManager::Instance();
    return fonts ? dynamic_cast<Font*>(fonts->FindResource("internal/slkscr")) : nullptr;
}

} // namespace

uint32_t GUIButton::OnPressOutside(int32_t, int32_t, uint32_t) { return 0; }
uint32_t GUIButton::OnReleaseOutside(int32_t, int32_t, uint32_t) { return 0; }
uint32_t GUIButton::OnPress(int32_t, int32_t, uint32_t) { return 1; }
uint32_t GUIButton::OnRelease(int32_t, int32_t, uint32_t) { return 1; }
uint32_t GUIButton::OnClick(int32_t, int32_t, uint32_t) { return 1; }
uint32_t GUIButton::OnDoubleClick(int32_t, int32_t, uint32_t) { return 1; }

Vector4 GUIButton::StateColor() const
{
    if (!enabled)
        return color;
    if (pressedButtons != 0)
        return hover ? pressedColor : color;
    return hover ? hoverColor : color;
}

void GUIButton::Draw()
{
    // A size of -1 by -1 asks for the texture's own size. Until that is known nothing is drawn,
    // not even the caption or what GUIBase::Draw adds. Once taken, the size stays, even if the
    // texture is replaced later.
    if (size.x == -1.0f && size.y == -1.0f) {
        Vector2 textureSize{0.0f, 0.0f};
        if (!GUIDrawing::TextureSize(texture, textureSize))
            return;
        size = textureSize;
        // The quad below uses absoluteSize, so it is updated in the same call: 64 by 32 at scale 2
        // gives 128 by 64.
        absoluteSize = {size.x * absoluteScale.x, size.y * absoluteScale.y};
    }
    GUIDrawing::UseTexture(texture, false);
    Vector4 chosen = StateColor();
    chosen.w *= absoluteAlpha;
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (chosen.w > 0.0f && immediate) {
        // Floored before the shift, so 10.7 becomes 10, or 9.5 with the half-pixel offset.
        const float x0 = std::floor(absolutePosition.x) - GUIDrawing::HalfPixel();
        const float y0 = std::floor(absolutePosition.y) - GUIDrawing::HalfPixel();
        immediate->Begin(4);
        if (cornerPieces && texture) {
            GUIDrawing::EmitCornerPieces(texture, x0, y0, absoluteSize, chosen);
        } else {
            GUIDrawing::Corner corners[4];
            GUIDrawing::QuadCorners(x0, y0, absoluteSize.x, absoluteSize.y, Vector4{0, 0, 1, 1}, corners);
            const int order[4] = {0, 1, 2, 3};
            GUIDrawing::Emit(corners, order, 4, chosen);
        }
        immediate->End();
    }
    Vector4 ink = captionColor;
    ink.w *= absoluteAlpha;
    // The caption has its own alpha, so it still shows when the background's is 0.
    if (!caption.empty() && ink.w > 0.0f) {
        if (Font* captionFont = font ? font : DefaultButtonFont())
            GUIDrawing::DrawText(captionFont, caption, captionAlignment, *this, ink, captionLayout_);
    }
    GUIBase::Draw();
}

void GUIButton::TestHover(uint32_t pointer)
{
    const bool over = IsPointerOver(*this, pointer);
    if (over != hover) {
        // Stored before the callbacks, so that they already read the new state.
        hover = over;
        if (over)
            OnMouseEnter();
        else
            OnMouseLeave();
    }
    OnMouseMove(LowGUIHalf(pointer), HighGUIHalf(pointer));
}

uint32_t GUIButton::Press(int32_t x, int32_t y, uint32_t button)
{
    // The position is not tested here: hover from the last pointer event decides.
    if (!hover) {
        OnPressOutside(x, y, button);
        return 0;
    }
    // Recorded even while disabled: if the button is enabled before the release, that release
    // still clicks.
    pressedButtons |= ButtonBit(button);
    if (!enabled)
        return 0;
    const uint32_t r = OnPress(x, y, button);
    if (r != 0)
        BringToFront(this);
    return r;
}

uint32_t GUIButton::Release(int32_t x, int32_t y, uint32_t button)
{
    const uint8_t bit = ButtonBit(button);
    if (!hover) {
        OnReleaseOutside(x, y, button);
        // Dropping the bit cancels the click, so coming back over the button and releasing again
        // does nothing more.
        pressedButtons &= uint8_t(~bit);
        return 0;
    }
    if (enabled)
        OnRelease(x, y, button);
    if (bit == 0 || !(pressedButtons & bit))
        return 0;
    // Cleared before OnClick, so the callback no longer sees this button as held.
    pressedButtons &= uint8_t(~bit);
    return enabled ? OnClick(x, y, button) : 0;
}

uint32_t GUIButton::HandleInput(uint32_t code, uint32_t a, uint32_t b)
{
    const int32_t x = LowGUIHalf(b);
    const int32_t y = HighGUIHalf(b);
    if (code == GUIInput::HoverRefresh) {
        if (a != 0) {
            TestHover(b);
        } else {
            hover = false;
            pressedButtons = 0;
        }
    } else if (code == GUIInput::MouseMove) {
        TestHover(b);
    }
    if (const uint32_t r = GUIBase::HandleInput(code, a, b))
        return r;
    // Tested after the hover update, so a transparent button still gets its enter, leave and move
    // callbacks.
    if (inputTransparent)
        return 0;
    const bool doubleClickStyle = (style & GUIStyle::DoubleClick) != 0;
    // Without the DoubleClick style the second press of a quick pair counts as a normal one, so
    // two quick clicks give two OnClick calls. With the style it sets no bit, so the release after
    // it calls OnRelease but not OnClick.
    if (code == GUIInput::ButtonDown || (code == GUIInput::DoubleClick && !doubleClickStyle))
        return Press(x, y, a);
    if (code == GUIInput::DoubleClick) {
        if (!hover || !enabled)
            return 0;
        const uint32_t r = OnDoubleClick(x, y, a);
        if (r != 0)
            BringToFront(this);
        return r;
    }
    if (code == GUIInput::ButtonUp)
        return Release(x, y, a);
    if (code == GUIInput::OcclusionQuery)
        return a == GetSerial() ? GUIInput::kReachable : 0;
    return 0;
}

} // namespace Tessaly
