// Device textures on the GL device, headless: a cube texture with one colour per face read at the
// six axis directions in Direct3D's face order, a volume texture of two slices read at the slice
// centres, and the refused descriptions.
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/ShaderCompiler.h"

#include "tests/support/GlTestDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace platform::gpu;

namespace {

// Our test shader: the cube map or the volume (Mode.x 1) sampled at one point for every pixel.
const char* kCubeShaderText = R"(samplerCUBE CubeMap : register(s0);
sampler3D VolumeMap : register(s1);
float4 Where : register(c0);
float4 Mode : register(c1);
#ifdef _VERTEX_SHADER
float4 main(float3 pos : POSITION) : SV_Position
{
    return float4(pos, 1);
}
#else
float4 main() : COLOR0
{
    if (Mode.x > 0.5)
        return tex3D(VolumeMap, Where.xyz);
    return texCUBE(CubeMap, Where.xyz);
}
#endif
)";

// Keeps one pair of shaders bound for the whole test. Sample changes only the pixel constants and
// redraws, so the textures must be on units 0 (cube) and 1 (volume) before it is called.
class GlTextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestSupport::StartPositionOnlyDevice(device, 16, 16));
        // Must come before Make, which compiles through it.
        InitialiseShaderCompiler();
        device.SetShader(ShaderStage::Vertex, Make(ShaderStage::Vertex));
        device.SetShader(ShaderStage::Pixel, Make(ShaderStage::Pixel));
        // Point filtering returns a stored texel unmixed, which lets the tests compare colours
        // exactly instead of within a tolerance.
        for (uint32_t unit = 0; unit < 2; ++unit) {
            device.SetSamplerState(unit, SamplerState::MinFilter, FILTER_POINT);
            device.SetSamplerState(unit, SamplerState::MagFilter, FILTER_POINT);
            device.SetSamplerState(unit, SamplerState::AddressU, ADDRESS_CLAMP);
            device.SetSamplerState(unit, SamplerState::AddressV, ADDRESS_CLAMP);
            device.SetSamplerState(unit, SamplerState::AddressW, ADDRESS_CLAMP);
        }
    }
    // Builds one stage from the shared source: _VERTEX_SHADER picks the first main, and any other
    // macro falls to the #else branch. The checks are EXPECT because GoogleTest's ASSERT macros
    // return without a value and cannot be used in a function that returns one; after a failure
    // the test goes on with whatever handle came back.
    uint32_t Make(ShaderStage stage)
    {
        ShaderCompileOutput out;
        const char* macro = stage == ShaderStage::Vertex ? "_VERTEX_SHADER" : "_PIXEL_SHADER";
        EXPECT_TRUE(CompileShader(stage, kCubeShaderText, std::strlen(kCubeShaderText), {{macro, "1"}}, out)) << out.message;
        std::string error;
        const uint32_t shader = device.CreateShader(stage, out.glsl.data(), out.glsl.size(), &error);
        EXPECT_NE(shader, 0u) << error;
        return shader;
    }
    // The colour the shader reads at `where` (mode 0 cube, 1 volume), B, G, R, A.
    std::array<int, 4> Sample(const float (&where)[4], float mode)
    {
        // Registers c0 and c1 match Where and Mode in the shader, which takes the volume when
        // Mode.x is above 0.5. It reads only xyz of Where, so the fourth value does not matter.
        const float modes[4] = {mode, 0, 0, 0};
        device.SetShaderConstantF(ShaderStage::Pixel, 0, where, 1);
        device.SetShaderConstantF(ShaderStage::Pixel, 1, modes, 1);
        // The strip spans clip space from -1 to 1, so it covers the whole target and replaces the
        // previous sample without a clear. Every pixel reads the same point, and (8, 8) stands for
        // them all.
        const float quad[] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};
        BufferHandle buffer = device.CreateBuffer(BufferKind::Vertex, sizeof(quad), false, quad);
        device.SetStreamSource(0, buffer, 0, 12);
        device.DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
        device.ReleaseBuffer(buffer);
        return TestSupport::BackBufferPixel(device, 8, 8);
    }

    GlDevice device;
};

