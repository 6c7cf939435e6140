/*
 * Works out the per-user settings folder from the environment and chooses which settings files to
 * load. Each step builds on the one before: the data folder, the settings folder inside it, its
 * creation, then the choice of files. An empty string means that there is no usable folder, and
 * each step passes it on.
 */
#include "game/settings/SettingsFolder.h"
#include "platform/Environment.h"

#include "engine/resource/FileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace Tessaly {

namespace {

constexpr const char* kFolderName = "Vyx";

bool IsAbsolute(const char* path)
{
    return path && path[0] == '/';
}

} // namespace

bool SettingsFileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string LocalAppDataFolder()
{
    std::string folder;
    const auto data = platform::ReadEnvironment("XDG_DATA_HOME");
    const auto home = platform::ReadEnvironment("HOME");
    if (data && IsAbsolute(data->c_str()))
        folder = *data;
    else if (home && IsAbsolute(home->c_str()))
        folder = *home + "/.local/share";
    // Stops at one character so that the root survives: "/data//" becomes "/data", but "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string SettingsFolderPath()
{
    const std::string base = LocalAppDataFolder();
    if (base.empty())
        return {};
    // A root base is dropped here, giving "/Vyx/" instead of "//Vyx/".
    return (base == "/" ? std::string() : base) + "/" + kFolderName + "/";
}

std::string PrepareSettingsFolder()
{
    const std::string folder = SettingsFolderPath();
    if (folder.empty())
        return {};
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Success is judged by the folder being there, since create_directories also returns false
    // when it already exists.
    if (!std::filesystem::is_directory(folder, error))
        return {};
    return folder;
}

std::string SettingsFallbackFile(const char* name)
{
    std::filesystem::path path(FileSystem::ActiveBaseFolder());
    path /= "..";
    path /= name;
    // Folds ".." in the text without asking the disk: "/game/data/../config.xml" becomes
    // "/game/config.xml".
    return path.lexically_normal().string();
}

SettingsFiles FindSettingsFiles()
{
    SettingsFiles files;
    const std::string folder = PrepareSettingsFolder();
    if (!folder.empty() && SettingsFileExists(folder + "config.xml")) {
        files.config = folder + "config.xml";
        files.keyBindings[0] = folder + "keybinds.txt";
        files.keyBindings[1] = SettingsFallbackFile("keybinds.txt");
    } else {
        files.config = SettingsFallbackFile("config.xml");
        // The second entry stays empty here, as the fall-back is already the first choice.
        files.keyBindings[0] = SettingsFallbackFile("keybinds.txt");
    }
    return files;
}

} // namespace Tessaly
