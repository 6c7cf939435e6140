#include "engine/runtime/math/ColorHsl.h"

#include <algorithm>
#include <cmath>

namespace Tessaly {

namespace {

float ClampHsl(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// One channel of the HSL-to-RGB conversion at hue position t (in turns).
float HueChannel(float p, float q, float t)
{
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    if (t < 1.0f / 6.0f)
        return p + (q - p) * 6.0f * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3.0f)
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

} // namespace

Vector3 RgbToHsl(const Vector3& rgb)
{
    const float high = std::max({rgb.x, rgb.y, rgb.z});
    const float low = std::min({rgb.x, rgb.y, rgb.z});
    const float lightness = (high + low) * 0.5f;
    const float range = high - low;
    if (range <= 0.0f)
        return {0.0f, 0.0f, ClampHsl(lightness)};
    const float saturation = lightness > 0.5f ? range / (2.0f - high - low) : range / (high + low);
    float hue;
    if (high == rgb.x)
        hue = (rgb.y - rgb.z) / range + (rgb.y < rgb.z ? 6.0f : 0.0f);
    else if (high == rgb.y)
        hue = (rgb.z - rgb.x) / range + 2.0f;
    else
        hue = (rgb.x - rgb.y) / range + 4.0f;
    return {hue * 60.0f, ClampHsl(saturation), ClampHsl(lightness)};
}

Vector3 HslToRgb(const Vector3& hsl)
{
    float hue = hsl.x > 180.0f ? hsl.x - 360.0f : hsl.x;
    hue /= 360.0f;
    hue -= std::floor(hue);
    const float saturation = ClampHsl(hsl.y);
    const float lightness = hsl.z;
    if (saturation <= 0.0f)
        return {ClampHsl(lightness), ClampHsl(lightness), ClampHsl(lightness)};
    const float q = lightness < 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    const float p = 2.0f * lightness - q;
    return {ClampHsl(HueChannel(p, q, hue + 1.0f / 3.0f)), ClampHsl(HueChannel(p, q, hue)),
            ClampHsl(HueChannel(p, q, hue - 1.0f / 3.0f))};
}

} // namespace Tessaly
