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
