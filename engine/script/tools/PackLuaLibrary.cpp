// Build tool: packs the engine's Lua library into a compressed block and writes it as a C++ source
// that defines the block's bytes. Usage: pack_lua_library <library.lua> <output.cpp>
#include "engine/resource/CompressedBlock.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <library.lua> <output.cpp>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> block;
    if (!Tessaly::CompressBlock(text.data(), text.size(), 9, block)) {
        std::fprintf(stderr, "cannot compress %s\n", argv[1]);
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from TessalyLibrary.lua by pack_lua_library; do not edit.\n"
        << "#include \"engine/script/LuaLibrary.h\"\n\n"
        << "namespace Tessaly {\n\n"
        << "const unsigned char kLuaLibraryBlock[] = {";
    for (std::size_t i = 0; i < block.size(); ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << unsigned(block[i]) << ",";
    out << "\n};\nconst std::size_t kLuaLibraryBlockSize = sizeof(kLuaLibraryBlock);\n\n} // namespace Tessaly\n";
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
