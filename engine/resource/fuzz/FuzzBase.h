// Shared set-up of the fuzz targets that read a data file through the engine: one plug-in tree for
// the whole run with a started file system over a temporary base folder, and the file written there
// before each input is read. The temporary folders are removed when the program exits.
#pragma once
#include "engine/resource/FileSystem.h"
#include "engine/runtime/plugins/Plugins.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace FuzzBase {

// Makes the folder "/tmp/<prefix>XXXXXX" (aborting when it cannot) and answers its path, without a
// trailing '/'; the folder and everything in it are removed when the program exits.
inline std::string MakeTempFolder(const char* prefix)
{
    static std::vector<std::string> folders;
    std::string folder = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(folder.data()))
        std::abort();
    if (folders.empty())
        std::atexit([] {
            std::error_code ignored;
            for (const std::string& made : folders)
                std::filesystem::remove_all(made, ignored);
        });
    folders.push_back(folder);
    return folder;
}

// The base folder (ending in '/') of the run's file system, made on the first call; `extra`
// registers further plug-ins under the root before the file system starts.
template <typename Extra>
const std::string& Start(Extra extra)
{
    static const std::string base = [&] {
        const std::string folder = MakeTempFolder("tessaly-fuzz-");
        auto* root = new Tessaly::Plugins();
        auto* fileSystem = Tessaly::RegisterPluginObject(new Tessaly::FileSystem(folder.c_str()), root);
        extra(root);
        fileSystem->Start();
        return fileSystem->GetBaseFolder();
    }();
    return base;
}

// Writes `size` bytes of `data` as the loose file `name` under the base folder, making its folders.
inline void WriteFile(const std::string& base, const std::string& name, const uint8_t* data, std::size_t size)
{
    const std::filesystem::path path = base + name;
    std::filesystem::create_directories(path.parent_path());
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    if (!stream)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, stream);
    std::fclose(stream);
}

} // namespace FuzzBase
