// A fuzz run's own folder in the temporary folder: made when the object is, and removed with what it
// holds when the object goes (a static one when the run ends: a fuzzing run, or a replay over the
// seeds, ends through exit).
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class FuzzRunFolder {
public:
    // "<temporary folder>/<prefix>-XXXXXX".
    explicit FuzzRunFolder(const char* prefix)
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~FuzzRunFolder()
    {
        std::error_code error;
        if (!path_.empty())
            std::filesystem::remove_all(path_, error);
    }
    FuzzRunFolder(const FuzzRunFolder&) = delete;
    FuzzRunFolder& operator=(const FuzzRunFolder&) = delete;
    // Empty when the folder could not be made.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
