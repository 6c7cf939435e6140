#include "platform/online/StoreFile.h"

#include "platform/online/OnlineLog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Online {

namespace {

// Bytes read back at a time while looking for a torn line's start.
constexpr std::size_t kTailChunk = 4096;

std::string Failure(const char* what, const std::string& path)
{
    return std::string("cannot ") + what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The length of the file's whole lines: size, or the end of its last line break when a write cut
// short left a line without one. -1 when the file cannot be read.
off_t WholeLinesEnd(int fd, off_t size)
{
    char chunk[kTailChunk];
    off_t end = size;
    while (end > 0) {
        const off_t start = end > off_t(kTailChunk) ? end - off_t(kTailChunk) : 0;
        const ssize_t got = pread(fd, chunk, std::size_t(end - start), start);
        if (got != end - start)
            return -1;
        for (ssize_t i = got; i > 0; --i) {
            if (chunk[i - 1] == '\n')
                return start + i;
        }
        end = start;
    }
    return 0;
}

// The last line, from end (its start) to size, is a record `whole` counts.
bool LastLineIsRecord(int fd, off_t end, off_t size, const StoreFile::LineJudge& whole)
{
    if (!whole || size - end > off_t(StoreFile::kMaxJudgedLine))
        return false;
    std::string line(std::size_t(size - end), '\0');
    return pread(fd, line.data(), line.size(), end) == ssize_t(line.size()) && whole(line);
}

// The lines are in place already: a folder that cannot be synced only leaves the file's name to the
// system's own writing, so the write stands, with a Warning.
void WarnUnsynced(const std::string& error)
{
    LogWarning("Online: written, but %s", error.c_str());
}

} // namespace

StoreFile::FolderSync StoreFile::folderSync = &StoreFile::SyncFolderOf;

bool StoreFile::Append(const std::string& path, const std::string& lines, std::string& error, const LineJudge& whole)
{
    const bool existed = access(path.c_str(), F_OK) == 0;
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = Failure("open", path);
        return false;
    }
    // A regular file only has a tail to mend and to take back to (not a device or a pipe); -1: the
    // file's end is not known.
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    off_t end = regular ? WholeLinesEnd(fd, status.st_size) : -1;
    std::string text = lines;
    if (end >= 0 && end < status.st_size && LastLineIsRecord(fd, end, status.st_size, whole)) {
        end = status.st_size;
        text.insert(0, 1, '\n');
    }
    bool written = !regular || (end >= 0 && (end == status.st_size || ftruncate(fd, end) == 0));
    written = written && WriteAll(fd, text) && fsync(fd) == 0;
    if (!written) {
        error = Failure("write", path);
        // Taken back, so the next append starts where this one did.
        if (end >= 0 && ftruncate(fd, end) == 0)
            fsync(fd);
    }
    close(fd);
    if (written && !existed && !folderSync(path, error))
        WarnUnsynced(error);
    return written;
}

bool StoreFile::Replace(const std::string& path, const std::string& text, std::string& error)
{
    std::string temporary = TemporaryFor(path);
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = Failure("make a temporary file for", path);
        return false;
    }
    bool written = WriteAll(fd, text) && fsync(fd) == 0;
    if (!written)
        error = Failure("write", temporary);
    if (close(fd) != 0 && written) {
        error = Failure("write", temporary);
        written = false;
    }
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        error = Failure("rename a temporary file over", path);
        written = false;
    }
    if (!written) {
        unlink(temporary.c_str());
        return false;
    }
    if (!folderSync(path, error))
        WarnUnsynced(error);
    return true;
}

bool StoreFile::SyncFolderOf(const std::string& path, std::string& error)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && fsync(fd) == 0;
    if (!synced)
        error = Failure("sync the folder", folder);
    if (fd >= 0)
        close(fd);
    return synced;
}

std::string StoreFile::TemporaryFor(const std::string& path)
{
    return path + kTemporaryMark + std::string(kTemporaryLetters, 'X');
}

std::size_t StoreFile::RemoveStaleTemporaries(const std::string& folder)
{
    const std::string mark = kTemporaryMark;
    const std::size_t tail = kTemporaryBytes;
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code statusError, removeError;
        if (name.size() <= tail || name.compare(name.size() - tail, mark.size(), mark) != 0 ||
            !std::all_of(name.end() - kTemporaryLetters, name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }) ||
            !entry->is_regular_file(statusError) || entry->is_symlink(statusError))
            continue;
        if (std::filesystem::remove(entry->path(), removeError))
            ++removed;
    }
    if (removed > 0)
        LogInfo("Online: removed %zu temporary files that writes cut short left in %s", removed, folder.c_str());
    return removed;
}

} // namespace Online
