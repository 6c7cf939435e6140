// Feeds arbitrary bytes to the template data pass (no script runs): it reads only the bytes given
// (a heap copy of exactly that size, so that an over-read is caught), and its statements hold no
// ";", are never empty and together are no longer than the input, whatever the brackets and quotes.
#include "game/mapobjects/TemplateData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> copy(new char[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy(copy.get(), data, size);
    std::size_t total = 0;
    for (const std::string& statement : TemplateData::Split(copy.get(), size)) {
        if (statement.empty() || statement.find(';') != std::string::npos)
            std::abort();
        total += statement.size();
    }
    if (total > size)
        std::abort();
    return 0;
}
