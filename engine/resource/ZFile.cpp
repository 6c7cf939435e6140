#include "engine/resource/ZFile.h"

#include "engine/resource/FilePak.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/LooseFiles.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/memory/AlignedMemory.h"
#include "engine/runtime/text/Format.h"
#include "engine/runtime/threads/SpinLock.h"
#include "platform/FileLimits.h"
#include "platform/Memory.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Tessaly {
namespace {

// The head that the reader-wait message has always carried.
constexpr const char* ReaderWaitHead = "Tessaly::ZFile::Open(166)";

// A reader pointer goes from null to a reader once, set by the thread that holds the slot's busy
// flag, and back to null only when the packs are unmounted.
struct PackRecord {
    std::string name;
    std::atomic<FilePak*> readers[PackReaderCount] = {};
    SpinFlag busy[PackReaderCount];
    // Set once a reader of this pack could not be opened and that was logged.
    std::atomic<bool> openFailureLogged{false};
};

struct EntryLocation {
    int pack;
    uint64_t index;
};

// Filled by mounting on the main thread before any other thread reads files; afterwards only read.
struct PackTable {
    std::vector<std::unique_ptr<PackRecord>> packs;
    std::unordered_map<std::string, EntryLocation> names;
    // Readers open in every pack, each holding one file descriptor.
    std::atomic<int> openReaders{0};
    // Opening a pack reads the time zone through the C library, whose own locking the thread
    // checker cannot see; opens are rare (at most sixteen a pack), so they are taken one at a time.
    std::mutex openLock;
};

PackTable& Table()
{
    static PackTable* table = new PackTable(); // outlives every static that may read files
    return *table;
}

bool EndsWith(const std::string& text, const char* tail)
{
    std::size_t n = std::char_traits<char>::length(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The table key of a stored entry name: ASCII lower case, '\' as '/'.
std::string EntryKey(const std::string& stored)
{
    std::string key = stored;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
    }
    return key;
}

// The table key of a name asked for: its first line in lower case, normalised; empty when too long.
std::string LookupKey(const char* name)
{
    std::size_t n = 0;
    while (name[n] && name[n] != '\n' && name[n] != '\r')
        ++n;
    if (n > MaxFileNameLength)
        return {};
    return NormalizePath(EntryKey(std::string(name, n)).c_str());
}

// Descriptors the pack readers may hold at once: the soft limit less what loose files, saves and
// everything else keep (a quarter of the limit, at least ReservedDescriptors).
int ReaderDescriptorBudget()
{
    const uint64_t limit = platform::OpenFileLimit();
    const uint64_t reserve = std::max<uint64_t>(limit / 4, ReservedDescriptors);
    if (limit <= reserve)
        return 0;
    return int(std::min<uint64_t>(limit - reserve, uint64_t(std::numeric_limits<int>::max())));
}

// Counts one more open reader when the budget allows it.
bool ReserveDescriptor()
{
    std::atomic<int>& open = Table().openReaders;
    if (open.fetch_add(1) < ReaderDescriptorBudget())
        return true;
    open.fetch_sub(1);
    return false;
}

void ReleaseDescriptor()
{
    Table().openReaders.fetch_sub(1);
}

// A reader opened on the pack, counted against the descriptor budget; null, with the reason in
// `why` and whether the pack itself is at fault in `damaged`, when none could be opened.
FilePak* NewReader(const std::string& packName, std::string& why, bool& damaged)
{
    damaged = false;
    FileSystem* fileSystem = FileSystem::Instance();
    if (!fileSystem) {
        why = "no file system";
        return nullptr;
    }
    if (!ReserveDescriptor()) {
        why = "the file descriptors left are kept for loose files";
        return nullptr;
    }
    PluginNode* node = fileSystem->CreateChild("FilePak");
    FilePak* reader = dynamic_cast<FilePak*>(node);
    bool opened = false;
    if (reader) {
        std::lock_guard<std::mutex> lock(Table().openLock);
        opened = reader->OpenArchive(packName.c_str(), fileSystem->GetPassword());
    }
    if (opened)
        return reader;
    why = reader ? reader->GetOpenError() : "no pack reader class";
    damaged = reader && !reader->OpenFailedOnFile();
    if (node)
        node->Delete();
    ReleaseDescriptor();
    return nullptr;
}

void DeleteReader(FilePak* reader)
{
    if (!reader)
        return;
    reader->Delete();
    ReleaseDescriptor();
}

// Opens a reader for a slot whose busy flag the caller holds; an open that fails is logged once
// per pack.
FilePak* OpenSpareReader(PackRecord& record)
{
    std::string why;
    bool damaged = false;
    FilePak* reader = NewReader(record.name, why, damaged);
    if (!reader && !record.openFailureLogged.exchange(true))
        TESSALY_LOG_ERROR("cannot open another reader of the pack '%s': %s", record.name.c_str(), why.c_str());
    return reader;
}

} // namespace

void ZFile::MountAll()
{
    FileSystem* fileSystem = FileSystem::Instance();
    if (!fileSystem)
        return;
    for (const std::string& name : fileSystem->ListBaseFolder())
        if (name.size() > 4 && (EndsWith(name, ".zip") || EndsWith(name, ".pak")))
            MountPack(name.c_str());
}

bool ZFile::MountPack(const char* packName)
{
    if (!packName)
        return false;
    auto record = std::make_unique<PackRecord>();
    record->name = packName;
    std::string why;
    bool damaged = false;
    FilePak* first = NewReader(record->name, why, damaged);
    if (!first) {
        if (damaged)
            TESSALY_LOG_WARNING("cannot mount the pack '%s': %s", packName, why.c_str());
        else
            TESSALY_LOG_ERROR("cannot mount the pack '%s': %s", packName, why.c_str());
        return false;
    }
    // The other readers are opened when more than one thread reads the pack at once.
    record->readers[0].store(first);
    PackTable& table = Table();
    int pack = int(table.packs.size());
    uint32_t count = first->GetNumEntries();
    for (uint32_t index = 0; index < count; ++index) {
        std::string stored = first->GetEntryName(index);
        if (stored.empty() || stored.size() > MaxFileNameLength)
            continue;
        // Within one pack the first of several names that differ only in case serves them all.
        auto [at, added] = table.names.try_emplace(EntryKey(stored), EntryLocation{pack, index});
        if (!added && at->second.pack != pack) {
            // A modder's pack that sorts before the one it means to change loses to it: say so.
            TESSALY_LOG_INFO("Pack '%s' replaces '%s' of the pack '%s'", packName, stored.c_str(),
                             table.packs[std::size_t(at->second.pack)]->name.c_str());
            at->second = EntryLocation{pack, index};
        }
    }
    table.packs.push_back(std::move(record));
    return true;
}

void ZFile::Unmount()
{
    PackTable& table = Table();
    for (auto& record : table.packs)
        for (std::atomic<FilePak*>& reader : record->readers)
            DeleteReader(reader.exchange(nullptr));
    // The readers are gone, so nothing may find a pack through the table any more.
    table.packs.clear();
    table.names.clear();
}

void ZFile::Open(const char* name, uint32_t flags)
{
    if (!name)
        return;
    std::string key = LookupKey(name);
    PackTable& table = Table();
    auto found = table.names.find(key);
    if (key.empty() || found == table.names.end())
        return;
    const EntryLocation location = found->second;

    int slot = TakeReader(location.pack);
    for (int tries = 0; slot < 0 && tries < PackReaderRetries; ++tries) {
        TESSALY_LOG_INFO_AT(ReaderWaitHead, "%s", "");
        platform::SleepMilliseconds(1);
        slot = TakeReader(location.pack);
    }
    if (slot < 0)
        return;
    FilePak* reader = Reader(location.pack, slot);
    uint32_t size = reader->GetEntrySizeAt(location.index);
    auto* buffer = static_cast<uint8_t*>(platform::AlignedAlloc(size, kObjectAlignment));
    bool read = buffer && reader->ReadEntryAt(location.index, buffer, size);
    GiveBackReader(location.pack, slot);
    if (!read) {
        AlignedFree(buffer);
        return;
    }
    TakeBuffer(buffer, size, flags & ~FILE_STREAM);
}

int ZFile::PackCount()
{
    return int(Table().packs.size());
}

std::string ZFile::PackName(int pack)
{
    PackTable& table = Table();
    return pack >= 0 && pack < int(table.packs.size()) ? table.packs[pack]->name : std::string();
}

int ZFile::PackOfEntry(const std::string& name)
{
    PackTable& table = Table();
    auto found = table.names.find(name);
    return found == table.names.end() ? -1 : found->second.pack;
}

std::size_t ZFile::EntryCount()
{
    return Table().names.size();
}

int ZFile::TakeReader(int pack)
{
    PackTable& table = Table();
    if (pack < 0 || pack >= int(table.packs.size()))
        return -1;
    PackRecord& record = *table.packs[pack];
    for (int slot = 0; slot < PackReaderCount; ++slot)
        if (record.readers[slot].load() && record.busy[slot].TryAcquire())
            return slot;
    // Every open reader is busy: open one more in the first free slot without one.
    for (int slot = 0; slot < PackReaderCount; ++slot) {
        if (record.readers[slot].load() || !record.busy[slot].TryAcquire())
            continue;
        if (record.readers[slot].load())
            return slot; // opened by another thread between the look and the take
        if (FilePak* reader = OpenSpareReader(record)) {
            record.readers[slot].store(reader);
            return slot;
        }
        record.busy[slot].Release();
        break;
    }
    return -1;
}

FilePak* ZFile::Reader(int pack, int slot)
{
    PackTable& table = Table();
    if (pack < 0 || pack >= int(table.packs.size()) || slot < 0 || slot >= PackReaderCount)
        return nullptr;
    return table.packs[pack]->readers[slot].load();
}

void ZFile::GiveBackReader(int pack, int slot)
{
    PackTable& table = Table();
    if (pack >= 0 && pack < int(table.packs.size()) && slot >= 0 && slot < PackReaderCount)
        table.packs[pack]->busy[slot].Release();
}

} // namespace Tessaly
