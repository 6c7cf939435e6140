// The engine's Lua library (TessalyLibrary.lua), built into the program as a compressed block.
#pragma once
#include <cstddef>
#include <string>

namespace Tessaly {

extern const unsigned char kLuaLibraryBlock[];
extern const std::size_t kLuaLibraryBlockSize;

// The library's Lua text unpacked from the block; empty when the block does not unpack.
std::string UnpackLuaLibrary();

} // namespace Tessaly
