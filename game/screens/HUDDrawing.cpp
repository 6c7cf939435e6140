/*
 * Draws the HUD's textured rectangles through the immediate renderer and shortens text to a width.
 * The public functions turn their arguments into four corners with texture coordinates, which go
 * out either as a strip at a fixed depth or as two triangles at a chosen one. Nothing here sets a
 * texture or a colour, so the caller does that first. The only shared state is the quad depth,
 * which stays as set until the next SetQuadDepth. Without an immediate renderer the drawing calls
 * do nothing.
 */
#include "game/screens/HUDDrawing.h"

#include "engine/font/Font.h"
#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"

#include <cmath>

using namespace Tessaly;

namespace {

constexpr float kFixedDepth = 0.5f;
constexpr int32_t kHudTriangleList = 3;
constexpr int32_t kHudTriangleStrip = 4;
// Share of the texture taken by one nine-slice cell. Cells start at 0, 0.33 and 0.66, so the last
// one ends at 0.99.
constexpr float kSliceCell = 0.33f;

// Read by DrawRotatedQuadDepth, DrawSpriteCell and DrawBarQuad; the other quads use kFixedDepth
// and ignore it.
float g_quadDepth = 0.5f;

struct HudVertex {
    float x, y, u, v;
};

// The six vertices of two triangles: top-left, top-right, bottom-left, top-right, bottom-left,
// bottom-right.
void EmitTriangles(ImmediateRenderer& immediate, const HudVertex corners[4], float depth)
{
    // Indexes corners ordered top-left, top-right, bottom-left, bottom-right. The two triangles
    // wind in opposite directions, so back-face culling would drop one of them.
    static const int kOrder[6] = {0, 1, 2, 1, 2, 3};
    for (int i : kOrder) {
        immediate.TexCoord(corners[i].u, corners[i].v);
        immediate.Vertex(corners[i].x, corners[i].y, depth);
    }
}

// The axis-aligned corners of (x0, y0) .. (x1, y1) with the texture rectangle.
void BoxCorners(float x0, float y0, float x1, float y1, const Vector4& uv, HudVertex out[4])
{
    // The texture rectangle holds two corners, (left, top, right, bottom), not a corner and a
    // size.
    out[0] = {x0, y0, uv.x, uv.y};
    out[1] = {x1, y0, uv.z, uv.y};
    out[2] = {x0, y1, uv.x, uv.w};
    out[3] = {x1, y1, uv.z, uv.w};
}

void DrawBox(float x0, float y0, float x1, float y1, const Vector4& uv, float depth)
{
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!immediate)
        return;
    HudVertex corners[4];
    BoxCorners(x0, y0, x1, y1, uv, corners);
    immediate->Begin(kHudTriangleList);
    EmitTriangles(*immediate, corners, depth);
    immediate->End();
}

void RotatedQuad(float cx, float cy, float w, float h, float angle, float depth)
{
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!immediate)
        return;
    // The angle is in radians, and a positive one turns counter-clockwise on screen because y
    // grows downward: at a quarter turn the offset (2, 0) becomes (0, -2), above the centre.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float dx[4] = {-w / 2, w / 2, -w / 2, w / 2};
    const float dy[4] = {-h / 2, -h / 2, h / 2, h / 2};
    HudVertex corners[4];
    // The bits of i give the texture corner: i = 2 gives (0, 1), the bottom left, matching the
    // order of dx and dy.
    for (int i = 0; i < 4; ++i)
        corners[i] = {cx + c * dx[i] + s * dy[i], cy - s * dx[i] + c * dy[i], float(i & 1), float(i >> 1)};
    immediate->Begin(kHudTriangleList);
    EmitTriangles(*immediate, corners, depth);
    immediate->End();
}

// A strip of the four corners at depth 0.5, in their order.
void DrawStrip(const HudVertex corners[4])
{
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!immediate)
        return;
    // A strip of four vertices forms the triangles 0-1-2 and 1-2-3, the same pair EmitTriangles
    // spells out with six.
    immediate->Begin(kHudTriangleStrip);
    for (int i = 0; i < 4; ++i) {
        immediate->TexCoord(corners[i].u, corners[i].v);
        immediate->Vertex(corners[i].x, corners[i].y, kFixedDepth);
    }
    immediate->End();
}

// Answers false when the renderer or its capabilities are not there, so positions then stay on
// whole pixels.
bool NeedsHalfPixel()
{
    Renderer* renderer = Renderer::Instance();
    return renderer && renderer->GetCaps() && renderer->GetCaps()->HalfTexelOffset;
}

// Changes its arguments in place, which is why callers pass copies. Position (10.7, 20.2) and size
// (32.9, 16) become (10, 20) and (32, 16); with the half-pixel offset the position ends at (9.5,
// 19.5) and the size stays whole. A size below 1 becomes 0.
void Snap(Vector2& position, Vector2& size)
{
    position = {std::floor(position.x), std::floor(position.y)};
    size = {std::floor(size.x), std::floor(size.y)};
    if (NeedsHalfPixel()) {
        position.x -= 0.5f;
        position.y -= 0.5f;
    }
}

} // namespace

float GetQuadDepth()
{
    return g_quadDepth;
}

void SetQuadDepth(float depth)
{
    g_quadDepth = depth;
}

void DrawQuad(const Vector2& position, const Vector2& size)
{
    DrawQuadUV(Vector4{0.0f, 0.0f, 1.0f, 1.0f}, position, size);
}

