// The symbol list of a variant per stage, profile and pass word, its refusals, and the code blob.
#include "engine/render/dx9/ShaderMacros.h"

#include <gtest/gtest.h>

using namespace Tessaly::DX9;

namespace {

// Bit n of the feature word picks entry n, so bit 0 is TEXTURE and bit 3 is VERTICAL_FOG. The
// closing null makes bit 4 the first one without a name, which the refusal test relies on.
const char* const kBasicPixel[] = {"TEXTURE", "ALPHA_TEST", "FOG", "VERTICAL_FOG", nullptr};

// Leaves out a value of "1" and ends each entry with a space, so INDICES with the value
// BLENDINDICES becomes "INDICES=BLENDINDICES ". One string comparison then checks names, values
// and order together.
std::string Joined(const std::vector<platform::gpu::ShaderMacro>& macros)
{
    std::string text;
    for (const auto& m : macros)
        text += m.name + (m.value == "1" ? "" : "=" + m.value) + " ";
    return text;
}

} // namespace

TEST(ShaderMacros, ListPerStageProfileAndPassWord)
{
    const std::string common = "_PC _D3D ";
    const std::string tail = "_DX9 INDICES=BLENDINDICES WEIGHTS=BLENDWEIGHT ";
    // Elements 0x21 sets bits 0 and 5, which the vertex case lists as _POSITION and _UV0; the
    // pixel case has 0x25 and lists only bit 2, _TANGENT. Features 3 gives the first two names
    // with an underscore in front. Quality 2 means _HQ under model 3 but _LQ under model 2, and
    // type 5 gets no stage macro.
    const struct {
        int type;
        uint16_t elements, passFlags;
        uint64_t features;
        uint8_t model, quality;
        bool hardwareShadows;
        std::string expected;
    } cases[] = {
        {0, 0x21, 0, 0, 2, 2, true, common + "_SM2 _LQ " + tail + "_VERTEX_SHADER _POSITION _UV0 "},
        {1, 0x25, 0, 3, 3, 1, true, common + "_SM3 _MQ " + tail + "_PIXEL_SHADER _TANGENT _TEXTURE _ALPHA_TEST "},
        {1, 0, 0x4, 0, 3, 0, false, common + "_SM3 _LQ _NO_HW_SHADOWMAPS " + tail + "_PIXEL_SHADER _DEPTH_AS_RED "},
        {0, 0x10, 0x2, 4, 3, 2, true, common + "_SM3 _HQ " + tail + "_VERTEX_SHADER _COLOR2 _FOG _COLOR_WRITE_DISABLED "},
        {5, 0, 0x8, 0, 2, 0, true, common + "_SM2 _LQ " + tail + "_VIEW_LENGTH_AS_RED "},
    };
    for (const auto& c : cases) {
        ShaderMacroInput input;
        input.type = c.type;
        input.key.elements = c.elements;
        input.key.passFlags = c.passFlags;
        input.key.features = c.features;
        input.names = kBasicPixel;
        input.profile = {c.model, c.quality};
        input.hardwareShadowMaps = c.hardwareShadows;
        std::vector<platform::gpu::ShaderMacro> macros;
        std::string error;
        ASSERT_TRUE(BuildShaderMacros(input, macros, error)) << error;
        EXPECT_EQ(Joined(macros), c.expected);
    }
}

TEST(ShaderMacros, RefusalsNameTheCause)
{
    // 65 letters, so over the limit of 63 with or without a leading underscore.
    const char* const longName[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLM", nullptr};
    const struct {
        const char* const* names;
        uint64_t features;
        uint16_t passFlags;
        const char* cause;
    } cases[] = {
        {kBasicPixel, 1ull << 4, 0, "feature bit 4 has no name"},
        {nullptr, 1, 0, "feature bit 0 has no name"},
        {longName, 1, 0, "longer than 63"},
        {kBasicPixel, 0, 0x10, "pass flags"},
    };
    for (const auto& c : cases) {
        ShaderMacroInput input;
        input.names = c.names;
        input.key.features = c.features;
        input.key.passFlags = c.passFlags;
        // The list test builds with this same profile, so the refusal has to come from the names,
        // features or pass flags.
        input.profile = {3, 2};
        std::vector<platform::gpu::ShaderMacro> macros;
        std::string error;
        EXPECT_FALSE(BuildShaderMacros(input, macros, error)) << c.cause;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
}

TEST(ShaderCode, ABlobReadsBackOnlyUnderItsTagLengthAndCrc)
{
    std::vector<uint8_t> blob = MakeShaderCode(0x1234, "void main() {}");
    std::string text;
    ASSERT_TRUE(ReadShaderCode(blob.data(), blob.size(), 0x1234, text));
    EXPECT_EQ(text, "void main() {}");
    // Flips one bit in a copy, so each damaged blob differs from the good one in a single place.
    auto flipped = [&](size_t at) {
        std::vector<uint8_t> copy = blob;
        copy[at] ^= 0x20;
        return copy;
    };
    // Byte 0 belongs to the format, byte 8 to the length, byte 14 to the text and the last byte to
    // the checksum; a new blob layout needs new offsets here.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t tag;
    } misses[] = {
        {"other tag", blob, 0x1235},          {"format", flipped(0), 0x1234},
        {"length", flipped(8), 0x1234},        {"text changed", flipped(14), 0x1234},
        {"crc", flipped(blob.size() - 1), 0x1234}, {"truncated", std::vector<uint8_t>(blob.begin(), blob.end() - 1), 0x1234},
    };
    for (const auto& m : misses)
        EXPECT_FALSE(ReadShaderCode(m.bytes.data(), m.bytes.size(), m.tag, text)) << m.name;
    EXPECT_NE(ShaderCodeTag("header a"), ShaderCodeTag("header b"));
}
