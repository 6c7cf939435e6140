// Reads arbitrary bytes as a key-binding text ("keybinds.txt") over the default bindings.
#include "game/settings/KeyBindings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Tessaly::KeyBindings bindings;
    bindings.Reset();
    bindings.Read(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