void DrawQuadUV(const Vector4& rect, const Vector2& position, const Vector2& size)
{
    HudVertex corners[4];
    BoxCorners(position.x, position.y, position.x + size.x, position.y + size.y, rect, corners);
    DrawStrip(corners);
}

// The corners come row by row: top-left, top-right, bottom-left, bottom-right. Given in order
// around the outline, the strip's triangles would not cover the shape.
void DrawCornerQuad(const Vector2 corners[4])
{
    const HudVertex strip[4] = {{corners[0].x, corners[0].y, 0.0f, 0.0f},
                                {corners[1].x, corners[1].y, 1.0f, 0.0f},
                                {corners[2].x, corners[2].y, 0.0f, 1.0f},
                                {corners[3].x, corners[3].y, 1.0f, 1.0f}};
    DrawStrip(strip);
}

void DrawScreenQuad(const Vector2& position, const Vector2& size)
{
    Vector2 p = position;
    Vector2 s = size;
    Snap(p, s);
    DrawQuad(p, s);
}

// Takes the texture rectangle last, while DrawQuadUV takes it first.
void DrawScreenQuadUV(const Vector2& position, const Vector2& size, const Vector4& rect)
{
    Vector2 p = position;
    Vector2 s = size;
    Snap(p, s);
    DrawQuadUV(rect, p, s);
}

void DrawRotatedQuad(float cx, float cy, float w, float h, float angle)
{
    RotatedQuad(cx, cy, w, h, angle, kFixedDepth);
}

void DrawRotatedQuadDepth(float cx, float cy, float w, float h, float angle)
{
    RotatedQuad(cx, cy, w, h, angle, g_quadDepth);
}

void DrawSpriteCell(int column, float cx, float cy, float w, float h, int columns, int row, int rows)
{
    // Column and row count from 0, and the totals must not be 0. Column 1 of 4 in row 0 of 2
    // covers u 0.25 to 0.5 and v 0 to 0.5.
    const Vector4 uv{float(column) / float(columns), float(row) / float(rows), float(column + 1) / float(columns),
                     float(row + 1) / float(rows)};
    DrawBox(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, uv, g_quadDepth);
}

void DrawBarQuad(float cell, float width, float cx, float cy, float height, float fill)
{
    // The left edge stays put and the picture is cropped, not squeezed. With cx 200, width 100,
    // cell 1 and fill 0.5 the bar runs from x 150 to 200 and u from 0.25 to 0.375. The fill is not
    // clamped, so it should lie in 0 to 1.
    const float x0 = cx - width / 2;
    DrawBox(x0, cy - height / 2, x0 + width * fill, cy + height / 2, Vector4{cell / 4, 0.0f, (cell + fill) / 4, 1.0f},
            g_quadDepth);
}

void DrawNineSlice(BaseTexture* texture, float x, float width, float height)
{
    ImmediateRenderer* immediate = ImmediateRenderer::Instance();
    if (!texture || !texture->IsReadyToDraw() || !immediate)
        return;
    // Corner size in pixels, taken from the texture, so corners keep their size while edges and
    // centre stretch. A texture 100 wide gives f = 33; with x = 10 and width = 200, right is 177
    // and the centre spans 43 to 177. The panel has to be at least 2f by 2g, or the middle parts
    // get negative sizes.
    const float f = float(texture->GetWidth()) * kSliceCell;
    const float g = float(texture->GetHeight()) * kSliceCell;
    const float right = x + width - f;
    const struct {
        float u, v, x, y, w, h;
    } parts[9] = {
        {0.0f, 0.0f, x, 0.0f, f, g},                        // top left
        {0.66f, 0.0f, right, 0.0f, f, g},                   // top right
        {0.0f, 0.66f, x, height - g, f, g},                 // bottom left
        {0.66f, 0.66f, right, height - g, f, g},            // bottom right
        {0.33f, 0.33f, x + f, g, width - 2 * f, height - 2 * g},  // centre
        {0.0f, 0.33f, x, g, f, height - 2 * g},             // left
        {0.66f, 0.33f, right, g, f, height - 2 * g},        // right
        {0.33f, 0.0f, x + f, 0.0f, width - 2 * f, g},       // top
        {0.33f, 0.66f, x + f, height - g, width - 2 * f, g}, // bottom
    };
    // All nine parts go out in one batch of 54 vertices.
    immediate->Begin(kHudTriangleList);
    for (const auto& part : parts) {
        HudVertex corners[4];
        BoxCorners(part.x, part.y, part.x + part.w, part.y + part.h,
                   Vector4{part.u, part.v, part.u + kSliceCell, part.v + kSliceCell}, corners);
        EmitTriangles(*immediate, corners, kFixedDepth);
    }
    immediate->End();
}

std::string FitTextToWidth(Font* font, const std::string& text, float maxWidth)
{
    if (!font)
        return text;
    std::string kept;
    float sum = 0.0f;
    for (char c : text) {
        const char single[2] = {c, '\0'};
        // Characters are measured one at a time and their widths added up, so spacing between
        // particular pairs is not counted.
        sum += float(font->MeasureText(EngineString(single)));
        // Reaching the limit exactly already cuts. At 10 per character and a limit of 50, "ABCDEF"
        // keeps "ABCD", which becomes "AB..".
        if (sum >= maxWidth)
            break;
        kept += c;
    }
    // The dots replace the last kept characters instead of being added. Two kept characters get
    // one dot, and a single one stays as it is.
    if (kept.size() < text.size()) {
        if (kept.size() >= 3)
            kept[kept.size() - 2] = '.';
        if (kept.size() >= 2)
            kept[kept.size() - 1] = '.';
    }
    return kept;
}
