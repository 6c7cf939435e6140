// shaderpack OUT.cpp [--namespace NS] NAME FILE [NAME FILE ...]: writes a C++ source holding each FILE
// as a compressed block (the engine's "PCMP" form) in an array NAME of namespace NS (Tessaly::DX9
// unless given), with NAME##Size. The shader texts and the built-in font are packed with it.
#include "engine/resource/CompressedBlock.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::string space = "Tessaly::DX9";
    int first = 2;
    if (argc > 3 && std::string(argv[2]) == "--namespace") {
        space = argv[3];
        first = 4;
    }
    if (argc - first < 2 || (argc - first) % 2 != 0) {
        std::fprintf(stderr, "usage: shaderpack OUT.cpp [--namespace NS] NAME FILE [NAME FILE ...]\n");
        return 2;
    }
    std::ostringstream out;
    out << "// Written by shaderpack; do not edit.\n#include <cstddef>\n\nnamespace " << space << " {\n";
    for (int i = first; i + 1 < argc; i += 2) {
        std::ifstream in(argv[i + 1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "shaderpack: cannot read %s\n", argv[i + 1]);
            return 1;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> block;
        if (!Tessaly::CompressBlock(text.data(), text.size(), 9, block)) {
            std::fprintf(stderr, "shaderpack: cannot compress %s\n", argv[i + 1]);
            return 1;
        }
        out << "extern const unsigned char " << argv[i] << "[];\nextern const std::size_t " << argv[i] << "Size;\n";
        out << "const unsigned char " << argv[i] << "[] = {";
        for (size_t b = 0; b < block.size(); ++b)
            out << (b % 24 == 0 ? "\n    " : "") << unsigned(block[b]) << ",";
        out << "\n};\nconst std::size_t " << argv[i] << "Size = " << block.size() << ";\n";
    }
    out << "} // namespace " << space << "\n";
    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    return file ? 0 : 1;
}
