// The game materials' shader texts through the compiler: every feature mask the surface
// material's precache asks for (for a material with every feature, a water material with a cube
// map and a colour mask, and a sky material) in each pass group at each profile, and the masks of
// the grass and particle materials.
#include "engine/render/dx9/ShaderMacros.h"
#include "engine/render/dx9/ShaderTexts.h"
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/VertexFormat.h"
#include "engine/resource/ResourceInstance.h"
#include "game/render/GrassMaterial.h"
#include "game/render/ParticleMaterial.h"
#include "game/render/QuorlMaterial.h"
#include "platform/gpu/ShaderCompiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

using namespace Tessaly;
using namespace Tessaly::DX9;
using namespace platform::gpu;

namespace {

std::string GameShaderText(const char* file, const char* folder = "quorl")
{
    std::ifstream in(std::string(TESSALY_SOURCE_DIR) + "/data/data/shaders/" + folder + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return UnpackShaderText(kHeaderShaderBlock, kHeaderShaderBlockSize) + text.str();
}

// Compiles `mask` of `names` for the stage, the vertex elements, pass flags and profile.
void ExpectCompiles(const std::string& text, int type, uint64_t mask, const char* const* names, uint16_t elements,
                    uint16_t passFlags, ShaderProfileKey profile)
{
    ShaderMacroInput input;
    input.type = type;
    input.key.elements = type == 0 ? elements : uint16_t(elements & kPixelShaderElements);
    input.key.passFlags = passFlags;
    input.key.features = mask;
    input.names = names;
    input.profile = profile;
    std::vector<ShaderMacro> macros;
    std::string error;
    ASSERT_TRUE(BuildShaderMacros(input, macros, error)) << error;
    ShaderCompileOutput out;
    InitialiseShaderCompiler();
    EXPECT_TRUE(CompileShader(type == 0 ? ShaderStage::Vertex : ShaderStage::Pixel, text.data(), text.size(), macros,
                              out))
        << "type " << type << " mask " << mask << " pass " << passFlags << ": '" << out.line << "' " << out.message;
}

// Stands in a texture slot: the masks look only at whether a slot is filled.
class SlotDouble : public ResourceInstance {};

// Pass group, profile index, stage, and which sixth of the masks (every sixth one), so that each
// test stays short.
using SurfaceParam = std::tuple<int, int, int, int>;
constexpr ShaderProfileKey kGameProfiles[4] = {{2, 0}, {3, 0}, {3, 1}, {3, 2}};
constexpr uint16_t kGamePassCodes[3] = {0, 2, 4};
constexpr int kGameParts = 6;

class SurfaceShaderMasks : public testing::TestWithParam<SurfaceParam> {};

INSTANTIATE_TEST_SUITE_P(SurfaceShaderText, SurfaceShaderMasks,
                         testing::Combine(testing::Values(0, 1, 2), testing::Values(0, 1, 2, 3),
                                          testing::Values(0, 1), testing::Range(0, kGameParts)),
                         [](const testing::TestParamInfo<SurfaceParam>& info) {
                             const ShaderProfileKey p = kGameProfiles[std::get<1>(info.param)];
                             return "Group" + std::to_string(std::get<0>(info.param)) + "Model" +
                                    std::to_string(p.shaderModel) + "Quality" + std::to_string(p.quality) +
                                    (std::get<2>(info.param) ? "Pixel" : "Vertex") + "Part" +
                                    std::to_string(std::get<3>(info.param));
                         });

} // namespace

TEST_P(SurfaceShaderMasks, EveryPrecachedMaskCompiles)
{
    const uint32_t group = uint32_t(std::get<0>(GetParam()));
    const ShaderProfileKey profile = kGameProfiles[std::get<1>(GetParam())];
    const std::string text = GameShaderText("surface.cgfx");
    ASSERT_GT(text.size(), 1000u);
    SlotDouble slot;
    QuorlMaterial full, water, sky;
    full.Decals = full.Vanish = full.DualAlbedo = full.DualNormal = full.AlphaTest = full.Additive = true;
    full.NormalDislacement = full.RefractionMap = true;
    full.Albedo = full.NormalMap = full.EnvMap = full.ReflectionMap = full.MaterialMap = &slot;
    water.IsWater = true;
    water.ColorMaskMap = water.EnvMap = water.NormalMap = &slot;
    sky.IsSky = true;
    PermutationSet vertexMasks, pixelMasks;
    for (QuorlMaterial* material : {&full, &water, &sky}) {
        const PermutationSet v = material->VertexMasks(group, profile.shaderModel);
        const PermutationSet p = material->PixelMasks(group, profile.shaderModel);
        vertexMasks.insert(v.begin(), v.end());
        pixelMasks.insert(p.begin(), p.end());
    }
    full.Albedo = full.NormalMap = full.EnvMap = full.ReflectionMap = full.MaterialMap = nullptr;
    water.ColorMaskMap = water.EnvMap = water.NormalMap = nullptr;
    // Model vertices (position, normal, tangent, two coordinates) and skinned ones.
    const uint16_t model = uint16_t(VertexFormat::GetElements(VertexFormat::Register(0x67)));
    const uint16_t skinned = uint16_t(VertexFormat::GetElements(9));
    const uint16_t pass = kGamePassCodes[group];
    const int type = std::get<2>(GetParam());
    const std::size_t part = std::size_t(std::get<3>(GetParam()));
    std::size_t ordinal = 0;
    for (uint64_t mask : type == 0 ? vertexMasks : pixelMasks) {
        if (ordinal++ % kGameParts != part)
            continue;
        const bool skin = type == 0 && (mask >> QuorlMaterial::VS_SKIN_1BONE & 1u);
        ExpectCompiles(text, type, mask, type == 0 ? kQuorlVertexNames : kQuorlPixelNames, skin ? skinned : model,
                       pass, profile);
    }
}

TEST(SmallShaderTexts, EveryGrassMaskCompilesAtEachProfile)
{
    const std::string grass = GameShaderText("grass.cgfx");
    ASSERT_GT(grass.size(), 1000u);
    // A plain vertex, and the grass mesh's vertex (format 3) with one four-float record an instance.
    const uint16_t elementSets[] = {uint16_t(VertexFormat::GetElements(5)), uint16_t(VertexFormat::GetElements(3 | 2 << 8))};
    ASSERT_NE(elementSets[1] & VertexElement::SECONDARY_1XFLOAT4, 0);
    for (const uint16_t grassElements : elementSets)
        for (const ShaderProfileKey& profile : kGameProfiles) {
            for (uint64_t mask = 0; mask < 4; ++mask)
                ExpectCompiles(grass, 0, mask, kGrassVertexNames, grassElements, 0, profile);
            for (uint64_t mask = 0; mask < 16; ++mask)
                ExpectCompiles(grass, 1, mask, kGrassPixelNames, grassElements, 0, profile);
        }
}

TEST(SmallShaderTexts, EveryParticleMaskCompilesAtEachProfile)
{
    const std::string particle = GameShaderText("particle.cgfx");
    ASSERT_GT(particle.size(), 1000u);
    // The game's particle vertex (element bits 0x69).
    const uint16_t particleElements = uint16_t(VertexFormat::GetElements(VertexFormat::Register(0x69)));
    SlotDouble slot;
    ParticleMaterial full;
    full.Shadows = full.SoftParticles = true;
    full.RefractionFactor = 0.5f;
    full.BlendMode = 3;
    full.Albedo = full.NormalMap = &slot;
    for (const ShaderProfileKey& profile : kGameProfiles) {
        for (uint32_t group = 0; group < 3; ++group) {
            for (uint64_t mask : full.VertexMasks(group))
                ExpectCompiles(particle, 0, mask, kParticleMaterialVertexNames, particleElements,
                               kGamePassCodes[group], profile);
            if (group == 0 && profile.shaderModel == 3 && profile.quality == 2)
                for (uint64_t mask : full.PixelMasks(group, profile.quality))
                    ExpectCompiles(particle, 1, mask, kParticleMaterialPixelNames, particleElements, 0, profile);
        }
        // The volume albedo alone and with the soft edges.
        const uint64_t volume = uint64_t(1) << ParticleMaterial::PS_ALBEDO_MAP |
                                uint64_t(1) << ParticleMaterial::PS_ALBEDO_3D;
        ExpectCompiles(particle, 1, volume, kParticleMaterialPixelNames, particleElements, 0, profile);
        ExpectCompiles(particle, 1, volume | uint64_t(1) << ParticleMaterial::PS_SOFT_PARTICLES,
                       kParticleMaterialPixelNames, particleElements, 0, profile);
    }
    full.Albedo = full.NormalMap = nullptr;
}

TEST(SmallShaderTexts, EveryPostProcessVariantCompilesAtEachProfile)
{
    // Per file, the vertex and pixel feature masks the passes bind (bits of kPostProcessNames).
    struct PostFile {
        const char* file;
        std::vector<uint64_t> vertexMasks;
        std::vector<uint64_t> pixelMasks;
    };
    const PostFile files[] = {
        {"hdr.cgfx", {0, 64}, {0, 1, 2, 2 | 4, 8, 64}},
        {"cc.cgfx", {}, {0, 16, 32, 16 | 32}},
        {"ao.cgfx", {0}, {0, 32}},
        {"dof.cgfx", {0}, {2, 4}},
        {"comparison.cgfx", {0}, {0}},
    };
    // The full-screen quad's vertex: position, two colours, one coordinate.
    const uint16_t quad = uint16_t(VertexFormat::GetElements(3));
    for (const PostFile& post : files) {
        const std::string text = GameShaderText(post.file, "pp");
        ASSERT_GT(text.size(), 1000u) << post.file;
        for (const ShaderProfileKey& profile : kGameProfiles) {
            for (uint64_t mask : post.vertexMasks)
                ExpectCompiles(text, 0, mask, kPostProcessNames, quad, 0, profile);
            for (uint64_t mask : post.pixelMasks)
                ExpectCompiles(text, 1, mask, kPostProcessNames, quad, 0, profile);
        }
    }
}
