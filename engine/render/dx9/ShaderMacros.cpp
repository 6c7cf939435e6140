/*
 * Turns a variant's key, profile and stage into an ordered symbol list, and wraps compiled text in
 * a checked blob. BuildShaderMacros pushes the fixed symbols directly and sends those named by key
 * bits through Add, which enforces the limits. The blob functions form a round trip: the tag
 * ShaderCodeTag computes goes in through MakeShaderCode, and ReadShaderCode succeeds only under an
 * equal tag.
 */
#include "engine/render/dx9/ShaderMacros.h"

#include <zlib.h>

#include <cstring>

namespace Tessaly::DX9 {

namespace {

const char* const kElementNames[16] = {
    "POSITION", "NORMAL", "TANGENT", "COLOR", "COLOR2", "UV0", "UV1", "UV2", "UV3", "SKIN",
    "SECONDARY_1XFLOAT1", "SECONDARY_1XFLOAT4", "SECONDARY_2XFLOAT4", "SECONDARY_3XFLOAT4", "SECONDARY_4XFLOAT4", nullptr};
// Bit 0 has an empty name and bits 4-15 none; those are never set.
const char* const kPassFlagNames[4] = {"", "COLOR_WRITE_DISABLED", "DEPTH_AS_RED", "VIEW_LENGTH_AS_RED"};

// The length includes the underscore the callers put in front, so a bit's own name has room for 62
// characters.
bool Add(std::vector<platform::gpu::ShaderMacro>& macros, const std::string& name, const char* value, std::string& error)
{
    if (macros.size() >= kMaxShaderMacros) {
        error = "more than 256 symbols";
        return false;
    }
    if (name.size() > kMaxShaderMacroName) {
        error = "symbol longer than 63 characters: " + name.substr(0, kMaxShaderMacroName) + "...";
        return false;
    }
    macros.push_back({name, value});
    return true;
}

uint32_t Crc(const uint8_t* data, size_t size)
{
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), data, uInt(size)));
}

// Lowest byte first on every host: 0x11223344 goes out as 44 33 22 11, and MacroWord rebuilds it
// byte by byte.
void PutMacroWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

uint32_t MacroWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// On failure `macros` keeps the symbols added so far, so use the list only when the answer is
// true.
bool BuildShaderMacros(const ShaderMacroInput& input, std::vector<platform::gpu::ShaderMacro>& macros,
                       std::string& error)
{
    macros.clear();
    uint8_t model = input.profile.shaderModel;
    static const char* const kQuality[3] = {"_LQ", "_MQ", "_HQ"};
    // Model 3 with quality 1 gives "_MQ", model 2 with quality 1 "_LQ"; the test for more than 2
    // keeps the index inside kQuality.
    const char* quality = model == 2 || input.profile.quality > 2 ? "_LQ" : kQuality[input.profile.quality];
    macros.push_back({"_PC", "1"});
    macros.push_back({"_D3D", "1"});
    macros.push_back({model == 2 ? "_SM2" : "_SM3", "1"});
    macros.push_back({quality, "1"});
    if (!input.hardwareShadowMaps)
        macros.push_back({"_NO_HW_SHADOWMAPS", "1"});
    macros.push_back({"_DX9", "1"});
    macros.push_back({"INDICES", "BLENDINDICES"});
    macros.push_back({"WEIGHTS", "BLENDWEIGHT"});
    if (input.type == 0)
        macros.push_back({"_VERTEX_SHADER", "1"});
    else if (input.type == 1)
        macros.push_back({"_PIXEL_SHADER", "1"});
    // For a pixel shader, elements 0x17 (bits 0, 1, 2, 4) become 0x14, which leaves "_TANGENT" and
    // "_COLOR2".
    uint16_t elements = input.type == 1 ? uint16_t(input.key.elements & kPixelShaderElements) : input.key.elements;
    // Stops before bit 15, whose name is null and could not be made into a string.
    for (int bit = 0; bit < 15; ++bit)
        if ((elements >> bit & 1) && !Add(macros, std::string("_") + kElementNames[bit], "1", error))
            return false;
    size_t tableSize = 0;
    while (input.names && input.names[tableSize])
        ++tableSize;
    for (int bit = 0; bit < 64; ++bit) {
        if (!(input.key.features >> bit & 1))
            continue;
        // Checked before the table is indexed: with five names, bit 4 is the last that can be read
        // and bit 5 fails.
        if (size_t(bit) >= tableSize) {
            error = "feature bit " + std::to_string(bit) + " has no name (the table has " + std::to_string(tableSize) + ")";
            return false;
        }
        if (!Add(macros, std::string("_") + input.names[bit], "1", error))
            return false;
    }
    for (int bit = 0; bit < 4; ++bit)
        if ((input.key.passFlags >> bit & 1) && !Add(macros, std::string("_") + kPassFlagNames[bit], "1", error))
            return false;
    if (input.key.passFlags >> 4) {
        error = "pass flags without a name are set";
        return false;
    }
    return true;
}

std::vector<uint8_t> MakeShaderCode(uint32_t tag, const std::string& glsl)
{
    std::vector<uint8_t> out = {'T', 'G', 'L', 'S'};
    PutMacroWord(out, tag);
    PutMacroWord(out, uint32_t(glsl.size()));
    out.insert(out.end(), glsl.begin(), glsl.end());
    // Covers header and text: for a 5-byte text the CRC is taken over 17 bytes and the blob is 21
    // long.
    PutMacroWord(out, Crc(out.data(), out.size()));
    return out;
}

bool ReadShaderCode(const uint8_t* data, size_t size, uint32_t tag, std::string& glsl)
{
    if (!data || size < 16 || std::memcmp(data, "TGLS", 4) != 0 || MacroWord(data + 4) != tag)
        return false;
    uint64_t length = MacroWord(data + 8);
    // The earlier test for 16 bytes keeps this subtraction from wrapping. `glsl` is written only
    // after every check has passed.
    if (length != uint64_t(size) - 16 || MacroWord(data + size - 4) != Crc(data, size - 4))
        return false;
    glsl.assign(reinterpret_cast<const char*>(data + 12), size_t(length));
    return true;
}

uint32_t ShaderCodeTag(const std::string& source)
{
    uint32_t crc = Crc(reinterpret_cast<const uint8_t*>(source.data()), source.size());
    const char* options = platform::gpu::ShaderCompilerTag();
    // Continues from the source's CRC, so the tag equals the CRC of source and options joined
    // together.
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(options), uInt(std::strlen(options))));
}

} // namespace Tessaly::DX9
