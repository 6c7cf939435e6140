/*
 * Opens one zip pack at a time and reads, adds, replaces or deletes its entries through libzip. A
 * read by name finds the index without regard to case, checks the stated size against the packed
 * bytes and the pack file, checks that the library supports the entry, and then copies it out in
 * pieces up to its CRC check. Changes stay pending inside the archive until it is closed, which
 * Commit does before reopening the pack under the same name and password. The password and pack
 * name are kept from the last open for this and for later reads.
 */
#include "engine/resource/FilePak.h"

#include "engine/resource/CompressedBlock.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/LooseFiles.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "platform/StopSignals.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <zip.h>

namespace Tessaly {
namespace {

// Entries are read in pieces of this size, and a quit request is heard between two pieces.
constexpr uint64_t kReadPiece = 4u << 20;
// Above this size an entry may state no more than MaxPackEntryRatio raw bytes per packed byte:
// deflate's own limit (about 1032) would let a pack of a megabyte claim a gigabyte.
constexpr uint64_t kRatioCheckedSize = 16u << 20;

// True once the user asked the program to stop (a stop signal not yet taken, or the quit flag).
bool QuitRequested()
{
    // The signal is asked first because it can be pending while no Application exists.
    if (platform::StopRequestPending())
        return true;
    Application* application = Application::Instance();
    return application && application->IsQuitRequested();
}

bool ReadExactly(zip_file_t* entry, void* buffer, uint32_t size)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < size) {
        // The first piece is read without asking, so small entries are not cut short by a quit
        // request. A 10 MiB entry read in full pieces of 4, 4 and 2 MiB is checked before the
        // second and the third.
        if (done > 0 && QuitRequested())
            return false;
        zip_int64_t got = zip_fread(entry, out + done, std::min<uint64_t>(size - done, kReadPiece));
        // Zero here means that the entry ended before its stated size, which counts as a failure
        // just like a read error.
        if (got <= 0)
            return false;
        done += uint64_t(got);
    }
    // Reading on to the end lets the library check the entry's CRC.
    char extra;
    // A result of 1 means the entry holds more than its stated size, and a negative one that the
    // check failed; both make the read fail.
    return zip_fread(entry, &extra, 1) == 0;
}

// Whether the library can open the entry at all. Asking it to open an entry whose encryption or
// compression method it does not support fails inside the library, which then loses memory.
bool CanOpen(const zip_stat_t& info, bool havePassword)
{
    // A field the library did not mark valid is not held against the entry; opening it then
    // decides.
    if ((info.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(info.comp_method, 0))
        return false;
    if (!(info.valid & ZIP_STAT_ENCRYPTION_METHOD) || info.encryption_method == ZIP_EM_NONE)
        return true;
    return havePassword && zip_encryption_method_supported(info.encryption_method, 0);
}

} // namespace

FilePak::~FilePak()
{
    CloseArchive();
}

void FilePak::CloseArchive()
{
    // zip_close writes changes that are still pending, so destroying the object or opening another
    // pack also saves them. When it fails the archive is still allocated, and zip_discard must
    // release it without writing.
    if (archive_ && zip_close(archive_) != 0)
        zip_discard(archive_);
    archive_ = nullptr;
}

bool FilePak::OpenWithFlags(const char* name, const char* password, int flags)
{
    if (!name)
        return false;
    CloseArchive();
    packName_ = name;
    password_ = password ? password : "";
    openError_.clear();
    openFailedOnFile_ = false;
    LoosePath where = BuildLoosePath(FileSystem::ActiveBaseFolder(), name, false);
    if (!where.valid || where.rest.empty()) {
        openError_ = "the name is no pack file under the base folder";
        openFailedOnFile_ = true;
        return false;
    }
    std::string path = where.Full();
    int error = 0;
    archive_ = zip_open(path.c_str(), flags, &error);
    if (!archive_) {
        zip_error_t detail;
        zip_error_init_with_code(&detail, error);
        openError_ = zip_error_strerror(&detail);
        zip_error_fini(&detail);
        // These codes mean that the file could not be reached or memory ran out; other codes, such
        // as the one for a file that is no zip archive, speak of the contents.
        openFailedOnFile_ = error == ZIP_ER_OPEN || error == ZIP_ER_NOENT || error == ZIP_ER_MEMORY;
    }
    struct stat file;
    // A pack being created has no file until it is first written, so its size stays 0 here; the
    // reopening in Commit then picks up the real size.
    archiveBytes_ = archive_ && ::stat(path.c_str(), &file) == 0 ? uint64_t(file.st_size) : 0;
    return archive_ != nullptr;
}

bool FilePak::CreateArchive(const char* name, const char* password)
{
    return OpenWithFlags(name, password, ZIP_CREATE);
}

bool FilePak::OpenArchive(const char* name, const char* password)
{
    return OpenWithFlags(name, password, 0);
}

bool FilePak::Commit()
{
    if (!archive_)
        return false;
    bool written = zip_close(archive_) == 0;
    if (!written)
        zip_discard(archive_);
    archive_ = nullptr;
    // Copies are passed on because OpenWithFlags assigns to both members while it still uses its
    // arguments.
    std::string name = packName_;
    std::string password = password_;
    OpenWithFlags(name.c_str(), password.c_str(), 0);
    // Tells only whether the write succeeded; whether the pack is open again shows in IsOpen.
    // After a failed write the pack is reopened as it is on disk, without the pending changes.
    return written;
}

uint32_t FilePak::GetNumEntries()
{
    if (!archive_)
        return 0;
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    return count < 0 ? 0 : count > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(count);
}

