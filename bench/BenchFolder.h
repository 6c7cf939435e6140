// A temporary folder for a benchmark's files: made in the system's temporary folder (TMPDIR, else
// /tmp) with a unique name, removed with everything in it when the run ends. Every folder made and
// not yet removed is listed, so that a benchmark that gives up at once (ProgramTree::Fail) still
// removes what it made. Main thread only.
#pragma once
#include "platform/Environment.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <string>
#include <vector>

// The system's temporary folder: TMPDIR when it is set and not empty, else /tmp.
inline std::string BenchTemporaryFolder()
{
    const std::string folder = platform::ReadEnvironment("TMPDIR").value_or("");
    return folder.empty() ? std::string("/tmp") : folder;
}

// The folders MakeBenchFolder made that RemoveBenchFolder has not removed yet.
inline std::vector<std::string>& BenchFoldersLeft()
{
    static std::vector<std::string> left;
    return left;
}

// Makes "<temporary folder>/<prefix>XXXXXX" with a unique suffix; its path without a trailing '/',
// or "" (with a line saying where and why) when it cannot be made.
inline std::string MakeBenchFolder(const char* prefix)
{
    std::string pattern = BenchTemporaryFolder();
    pattern.append("/").append(prefix).append("XXXXXX");
    if (!::mkdtemp(pattern.data())) {
        std::printf("no temporary folder could be made as %s: %s\n", pattern.c_str(), std::strerror(errno));
        // Out at once: a benchmark's child process ends without flushing.
        std::fflush(stdout);
        return {};
    }
    BenchFoldersLeft().push_back(pattern);
    return pattern;
}

// Removes the folder and everything under it; links are removed, never followed. "" does nothing.
inline void RemoveBenchFolder(const std::string& path)
{
    if (path.empty())
        return;
    auto removeEntry = [](const char* entry, const struct stat*, int, struct FTW*) { return std::remove(entry); };
    ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    std::vector<std::string>& left = BenchFoldersLeft();
    left.erase(std::remove(left.begin(), left.end(), path), left.end());
}

// Removes every folder made and not yet removed (a benchmark that gives up calls it on its way out).
inline void RemoveBenchFoldersLeft()
{
    while (!BenchFoldersLeft().empty())
        RemoveBenchFolder(BenchFoldersLeft().back());
}

// Writes `bytes` as the file `path`; false (with a line naming the file) when it cannot be written
// whole.
inline bool WriteBenchFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (out)
        return true;
    std::printf("the benchmark's file %s could not be written\n", path.c_str());
    return false;
}

// A folder made by MakeBenchFolder and removed with everything in it when the object goes, on every
// way out of the scope (an error's early return too). Path() is "" when it could not be made.
class ScopedBenchFolder {
public:
    explicit ScopedBenchFolder(const char* prefix) : path_(MakeBenchFolder(prefix)) {}
    ~ScopedBenchFolder() { RemoveBenchFolder(path_); }
    ScopedBenchFolder(const ScopedBenchFolder&) = delete;
    ScopedBenchFolder& operator=(const ScopedBenchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
