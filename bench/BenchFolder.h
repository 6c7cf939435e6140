// A temporary folder for a benchmark's files: made under /tmp with a unique name, removed with
// everything in it when the run ends.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>

// Makes "/tmp/<prefix>XXXXXX" with a unique suffix; its path without a trailing '/', or "" when it
// cannot be made.
inline std::string MakeBenchFolder(const char* prefix)
{
    std::string pattern = "/tmp/";
    pattern.append(prefix).append("XXXXXX");
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Removes the folder and everything under it; links are removed, never followed.
inline void RemoveBenchFolder(const std::string& path)
{
    auto removeEntry = [](const char* entry, const struct stat*, int, struct FTW*) { return std::remove(entry); };
    ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A folder made by MakeBenchFolder and removed with everything in it when the object goes, on every
// way out of the scope (an error's early return too). Path() is "" when it could not be made.
class ScopedBenchFolder {
public:
    explicit ScopedBenchFolder(const char* prefix) : path_(MakeBenchFolder(prefix)) {}
    ~ScopedBenchFolder()
    {
        if (!path_.empty())
            RemoveBenchFolder(path_);
    }
    ScopedBenchFolder(const ScopedBenchFolder&) = delete;
    ScopedBenchFolder& operator=(const ScopedBenchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
