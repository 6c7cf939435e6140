#include "platform/online/StoreFile.h"

#include <cerrno>
#include <cstring>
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

} // namespace

bool StoreFile::Append(const std::string& path, const std::string& lines, std::string& error)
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
    const off_t end = regular ? WholeLinesEnd(fd, status.st_size) : -1;
    bool written = !regular || (end >= 0 && (end == status.st_size || ftruncate(fd, end) == 0));
    written = written && WriteAll(fd, lines) && fsync(fd) == 0;
    if (!written) {
        error = Failure("write", path);
        // Taken back, so the next append starts where this one did.
        if (end >= 0 && ftruncate(fd, end) == 0)
            fsync(fd);
    }
    close(fd);
    return written && (existed || SyncFolderOf(path, error));
}

bool StoreFile::Replace(const std::string& path, const std::string& text, std::string& error)
{
    std::string temporary = path + ".XXXXXX";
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
    return SyncFolderOf(path, error);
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

} // namespace Online
