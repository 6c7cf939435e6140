// The built-in shader texts, packed into the program as compressed blocks by the build: the common
// header put in front of every shader, and the basic, the Blinn and the particle shaders (one text for both
// stages each).
#pragma once
#include <cstddef>
#include <string>

namespace Tessaly::DX9 {

extern const unsigned char kHeaderShaderBlock[];
extern const std::size_t kHeaderShaderBlockSize;
extern const unsigned char kBasicShaderBlock[];
extern const std::size_t kBasicShaderBlockSize;
extern const unsigned char kBlinnShaderBlock[];
extern const std::size_t kBlinnShaderBlockSize;
extern const unsigned char kParticleShaderBlock[];
extern const std::size_t kParticleShaderBlockSize;

// The text of a block; empty when it does not unpack.
std::string UnpackShaderText(const unsigned char* block, std::size_t size);

} // namespace Tessaly::DX9
