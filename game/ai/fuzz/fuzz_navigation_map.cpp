// Reads arbitrary bytes as the navigation map of the level "fuzz".
#include "engine/resource/fuzz/FuzzBase.h"

#include "game/ai/PathFinderGraph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string& base = FuzzBase::Start([](Tessaly::Plugins*) {});
    FuzzBase::WriteFile(base, "navmaps/fuzz.bin", data, size);
    PathFinderGraph::LoadNavMap("fuzz");
    return 0;
}
