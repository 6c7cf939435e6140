/*
 * Converts colours between RGB and HSL: RgbToHsl derives the hue from whichever channel is
 * largest, and HslToRgb evaluates one curve, HueChannel, at three positions a third of a turn
 * apart.
 */
#include "engine/runtime/math/ColorHsl.h"

#include <algorithm>
#include <cmath>

namespace Tessaly {

namespace {

double Clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// One channel of the HSL-to-RGB conversion at hue position t (in turns).
double HueChannel(double p, double q, double t)
{
    if (t < 0.0)
        t += 1.0;
    double channel = p;
    if (t < 1.0 / 6.0)
        channel = p + (q - p) * 6.0 * t;
    else if (t < 0.5)
        channel = q;
    else if (t < 2.0 / 3.0)
        channel = p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return Clamp01(channel);
}

} // namespace

Color3d RgbToHsl(double red, double green, double blue)
{
    const double high = std::max({red, green, blue});
    const double low = std::min({red, green, blue});
    const double range = high - low;
    // A grey has no hue and would divide by a zero range below; returning here also keeps black
    // and white from a zero divisor in the saturation.
    if (range == 0.0)
        return {0.0, 0.0, high};
    const double lightness = (high + low) / 2.0;
    const double saturation = lightness <= 0.5 ? range / (2.0 * lightness) : range / (2.0 - 2.0 * lightness);
    double hue;
    if (high == red)
        hue = (green - blue) / range * 60.0;
    else if (high == green)
        hue = (blue - red) / range * 60.0 + 120.0;
    else
        hue = (red - green) / range * 60.0 + 240.0;
    return {std::fmod(hue, 360.0), Clamp01(saturation), Clamp01(lightness)};
}

Color3d HslToRgb(double hue, double saturation, double lightness)
{
    const double s = Clamp01(saturation);
    const double l = lightness;
    const double q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
    const double p = 2.0 * l - q;
    // Blue, hue 240, becomes -1/3 turn: red is read at 0, green at -1/3 and blue at -2/3;
    // HueChannel lifts the last two to 2/3 and 1/3, so blue gets q.
    const double h = (hue <= 180.0 ? hue : hue - 360.0) / 360.0;
    return {HueChannel(p, q, h + 1.0 / 3.0), HueChannel(p, q, h), HueChannel(p, q, h - 1.0 / 3.0)};
}

} // namespace Tessaly
