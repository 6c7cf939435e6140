// The shader cache file "shadercache.bin": compiled variants kept between runs.
//
// Layout (little-endian 32-bit words unless stated): magic 0xABCDEF01, cache version, then shader
// records {record size, name length N (1-511), N name bytes, profile groups}; a group is {shader model
// byte, Quality byte, group length G, G bytes of entries}; an entry is {entry size = 16 + code length,
// the 16-byte variant key, the code}. An entry of 16 bytes holds no code (a variant that was pending or
// had failed).
//
// Sizes come from the file: every sum is checked in 64 bits against what remains, and reading stops at
// the first size that does not fit. The reader never reads outside the given bytes.
#pragma once
#include "engine/render/dx9/ShaderVariantKey.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Tessaly::DX9 {

inline constexpr uint32_t kShaderCacheMagic = 0xABCDEF01u;
inline constexpr uint32_t kShaderCacheMaxName = 511;

// One shader's variants of one profile, in key order; an empty code means "no code".
using ShaderCacheGroup = std::map<ShaderVariantKey, std::vector<uint8_t>>;

struct ShaderCacheReader {
    // Whether a shader of this name exists; its records are skipped otherwise.
    std::function<bool(const std::string& name)> knows;
    // One entry with code of a known shader. Answers whether it was taken (counted as loaded).
    std::function<bool(const std::string& name, ShaderProfileKey profile, const ShaderVariantKey& key,
                       const uint8_t* code, size_t length)>
        load;
};

// Reads a whole file's bytes; answers the number of entries taken. A wrong magic or version, or a
// file under 8 bytes, loads nothing.
int ReadShaderCache(const uint8_t* data, size_t size, uint32_t version, const ShaderCacheReader& reader);

// Builds a cache file in memory: the header, then one record per shader with at least one group.
class ShaderCacheWriter {
public:
    explicit ShaderCacheWriter(uint32_t version);
    // Adds a shader's groups by profile (model 0-3 outer, Quality 0-2 inner; empty groups omitted).
    // Answers the number of entries written.
    int AddShader(const std::string& name, const std::map<uint16_t, ShaderCacheGroup>& groupsByProfile);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

    // The profile word of a group map: model in the high byte, Quality in the low one.
    static uint16_t ProfileWord(ShaderProfileKey profile) { return uint16_t(profile.shaderModel << 8 | profile.quality); }

private:
    std::vector<uint8_t> bytes_;
};

// Replaces "<folder>/shadercache.bin" by `bytes` when saved > loaded: writes "shadercache_tmp.bin" and
// renames it over the old file; otherwise (or when the write fails) the temporary file is removed and
// the old file stays. The temporary file is written under a lock: while another program holds it (it
// is saving its own cache) nothing is written. Answers true when the cache file was replaced;
// `error` says why a write failed.
bool SaveShaderCacheFile(const std::string& folder, const std::vector<uint8_t>& bytes, int saved, int loaded,
                         std::string& error);

} // namespace Tessaly::DX9
