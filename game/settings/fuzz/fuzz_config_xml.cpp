// Reads arbitrary bytes as the player's "config.xml" in a temporary settings folder and applies it.
#include "engine/resource/fuzz/FuzzBase.h"

#include "engine/resource/IXML.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "game/settings/Config.h"
#include "platform/Environment.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Tessaly::Config* config = nullptr;
    const std::string& base = FuzzBase::Start([](Tessaly::Plugins* root) {
        Tessaly::RegisterPlugin<Tessaly::IXML>(root);
        config = Tessaly::RegisterPlugin<Tessaly::Config>(root);
        Tessaly::TypeCompatibilityTable::Build();
    });
    static const std::string home = [&] {
        // In the process's table: the tree's threads already run.
        platform::OverrideEnvironment("XDG_DATA_HOME", base + "xdg");
        return base + "xdg/Vyx/";
    }();
    FuzzBase::WriteFile(home, "config.xml", data, size);
    config->Load();
    return 0;
}