// Each face and slice has a colour of its own, so a swapped pair shows up as a mismatch rather
// than passing by chance.
TEST_F(GlTextureTest, CubeFacesInDirect3DOrderAndVolumeSlicesReadBackTheirColours)
{
    // B, G, R, A bytes per face: +X, -X, +Y, -Y, +Z, -Z.
    const uint8_t faces[6][4] = {{0, 0, 255, 255},   {0, 255, 0, 255},   {255, 0, 0, 255},
                                 {0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255}};
    TextureDescription cube;
    cube.kind = TextureKind::Cube;
    cube.width = cube.height = 2;
    const TextureHandle cubeTexture = device.CreateTexture(cube);
    ASSERT_NE(cubeTexture, 0u);
    // All four texels of a 2 x 2 face are alike. An axis direction meets the face at its middle,
    // where the four texels touch, so whichever one point filtering picks gives the same colour. A
    // row is 8 bytes and the face 16.
    for (uint32_t face = 0; face < 6; ++face) {
        uint8_t pixels[16];
        for (int i = 0; i < 4; ++i)
            std::memcpy(pixels + i * 4, faces[face], 4);
        ASSERT_TRUE(device.UploadTexture(cubeTexture, 0, face, pixels, 8, 16));
    }
    // The faces array holds 24 bytes, enough for the 16 of one upload, so the index 6, past the
    // last face 5, is what is wrong with this call.
    EXPECT_FALSE(device.UploadTexture(cubeTexture, 0, 6, faces, 8, 16)) << "a seventh face";
    TextureDescription volume;
    volume.kind = TextureKind::Volume;
    volume.width = volume.height = 1;
    volume.depth = 2;
    const TextureHandle volumeTexture = device.CreateTexture(volume);
    ASSERT_NE(volumeTexture, 0u);
    const uint8_t slices[8] = {10, 20, 30, 255, 200, 150, 100, 255};
    // One upload carries both slices: each is a single 4 byte texel, so the row and the slice are
    // both 4 bytes and the second slice starts at byte 4.
    ASSERT_TRUE(device.UploadTexture(volumeTexture, 0, 0, slices, 4, 4));
    device.SetTexture(0, cubeTexture);
    device.SetTexture(1, volumeTexture);

    const float directions[6][4] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    // The loop index is both the upload face and the direction, which ties the two orders
    // together: face 2 was filled with blue and has to come back for (0, 1, 0).
    for (int face = 0; face < 6; ++face) {
        const std::array<int, 4> expected{faces[face][0], faces[face][1], faces[face][2], faces[face][3]};
        EXPECT_EQ(Sample(directions[face], 0), expected) << "face " << face;
    }
    // With two slices the centres lie at (0 + 0.5) / 2 = 0.25 and (1 + 0.5) / 2 = 0.75, as far as
    // possible from the boundary at 0.5.
    const float first[4] = {0.5f, 0.5f, 0.25f, 0};
    const float second[4] = {0.5f, 0.5f, 0.75f, 0};
    EXPECT_EQ(Sample(first, 1), (std::array<int, 4>{10, 20, 30, 255}));
    EXPECT_EQ(Sample(second, 1), (std::array<int, 4>{200, 150, 100, 255}));
    device.ReleaseTexture(cubeTexture);
    device.ReleaseTexture(volumeTexture);
}

TEST_F(GlTextureTest, DescriptionsTheDeviceCannotHoldAreRefused)
{
    // Each case breaks one rule only, so a handle other than 0 points to the rule that was not
    // applied. A 4 x 4 texture halves to 2 and 1, which makes three levels the limit and four one
    // too many.
    const struct {
        const char* label;
        TextureKind kind;
        uint32_t width, height, depth, levels;
    } cases[] = {
        {"zero width", TextureKind::Plain, 0, 4, 1, 1},
        {"more levels than the size allows", TextureKind::Plain, 4, 4, 1, 4},
        {"a cube that is not square", TextureKind::Cube, 4, 2, 1, 1},
        {"no level", TextureKind::Plain, 4, 4, 1, 0},
    };
    for (const auto& c : cases) {
        TextureDescription d;
        d.kind = c.kind;
        d.width = c.width;
        d.height = c.height;
        d.depth = c.depth;
        d.levels = c.levels;
        EXPECT_EQ(device.CreateTexture(d), 0u) << c.label;
    }
    // The accepted counterpart of the four level case: a full chain of three has to pass, so a
    // device that refused every chain of levels would fail here.
    TextureDescription full;
    full.width = full.height = 4;
    full.levels = 3;
    EXPECT_NE(device.CreateTexture(full), 0u) << "4, 2 and 1";
}

} // namespace
