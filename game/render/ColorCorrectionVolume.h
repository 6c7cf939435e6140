// The colour-correction look-up volume: four colour layers (the records a level's colour
// correction holds) turned into a 32 x 32 x 32 BGRA8 volume that the final post-process pass reads
// at (31 c + 0.5) / 32, so that texel i holds the correction of the colour i / 31 and the identity
// volume gives back every 8-bit colour within 2 levels. Pure functions; any thread.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>

namespace Tessaly {
class Scriptable;
class TextureImage;
}

// One layer, in the order of the level's colour-correction layer attributes.
struct ColorLayer {
    uint8_t enabled = 0;
    uint8_t colorize = 0;
    float opacity = 0.0f;
    float contrast = 1.0f;
    float brightness = 0.0f;
    float gamma = 1.0f;
    // Degrees.
    float hue = 0.0f;
    float saturation = 0.0f;
    float luminance = 0.0f;
};

constexpr int kColorLayers = 4;
constexpr uint16_t kColorVolumeSide = 32;

// The colour c after every enabled layer in order: the colour (or its grey 0.11 r + 0.61 g +
// 0.31 b when colorize is set) moved in hue, saturation and lightness, then brightness, contrast and
// gamma, mixed into c by the opacity and clamped to 0..1.
Tessaly::Vector3 CorrectColor(const ColorLayer* layers, const Tessaly::Vector3& c);

// A new 32 x 32 x 32 BGRA8 volume image (one level, every byte 0xFF); null when it cannot be made.
Tessaly::TextureImage* NewColorVolume();
// Fills the volume's level 0: texel (i, j, k) holds CorrectColor of (i, j, k) / 31. False for an
// image that is not a 32-texel BGRA8 volume.
bool FillColorVolume(Tessaly::TextureImage& volume, const ColorLayer* layers);

// The bloom values a level's colour correction sets beside its layers.
struct ColorCorrectionBloom {
    float factor = 0.25f;
    float intensity = 1.0f;
    float size = 1.5f;
    float threshold = 0.95f;
};

// Reads a level's colour-correction settings from the object's attributes by name:
// "BloomFullscreenFactor", "BloomIntensity", "BloomSize", "BloomThreshold", and per layer n
// "Enabled_n", "Colorize_n", "Opacity_n", "Contrast_n", "Brightness_n", "Gamma_n", "Hue_n", "Sat_n",
// "Lum_n". Every layer is first disabled; an enabled one is copied whole. A missing attribute
// keeps its default.
void ReadColorCorrection(const Tessaly::Scriptable& source, ColorLayer* layers, ColorCorrectionBloom& bloom);
