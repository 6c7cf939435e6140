// Reads arbitrary bytes as the user record's file ("userdata.txt") for its score.
#include "game/settings/UserData.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    int32_t score = 0;
    Tessaly::ParseUserScore(std::string_view(reinterpret_cast<const char*>(data), size), score);
    return 0;
}
