// The terrain's shader text through the compiler at every profile: each define alone, and the
// layer sets the sample material's tiles use with and without the sun and fog.
#include "engine/render/dx9/ShaderMacros.h"
#include "engine/render/dx9/ShaderTexts.h"
#include "game/world/terrain/HeightmapMaterial.h"
#include "game/world/terrain/QuorlHeightmap.h"
#include "platform/gpu/ShaderCompiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Tessaly;
using namespace Tessaly::DX9;
using namespace platform::gpu;

namespace {

// Puts the unpacked header block in front of the effect file's text, so both stages compile one
// string. If the file cannot be opened the second part is empty, and no error is raised here.
std::string TerrainShaderText()
{
    std::ifstream file(std::string(TESSALY_SOURCE_DIR) + "/data/data/shaders/quorl/heightmap.cgfx");
    std::stringstream text;
    text << file.rdbuf();
    return UnpackShaderText(kHeaderShaderBlock, kHeaderShaderBlockSize) + text.str();
}

class TerrainShaderMasks : public testing::TestWithParam<ShaderProfileKey> {};

INSTANTIATE_TEST_SUITE_P(TerrainShaderText, TerrainShaderMasks,
                         testing::Values(ShaderProfileKey{2, 0}, ShaderProfileKey{3, 0}, ShaderProfileKey{3, 1},
                                         ShaderProfileKey{3, 2}),
                         [](const testing::TestParamInfo<ShaderProfileKey>& info) {
                             // Test names must be unique and made of letters and digits, so the
                             // profile is spelled out: {3, 1} becomes Model3Quality1.
                             return "Model" + std::to_string(info.param.shaderModel) + "Quality" +
                                    std::to_string(info.param.quality);
                         });

} // namespace

TEST_P(TerrainShaderMasks, CompileAtTheProfile)
{
    const ShaderProfileKey profile = GetParam();
    const std::string text = TerrainShaderText();
    // Ends the test before the compile loops when the text is far too short to hold the shaders.
    ASSERT_GT(text.size(), 1000u);
    std::vector<uint64_t> vertexMasks, pixelMasks;
    // One mask per vertex feature bit: 1, 2, 4, 8 and 16.
    for (int bit = 0; bit < 5; ++bit)
        vertexMasks.push_back(1ull << bit);
    vertexMasks.push_back(0b1001);  // the sun with the vertex rim
    for (int bit = 0; bit < 22; ++bit)
        pixelMasks.push_back(1ull << bit);
    // The sample material: layers 0, 1 and 3 plain, layer 2 normal-mapped; with the sun, pixel rim
    // and fog, or unlit.
    const uint64_t layerBits[4] = {1ull << 2, 1ull << 5, 1ull << 9, 1ull << 11};
    // Runs through every non-empty subset of the four layers. For example layers = 5 (binary 0101)
    // picks layers 0 and 2, so mask = 4 | 512 = 516.
    for (uint32_t layers = 1; layers < 16; ++layers) {
        uint64_t mask = 0;
        for (int k = 0; k < 4; ++k)
            if (layers >> k & 1u)
                mask |= layerBits[k];
        // Each subset gives two masks that share only the layer bits, which adds 30 to the 22
        // single-bit ones.
        pixelMasks.push_back(mask | 1ull | 1ull << 14 | 1ull << 18);
        pixelMasks.push_back(mask | 1ull << 15 | 1ull << 16 | 1ull << 17);
    }
    pixelMasks.push_back(1ull << 4 | 1ull << 7 | 1ull << 10 | 1ull << 13 | 1ull);  // every layer two-channel
    for (int type = 0; type < 2; ++type)
        for (uint64_t mask : type == 0 ? vertexMasks : pixelMasks) {
            ShaderMacroInput input;
            input.type = type;
            const uint16_t elements = uint16_t(QuorlHeightmap::kVertexElements);
            // The pixel stage's key keeps only the vertex elements that kPixelShaderElements lets
            // through; the vertex stage takes them all.
            input.key.elements = type == 0 ? elements : uint16_t(elements & kPixelShaderElements);
            input.key.features = mask;
            input.names = type == 0 ? kHeightmapVertexNames : kHeightmapPixelNames;
            input.profile = profile;
            std::vector<ShaderMacro> macros;
            std::string error;
            // A failure to build the macros ends the test for this profile, while a failed compile
            // below is only recorded, so one run reports each mask that does not compile.
            ASSERT_TRUE(BuildShaderMacros(input, macros, error)) << error;
            ShaderCompileOutput out;
            InitialiseShaderCompiler();
            EXPECT_TRUE(CompileShader(type == 0 ? ShaderStage::Vertex : ShaderStage::Pixel, text.data(), text.size(),
                                      macros, out))
                << "type " << type << " mask " << mask << ": '" << out.line << "' " << out.message;
        }
}
