// The colour-correction look-up volume: four colour layers (the records a level's colour
// correction holds) turned into a 32 x 32 x 32 BGRA8 volume that the final post-process pass reads
// at (31 c + 0.5) / 32, so that texel i holds the correction of the colour i / 31 and the identity
// volume gives back every 8-bit colour within 2 levels. Pure functions; any thread.
#pragma once
#include "engine/render/ColorCorrection.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>

namespace Tessaly {
class TextureImage;
}

// One layer: the record a colour-correction preset holds.
using ColorLayer = Tessaly::ColorCorrectionLayer;

constexpr int kColorLayers = Tessaly::ColorCorrection::kLayers;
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

// Copies a preset's four bloom values and its four layer records.
void ReadColorCorrection(const Tessaly::ColorCorrection& preset, ColorLayer* layers, ColorCorrectionBloom& bloom);
