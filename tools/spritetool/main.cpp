// spritetool DESCRIPTION OUT.ttr2: writes a sprite file from its readable description (see
// SpriteDescription.h); spritetool decode FILE: prints a sprite file back as a description.
#include "SpriteDescription.h"
#include "SpriteLines.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// False only when the file cannot be opened. Binary mode passes the line endings through
// unchanged.
bool ReadAll(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

// Returns 0 on success, 1 when reading, translating or writing fails, and 2 for a wrong argument
// count.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: spritetool DESCRIPTION OUT.ttr2 | spritetool decode FILE\n");
        return 2;
    }
    std::string input, error;
    const bool decode = std::string(argv[1]) == "decode";
    const char* inputPath = decode ? argv[2] : argv[1];
    if (!ReadAll(inputPath, input)) {
        std::fprintf(stderr, "spritetool: cannot read %s\n", inputPath);
        return 1;
    }
    if (decode) {
        std::string description;
        const bool whole = SpriteDescription::Decode(input, description, error);
        // Printed even after a failure, so the records before the break reach stdout while the
        // message goes to stderr.
        std::fputs(description.c_str(), stdout);
        if (!whole) {
            std::fprintf(stderr, "spritetool: %s: %s\n", inputPath, error.c_str());
            return 1;
        }
        return 0;
    }
    std::vector<std::string> lines;
    if (!SpriteDescription::Encode(input, lines, error)) {
        std::fprintf(stderr, "spritetool: %s: %s\n", inputPath, error.c_str());
        return 1;
    }
    // Opened after Encode has succeeded, so a faulty description does not truncate an existing
    // output file.
    std::ofstream out(argv[2], std::ios::binary);
    out << SpriteLines::Joined(lines);
    // Flushing here brings a failed open or a late write error to light before the exit code is
    // chosen.
    if (!out.flush()) {
        std::fprintf(stderr, "spritetool: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
