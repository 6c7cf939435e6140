#include "game/settings/MadeAccountName.h"

#include "game/settings/SettingsFolder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace Tessaly {

namespace {

constexpr const char* kMadeNameFile = "account_name.txt";
constexpr const char* kMadeNamePrefix = "Player-";
constexpr std::size_t kMadeNameDigits = 8;
// A kept file longer than this holds no made name (the name and a line end).
constexpr std::uintmax_t kMaxMadeNameFileBytes = 64;

std::string MakeName()
{
    std::random_device source;
    char digits[kMadeNameDigits + 1];
    std::snprintf(digits, sizeof(digits), "%08x", unsigned(source()) & 0xFFFFFFFFu);
    return kMadeNamePrefix + std::string(digits);
}

// The name kept at `path`, or empty when the file is missing, too long or holds anything else.
std::string ReadKeptName(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxMadeNameFileBytes)
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string name;
    std::getline(in, name);
    return IsMadeAccountName(name) ? name : std::string();
}

// Writes the name beside the file and moves it into place, so that a reader never sees half a name.
void KeepName(const std::string& path, const std::string& name)
{
    const std::string written = path + ".new";
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out << name << '\n';
        if (!out.flush())
            return;
    }
    std::error_code error;
    std::filesystem::rename(written, path, error);
    if (error)
        std::filesystem::remove(written, error);
}

} // namespace

bool IsMadeAccountName(const std::string& name)
{
    const std::string prefix = kMadeNamePrefix;
    if (name.size() != prefix.size() + kMadeNameDigits || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    return true;
}

std::string MadeAccountName()
{
    const std::string folder = PrepareSettingsFolder();
    if (folder.empty())
        return MakeName();
    const std::string path = folder + kMadeNameFile;
    std::string name = ReadKeptName(path);
    if (name.empty()) {
        name = MakeName();
        KeepName(path, name);
    }
    return name;
}

} // namespace Tessaly
