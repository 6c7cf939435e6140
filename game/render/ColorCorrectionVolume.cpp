#include "game/render/ColorCorrectionVolume.h"

#include "engine/asset/TextureImage.h"
#include "engine/runtime/math/ColorHsl.h"

#include "engine/runtime/object/SValue.h"
#include "engine/runtime/object/Scriptable.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace Tessaly;

namespace {

float LayerChannel(float t, const ColorLayer& layer)
{
    // A negative base has no real power: it stays at 0 before the gamma.
    const float base = std::max((t + layer.brightness - 0.5f) * layer.contrast + 0.5f, 0.0f);
    return std::pow(base, layer.gamma);
}

float MixChannel(float c, float u, float opacity)
{
    return std::clamp((1.0f - opacity) * c + opacity * u, 0.0f, 1.0f);
}

// The texel index the fill's coordinate stands for: the fill passes i / 32.
float VolumeStep(float coordinate)
{
    return std::round(coordinate * kColorVolumeSide) / float(kColorVolumeSide - 1);
}

// The attribute `name` (with "_n" for layer n >= 0) as a float; `fallback` when the object has none.
float ColorAttribute(const Scriptable& source, const char* name, int layer, float fallback)
{
    const std::string attribute = layer < 0 ? std::string(name) : std::string(name) + "_" + std::to_string(layer);
    const SValue value = Scriptable::GetAttributeValue(&source, attribute.c_str(), 0);
    return value.IsVoid() ? fallback : value.ToFloat();
}

} // namespace

Vector3 CorrectColor(const ColorLayer* layers, const Vector3& colour)
{
    Vector3 c = colour;
    for (int i = 0; i < kColorLayers; ++i) {
        const ColorLayer& layer = layers[i];
        if (!layer.enabled)
            continue;
        Vector3 s = c;
        if (layer.colorize) {
            const float grey = 0.11f * c.x + 0.61f * c.y + 0.31f * c.z;
            s = {grey, grey, grey};
        }
        Vector3 hsl = RgbToHsl(s);
        hsl.x += layer.hue;
        hsl.y += layer.saturation;
        hsl.z += layer.luminance;
        const Vector3 t = HslToRgb(hsl);
        c = {MixChannel(c.x, LayerChannel(t.x, layer), layer.opacity),
             MixChannel(c.y, LayerChannel(t.y, layer), layer.opacity),
             MixChannel(c.z, LayerChannel(t.z, layer), layer.opacity)};
    }
    return c;
}

TextureImage* NewColorVolume()
{
    TextureImage* image = TextureImage::New();
    if (image && !image->Create(kColorVolumeSide, kColorVolumeSide, kColorVolumeSide, BGRA8, Kind3D, 1)) {
        image->Delete();
        return nullptr;
    }
    return image;
}

bool FillColorVolume(TextureImage& volume, const ColorLayer* layers)
{
    if (volume.kind != Kind3D || volume.format != BGRA8 || volume.width != kColorVolumeSide ||
        volume.height != kColorVolumeSide || volume.depth != kColorVolumeSide)
        return false;
    return volume.Fill3D([layers](float u, float v, float w) {
        const Vector3 c = CorrectColor(layers, {VolumeStep(u), VolumeStep(v), VolumeStep(w)});
        return FillColor{c.x, c.y, c.z, 1.0f};
    });
}

void ReadColorCorrection(const Scriptable& source, ColorLayer* layers, ColorCorrectionBloom& bloom)
{
    const ColorCorrectionBloom defaults;
    bloom.factor = ColorAttribute(source, "BloomFullscreenFactor", -1, defaults.factor);
    bloom.intensity = ColorAttribute(source, "BloomIntensity", -1, defaults.intensity);
    bloom.size = ColorAttribute(source, "BloomSize", -1, defaults.size);
    bloom.threshold = ColorAttribute(source, "BloomThreshold", -1, defaults.threshold);
    for (int i = 0; i < kColorLayers; ++i) {
        layers[i].enabled = 0;
        if (ColorAttribute(source, "Enabled", i, 0.0f) == 0.0f)
            continue;
        const ColorLayer fresh;
        ColorLayer& layer = layers[i];
        layer.enabled = 1;
        layer.colorize = ColorAttribute(source, "Colorize", i, 0.0f) != 0.0f;
        layer.opacity = ColorAttribute(source, "Opacity", i, fresh.opacity);
        layer.contrast = ColorAttribute(source, "Contrast", i, fresh.contrast);
        layer.brightness = ColorAttribute(source, "Brightness", i, fresh.brightness);
        layer.gamma = ColorAttribute(source, "Gamma", i, fresh.gamma);
        layer.hue = ColorAttribute(source, "Hue", i, fresh.hue);
        layer.saturation = ColorAttribute(source, "Sat", i, fresh.saturation);
        layer.luminance = ColorAttribute(source, "Lum", i, fresh.luminance);
    }
}
