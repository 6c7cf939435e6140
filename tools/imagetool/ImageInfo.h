// What the engine's loaders make of one file, as the image tool prints it, and the loads behind it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {
class Image;
class TextureImage;
} // namespace Tessaly

namespace ImageTool {

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
// The Image that the loader taking the name makes of the bytes, or null (Delete it when done).
Tessaly::Image* LoadImage(const std::string& name, const std::vector<uint8_t>& bytes);
// The TextureImage of a DDS name at full quality, or null.
Tessaly::TextureImage* LoadTexture(const std::string& name, const std::vector<uint8_t>& bytes);
// One line: "16x8 channels 3 kind 2D levels 1 crc 1a2b3c4d" for images,
// "256x256x1 format DXT1 kind 2D levels 9 crc ..." for texture images (CRC-32 of the level-0
// pixels); empty when no loader reads the file.
std::string Describe(const std::string& name, const std::vector<uint8_t>& bytes);
// Pixel (x, y) of the image (the top row is y 0) as "B G R A" in decimal; a grey image repeats its
// grey, one without alpha gives 255. Empty when no loader reads the file or the pixel is outside.
std::string DescribePixel(const std::string& name, const std::vector<uint8_t>& bytes, long x, long y);

} // namespace ImageTool
