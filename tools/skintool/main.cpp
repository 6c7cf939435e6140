// skintool walker OUTDIR: writes the sample skinned model's cal3d files into OUTDIR.
#include "SampleWalker.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "walker") != 0) {
        std::fprintf(stderr, "usage: skintool walker OUTDIR\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[2], error);
    if (error) {
        std::fprintf(stderr, "skintool: cannot create %s: %s\n", argv[2], error.message().c_str());
        return 1;
    }
    return SkinTool::WriteSampleWalker(argv[2]) ? 0 : 1;
}
