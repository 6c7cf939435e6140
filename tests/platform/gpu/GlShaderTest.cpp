// Compiled shaders on the GL device, headless: constant registers, matrix packing and a program that
// does not link.
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/ShaderCompiler.h"

#include "tests/support/GlTestDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace platform::gpu;

namespace {

constexpr uint32_t kShaderWidth = 160;
constexpr uint32_t kShaderHeight = 120;

// Direct3D 9's default packing, as our shader header sets it: register cN holds column N of a matrix.
const char* kShaderText = R"(#pragma pack_matrix(column_major)
float4x4 View : register(c5);
float4x4 Projection : register(c9);
float4x4 World : register(c13);
float4 Diffuse : register(c45);
#ifdef _VERTEX_SHADER
float4 main(float3 pos : POSITION) : SV_Position
{
    return mul(Projection, mul(View, mul(World, float4(pos, 1))));
}
#else
float4 main() : COLOR0 { return Diffuse; }
#endif
)";

class GlShaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestSupport::StartPositionOnlyDevice(device, kShaderWidth, kShaderHeight));
        InitialiseShaderCompiler();
    }

    uint32_t Make(ShaderStage stage)
    {
        ShaderCompileOutput out;
        const char* macro = stage == ShaderStage::Vertex ? "_VERTEX_SHADER" : "_PIXEL_SHADER";
        EXPECT_TRUE(CompileShader(stage, kShaderText, std::strlen(kShaderText), {{macro, "1"}}, out)) << out.message;
        std::string error;
        uint32_t shader = device.CreateShader(stage, out.glsl.data(), out.glsl.size(), &error);
        EXPECT_NE(shader, 0u) << error;
        return shader;
    }

    void DrawQuad()
    {
        const float quad[] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};
        BufferHandle buffer = device.CreateBuffer(BufferKind::Vertex, sizeof(quad), false, quad);
        device.SetStreamSource(0, buffer, 0, 12);
        device.DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
        device.ReleaseBuffer(buffer);
    }

    // B, G, R, A of a pixel, row 0 at the top.
    std::array<int, 4> Pixel(uint32_t x, uint32_t y) { return TestSupport::BackBufferPixel(device, x, y); }

    GlDevice device;
};

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST_F(GlShaderTest, MatricesInRegistersTransformRowVectorsAsTheRendererSendsThem)
{
    // Rows as the renderer writes them: the world halves x and moves it right by half the screen, the
    // projection halves y and moves it up by half: the quad covers exactly the top right quarter.
    const float world[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    const float projection[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1};
    const float colour[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    device.SetShaderConstantF(ShaderStage::Vertex, 5, kIdentity, 4);
    device.SetShaderConstantF(ShaderStage::Vertex, 9, projection, 4);
    device.SetShaderConstantF(ShaderStage::Vertex, 13, world, 4);
    device.SetShaderConstantF(ShaderStage::Pixel, 45, colour, 1);
    device.SetShader(ShaderStage::Vertex, Make(ShaderStage::Vertex));
    device.SetShader(ShaderStage::Pixel, Make(ShaderStage::Pixel));
    DrawQuad();
    const std::array<int, 4> lit{255, 128, 64, 255}, black{0, 0, 0, 255};
    const struct {
        uint32_t x, y;
        std::array<int, 4> expected;
    } cases[] = {
        {kShaderWidth / 2, 0, lit},      {kShaderWidth - 1, kShaderHeight / 2 - 1, lit}, {kShaderWidth / 2 - 1, 0, black},
        {kShaderWidth / 2, kShaderHeight / 2, black}, {0, kShaderHeight - 1, black},
    };
    for (const auto& c : cases) {
        auto got = Pixel(c.x, c.y);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1) << c.x << "," << c.y << " channel " << i;
    }
}

TEST_F(GlShaderTest, AProgramThatDoesNotLinkIsRefusedWithGlsMessage)
{
    std::string error;
    const char* bad = "#version 450\nvoid main() { undefinedCall(); }\n";
    EXPECT_EQ(device.CreateShader(ShaderStage::Pixel, bad, std::strlen(bad), &error), 0u);
    EXPECT_FALSE(error.empty());
}

TEST_F(GlShaderTest, DeletingTheBoundShaderFallsBackToTheStandIn)
{
    uint32_t pixel = Make(ShaderStage::Pixel);
    device.SetShader(ShaderStage::Pixel, pixel);
    device.DeleteShader(pixel);
    // The stand-in draws the (absent) vertex colour as white, not the deleted shader's colour.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device.SetTransform(TRANSFORM_PROJECTION, identity);
    DrawQuad();
    EXPECT_EQ(Pixel(10, 10), (std::array<int, 4>{255, 255, 255, 255}));
}

} // namespace
