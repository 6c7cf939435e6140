// Reads arbitrary bytes as the user record's file ("userdata.txt") for its score and its name.
#include "game/settings/UserData.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int32_t score = 0;
    Tessaly::ParseUserScore(text, score);
    std::string name;
    Tessaly::ParseUserName(text, name);
    return 0;
}
