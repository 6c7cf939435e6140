// Reads arbitrary bytes as the binary path file of a path resource and builds its curve.
#include "FuzzBase.h"

#include "engine/resource/Path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Tessaly::PathManager* manager = nullptr;
    const std::string& base =
        FuzzBase::Start([](Tessaly::Plugins* root) { manager = Tessaly::RegisterPlugin<Tessaly::PathManager>(root); });
    static auto* path = static_cast<Tessaly::Path*>(manager->GetOrCreate("Path", "fuzz"));
    FuzzBase::WriteFile(base, "resources/paths/fuzz.path", data, size);
    path->LoadFile();
    if (path->IsReady())
        (void)path->GetPointAt(0.5f);
    return 0;
}
