// Writes a TextureImage as a DDS file in the engine's own layout: the image's buffer as it stands
// (levels in order, the faces or slices of a level together), after the published header.
#pragma once
#include "engine/asset/TextureImage.h"

#include <cstdint>
#include <vector>

namespace ImageTool {

enum class DdsPixelForm {
    FourCC, // "DXT1" or "DXT5" from the image's format
    DX10,   // a DX10 header with the DXGI code of the image's format (28, 87, 71, 77)
    Rgb24,  // 24-bit RGB with masks 0xFF0000, 0xFF00, 0xFF (bytes stored B, G, R); RGB8 images only
};

// The whole file; empty when the image has no buffer or does not fit the form.
std::vector<uint8_t> BuildDds(const Tessaly::TextureImage& image, DdsPixelForm form);

} // namespace ImageTool
