// The state the in-game HUD widgets set around their drawing: the back buffer's size, the
// renderer's world transform as a uniform scale and a move, a GUI texture of the screen holder
// bound with the plain 2D shading and alpha blending, the immediate renderer's colour, and a text
// drawn with a game font. Main thread; without a renderer, game or font each does nothing.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <string>

namespace Tessaly {
class BaseTexture;
class Font;
} // namespace Tessaly

// The screen height the HUD's sizes are given for; a screen of H lines draws them H / 1080 as large.
constexpr float kHUDDesignLines = 1080.0f;

// The back buffer's width and height in pixels; (0, 0) without a source.
Tessaly::Vector2 HUDScreenSize();
// How large the HUD's design units draw: the back buffer's height / 1080; 1 without a source.
float HUDScale();
// World transform: scale (s, s, s), then a move to (x, y); identity with (1, 0, 0).
void SetHUDTransform(float scale, float x, float y);
// The same with a scale per axis (x, y, z).
void SetHUDTransformScaled(const Tessaly::Vector3& scale, float x, float y);
void ResetHUDTransform();
// Binds the holder's GUI texture `index` (found again by name when it was deleted) and answers it;
// null, and nothing bound, when the game has no such texture.
Tessaly::BaseTexture* UseHUDTexture(int index);
// The colour the next HUD quads take.
void SetHUDColor(const Tessaly::Vector4& colour);
// The text with its pen (the start of the baseline) at (x, y) in the colour; nothing without a font.
void DrawHUDText(Tessaly::Font* font, const std::string& text, const Tessaly::Vector4& colour, float x, float y);
// The text's width in the font; 0 without one.
float HUDTextWidth(Tessaly::Font* font, const std::string& text);
