// The node flag of file-format handlers that serve their manager as loaders or decoders: the image
// loaders below the image manager, the stream decoders below the sound manager.
#pragma once
#include <cstdint>

namespace Tessaly {

constexpr uint32_t NODE_LOADER = 0x20;

} // namespace Tessaly
