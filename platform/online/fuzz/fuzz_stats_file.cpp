// Reads arbitrary bytes as a statistics file, reads every entry through the statistics interface,
// and writes the entries back: what was written must read back whole.
#include "platform/online/StatValues.h"
#include "platform/online/StatsFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// The run's own folder in the temporary folder, made at the first input and removed with what it
// holds when the run ends (a fuzzing run, or a replay over the seeds, ends through exit).
class RunFolder {
public:
    RunFolder()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/tessaly-fuzz-stats-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~RunFolder()
    {
        std::error_code error;
        if (!path_.empty())
            std::filesystem::remove_all(path_, error);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    // Empty when the folder could not be made.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const RunFolder folder;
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
