// The built-in header and basic texts through the compiler and on the GL device: every basic variant
// of format 3 compiles at each profile, messages count lines of the shader's own text, and the basic
// shader draws its colour and transforms with the renderer's matrices.
#include "engine/render/ShaderDefineNames.h"
#include "engine/render/dx9/ShaderMacros.h"
#include "engine/render/dx9/ShaderTexts.h"
#include "platform/gpu/GlDevice.h"

#include "tests/support/GlTestDevice.h"

#include <gtest/gtest.h>

#include <array>

using namespace Tessaly;
using namespace Tessaly::DX9;
using namespace platform::gpu;

namespace {

// POSITION, COLOR, COLOR2, UV0.
constexpr uint16_t kFormat3 = 0x39;

// Goes in front of each shader text before compiling. Messages still count lines from the start of
// the shader's own text, as the missingName test checks.
std::string Header()
{
    return UnpackShaderText(kHeaderShaderBlock, kHeaderShaderBlockSize);
}

// Turns a variant key into macros and compiles the text with them. Type 0 is the vertex stage and
// any other value the pixel stage. A failure to build the macros comes back like a compile
// failure: false, with the reason in out.message.
bool CompileVariant(const std::string& text, int type, uint16_t elements, uint64_t features, ShaderProfileKey profile,
                    ShaderCompileOutput& out)
{
    ShaderMacroInput input;
    input.type = type;
    input.key.elements = elements;
    input.key.features = features;
    // A feature bit is only an index into this table, so the same mask means different features
    // for the two stages.
    input.names = type == 0 ? kBasicVertexNames : kBasicPixelNames;
    input.profile = profile;
    std::vector<ShaderMacro> macros;
    std::string error;
    if (!BuildShaderMacros(input, macros, error)) {
        out.message = error;
        return false;
    }
    // Runs before each compile, so no test relies on another having started the compiler.
    InitialiseShaderCompiler();
    return CompileShader(type == 0 ? ShaderStage::Vertex : ShaderStage::Pixel, text.data(), text.size(), macros, out);
}

} // namespace

TEST(BuiltInShaderText, EveryBasicVariantOfFormat3CompilesAtEachProfile)
{
    std::string text = Header() + UnpackShaderText(kBasicShaderBlock, kBasicShaderBlockSize);
    ASSERT_GT(text.size(), 1000u);
    for (ShaderProfileKey profile : {ShaderProfileKey{2, 0}, ShaderProfileKey{3, 2}}) {
        // One vertex feature bit gives two variants; the four pixel bits below give sixteen, so
        // every combination is compiled rather than single bits alone.
        for (uint64_t mask = 0; mask < 2; ++mask) {
            ShaderCompileOutput out;
            EXPECT_TRUE(CompileVariant(text, 0, kFormat3, mask, profile, out)) << "vs " << mask << ": " << out.message;
        }
        for (uint64_t mask = 0; mask < 16; ++mask) {
            ShaderCompileOutput out;
            // The pixel stage gets only the elements that matter to it, cut out of the same format
            // by the mask.
            EXPECT_TRUE(CompileVariant(text, 1, kFormat3 & kPixelShaderElements, mask, profile, out))
                << "ps " << mask << ": " << out.message;
        }
    }
}

// One profile a test, so that the four run side by side.
class BlinnMasks : public testing::TestWithParam<ShaderProfileKey> {};

INSTANTIATE_TEST_SUITE_P(BuiltInShaderText, BlinnMasks,
                         testing::Values(ShaderProfileKey{2, 0}, ShaderProfileKey{3, 0}, ShaderProfileKey{3, 1},
                                         ShaderProfileKey{3, 2}),
                         [](const testing::TestParamInfo<ShaderProfileKey>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the profile {3, 2} becomes "Model3Quality2".
                             return "Model" + std::to_string(info.param.shaderModel) + "Quality" +
                                    std::to_string(info.param.quality);
                         });

