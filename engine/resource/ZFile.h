// The pack provider: mounts the base folder's zip packs into one name table (the last mounted pack wins)
// and reads whole entries into memory through sixteen readers per pack, taken without a lock.
#pragma once
#include "engine/resource/File.h"

#include <cstdint>
#include <string>

namespace Tessaly {

class FilePak;

// Readers opened on every mounted pack.
constexpr int PackReaderCount = 16;
// Tries, one millisecond apart, to find a free reader after the first scan found none.
constexpr int PackReaderRetries = 100;

class ZFile : public File {
    TESSALY_CLASS(ZFile)
public:
    ZFile() = default;

    const char* GetTypeName() const override { return "ZFile"; }

    void Mount() override { MountAll(); }
    void Unmount() override;
    int32_t GetPriority() const override { return 10; }
    // Fills this object, in memory mode, with the whole entry; empty when no pack holds the name,
    // no reader came free in time, or the entry could not be read.
    void Open(const char* name, uint32_t flags) override;

    // Mounts every pack of the base folder: names ending in ".zip" or ".pak" (case-sensitive,
    // longer than four characters), in sorted order.
    static void MountAll();
    // Mounts one pack (a name relative to the base folder); false when its first reader fails.
    static bool MountPack(const char* packName);

    // The mounted packs and the name table; a pack's number is its place in mount order.
    static int PackCount();
    static std::string PackName(int pack);
    // The pack that serves an entry name (lower case, '/' separators); -1 when none does.
    static int PackOfEntry(const std::string& name);
    static std::size_t EntryCount();

    // Takes a free reader of a pack: the first slot holding an open reader whose busy flag an
    // atomic compare-exchange turns from 0 to 1; -1 when all are busy. Give it back when done.
    static int TakeReader(int pack);
    static FilePak* Reader(int pack, int slot);
    static void GiveBackReader(int pack, int slot);
};

} // namespace Tessaly
