// One open zip pack (an archive of libzip) that knows the pack password: reads entries whole,
// and can build or change a pack.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstdint>
#include <string>

struct zip;
struct zip_stat;

namespace Tessaly {

// Entries larger than this are refused as damaged or unusable.
constexpr uint32_t MaxPackEntrySize = 1u << 30;
// Raw bytes an entry above 16 MiB may state per packed byte; more is refused as damaged (our own
// data packs stay far below it, and it keeps a small pack from claiming gigabytes).
constexpr uint64_t MaxPackEntryRatio = 256;

class FilePak : public PluginNode {
    TESSALY_CLASS(FilePak)
public:
    FilePak() = default;
    ~FilePak() override;

    const char* GetTypeName() const override { return "FilePak"; }

    virtual void Initialize() {}
    virtual void Shutdown() {}
    // Opens base folder + `name` (a leading '/' or '\' stays under the base folder), creating the
    // pack when it does not exist.
    virtual bool CreateArchive(const char* name, const char* password);
    // Opens the existing pack base folder + `name`.
    virtual bool OpenArchive(const char* name, const char* password);
    // Writes pending changes and reopens the pack; false when the changes could not be written.
    virtual bool Commit();
    virtual uint32_t GetNumEntries();
    virtual std::string GetEntryName(uint32_t index);
    virtual bool AddFolder(const char* name);
    virtual bool DeleteEntry(const char* name);
    virtual bool HasEntry(const char* name);
    // Adds or replaces the entry. The pack takes `data` over and frees it with the C allocator's
    // free, so it must come from malloc; it is freed also when the pack refuses it.
    virtual bool WriteEntry(const char* name, void* data, uint32_t size);
    virtual bool RemoveEntry(const char* name);
    virtual bool ContainsEntry(const char* name);
    // The entry's uncompressed size; 0 when it is missing, cannot be examined, or is unusable
    // (above MaxPackEntrySize, more than its packed bytes can hold or, above 16 MiB, than
    // MaxPackEntryRatio allows, or packed bytes that the pack file is too small to hold); an
    // unusable entry gives a warning naming the pack and the entry.
    virtual uint32_t GetEntrySize(const char* name);
    // Reads the whole entry into `buffer`, which holds GetEntrySize bytes; true only when every
    // byte was read and the entry checked out (a wrong password or damaged data answers false).
    // A read of more than 4 MiB stops early, answering false, once the user asked to quit.
    virtual bool ReadEntry(const char* name, void* buffer);

    // The same by entry index (names are looked up once, when a pack is mounted).
    uint32_t GetEntrySizeAt(uint64_t index);
    bool ReadEntryAt(uint64_t index, void* buffer, uint32_t size);

    bool IsOpen() const { return archive_ != nullptr; }
    const std::string& GetPackName() const { return packName_; }
    // Why the last open failed, in the zip library's words; empty after a success.
    const std::string& GetOpenError() const { return openError_; }
    // Whether the last open failed on the file itself (missing, unreadable, no descriptor left)
    // rather than on its contents (no zip pack, or a damaged one).
    bool OpenFailedOnFile() const { return openFailedOnFile_; }

private:
    bool OpenWithFlags(const char* name, const char* password, int flags);
    void CloseArchive();
    // Examines the entry into `info` and answers its uncompressed size, or 0 when it is missing or
    // unusable (see GetEntrySize; `report` gives the warning).
    uint32_t UsableEntrySize(uint64_t index, zip_stat& info, bool report);
    // Whether the examined entry's stated size is one its packed bytes and the pack can hold.
    bool SizeFits(uint64_t index, const zip_stat& info);
    // The entry's index, found without regard to case; -1 when missing.
    int64_t Locate(const char* name);

    zip* archive_ = nullptr;
    std::string password_;
    std::string packName_;
    // Size of the pack file when it was opened; no stored entry can hold more bytes.
    uint64_t archiveBytes_ = 0;
    std::string openError_;
    bool openFailedOnFile_ = false;
};

} // namespace Tessaly
