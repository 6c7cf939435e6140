/*
 * Draws a coloured, optionally textured quad and keeps a hover flag that decides both its colour
 * and which input it swallows. Mouse moves and hover refreshes run TestHover, Draw picks the
 * colour by the flag, and HandleInput answers clicks from it. A click is therefore judged by the
 * last move or refresh, not by its own position.
 */
#include "engine/gui/GUIRect.h"

#include "engine/gui/GUIDrawing.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"

#include <cmath>

namespace Tessaly {

namespace {

bool IsClickCode(uint32_t code)
{
    return code == GUIInput::ButtonDown || code == GUIInput::ButtonUp || code == GUIInput::DoubleClick ||
           code == GUIInput::Wheel;
}

// 0 < value - start < span.
bool StrictlyWithin(float value, float start, float span)
{
    // Both ends are excluded: with start 10 and span 100, the values 11 to 109 pass while 10 and
    // 110 do not.
    const float offset = value - start;
    return 0.0f < offset && offset < span;
}

} // namespace

bool IsPointerOver(const GUIBase& widget, uint32_t pointer)
{
    const float px = float(LowGUIHalf(pointer));
    const float py = float(HighGUIHalf(pointer));
    return StrictlyWithin(px, widget.contentRect.x, widget.absoluteSize.x) &&
           StrictlyWithin(py, widget.contentRect.y, widget.absoluteSize.y);
}

bool GUIRect::TakeTextureSize()
{
    // Only the pair (-1, -1) asks for the texture's size. Once taken, it replaces the marker, so a
    // later texture does not resize the widget.
    if (size.x != -1.0f || size.y != -1.0f)
        return true;
    Vector2 textureSize{0.0f, 0.0f};
    if (!GUIDrawing::TextureSize(texture, textureSize))
        return false;
    size = textureSize;
    // Recomputed here so that this same draw uses it: a 64 x 32 texture at scale (2, 1) gives 128
    // x 32.
    absoluteSize = {size.x * absoluteScale.x, size.y * absoluteScale.y};
    return true;
}

Vector4 GUIRect::ChosenColor() const
{
    Vector4 chosen = hover ? hoverColor : color;
    chosen.w *= absoluteAlpha;
    return chosen;
}

void GUIRect::Draw()
{
    if (!TakeTextureSize())
        return;
    GUIDrawing::UseTexture(texture, true);
    const Vector4 chosen = ChosenColor();
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    // The chosen alpha gates the corner colours too, though they carry their own; the base draw
    // below runs either way.
    if (chosen.w > 0.0f && immediate) {
        const float X = std::floor(absolutePosition.x);
        const float Y = std::floor(absolutePosition.y);
        const float W = std::floor(absoluteSize.x);
        const float H = std::floor(absoluteSize.y);
        immediate->Begin(GUIDrawing::kTriangleStrip);
        GUIDrawing::Corner corners[4];
        if (style & GUIStyle::Border) {
            // The border is a black quad one unit larger on each side, laid down first so the fill
            // leaves only its rim: X 10, W 100 gives 9 to 111.
            GUIDrawing::QuadCorners(X - 1.0f, Y - 1.0f, W + 2.0f, H + 2.0f, Vector4{0, 0, 1, 1}, corners);
            GUIDrawing::Emit(corners, GUIDrawing::kBorderOrder, 5, Vector4{0.0f, 0.0f, 0.0f, chosen.w});
        }
        const float x0 = X - GUIDrawing::HalfPixel();
        const float y0 = Y - GUIDrawing::HalfPixel();
        if (cornerPieces && texture) {
            GUIDrawing::EmitCornerPieces(texture, x0, y0, absoluteSize, chosen);
        } else {
            GUIDrawing::QuadCorners(x0, y0, W, H, textureRect, corners);
            if (cornerColorsOn) {
                Vector4 colors[4];
                for (int i = 0; i < 4; ++i) {
                    colors[i] = cornerColors[i];
                    colors[i].w *= absoluteAlpha;
                }
                GUIDrawing::EmitColored(corners, GUIDrawing::kQuadOrder, 5, colors);
            } else {
                GUIDrawing::Emit(corners, GUIDrawing::kQuadOrder, 5, chosen);
            }
        }
        immediate->End();
    }
    GUIBase::Draw();
}

void GUIRect::TestHover(uint32_t pointer, bool parentClip)
{
    bool over = IsPointerOver(*this, pointer);
    const GUIBase* parent = GetParent();
    if (over && parentClip && parent && (parent->style & GUIStyle::Clip))
        over = StrictlyWithin(float(LowGUIHalf(pointer)), parent->clipRect.x, parent->clipRect.width) &&
               StrictlyWithin(float(HighGUIHalf(pointer)), parent->clipRect.y, parent->clipRect.height);
    if (over == hover)
        return;
    // Set before the callbacks, so an override already sees the new state.
    hover = over;
    if (over)
        OnMouseEnter();
    else
        OnMouseLeave();
}

uint32_t GUIRect::HandleInput(uint32_t code, uint32_t a, uint32_t b)
{
    if (code == GUIInput::HoverRefresh) {
        if (a != 0)
            TestHover(b, false);
        else
            hover = false;
    } else if (code == GUIInput::MouseMove) {
        TestHover(b, true);
    }
    const uint32_t r = GUIBase::HandleInput(code, a, b);
    // Comes after the hover update and the base routing, so a transparent widget still tracks the
    // pointer, but its children's answers are dropped.
    if (inputTransparent)
        return 0;
    if (enabled && IsClickCode(code))
        return r != 0 ? r : (hover ? 1u : 0u);
    if (code == GUIInput::OcclusionQuery) {
        if (queryTransparent && r != GUIInput::kReachable)
            return 0;
        // Reachable when this widget is the one asked about, or when a child answered with more
        // than the covered bit.
        if (a == GetSerial() || (r & ~GUIInput::kCovered) != 0)
            return GUIInput::kReachable;
        if (hover)
            return GUIInput::kCovered;
    }
    return (r & GUIInput::kCovered) ? r : 0;
}

} // namespace Tessaly
