// The define-name tables of the built-in shader families: null-terminated lists in which bit n of
// a variant's feature mask selects name n (compiled as the symbol "_" + name). The Blinn light
// bits of light slot j are 3j + t, t being 0 directional, 1 point, 2 spot.
#pragma once

namespace Tessaly {

extern const char* const kBasicVertexNames[];
extern const char* const kBasicPixelNames[];
extern const char* const kBlinnVertexNames[];
extern const char* const kBlinnPixelNames[];
extern const char* const kParticleVertexNames[];
extern const char* const kParticlePixelNames[];
// The game post-process's passes, for vertex and pixel shaders alike.
extern const char* const kPostProcessNames[];

} // namespace Tessaly
