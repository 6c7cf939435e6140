/*
 * Draws a flat rectangle, then its text, then whatever the base draws. The scissor is changed for
 * the text alone and put back before the base draw.
 */
#include "engine/gui/GUITextRect.h"

#include "engine/gui/GUIDrawing.h"
#include "engine/render/ImmediateRenderer.h"

#include <cmath>

namespace Tessaly {

void GUITextRect::Draw()
{
    if (!TakeTextureSize())
        return;
    GUIDrawing::UseTexture(texture, true);
    const Vector4 chosen = ChosenColor();
    if (ImmediateRenderer* immediate = ImmediateRenderer::Instance()) {
        float X = std::floor(absolutePosition.x);
        float Y = std::floor(absolutePosition.y);
        float W = std::floor(absoluteSize.x);
        float H = std::floor(absoluteSize.y);
        immediate->Begin(GUIDrawing::kTriangleStrip);
        GUIDrawing::Corner corners[4];
        if (style & GUIStyle::Border) {
            // Here the border lies inside the widget, so the fill shrinks: X 10, W 100 fills 11 to
            // 109.
            GUIDrawing::QuadCorners(X, Y, W, H, Vector4{0, 0, 1, 1}, corners);
            GUIDrawing::Emit(corners, GUIDrawing::kBorderOrder, 5, Vector4{0.0f, 0.0f, 0.0f, chosen.w});
            X += 1.0f;
            Y += 1.0f;
            W -= 2.0f;
            H -= 2.0f;
        }
        GUIDrawing::QuadCorners(X, Y, W, H, Vector4{0, 0, 1, 1}, corners);
        GUIDrawing::Emit(corners, GUIDrawing::kQuadOrder, 5, chosen);
        immediate->End();
    }
    Renderer* renderer = Renderer::Instance();
    if (!text.empty() && renderer) {
        // Copied before the clip style may replace them, so that an outer scissor survives this
        // widget.
        const bool keptOn = renderer->ScissorOn;
        const ScissorRect kept = renderer->Scissor;
        if (style & GUIStyle::Clip) {
            const ScissorRect own = GUIDrawing::ScissorOf(clipRect);
            renderer->SetScissorRect(&own);
        }
        if (font) {
            Vector4 ink = textColor;
            ink.w *= absoluteAlpha;
            // The member layout is handed in on each draw, so it lasts from one draw to the next.
            GUIDrawing::DrawText(font, text, textAlignment, *this, ink, textLayout_);
        }
        // A null rectangle stands for no scissor, the state to return to when none was on.
        renderer->SetScissorRect(keptOn ? &kept : nullptr);
    }
    GUIBase::Draw();
}

} // namespace Tessaly
