// The preprocessor symbols a shader variant is compiled with, and the code blob that holds its
// compiled text.
//
// The symbols, in order: "_PC", "_D3D", "_SM2" or "_SM3", the quality symbol ("_LQ" on shader model 2,
// else "_LQ", "_MQ" or "_HQ" for Quality 0-2), "_NO_HW_SHADOWMAPS" without hardware shadow-map
// comparison, "_DX9", INDICES = BLENDINDICES, WEIGHTS = BLENDWEIGHT, "_VERTEX_SHADER" or
// "_PIXEL_SHADER", then "_" + the name of every set vertex-element bit, feature bit (names from the
// define-name table) and pass flag, each in bit order.
#pragma once
#include "engine/render/dx9/ShaderVariantKey.h"
#include "platform/gpu/ShaderCompiler.h"

#include <string>
#include <vector>

namespace Tessaly::DX9 {

inline constexpr size_t kMaxShaderMacros = 256;
inline constexpr size_t kMaxShaderMacroName = 63;

struct ShaderMacroInput {
    // 0 vertex, 1 pixel, anything else neither stage symbol.
    int type = 0;
    ShaderVariantKey key;
    // Null-terminated define-name table, or null.
    const char* const* names = nullptr;
    ShaderProfileKey profile;
    bool hardwareShadowMaps = true;
};

// Builds the list. False, with `error` saying why, when a set feature bit has no name in the table,
// the list would pass 256 entries or a name 63 characters; nothing is cut or read past the table.
bool BuildShaderMacros(const ShaderMacroInput& input, std::vector<platform::gpu::ShaderMacro>& macros,
                       std::string& error);

// The element-mask bits a pixel shader keeps (TANGENT and COLOR2).
inline constexpr uint16_t kPixelShaderElements = (1u << 2) | (1u << 4);

// A code blob: "TGLS" + the 32-bit tag + the 32-bit text length + the GLSL text + the CRC-32 of
// everything before it. The tag hashes the whole source text compiled (the shader header and the
// shader's own text; the compiler reads no other file) and the compiler's options, so code compiled
// from a text that changed since does not read.
std::vector<uint8_t> MakeShaderCode(uint32_t tag, const std::string& glsl);
// The text of a blob made under `tag`; false (a cache miss) when the format, tag, length or CRC differs.
bool ReadShaderCode(const uint8_t* data, size_t size, uint32_t tag, std::string& glsl);
// The tag of a source text under this compiler.
uint32_t ShaderCodeTag(const std::string& source);

} // namespace Tessaly::DX9
