// Conversions between red-green-blue colours and hue-saturation-lightness, for colour correction.
// Hue is in degrees; every other channel is 0..1.
#pragma once
#include "engine/runtime/math/Vector.h"

namespace Tessaly {

// (hue 0..360, saturation, lightness) of an RGB colour; saturation and lightness are clamped to
// 0..1, and a grey gives (0, 0, lightness).
Vector3 RgbToHsl(const Vector3& rgb);
// The RGB colour of (hue, saturation, lightness): hues above 180 are taken minus 360, any hue is
// wrapped into one turn, saturation is clamped to 0..1 and each result channel to 0..1.
Vector3 HslToRgb(const Vector3& hsl);

} // namespace Tessaly