std::string FilePak::GetEntryName(uint32_t index)
{
    if (!archive_)
        return {};
    const char* name = zip_get_name(archive_, index, 0);
    return name ? name : "";
}

int64_t FilePak::Locate(const char* name)
{
    if (!archive_ || !name)
        return -1;
    return zip_name_locate(archive_, name, ZIP_FL_NOCASE);
}

bool FilePak::AddFolder(const char* name)
{
    if (!archive_ || !name)
        return false;
    if (Locate(name) >= 0)
        return true;
    return zip_add_dir(archive_, name) >= 0;
}

bool FilePak::DeleteEntry(const char* name)
{
    // Locate answers -1 without an open archive, so no separate check is needed. The deletion is
    // pending until the archive is closed.
    int64_t index = Locate(name);
    return index >= 0 && zip_delete(archive_, uint64_t(index)) == 0;
}

bool FilePak::RemoveEntry(const char* name)
{
    return DeleteEntry(name);
}

bool FilePak::HasEntry(const char* name)
{
    return Locate(name) >= 0;
}

bool FilePak::ContainsEntry(const char* name)
{
    return HasEntry(name);
}

bool FilePak::WriteEntry(const char* name, void* data, uint32_t size)
{
    if (!archive_ || !name) {
        std::free(data);
        return false;
    }
    // The last argument makes the source own `data`. Up to this point a failure must free the data
    // directly; afterwards freeing the source frees it too, and once the archive accepts the
    // source, neither may be freed here.
    zip_source_t* source = zip_source_buffer(archive_, data, size, 1);
    if (!source) {
        std::free(data);
        return false;
    }
    int64_t index = Locate(name);
    // Because the lookup ignores case, writing "A.txt" over an existing "a.txt" replaces that
    // entry and keeps its old spelling. Both calls answer a negative number on failure.
    int64_t result = index >= 0 ? zip_replace(archive_, uint64_t(index), source) : zip_add(archive_, name, source);
    if (result < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}

uint32_t FilePak::GetEntrySize(const char* name)
{
    int64_t index = Locate(name);
    return index < 0 ? 0 : GetEntrySizeAt(uint64_t(index));
}

bool FilePak::ReadEntry(const char* name, void* buffer)
{
    int64_t index = Locate(name);
    if (index < 0)
        return false;
    // An unusable or empty entry has size 0 here, which ReadEntryAt refuses, so reading an empty
    // entry answers false.
    return ReadEntryAt(uint64_t(index), buffer, GetEntrySizeAt(uint64_t(index)));
}

bool FilePak::SizeFits(uint64_t index, const zip_stat_t& info)
{
    if (info.size > MaxPackEntrySize)
        return false;
    if (!(info.valid & ZIP_STAT_COMP_SIZE))
        return true;
    if (!PlausibleInflatedSize(info.size, info.comp_size))
        return false;
    // For example, an entry stating 64 MiB needs at least 256 KiB of packed bytes.
    if (info.size > kRatioCheckedSize && info.size > info.comp_size * MaxPackEntryRatio)
        return false;
    // Data read from the pack file cannot be larger than the file.
    zip_stat_t stored;
    zip_stat_init(&stored);
    // The unchanged state describes the entry as the opened file holds it. An entry added since
    // then has none, so the lookup fails and the entry is not measured against the old file size.
    return !(zip_stat_index(archive_, index, ZIP_FL_UNCHANGED, &stored) == 0 &&
             stored.comp_size == info.comp_size && info.comp_size > archiveBytes_);
}

uint32_t FilePak::UsableEntrySize(uint64_t index, zip_stat_t& info, bool report)
{
    zip_stat_init(&info);
    if (!archive_ || zip_stat_index(archive_, index, 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE))
        return 0;
    if (SizeFits(index, info))
        return uint32_t(info.size);
    if (report)
        TESSALY_LOG_WARNING("the pack '%s' entry '%s' states %llu bytes, more than its %llu packed bytes can "
                            "hold; it is refused.",
                            packName_.c_str(), (info.valid & ZIP_STAT_NAME) && info.name ? info.name : "?",
                            static_cast<unsigned long long>(info.size),
                            static_cast<unsigned long long>((info.valid & ZIP_STAT_COMP_SIZE) ? info.comp_size : 0));
    return 0;
}

uint32_t FilePak::GetEntrySizeAt(uint64_t index)
{
    zip_stat_t info;
    return UsableEntrySize(index, info, true);
}

bool FilePak::ReadEntryAt(uint64_t index, void* buffer, uint32_t size)
{
    zip_stat_t info;
    // The size must match exactly, since the caller's buffer was made for it. UsableEntrySize has
    // to run before CanOpen because it fills `info`; it gives no warning here, as asking for the
    // size already did.
    if (!buffer || size == 0 || UsableEntrySize(index, info, false) != size || !CanOpen(info, !password_.empty()))
        return false;
    // Entries that are not encrypted can still be read through the second call, as the library
    // uses the password only where an entry needs it.
    zip_file_t* entry = password_.empty() ? zip_fopen_index(archive_, index, 0)
                                          : zip_fopen_index_encrypted(archive_, index, 0, password_.c_str());
    if (!entry)
        return false;
    bool complete = ReadExactly(entry, buffer, size);
    // The close comes first in the condition so that the entry is released even after an
    // incomplete read. On false the buffer may already hold part of the data.
    return zip_fclose(entry) == 0 && complete;
}

} // namespace Tessaly
