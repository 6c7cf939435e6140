/*
 * Turns a preset's colour layers into the texels of a look-up volume. ReadColorCorrection copies
 * the layers out of the preset, NewColorVolume makes the image, and FillColorVolume runs
 * CorrectColor once for each texel. The functions share no state, so the caller keeps the layers
 * and the image between calls.
 */
#include "game/render/ColorCorrectionVolume.h"

#include "engine/asset/TextureImage.h"
#include "engine/runtime/math/ColorHsl.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {

// Contrast stretches around the middle grey 0.5: t = 0.75 with brightness 0, contrast 2 and gamma
// 1 gives 0.25 * 2 + 0.5 = 1.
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
    // Texel 31 arrives as 31 / 32 and becomes 31 / 31 = 1, so the last texel stands for full
    // intensity; rounding absorbs float error in the coordinate.
    return std::round(coordinate * kColorVolumeSide) / float(kColorVolumeSide - 1);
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
        const Color3d hsl = RgbToHsl(s.x, s.y, s.z);
        const Color3d rgb = HslToRgb(hsl.x + layer.hue, hsl.y + layer.saturation, hsl.z + layer.luminance);
        const Vector3 t{float(rgb.x), float(rgb.y), float(rgb.z)};
        // The mix is with c, the colour before this layer, not with the grey: a colorize layer at
        // opacity 0.5 keeps half the old colour. The next layer starts from this result, so their
        // order matters.
        c = {MixChannel(c.x, LayerChannel(t.x, layer), layer.opacity),
             MixChannel(c.y, LayerChannel(t.y, layer), layer.opacity),
             MixChannel(c.z, LayerChannel(t.z, layer), layer.opacity)};
    }
    return c;
}

TextureImage* NewColorVolume()
{
    TextureImage* image = TextureImage::New();
    // A null from New skips this branch and is returned as it is.
    if (image && !image->Create(kColorVolumeSide, kColorVolumeSide, kColorVolumeSide, BGRA8, Kind3D, 1)) {
        image->Delete();
        return nullptr;
    }
    return image;
}

bool FillColorVolume(TextureImage& volume, const ColorLayer* layers)
{
    // VolumeStep is only right for a side of 32, so other sizes are refused before anything is
    // written.
    if (volume.kind != Kind3D || volume.format != BGRA8 || volume.width != kColorVolumeSide ||
        volume.height != kColorVolumeSide || volume.depth != kColorVolumeSide)
        return false;
    return volume.Fill3D([layers](float u, float v, float w) {
        const Vector3 c = CorrectColor(layers, {VolumeStep(u), VolumeStep(v), VolumeStep(w)});
        return FillColor{c.x, c.y, c.z, 1.0f};
    });
}

void ReadColorCorrection(const ColorCorrection& preset, ColorLayer* layers, ColorCorrectionBloom& bloom)
{
    bloom.factor = preset.BloomFullscreenFactor;
    bloom.intensity = preset.BloomIntensity;
    bloom.size = preset.BloomSize;
    bloom.threshold = preset.BloomThreshold;
    // The caller's array must have room for kColorLayers records.
    std::copy(preset.Layers, preset.Layers + kColorLayers, layers);
}
