// The pack provider: mounts the base folder's zip packs into one name table (the last mounted pack wins)
// and reads whole entries into memory through up to sixteen readers per pack, taken without a lock.
// Each reader holds a file descriptor: a pack keeps one from its mount on and opens more only while
// several threads read it at once, and the readers together leave a quarter of the process's
// descriptors (at least ReservedDescriptors) to loose files and everything else.
#pragma once
#include "engine/resource/File.h"

#include <cstdint>
#include <string>

namespace Tessaly {

class FilePak;

// Most readers one pack opens.
constexpr int PackReaderCount = 16;
// Fewest descriptors the pack readers leave to the rest of the process.
constexpr int ReservedDescriptors = 64;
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
    // Mounts one pack (a name relative to the base folder) with its first reader; each entry it
    // takes over from an earlier pack is logged (info) with both packs' names. False, with a
    // warning naming the pack when it is no zip pack or a damaged one and an error otherwise
    // (unreadable, no descriptor to spare), when that reader cannot be opened.
    static bool MountPack(const char* packName);

    // The mounted packs and the name table; a pack's number is its place in mount order.
    static int PackCount();
    static std::string PackName(int pack);
    // The pack that serves an entry name (lower case, '/' separators); -1 when none does.
    static int PackOfEntry(const std::string& name);
    static std::size_t EntryCount();

    // Takes a free reader of a pack: the first slot holding an open reader whose busy flag an
    // atomic compare-exchange turns from 0 to 1; when every open reader is busy, a new reader in
    // the first free slot without one, if the descriptor budget allows (a failed open is logged
    // once per pack). -1 when none can be had. Give it back when done.
    static int TakeReader(int pack);
    // The reader of a slot; null while the slot has none.
    static FilePak* Reader(int pack, int slot);
    static void GiveBackReader(int pack, int slot);
};

} // namespace Tessaly
