// Reads arbitrary bytes as a statistics file, reads every entry through the statistics interface,
// and writes the entries back: what was written must read back whole.
#include "platform/online/StatValues.h"
#include "platform/online/StatsFile.h"
#include "platform/online/fuzz/FuzzRunFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const FuzzRunFolder folder("tessaly-fuzz-stats");
    if (folder.Path().empty())
        std::abort();
    const std::string path = folder.Path() + "/stats.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::vector<Online::StatEntry> entries = Online::StatsFile::Read(path);
    Online::StatValues values(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string key = entries[i].key;
        int32_t integer = 0;
        float number = 0.0f;
        bool achieved = false;
        values.GetStat(key.c_str(), &integer);
        values.GetStat(key.c_str(), &number);
        values.GetAchievement(key.c_str(), &achieved);
    }
    if (!Online::StatsFile::Write(path, entries) || Online::StatsFile::Read(path).size() != entries.size())
        std::abort();
    return 0;
}
