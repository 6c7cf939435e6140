// The plug-in through which the engine reads its data: loose files under the base folder and entries
// of the zip packs there, in a fixed search order; it holds the pack password and writes compressed files.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

class File;

// The environment variable that holds the pack password; unset or empty means no password.
constexpr const char* PackPasswordVariable = "TESSALY_PACK_PASSWORD";
// The pack password setting for the game to hand to the file system; empty when none is set.
std::string PackPasswordFromEnvironment();

class FileSystem : public PluginNode {
    TESSALY_CLASS(FileSystem)
public:
    // The base folder is "base" under the current folder, which becomes the process's current
    // folder (the folder is created when missing).
    FileSystem();
    // The base folder is `baseFolder` (created when missing); the current folder is left alone.
    // Relative paths that the engine builds resolve against the base folder either way.
    explicit FileSystem(const char* baseFolder);
    ~FileSystem() override;

    const char* GetTypeName() const override { return "FileSystemBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    // Sets the priority (-50: the file system starts first) and registers the providers File and
    // ZFile and the pack reader FilePak as children.
    void RegisterPlugins() override;
    // Collects the providers among the children, sorts them by priority and mounts them.
    void Start() override;
    // Unmounts the providers; no file is opened afterwards.
    void Uninit() override;

    // The pack password: set once, before Start; never logged.
    virtual void SetPassword(const char* password);
    virtual const char* GetPassword() const;
    // Whether a loose file of that name exists (packs do not count).
    virtual bool FileExists(const char* name);
    // The named file, owned by the caller (free it with Delete), or null. Every name lies under
    // the base folder (a leading '/' or '\' too; a name whose ".." segments climb above it is
    // refused with a warning); a name with a drive (":/" or ":\") is never found. Names containing
    // ".script", ".xml", ".scene" or ".loc" (case-sensitive) come from packs only; other names
    // come from the providers in priority order: loose files, then packs. Empty files count as
    // missing.
    virtual File* OpenFile(const char* name, uint32_t flags);
    // A memory-mode file holding the inflated compressed file; never null (empty when missing).
    virtual File* OpenCompressed(const char* name, uint32_t flags);
    // Writes the loose file `sourceName` in the compressed-file form to base folder +
    // `destinationName`. False, with the destination untouched, when the source is missing or
    // empty or the destination cannot be written.
    virtual bool SaveCompressed(const char* sourceName, const char* destinationName, int level);
    // Writes `size` bytes of `data` in the compressed-file form to `path` under the base folder.
    virtual bool SaveBufferCompressed(const void* data, uint32_t size, const char* path, int level);

    // The loose file at a real absolute path (beginning with '/'), owned by the caller, or null:
    // for the files the engine itself keeps outside the base folder (tests, tools, the settings
    // folder). Data names go through OpenFile, where a leading '/' stays under the base folder.
    File* OpenHostFile(const char* path, uint32_t flags);

    // The file system, set by its constructor; null when none exists.
    static FileSystem* Instance();
    // The instance's base folder, or the current folder when there is no file system.
    static std::string ActiveBaseFolder();

    // Full path ending in '/'.
    const std::string& GetBaseFolder() const { return baseFolder_; }
    // The base folder's entries in byte order, without ".", ".." and hidden entries.
    std::vector<std::string> ListBaseFolder() const;
    // A new, started object of the child prototype registered under `key`, or null; created under
    // the plugins lock, as every creation by key is.
    PluginNode* CreateChild(const char* key);
    // The providers in the order they are asked; filled by Start.
    const std::vector<File*>& GetProviders() const { return providers_; }

private:
    File* CreateProvider(File* prototype);
    // A new started loose-file object (Create of the File prototype, or a plain one without it).
    File* NewLooseFile();
    bool WriteCompressed(const void* data, std::size_t size, const std::string& path, int level);

    std::string baseFolder_;
    std::vector<File*> providers_;
    std::string password_;
};

} // namespace Tessaly
