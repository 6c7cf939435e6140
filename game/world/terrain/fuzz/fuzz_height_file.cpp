// Reads arbitrary bytes as the compressed height file of a 16 x 16 cell terrain, as a level does.
#include "engine/resource/fuzz/FuzzBase.h"

#include "engine/resource/File.h"
#include "game/world/terrain/QuorlHeightmap.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    constexpr uint32_t kCells = 16;
    const std::string& base = FuzzBase::Start([](Tessaly::Plugins*) {});
    FuzzBase::WriteFile(base, "scenes/fuzz.hmap", data, size);
    std::vector<float> heights((kCells + 1) * (kCells + 1)), weights(heights.size() * 4);
    Tessaly::File* file = Tessaly::FileSystem::Instance()->OpenCompressed("scenes\\fuzz.hmap", 1);
    Tessaly::QuorlHeightmap::ReadHeightMap(*file, kCells, kCells, heights.data(), weights.data(), "scenes\\fuzz.hmap");
    file->Delete();
    return 0;
}
