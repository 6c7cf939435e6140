// The HLSL -> SPIR-V -> GLSL compiler: placements by semantic and register, macros, messages.
#include "platform/gpu/ShaderCompiler.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform::gpu;

namespace {

// Compiles small HLSL texts for both stages and searches the resulting GLSL for the numbers that
// bind it to the device layer. This one text serves both stages, the _VERTEX_SHADER macro choosing
// which main is seen. Constants land in a block at 16 bytes a register, and varyings use the same
// locations as vertex attributes, so the two stages meet by number.
const char* kText = R"(#pragma pack_matrix(column_major)
float4x4 World : register(c13);
float4 Diffuse : register(c45);
int4 Counts : register(i0);
sampler2D Map : register(s3);
struct VsIn { float3 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 col : COLOR0; };
#ifdef _VERTEX_SHADER
VsOut main(VsIn i) { VsOut o; o.pos = mul(World, float4(i.pos, 1)); o.uv = i.uv; o.col = i.col * Diffuse * Counts.x; return o; }
#else
float4 main(VsOut i) : COLOR0 { return tex2D(Map, i.uv) * i.col * Diffuse; }
#endif
)";

// Initialises the compiler on every call, so each test can run alone or in any order.
bool Compile(ShaderStage stage, const char* text, const std::vector<ShaderMacro>& macros, ShaderCompileOutput& out)
{
    InitialiseShaderCompiler();
    return CompileShader(stage, text, std::strlen(text), macros, out);
}

} // namespace

TEST(ShaderCompiler, PlacesInputsVaryingsBlocksAndSamplers)
{
    ShaderCompileOutput vs, ps;
    ASSERT_TRUE(Compile(ShaderStage::Vertex, kText, {{"_VERTEX_SHADER", "1"}}, vs)) << vs.message;
    ASSERT_TRUE(Compile(ShaderStage::Pixel, kText, {{"_PIXEL_SHADER", "1"}}, ps)) << ps.message;
    // The offsets follow from the registers: c45 is 45 x 16 = 720, c13 is 13 x 16 = 208, and i0 at
    // 4096 comes after 256 float registers. The matrix turns from column_major to row_major
    // because HLSL's rows become GLSL's columns on the way through SPIR-V. The two constant blocks
    // have different bindings, so both stages can be bound at once.
    const struct {
        const std::string* text;
        const char* expected;
    } cases[] = {
        {&vs.glsl, "#version 450"},
        {&vs.glsl, "layout(location = 0) in vec3"},          // POSITION
        {&vs.glsl, "layout(location = 5) in vec2"},          // TEXCOORD0
        {&vs.glsl, "layout(location = 3) in vec4"},          // COLOR0
        {&vs.glsl, "layout(location = 5) out vec2"},         // varying TEXCOORD0
        {&vs.glsl, "layout(location = 3) out vec4"},         // varying COLOR0
        {&vs.glsl, "binding = 0"},                           // vertex $Global
        {&vs.glsl, "offset = 720"},                          // c45
        {&vs.glsl, "row_major, offset = 208"},               // c13, column_major in HLSL
        {&vs.glsl, "offset = 4096"},                         // i0
        {&ps.glsl, "layout(location = 5) in vec2"},
        {&ps.glsl, "layout(location = 0) out vec4"},
        {&ps.glsl, "binding = 1"},                           // pixel $Global
        {&ps.glsl, "layout(binding = 3) uniform sampler2D"}, // s3
    };
    for (const auto& c : cases)
        EXPECT_NE(c.text->find(c.expected), std::string::npos) << c.expected;
}

TEST(ShaderCompiler, MacrosChooseTheText)
{
    const char* text = "float4 main() : COLOR0 {\n#ifdef _RED\nreturn float4(1,0,0,1);\n#else\nreturn float4(0,1,0,1);\n#endif\n}\n";
    ShaderCompileOutput red, green;
    // Only _RED differs between the two compiles, so equal GLSL would mean that the macro never
    // reached the preprocessor.
    ASSERT_TRUE(Compile(ShaderStage::Pixel, text, {{"_RED", "1"}}, red)) << red.message;
    ASSERT_TRUE(Compile(ShaderStage::Pixel, text, {}, green)) << green.message;
    EXPECT_NE(red.glsl, green.glsl);
}

TEST(ShaderCompiler, ErrorNamesTheLineOfTheText)
{
    const char* text = "float4 main() : COLOR0\n{\n    return undefinedThing;\n}\n";
    ShaderCompileOutput out;
    EXPECT_FALSE(Compile(ShaderStage::Pixel, text, {{"_PIXEL_SHADER", "1"}}, out));
    // The return statement is on the text's third line. A macro is passed as well, so a definition
    // counted as a line of the text would shift this number.
    EXPECT_EQ(out.line, 3);
    EXPECT_NE(out.message.find("undefinedThing"), std::string::npos) << out.message;
    EXPECT_TRUE(out.glsl.empty());
}
