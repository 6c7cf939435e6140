// The game screens' drawing operations through the immediate renderer: textured quads in screen
// pixels (x right, y down), rotated quads, sprite-sheet cells, bars and nine-slice panels, each one
// batch drawn with the renderer's current texture, blend mode, transform and the immediate
// renderer's current colour; and the fitting of a text to a pixel width. Main thread; nothing is
// drawn without an immediate renderer.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <string>

namespace Tessaly {
class BaseTexture;
class Font;
} // namespace Tessaly

// The depth of the operations that use the global depth (0.5 unless a caller changes it).
float GetQuadDepth();
void SetQuadDepth(float depth);

// A strip of four at depth 0.5: (x, y), (x + w, y), (x, y + h), (x + w, y + h), texture
// coordinates 0..1 (or the rectangle ua, va, ub, vb).
void DrawQuad(const Tessaly::Vector2& position, const Tessaly::Vector2& size);
void DrawQuadUV(const Tessaly::Vector4& rect, const Tessaly::Vector2& position, const Tessaly::Vector2& size);
// The same after snapping: each value floored, then 0.5 off x and y when the renderer needs the
// half-pixel offset.
void DrawScreenQuad(const Tessaly::Vector2& position, const Tessaly::Vector2& size);
void DrawScreenQuadUV(const Tessaly::Vector2& position, const Tessaly::Vector2& size, const Tessaly::Vector4& rect);
// A strip of four at depth 0.5 through corners given as top-left, top-right, bottom-left,
// bottom-right (any shape), with the texture's corners (0, 0), (1, 0), (0, 1), (1, 1).
void DrawCornerQuad(const Tessaly::Vector2 corners[4]);
// Two triangles around the centre, turned by `angle` radians; at depth 0.5, or the global depth.
void DrawRotatedQuad(float cx, float cy, float w, float h, float angle);
void DrawRotatedQuadDepth(float cx, float cy, float w, float h, float angle);
// Cell (column, row) of a texture of columns x rows cells, w x h centred on (cx, cy); global depth.
void DrawSpriteCell(int column, float cx, float cy, float w, float h, int columns, int row, int rows);
// A bar of the texture's four side-by-side cells: `fill` (0..1) of cell `cell` over that share of
// the width, centred on (cx, cy); global depth.
void DrawBarQuad(float cell, float width, float cx, float cy, float height, float fill);
// Nine quads of the texture's 3 x 3 grid over x .. x + width and 0 .. height (corners a third of
// the texture's size); nothing without a texture or while it is not ready to draw.
void DrawNineSlice(Tessaly::BaseTexture* texture, float x, float width, float height);
// The characters whose single widths (summed) stay below maxWidth; when cut, the last two kept
// become "." (the one before last only when three or more are kept). Any length; no font: the
// text unchanged.
std::string FitTextToWidth(Tessaly::Font* font, const std::string& text, float maxWidth);
