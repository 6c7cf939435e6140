// Conversions between red-green-blue colours and hue-saturation-lightness, for colour correction,
// in double precision. Hue is in degrees.
#pragma once

namespace Tessaly {

// Three channels in double precision: (red, green, blue) or (hue, saturation, lightness).
struct Color3d {
    double x, y, z;
};

// (hue, saturation, lightness) of an RGB colour. The hue is the 60-degree sector formula taken
// modulo 360 with its sign kept (a red-dominant colour with more blue than green has a negative
// hue); saturation and lightness are clamped to 0..1, except that a grey gives (0, 0, its
// channel value) unclamped.
Color3d RgbToHsl(double red, double green, double blue);
// The RGB colour of (hue, saturation, lightness): hues above 180 are taken minus 360, each
// channel's hue position is moved up one turn once when below zero (no further wrap), saturation
// is clamped to 0..1 (lightness is not) and each result channel to 0..1.
Color3d HslToRgb(double hue, double saturation, double lightness);

} // namespace Tessaly
