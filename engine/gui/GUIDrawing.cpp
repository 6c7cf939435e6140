/*
 * Builds widget quads as four corners, feeds them to the immediate renderer through an index
 * order, and places and draws text. A widget calls UseTexture first, opens a strip with Begin,
 * calls the emit functions and closes it with End; the emit functions do neither themselves. Text
 * takes its own path: DrawText measures it, gets a pen position from PlaceText, fits the text to
 * the clip width and hands it to the font.
 */
#include "engine/gui/GUIDrawing.h"

#include "engine/font/Font.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/ShaderManager.h"

#include <cmath>

namespace Tessaly::GUIDrawing {

namespace {

constexpr float kThird = 0.33333334f;

// The pen offset along one axis for an alignment nibble: 1 start, 2 centre, 4 end.
float AlignedOffset(uint32_t nibble, float span, float centred)
{
    // Every other nibble, 0 included, falls through to the start.
    if (nibble == 2)
        return centred;
    if (nibble == 4)
        return span;
    return 0.0f;
}

} // namespace

// A border followed by a quad runs 0 1 2 3 3, then 0 0 1 2 3. Each triangle across that join has
// two equal vertices and no area, so nothing appears between the shapes.
const int kBorderOrder[5] = {0, 1, 2, 3, 3};
const int kQuadOrder[5] = {0, 0, 1, 2, 3};
// Repeated at both ends, so pieces can follow one another in one strip.
const int kPieceOrder[6] = {0, 0, 1, 2, 3, 3};

void UseTexture(BaseTexture* texture, bool blend)
{
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(texture != nullptr, false, false);
    if (Renderer* renderer = Renderer::Instance()) {
        renderer->SetTexture(0, texture);
        // Without `blend` the current mode stays as it is; it is not switched off.
        if (blend)
            renderer->SetBlendMode(1);
    }
    if (texture)
        texture->MarkUsed();
}

bool TextureSize(BaseTexture* texture, Vector2& size)
{
    if (!texture)
        return false;
    // The size is read only once the texture is ready to draw: a loader thread writes it.
    if (!texture->IsReadyToDraw() || texture->GetWidth() == 0 || texture->GetHeight() == 0) {
        // Asked for only in LS_NONE, so drawing each frame does not ask again while a load is
        // under way.
        if (texture->GetLoadingState() == LS_NONE)
            texture->Load();
        return false;
    }
    size = {float(texture->GetWidth()), float(texture->GetHeight())};
    return true;
}

float HalfPixel()
{
    Renderer* renderer = Renderer::Instance();
    return renderer && renderer->GetCaps() && renderer->GetCaps()->HalfTexelOffset ? 0.5f : 0.0f;
}

void QuadCorners(float x, float y, float w, float h, const Vector4& uv, Corner out[4])
{
    // This order is already a strip: triangles 0 1 2 and 1 2 3 cover the rectangle.
    out[0] = {x, y, uv.x, uv.y};
    out[1] = {x + w, y, uv.z, uv.y};
    out[2] = {x, y + h, uv.x, uv.w};
    out[3] = {x + w, y + h, uv.z, uv.w};
}

void Emit(const Corner corners[4], const int* order, int count, const Vector4& color)
{
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!immediate)
        return;
    // Set once, before the loop, for all the vertices that follow.
    immediate->ColorV(color);
    for (int i = 0; i < count; ++i) {
        const Corner& c = corners[order[i]];
        immediate->TexCoord(c.u, c.v);
        immediate->Vertex(c.x, c.y, kDepth);
    }
}

void EmitColored(const Corner corners[4], const int* order, int count, const Vector4 colors[4])
{
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!immediate)
        return;
    for (int i = 0; i < count; ++i) {
        const Corner& c = corners[order[i]];
        // Looked up through the order like the position, so a repeated vertex keeps its corner's
        // colour.
        immediate->ColorV(colors[order[i]]);
        immediate->TexCoord(c.u, c.v);
        immediate->Vertex(c.x, c.y, kDepth);
    }
}

void EmitCornerPieces(BaseTexture* texture, float x0, float y0, const Vector2& absoluteSize, const Vector4& color)
{
    // The texture must not be null: it is used without a test.
    if (!texture->IsReadyToDraw())
        return;
    const float w3 = float(texture->GetWidth()) * kThird;
    const float h3 = float(texture->GetHeight()) * kThird;
    // Pieces keep the texture's pixel size and are not stretched. A 96 pixel wide texture over a
    // 200 wide box at x0 = 10 gives pieces 32 wide, the right ones at 178. The space between them
    // stays empty, and a box narrower than 64 makes them overlap.
    const float right = x0 + absoluteSize.x - w3;
    const float bottom = y0 + absoluteSize.y - h3;
    const struct {
        float x, y, u, v;
    } pieces[4] = {{x0, y0, 0.0f, 0.0f}, {right, y0, 0.66f, 0.0f}, {x0, bottom, 0.0f, 0.66f}, {right, bottom, 0.66f, 0.66f}};
    for (const auto& piece : pieces) {
        Corner corners[4];
        QuadCorners(piece.x, piece.y, w3, h3, Vector4{piece.u, piece.v, piece.u + 0.33f, piece.v + 0.33f}, corners);
        Emit(corners, kPieceOrder, 6, color);
    }
}

Vector2 PlaceText(const Font* font, float width, uint32_t alignment, const Vector2& position, const Vector2& size)
{
    // For alignment 0x22, a box of 100 by 40, a text 60 wide and a font size of 12, the pen is 20
    // right of and 24 below the box's corner. A text wider than the box gets a negative offset
    // when centred or right-aligned, so it starts left of the box.
    Vector2 pen{position.x + AlignedOffset(alignment & 0x0F, size.x - width, (size.x - width) * 0.5f),
                position.y + AlignedOffset((alignment >> 4) & 0x0F, size.y, size.y * 0.5f)};
    pen.y += float(font->Size / 3);
    return pen;
}

void DrawText(Font* font, const std::string& text, uint32_t alignment, const GUIBase& widget, const Vector4& color,
              TextLayout& layout)
{
    // Measured on the text as given, before it is fitted to the clip width.
    const Vector2 pen = PlaceText(font, layout.Width(font, text), alignment, widget.absolutePosition, widget.absoluteSize);
    if (ShaderManager* shaders = ShaderManager::Instance())
        shaders->SetBasicShaders(true, false, false);
    const std::string& fitted = layout.Fitted(font, text, widget.clipRect.width);
    font->DrawText(EngineString(fitted.c_str()), color, Vector2{std::floor(pen.x), std::floor(pen.y)}, false);
}

ScissorRect ScissorOf(const GUIBox& clip)
{
    // Edges are truncated, not the width: x 10.6 and width 5.6 give 10 and 16, where a truncated
    // width would give 15.
    return {int32_t(clip.x), int32_t(clip.y), int32_t(clip.x + clip.width), int32_t(clip.y + clip.height)};
}

} // namespace Tessaly::GUIDrawing
