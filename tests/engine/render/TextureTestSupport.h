// Shared by the texture tests: image files written into a temporary base folder (TGA, ".ctx"),
// a file system, the image classes and the texture manager under a plug-in root, and a plain
// renderer whose capability record the test sets.
#pragma once
#include "ResourceTestSupport.h"

#include "engine/render/Renderer.h"
#include "engine/render/TextureManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TextureTest {

using Bytes = std::vector<uint8_t>;

// An uncompressed top-origin TGA of `channels` 3 (B, G, R) or 4 (B, G, R, A) with every pixel
// `rgba` (R, G, B, A).
std::string Tga(uint16_t width, uint16_t height, int channels, const uint8_t rgba[4]);
// A ".ctx" file: 16 header bytes, the fields, then `dataBytes` bytes of the pattern ByteAt.
std::string Ctx(uint16_t width, uint16_t height, uint16_t depth, uint8_t kind, uint8_t format, uint8_t mips,
                uint64_t dataBytes);
// The pattern byte at position `i` of a ".ctx" file's data.
inline uint8_t ByteAt(uint64_t i)
{
    return uint8_t((i * 131) ^ (i >> 9));
}

// Registers the image classes (the start-up tables' asset rows), the texture manager and the colour
// and dynamic texture classes under the root.
void RegisterTextureClasses(Tessaly::PluginNode* root);

class TextureFixture : public ResourceTest::FileSystemTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A texture of the manager named `name` reading `file`, not loaded.
    Tessaly::Texture* NewTexture(const char* name, const char* file);
    // Runs the load step on this thread.
    static void LoadNow(Tessaly::Texture* texture);

    Tessaly::TextureManager* manager = nullptr;
    Tessaly::Renderer* renderer = nullptr;
    Tessaly::RendererCaps* caps = nullptr;
};

} // namespace TextureTest
