// The built-in header and basic texts through the compiler and on the GL device: every basic variant
// of format 3 compiles at each profile, messages count lines of the shader's own text, and the basic
// shader draws its colour and transforms with the renderer's matrices.
#include "engine/render/dx9/ShaderMacros.h"
#include "engine/render/dx9/ShaderTexts.h"
#include "platform/gpu/GlDevice.h"

#include <gtest/gtest.h>

#include <array>

using namespace Tessaly::DX9;
using namespace platform::gpu;

namespace {

const char* const kBasicVertexNames[] = {"PRETRANSFORMED", nullptr};
const char* const kBasicPixelNames[] = {"TEXTURE", "ALPHA_TEST", "FOG", "VERTICAL_FOG", nullptr};
// POSITION, COLOR, COLOR2, UV0.
constexpr uint16_t kFormat3 = 0x39;

std::string Header()
{
    return UnpackShaderText(kHeaderShaderBlock, kHeaderShaderBlockSize);
}

bool CompileVariant(const std::string& text, int type, uint16_t elements, uint64_t features, ShaderProfileKey profile,
                    ShaderCompileOutput& out)
{
    ShaderMacroInput input;
    input.type = type;
    input.key.elements = elements;
    input.key.features = features;
    input.names = type == 0 ? kBasicVertexNames : kBasicPixelNames;
    input.profile = profile;
    std::vector<ShaderMacro> macros;
    std::string error;
    if (!BuildShaderMacros(input, macros, error)) {
        out.message = error;
        return false;
    }
    InitialiseShaderCompiler();
    return CompileShader(type == 0 ? ShaderStage::Vertex : ShaderStage::Pixel, text.data(), text.size(), macros, out);
}

} // namespace

TEST(BuiltInShaderText, EveryBasicVariantOfFormat3CompilesAtEachProfile)
{
    std::string text = Header() + UnpackShaderText(kBasicShaderBlock, kBasicShaderBlockSize);
    ASSERT_GT(text.size(), 1000u);
    for (ShaderProfileKey profile : {ShaderProfileKey{2, 0}, ShaderProfileKey{3, 2}}) {
        for (uint64_t mask = 0; mask < 2; ++mask) {
            ShaderCompileOutput out;
            EXPECT_TRUE(CompileVariant(text, 0, kFormat3, mask, profile, out)) << "vs " << mask << ": " << out.message;
        }
        for (uint64_t mask = 0; mask < 16; ++mask) {
            ShaderCompileOutput out;
            EXPECT_TRUE(CompileVariant(text, 1, kFormat3 & kPixelShaderElements, mask, profile, out))
                << "ps " << mask << ": " << out.message;
        }
    }
}

TEST(BuiltInShaderText, AnErrorOnTheThirdLineOfAShaderIsReportedAtLine3)
{
    std::string text = Header() + "float4 main() : COLOR0\n{\n    return missingName;\n}\n";
    ShaderCompileOutput out;
    EXPECT_FALSE(CompileVariant(text, 1, 0, 0, {3, 2}, out));
    EXPECT_EQ(out.line, 3);
    EXPECT_NE(out.message.find("missingName"), std::string::npos) << out.message;
}

class BasicShaderDraw : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 160, kHeight = 120;

    void SetUp() override
    {
        PresentParameters p;
        p.width = kWidth;
        p.height = kHeight;
        p.vsync = false;
        ASSERT_TRUE(device.CreateDevice(nullptr, p));
        const VertexElement element{0, 0, ElementType::Float3, ElementUsage::Position, 0};
        device.SetVertexDeclaration(device.CreateVertexDeclaration(&element, 1));
        device.SetRenderTarget(0, device.GetBackBuffer());
        Viewport viewport;
        viewport.width = kWidth;
        viewport.height = kHeight;
        device.SetViewport(viewport);
        device.SetRenderState(RenderState::ZEnable, 0);
        device.SetRenderState(RenderState::CullMode, 1);
        device.Clear(CLEAR_TARGET, 0xFF000000, 1.0f, 0);
        const float colour[4] = {0.25f, 0.5f, 1.0f, 1.0f};
        device.SetShaderConstantF(ShaderStage::Vertex, 45, colour, 1);
    }

    void Bind(uint64_t vertexMask)
    {
        std::string text = Header() + UnpackShaderText(kBasicShaderBlock, kBasicShaderBlockSize);
        ShaderCompileOutput vs, ps;
        ASSERT_TRUE(CompileVariant(text, 0, 0x1, vertexMask, {3, 2}, vs)) << vs.message;
        ASSERT_TRUE(CompileVariant(text, 1, 0, 0, {3, 2}, ps)) << ps.message;
        std::string error;
        device.SetShader(ShaderStage::Vertex, device.CreateShader(ShaderStage::Vertex, vs.glsl.data(), vs.glsl.size(), &error));
        device.SetShader(ShaderStage::Pixel, device.CreateShader(ShaderStage::Pixel, ps.glsl.data(), ps.glsl.size(), &error));
        EXPECT_TRUE(error.empty()) << error;
    }

    void DrawQuad()
    {
        const float quad[] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};
        BufferHandle buffer = device.CreateBuffer(BufferKind::Vertex, sizeof(quad), false, quad);
        device.SetStreamSource(0, buffer, 0, 12);
        device.DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
        device.ReleaseBuffer(buffer);
    }

    // Counts the pixels whose B, G, R are within 1 of (255, 128, 64), and whether they fill exactly
    // the rectangle [x0, x1) x [y0, y1).
    bool LitExactly(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
    {
        std::vector<uint8_t> pixels;
        uint32_t width = 0, height = 0;
        EXPECT_TRUE(device.ReadBackBuffer(pixels, width, height));
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
                bool lit = std::abs(p[0] - 255) <= 1 && std::abs(p[1] - 128) <= 1 && std::abs(p[2] - 64) <= 1;
                bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                if (lit != inside) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " lit " << lit;
                    return false;
                }
            }
        return true;
    }

    GlDevice device;
};

TEST_F(BasicShaderDraw, PretransformedQuadFillsTheTargetWithTheDiffuseColour)
{
    Bind(1);
    DrawQuad();
    EXPECT_TRUE(LitExactly(0, kWidth, 0, kHeight));
}

TEST_F(BasicShaderDraw, WorldViewProjectionPlaceTheQuadInTheTopRightQuarter)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float world[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    const float projection[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1};
    device.SetShaderConstantF(ShaderStage::Vertex, 5, identity, 4);
    device.SetShaderConstantF(ShaderStage::Vertex, 9, projection, 4);
    device.SetShaderConstantF(ShaderStage::Vertex, 13, world, 4);
    Bind(0);
    DrawQuad();
    EXPECT_TRUE(LitExactly(kWidth / 2, kWidth, 0, kHeight / 2));
}
