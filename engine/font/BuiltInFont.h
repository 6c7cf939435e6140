// The font built into the program: DejaVu Sans Mono as a compressed block ("PCMP"), packed at build
// time by tools/shaderpack from Debian's fonts-dejavu-core.
#pragma once
#include <cstddef>

namespace Tessaly {

extern const unsigned char kBuiltInFontBlock[];
extern const std::size_t kBuiltInFontBlockSize;

} // namespace Tessaly
