/*
 * Adapts the engine's File objects to the C-style function table of the audio layer. The opaque
 * handle is a File pointer from open, which close deletes. A null handle is tolerated throughout:
 * read and tell answer 0, seek -1, and close succeeds.
 */
#include "engine/audio/EngineFileCallbacks.h"

#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"

#include <algorithm>
#include <climits>

namespace Tessaly {
namespace {

void* OpenEngineFile(const char* path)
{
    FileSystem* fileSystem = FileSystem::Instance();
    return fileSystem ? fileSystem->OpenFile(path, 1) : nullptr;
}

// Works in bytes, not items. With 10 bytes left, a request for 5 items of 4 bytes is cut from 20
// to 10.
std::size_t ReadEngineFile(void* destination, std::size_t itemSize, std::size_t itemCount, void* handle)
{
    auto* file = static_cast<File*>(handle);
    if (!file)
        return 0;
    const uint32_t position = file->Tell();
    // The comparison keeps the unsigned subtraction from wrapping when the position lies past the
    // end.
    const uint32_t left = file->GetLength() > position ? file->GetLength() - position : 0;
    const uint64_t wanted = uint64_t(itemSize) * uint64_t(itemCount);
    return file->Read(uint32_t(std::min<uint64_t>(wanted, left)), destination);
}

int SeekEngineFile(void* handle, int64_t offset, int origin)
{
    auto* file = static_cast<File*>(handle);
    // Checked before the cast below, which would otherwise cut a large offset down to a different,
    // valid-looking one.
    if (!file || offset < INT32_MIN || offset > INT32_MAX)
        return -1;
    return file->Seek(int32_t(offset), origin) == 0 ? 0 : -1;
}

int CloseEngineFile(void* handle)
{
    if (handle)
        static_cast<File*>(handle)->Delete();
    return 0;
}

long TellEngineFile(void* handle)
{
    return handle ? long(static_cast<File*>(handle)->Tell()) : 0;
}

} // namespace

PAudio::FileCallbacks EngineFileCallbacks()
{
    return {&OpenEngineFile, &ReadEngineFile, &SeekEngineFile, &CloseEngineFile, &TellEngineFile};
}

} // namespace Tessaly
