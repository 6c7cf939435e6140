// skintool walker OUTDIR: writes the sample skinned model's cal3d files into OUTDIR.
// skintool hero OUTDIR: writes the sample hero's skeleton (the walker's with a grip bone) there.
// skintool grid OUTDIR: writes the dense grid mesh of the walker's skeleton there.
#include "SampleWalker.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv)
{
    const bool walker = argc == 3 && std::strcmp(argv[1], "walker") == 0;
    const bool hero = argc == 3 && std::strcmp(argv[1], "hero") == 0;
    const bool grid = argc == 3 && std::strcmp(argv[1], "grid") == 0;
    if (!walker && !hero && !grid) {
        std::fprintf(stderr, "usage: skintool walker|hero|grid OUTDIR\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[2], error);
    if (error) {
        std::fprintf(stderr, "skintool: cannot create %s: %s\n", argv[2], error.message().c_str());
        return 1;
    }
    const bool written = walker ? SkinTool::WriteSampleWalker(argv[2])
                         : hero ? SkinTool::WriteSampleHero(argv[2])
                                : SkinTool::WriteSkinGrid(argv[2]);
    return written ? 0 : 1;
}