// Compiles a chosen set of masks, since all combinations of 22 vertex and 31 pixel bits would be
// far too many. The text is unpacked once and shared by every compile; only the macros change from
// one mask to the next.
TEST_P(BlinnMasks, CompileAtTheProfile)
{
    const ShaderProfileKey profile = GetParam();
    std::string text = Header() + UnpackShaderText(kBlinnShaderBlock, kBlinnShaderBlockSize);
    // Every single bit of each table, plus each map together with normal mapping and a light.
    std::vector<uint64_t> vertexMasks, pixelMasks;
    for (int bit = 0; bit < 22; ++bit)
        vertexMasks.push_back(1ull << bit);
    for (int bit = 0; bit < 31; ++bit)
        pixelMasks.push_back(1ull << bit);
    // Bits 14, 19, 1 and 13 are set together here, and 17, 18, 2, 21 and 22 in the next mask, to
    // reach code that needs several features at once.
    pixelMasks.push_back((1ull << 14) | (1ull << 19) | (1ull << 1) | (1ull << 13));
    pixelMasks.push_back((1ull << 17) | (1ull << 18) | (1ull << 2) | (1ull << 21) | (1ull << 22));
    // Each slot's light types with its texture and shadow map (cube maps for a point light).
    for (int slot = 0; slot < 4; ++slot)
        for (int type = 0; type < 3; ++type) {
            // A slot has three type bits from bit 0 up and a pair of map bits from bit 14 up. Slot
            // 2 with type 1 sets bit 7 and bits 18 and 19; slot 3 ends at bit 21, the last of the
            // 22.
            vertexMasks.push_back((1ull << (3 * slot + type)) | (3ull << (14 + 2 * slot)));
            // The type bits match the vertex table but the map pairs start at bit 23, so slot 2
            // with type 1 sets bit 7 and bits 27 and 28, and slot 3 ends at bit 30.
            pixelMasks.push_back((1ull << (3 * slot + type)) | (3ull << (23 + 2 * slot)));
        }
    // Format 6 with a tangent: POSITION, NORMAL, TANGENT, COLOR, UV0.
    const uint16_t elements = 0x2f;
    {
        for (int type = 0; type < 2; ++type) {
            for (uint64_t mask : type == 0 ? vertexMasks : pixelMasks) {
                ShaderMacroInput input;
                input.type = type;
                input.key.elements = type == 0 ? elements : uint16_t(elements & kPixelShaderElements);
                input.key.features = mask;
                input.names = type == 0 ? kBlinnVertexNames : kBlinnPixelNames;
                input.profile = profile;
                std::vector<ShaderMacro> macros;
                std::string error;
                // Stops the whole test, because a mask without macros cannot be compiled. A
                // compile failure below is only recorded, so one run lists every failing mask.
                ASSERT_TRUE(BuildShaderMacros(input, macros, error)) << error;
                ShaderCompileOutput out;
                InitialiseShaderCompiler();
                EXPECT_TRUE(CompileShader(type == 0 ? ShaderStage::Vertex : ShaderStage::Pixel, text.data(), text.size(),
                                          macros, out))
                    << "type " << type << " mask " << mask << " profile " << int(profile.shaderModel) << ","
                    << int(profile.quality) << ": '" << out.line << "' " << out.message;
            }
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

// Draws a quad with the basic shaders on a small device and checks every pixel. SetUp starts the
// device with position-only input and sets the colour; a test then binds one or both compiled
// stages, draws, and compares the lit area with a rectangle. Each test has its own device, so
// constants and shaders do not leak between tests.
class BasicShaderDraw : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 160, kHeight = 120;

    void SetUp() override
    {
        ASSERT_TRUE(TestSupport::StartPositionOnlyDevice(device, kWidth, kHeight));
        const float colour[4] = {0.25f, 0.5f, 1.0f, 1.0f};
        // Register 45 holds the colour as R, G, B, A. It reaches the target as the bytes 64, 128
        // and 255, which LitExactly looks for in the order B, G, R.
        device.SetShaderConstantF(ShaderStage::Vertex, 45, colour, 1);
    }

    void Bind(uint64_t vertexMask)
    {
        BindStage(ShaderStage::Vertex, vertexMask);
        BindStage(ShaderStage::Pixel, 0);
    }

    // One basic stage on the device; the other stays the fixed-function stand-in's.
    void BindStage(ShaderStage stage, uint64_t mask)
    {
        std::string text = Header() + UnpackShaderText(kBasicShaderBlock, kBasicShaderBlockSize);
        const bool vertex = stage == ShaderStage::Vertex;
        ShaderCompileOutput out;
        // The vertex key has the POSITION bit alone, matching the three floats per vertex that
        // DrawQuad supplies.
        ASSERT_TRUE(CompileVariant(text, vertex ? 0 : 1, vertex ? 0x1 : 0, mask, {3, 2}, out)) << out.message;
        std::string error;
        device.SetShader(stage, device.CreateShader(stage, out.glsl.data(), out.glsl.size(), &error));
        EXPECT_TRUE(error.empty()) << error;
    }

    void DrawQuad()
    {
        // Corners in strip order: top left, top right, bottom left, bottom right. They span -1 to
        // 1, so untransformed they cover the whole target. Each takes 12 bytes, the stride given
        // below.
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
                // One step of tolerance allows for rounding: 0.5 x 255 is 127.5, which may be
                // stored as 127 or 128.
                bool lit = std::abs(p[0] - 255) <= 1 && std::abs(p[1] - 128) <= 1 && std::abs(p[2] - 64) <= 1;
                bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                // Catches both a lit pixel outside the rectangle and an unlit one inside it. The
                // scan ends at the first mismatch, so a wrong image gives one message instead of
                // thousands.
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
    // Feature bit 0 takes the positions as they are, so no matrix has to be set for this draw.
    Bind(1);
    DrawQuad();
    EXPECT_TRUE(LitExactly(0, kWidth, 0, kHeight));
}

TEST_F(BasicShaderDraw, WorldViewProjectionPlaceTheQuadInTheTopRightQuarter)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Matrices are for row vectors, with the translation in the last row. This one maps x to 0.5x
    // + 0.5, so -1 to 1 becomes 0 to 1, the right half.
    const float world[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    // Does the same to y, giving the upper half. As each matrix moves one axis only, leaving
    // either out would light twice the expected area.
    const float projection[16] = {1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1};
    device.SetShaderConstantF(ShaderStage::Vertex, 5, identity, 4);
    device.SetShaderConstantF(ShaderStage::Vertex, 9, projection, 4);
    device.SetShaderConstantF(ShaderStage::Vertex, 13, world, 4);
    Bind(0);
    DrawQuad();
    // Clip space 0 to 1 on both axes is x from 80 to 160 and y from 0 to 60, with row 0 at the
    // top.
    EXPECT_TRUE(LitExactly(kWidth / 2, kWidth, 0, kHeight / 2));
}

// The stand-in and the compiled stages pass the colour at the same location, either way round.
TEST_F(BasicShaderDraw, TheBasicVertexShaderAloneDrawsItsColourThroughTheStandInPixelStage)
{
    BindStage(ShaderStage::Vertex, 1);
    DrawQuad();
    EXPECT_TRUE(LitExactly(0, kWidth, 0, kHeight));
}

TEST_F(BasicShaderDraw, TheBasicPixelShaderAloneShadesTheStandInVertexColour)
{
    BindStage(ShaderStage::Pixel, 0);
    const platform::gpu::VertexElement elements[] = {{0, 0, ElementType::Float3, ElementUsage::Position, 0},
                                      {0, 12, ElementType::Color, ElementUsage::Color, 0}};
    // Replaces the position-only layout, because the colour now comes from the vertices: it sits
    // at offset 12, after the three position floats, making 16 bytes a vertex.
    device.SetVertexDeclaration(device.CreateVertexDeclaration(elements, 2));
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    const uint32_t argb = 0xFF4080FF;  // B, G, R = 255, 128, 64
    const Vertex quad[] = {{-1, 1, 0, argb}, {1, 1, 0, argb}, {-1, -1, 0, argb}, {1, -1, 0, argb}};
    BufferHandle buffer = device.CreateBuffer(BufferKind::Vertex, sizeof(quad), false, quad);
    device.SetStreamSource(0, buffer, 0, sizeof(Vertex));
    device.DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
    device.ReleaseBuffer(buffer);
    EXPECT_TRUE(LitExactly(0, kWidth, 0, kHeight));
}

// Goes one step beyond compiling: the GLSL made for each Blinn variant must also be accepted by
// the device, which answers a handle other than 0 on success.
TEST_F(BasicShaderDraw, BlinnVariantsLinkOnTheDevice)
{
    std::string text = Header() + UnpackShaderText(kBlinnShaderBlock, kBlinnShaderBlockSize);
    // Bit i of a mask selects names[i], and the null ends the list. The order therefore fixes what
    // the masks below mean; moving an entry changes the variants tested.
    static const char* const names[] = {"LIGHT0_DIRECTIONAL", "LIGHT0_POINT", "LIGHT0_SPOT", "LIGHT1_DIRECTIONAL",
        "LIGHT1_POINT", "LIGHT1_SPOT", "LIGHT2_DIRECTIONAL", "LIGHT2_POINT", "LIGHT2_SPOT", "LIGHT3_DIRECTIONAL",
        "LIGHT3_POINT", "LIGHT3_SPOT", "NO_LIGHTING", "ALBEDO_MAP", "NORMAL_MAP", "SPECULAR_MAP", "EMISSIVE_MAP",
        "ENVIRONMENT_MAP", "ENVIRONMENT_CUBE_MAP", "PARALLAX", "ALPHA_TEST", "FOG", nullptr};
    const struct {
        int type;
        ShaderProfileKey profile;
        uint64_t mask;
    } cases[] = {
        {0, {2, 0}, 0x249}, {1, {2, 0}, (1u << 13) | (1u << 15)}, {0, {3, 2}, 0x1},
        {1, {3, 2}, 0x249 | (1u << 14) | (1u << 19) | (1u << 17) | (1u << 21)}, {1, {3, 0}, 0x92 | (1u << 18) | (1u << 17)},
    };
    for (const auto& c : cases) {
        ShaderMacroInput input;
        input.type = c.type;
        // 0x2f is the tangent format used for the Blinn masks above; 0x4 leaves the pixel stage
        // only its TANGENT bit.
        input.key.elements = c.type == 0 ? 0x2f : 0x4;
        input.key.features = c.mask;
        input.names = names;
        input.profile = c.profile;
        std::vector<ShaderMacro> macros;
        std::string error;
        ASSERT_TRUE(BuildShaderMacros(input, macros, error)) << error;
        ShaderCompileOutput out;
        InitialiseShaderCompiler();
        ShaderStage stage = c.type == 0 ? ShaderStage::Vertex : ShaderStage::Pixel;
        ASSERT_TRUE(CompileShader(stage, text.data(), text.size(), macros, out)) << out.message;
        uint32_t shader = device.CreateShader(stage, out.glsl.data(), out.glsl.size(), &error);
        EXPECT_NE(shader, 0u) << c.type << " " << c.mask << ": " << error;
        device.DeleteShader(shader);
    }
}
