// The drawing steps the engine widgets share: the built-in immediate shader and texture, quads
// added to one triangle strip (a quad after another repeats a vertex so the joins are degenerate),
// the half-pixel shift the renderer asks for, and a text placed in a box by alignment nibbles.
// Main thread; each does nothing without a renderer or immediate renderer.
#pragma once
#include "engine/gui/GUIBase.h"
#include "engine/font/TextLayout.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/math/Vector.h"

#include <string>

namespace Tessaly {

class BaseTexture;
class Font;

namespace GUIDrawing {

// The renderer's primitive codes the widgets draw with.
constexpr int32_t kLineList = 1;
constexpr int32_t kLineStrip = 2;
constexpr int32_t kTriangleStrip = 4;
// The depth of every widget vertex.
constexpr float kDepth = 0.5f;

// One strip vertex: position, colour, texture coordinates.
struct Corner {
    float x, y;
    float u, v;
};

// Selects the built-in shader (textured with a texture), binds the texture (or none) to unit 0
// and, with `blend`, alpha blending. A texture not loaded yet is asked to load; its idle time is
// reset so that it is not unloaded while shown.
void UseTexture(BaseTexture* texture, bool blend);
// The texture's size once it is ready to draw with one above 0 on both sides, else false (a load
// is asked for if none was).
bool TextureSize(BaseTexture* texture, Vector2& size);
// 0.5 when the renderer needs Direct3D 9's half-pixel offset, else 0.
float HalfPixel();
// The four corners top-left, top-right, bottom-left, bottom-right of (x, y, w, h) with the
// texture rectangle (uMin, vMin, uMax, vMax).
void QuadCorners(float x, float y, float w, float h, const Vector4& uv, Corner out[4]);
// Emits the corners in `order` (indices into `corners`) in `color`, every vertex at depth 0.5.
void Emit(const Corner corners[4], const int* order, int count, const Vector4& color);
// The same with one colour per corner.
void EmitColored(const Corner corners[4], const int* order, int count, const Vector4 colors[4]);
// Vertex orders: the border (last repeated), a quad (first repeated), a corner piece (first and
// last repeated).
extern const int kBorderOrder[5];
extern const int kQuadOrder[5];
extern const int kPieceOrder[6];
// Four corner thirds of the texture over the box at (x0, y0) with the widget's absolute size;
// nothing while the texture is not ready to draw.
void EmitCornerPieces(BaseTexture* texture, float x0, float y0, const Vector2& absoluteSize, const Vector4& color);
// The pen position of a text `width` wide in `box` for the alignment nibbles (1 left/top,
// 2 centre/middle, 4 right/bottom): x from the width, y from the height plus a third of the font
// size.
Vector2 PlaceText(const Font* font, float width, uint32_t alignment, const Vector2& position, const Vector2& size);
// Fits the text into the clip rect's width and draws it at the floored pen position (textured
// built-in shader), its alpha already multiplied; `layout` keeps the widget's measure and wrap.
void DrawText(Font* font, const std::string& text, uint32_t alignment, const GUIBase& widget, const Vector4& color,
              TextLayout& layout);
// The scissor rectangle of a clip rect, each edge truncated toward zero.
ScissorRect ScissorOf(const GUIBox& clip);

} // namespace GUIDrawing
} // namespace Tessaly
