/*
 * Loads loose files either whole into an aligned buffer or as an open stdio stream, and serves
 * seeks and reads from whichever of the two the object holds. Each open by name or host path turns
 * its argument into a LoosePath, lets OpenLoose vet the file, and replaces the old contents only
 * after that succeeded. Compressed files instead come through the file system as a second File,
 * whose buffer is inflated into this one. Clear and TakeBuffer keep the shared state consistent:
 * stream and buffer are not held together, and new contents start at position 0.
 */
#include "engine/resource/File.h"

#include "engine/resource/CompressedBlock.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/LooseFiles.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/memory/AlignedMemory.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace Tessaly {
namespace {

LoosePath DataPath(const char* name)
{
    return BuildLoosePath(FileSystem::ActiveBaseFolder(), name, true);
}

// Opens the loose file at `where` for reading; null when there is none or it is not a regular file
// that fits the 32-bit length.
std::FILE* OpenLoose(const LoosePath& where, uint32_t& size)
{
    std::string path = FindLooseFile(where);
    if (path.empty())
        return nullptr;
    std::FILE* stream = std::fopen(path.c_str(), "rbe");
    if (!stream)
        return nullptr;
    struct stat info;
    // Examining the open stream rather than the path means the checks apply to the very file that
    // will be read. A file of exactly 4 GiB is refused, since its length would become 0 in 32
    // bits.
    if (::fstat(::fileno(stream), &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > 0xFFFFFFFFu) {
        std::fclose(stream);
        return nullptr;
    }
    size = uint32_t(info.st_size);
    return stream;
}

// `size` zeroed bytes from the aligned allocator; null for a zero size or when memory runs out.
uint8_t* AllocateZeroed(uint32_t size)
{
    void* block = platform::AlignedAlloc(size, kObjectAlignment);
    if (block)
        std::memset(block, 0, size);
    return static_cast<uint8_t*>(block);
}

} // namespace

File::~File()
{
    Clear();
}

void File::Clear()
{
    if (stream_)
        std::fclose(stream_);
    AlignedFree(buffer_);
    stream_ = nullptr;
    buffer_ = nullptr;
    openFlags_ = 0;
    length_ = 0;
    position_ = 0;
}

void File::TakeBuffer(uint8_t* buffer, uint32_t length, uint32_t flags)
{
    // Frees the old buffer first, so `buffer` must not be the one already held.
    Clear();
    buffer_ = buffer;
    length_ = length;
    openFlags_ = flags;
}

int32_t File::Seek(int32_t offset, int32_t origin)
{
    if (stream_) {
        static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (origin < 0 || origin > 2)
            return -1;
        return std::fseek(stream_, offset, whence[origin]) == 0 ? 0 : -1;
    }
    int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(position_) : origin == 2 ? int64_t(length_) : -1;
    if (base < 0)
        return -1;
    // The sum is made in 64 bits so that it cannot wrap. With length 100 and position 90, moving
    // 20 from the current position gives target 110, so the position becomes 100 and the answer is
    // -1.
    int64_t target = base + offset;
    int64_t clamped = std::clamp<int64_t>(target, 0, length_);
    position_ = uint32_t(clamped);
    return clamped == target ? 0 : -1;
}

uint32_t File::Read(uint32_t count, void* buffer)
{
    if (!buffer || count == 0)
        return 0;
    if (stream_)
        return uint32_t(std::fread(buffer, 1, count, stream_));
    if (!buffer_ || position_ >= length_)
        return 0;
    // The check above guarantees position_ < length_, so the subtraction cannot wrap. At position
    // 90 of 100, a request for 20 bytes copies 10.
    uint32_t n = std::min(count, length_ - position_);
    std::memcpy(buffer, buffer_ + position_, n);
    position_ += n;
    return n;
}

uint32_t File::Tell()
{
    if (stream_) {
        long at = std::ftell(stream_);
        return at < 0 ? 0 : uint32_t(at);
    }
    return position_;
}

bool File::Exists(const char* name)
{
    uint32_t size = 0;
    // Goes through the same vetting as Open, so a folder does not count as existing, while an
    // empty file does.
    std::FILE* stream = OpenLoose(DataPath(name), size);
    if (!stream)
        return false;
    std::fclose(stream);
    return true;
}

void File::Open(const char* name, uint32_t flags)
{
    OpenAt(DataPath(name), flags);
}

void File::OpenHost(const char* path, uint32_t flags)
{
    OpenAt(BuildHostPath(path), flags);
}

void File::OpenAt(const LoosePath& where, uint32_t flags)
{
    uint32_t size = 0;
    std::FILE* stream = OpenLoose(where, size);
    if (!stream)
        return;
    Clear();
    if (flags & FILE_STREAM) {
        stream_ = stream;
        openFlags_ = flags;
        length_ = size;
        return;
    }
    // An empty file gives no buffer, so nothing is read and the object stays in the cleared state,
    // without flags.
    uint8_t* buffer = AllocateZeroed(size);
    std::size_t got = buffer ? std::fread(buffer, 1, size, stream) : 0;
    std::fclose(stream);
    if (got == 0) {
        AlignedFree(buffer);
        return;
    }
    // A file that shrank while it was read keeps only the bytes that were there.
    TakeBuffer(buffer, uint32_t(got), flags);
}

void File::OpenCompressed(const char* name, uint32_t flags)
{
    FileSystem* fileSystem = FileSystem::Instance();
    if (!fileSystem)
        return;
    // The source is read from its buffer, so it must not be opened as a stream.
    File* source = fileSystem->OpenFile(name, flags & ~FILE_STREAM);
    if (!source)
        return;
    uint8_t* inflated = nullptr;
    uint32_t size = 0;
    if (source->GetData() && InflateCompressedFile(source->GetData(), source->GetLength(), &inflated, &size))
        TakeBuffer(inflated, size, flags & ~FILE_STREAM);
    else
        TESSALY_LOG_WARNING("the compressed file '%s' does not inflate; it reads as empty.", name);
    // The source must outlive the inflating, which reads straight from its buffer; it is given up
    // on success and failure alike.
    source->Delete();
}

} // namespace Tessaly
