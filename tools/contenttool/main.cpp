// contenttool: `contenttool digest PACK OUT.cpp` writes a source file defining the sampled digest of
// PACK (every 128th byte hashed with SHA-1, as the game's content check does) as the five words the
// program hands to TalvexApp::SetExpectedContentDigest.
#include "game/session/ContentCheck.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: contenttool digest PACK OUT.cpp\n");
    return 2;
}

bool WriteDigestSource(const char* pack, const SHA1::Words& words, const char* out)
{
    std::ofstream file(out, std::ios::trunc);
    file << "// Written by contenttool from " << pack << ": the sampled digest the content check expects.\n"
         << "#include <cstdint>\n\n"
         << "extern const uint32_t kExpectedContentDigest[5];\n"
         << "const uint32_t kExpectedContentDigest[5] = {";
    char word[16];
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::snprintf(word, sizeof word, "0x%08Xu", unsigned(words[i]));
        file << (i ? ", " : "") << word;
    }
    file << "};\n";
    return bool(file.flush());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[1], "digest") != 0)
        return Usage();
    const std::optional<SHA1::Words> digest = ContentCheck::SampledDigest(argv[2]);
    if (!digest) {
        std::fprintf(stderr, "contenttool: cannot read %s\n", argv[2]);
        return 1;
    }
    if (!WriteDigestSource(argv[2], *digest, argv[3])) {
        std::fprintf(stderr, "contenttool: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
