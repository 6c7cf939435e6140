// Where the player's settings live: the folder "Vyx" inside the local application-data folder
// ($XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share), created with its parents
// when missing, and the fall-back files "../config.xml" and "../keybinds.txt" beside the base folder
// (in the working folder). Both settings files are read straight from disk, never from the packs.
#pragma once
#include <string>

namespace Tessaly {

// The local application-data folder without a trailing '/'; empty when neither variable gives an
// absolute path.
std::string LocalAppDataFolder();
// The settings folder ending in '/', whether it exists or not; empty when there is no usable home.
std::string SettingsFolderPath();
// The settings folder ending in '/', created (with its parents) when missing; empty, with nothing
// created, when there is no usable home or the folder cannot be made.
std::string PrepareSettingsFolder();
// True when `path` names a regular file (read straight from disk).
bool SettingsFileExists(const std::string& path);
// A file beside the base folder: "../" + name relative to the data folder, as a full path.
std::string SettingsFallbackFile(const char* name);

// The settings files one Load reads: the per-user pair when the per-user "config.xml" exists (its
// key bindings falling back to "../keybinds.txt" when they cannot be opened), else both fall-backs.
struct SettingsFiles {
    std::string config;
    // Tried in order; the first one that opens is read.
    std::string keyBindings[2];
};
SettingsFiles FindSettingsFiles();

} // namespace Tessaly
