/*
 * Turns compiled shader variants into one block of bytes and back, and swaps that block into place
 * on disk. The writer appends its header on construction and at most one record per AddShader
 * call; the finished bytes can then go to SaveShaderCacheFile. Reading descends from records to
 * groups to entries, each level bounded by a length its caller has already checked, and hands code
 * to the reader's callbacks. The byte helpers for reading and writing mirror each other, so a
 * layout change has to be made on both sides.
 */
#include "engine/render/dx9/ShaderCacheFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tessaly::DX9 {

namespace {

// Each byte is widened before its shift, since p[3] << 24 on a signed int could overflow. The
// bytes 01 EF CD AB give 0xABCDEF01 whatever the host's byte order.
uint32_t Word(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutWord(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Needs 16 readable bytes, which ReadGroup ensures by refusing entry sizes under 16. The fields
// lie at offsets 0, 2, 4 and 8, the low word of features first.
ShaderVariantKey KeyAt(const uint8_t* p)
{
    ShaderVariantKey key;
    key.elements = uint16_t(p[0] | p[1] << 8);
    key.passFlags = uint16_t(p[2] | p[3] << 8);
    key.reserved = Word(p + 4);
    key.features = uint64_t(Word(p + 8)) | uint64_t(Word(p + 12)) << 32;
    return key;
}

// Must mirror KeyAt byte for byte. Copying the struct's memory instead would tie the file to the
// host's byte order and padding.
void PutKey(std::vector<uint8_t>& out, const ShaderVariantKey& key)
{
    out.push_back(uint8_t(key.elements));
    out.push_back(uint8_t(key.elements >> 8));
    out.push_back(uint8_t(key.passFlags));
    out.push_back(uint8_t(key.passFlags >> 8));
    PutWord(out, key.reserved);
    PutWord(out, uint32_t(key.features));
    PutWord(out, uint32_t(key.features >> 32));
}

// The entries of one group: stops at the first entry that does not fit.
int ReadGroup(const uint8_t* p, uint64_t length, const std::string& name, ShaderProfileKey profile,
              const ShaderCacheReader& reader)
{
    int loaded = 0;
    uint64_t at = 0;
    // `at` stays at or below `length`, so the unsigned difference cannot wrap.
    while (length - at >= 4) {
        uint64_t size = Word(p + at);
        // The size counts the key and the code but not its own word. For 20 bytes of code it is
        // 36: the code starts at at + 20 and the next entry at at + 40.
        if (size < 16 || size > length - at - 4)
            break;
        if (size > 16 && reader.load(name, profile, KeyAt(p + at + 4), p + at + 20, size_t(size - 16)))
            ++loaded;
        at += 4 + size;
    }
    return loaded;
}

// The groups of one known shader's record data.
int ReadGroups(const uint8_t* p, uint64_t length, const std::string& name, const ShaderCacheReader& reader)
{
    int loaded = 0;
    uint64_t at = 0;
    while (at < length) {
        if (length - at < 6)
            break;
        ShaderProfileKey profile{p[at], p[at + 1]};
        uint64_t group = Word(p + at + 2);
        if (group > length - at - 6)
            break;
        if (group > 0)
            loaded += ReadGroup(p + at + 6, group, name, profile, reader);
        // A group that ReadGroup left early is still stepped over by its stated length, so a bad
        // entry does not cost the groups after it.
        at += 6 + group;
    }
    return loaded;
}

} // namespace

int ReadShaderCache(const uint8_t* data, size_t size, uint32_t version, const ShaderCacheReader& reader)
{
    if (!data || size < 8 || Word(data) != kShaderCacheMagic || Word(data + 4) != version)
        return 0;
    int loaded = 0;
    uint64_t at = 8;
    while (at < size) {
        if (size - at < 8)
            break;
        uint64_t record = Word(data + at);
        uint64_t nameLength = Word(data + at + 4);
        at += 8;
        // `record` counts the name length word, the name and the groups, but not itself. `at` is
        // already past the name length word, hence the + 4. A 3-byte name with 46 bytes of groups
        // has record 53, and dataLength comes back as 46.
        if (record > size - at + 4 || nameLength == 0 || nameLength > kShaderCacheMaxName || nameLength > size - at
            || record < nameLength + 4)
            break;
        std::string name(reinterpret_cast<const char*>(data + at), size_t(nameLength));
        at += nameLength;
        uint64_t dataLength = record - nameLength - 4;
        if (dataLength > 0 && reader.knows(name))
            loaded += ReadGroups(data + at, dataLength, name, reader);
        at += dataLength;
    }
    return loaded;
}

ShaderCacheWriter::ShaderCacheWriter(uint32_t version)
{
    PutWord(bytes_, kShaderCacheMagic);
    PutWord(bytes_, version);
}

int ShaderCacheWriter::AddShader(const std::string& name, const std::map<uint16_t, ShaderCacheGroup>& groupsByProfile)
{
    // The reader stops at a name length of 0 or above the limit, so writing such a record would
    // hide every record after it.
    if (name.empty() || name.size() > kShaderCacheMaxName)
        return 0;
    std::vector<uint8_t> groups;
    int written = 0;
    for (uint8_t model = 0; model <= 3; ++model) {
        for (uint8_t quality = 0; quality <= 2; ++quality) {
            // Model 3 with Quality 2 looks up 0x0302. Map keys outside the two loops' ranges are
            // not written.
            auto found = groupsByProfile.find(ProfileWord({model, quality}));
            if (found == groupsByProfile.end() || found->second.empty())
                continue;
            std::vector<uint8_t> entries;
            for (const auto& [key, code] : found->second) {
                // An empty code gives size 16, and the entry still counts as written.
                PutWord(entries, uint32_t(16 + code.size()));
                PutKey(entries, key);
                entries.insert(entries.end(), code.begin(), code.end());
                ++written;
            }
            groups.push_back(model);
            groups.push_back(quality);
            PutWord(groups, uint32_t(entries.size()));
            groups.insert(groups.end(), entries.begin(), entries.end());
        }
    }
    // bytes_ is first touched after this check, so a shader without entries leaves no partial
    // record.
    if (groups.empty())
        return 0;
    PutWord(bytes_, uint32_t(name.size() + groups.size() + 4));
    PutWord(bytes_, uint32_t(name.size()));
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.insert(bytes_.end(), groups.begin(), groups.end());
    return written;
}

namespace {

// Opens "<base>shadercache_tmp.bin" and takes its lock without waiting: -1 (errno set) when it
// cannot be opened, -2 when another program holds it or has just renamed it away (it is saving its
// cache now). The lock is only good while the locked file is still the one under that name.
int LockTemporary(const std::string& temporary, bool create)
{
    // Opened without O_TRUNC, because truncating here would come before the lock and wipe a file
    // another program is still writing.
    int fd = open(temporary.c_str(), O_WRONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0)
        return -1;
    struct stat opened {}, named {};
    // The identity check must follow the lock: before it, the holder could still rename the file
    // to shadercache.bin, and this program would then write into the live cache.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &opened) != 0 || stat(temporary.c_str(), &named) != 0
        || opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
        close(fd);
        return -2;
    }
    return fd;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
        if (written < 0 && errno == EINTR)
            continue;
        // A short write continues from `at`; a result of 0 counts as failure so that the loop
        // cannot spin forever.
        if (written <= 0)
            return false;
        at += size_t(written);
    }
    return true;
}

} // namespace

bool SaveShaderCacheFile(const std::string& folder, const std::vector<uint8_t>& bytes, int saved, int loaded,
                         std::string& error)
{
    std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::string temporary = base + "shadercache_tmp.bin";
    std::string target = base + "shadercache.bin";
    // Two programs on one machine share the file: the temporary file is written and renamed only under
    // its lock, and one that another program holds is left to it (that program saves its own cache).
    if (saved <= loaded) {
        // A temporary file left by a program that ended while saving goes; a locked one is in use.
        int fd = LockTemporary(temporary, false);
        if (fd >= 0) {
            // Removed while the lock is held, so no other program can be writing it at that
            // moment.
            unlink(temporary.c_str());
            close(fd);
        }
        return false;
    }
    int fd = LockTemporary(temporary, true);
    if (fd == -2)
        return false;
    if (fd < 0) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    bool written = ftruncate(fd, 0) == 0 && WriteAll(fd, bytes);
    // The rename runs only after a complete write and with the lock still held, so the target goes
    // from the old cache to the new one in one step.
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        // The message is built before unlink and close, either of which may change errno.
        error = (written ? target : temporary) + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        close(fd);
        return false;
    }
    close(fd);
    return true;
}

} // namespace Tessaly::DX9
