/*
 * Wraps C stdio in functions that tolerate a null path or handle, and keeps the process-wide table
 * behind a mutex that is held only while the table is copied, not during file access.
 */
#include "engine/audio/paudio/FileCallbacks.h"

#include <cstdio>
#include <mutex>
#include <sys/types.h>

namespace PAudio {
namespace {

void* OpenStd(const char* path)
{
    return path ? std::fopen(path, "rb") : nullptr;
}

std::size_t ReadStd(void* destination, std::size_t itemSize, std::size_t itemCount, void* file)
{
    // fread counts whole items, so the product turns them into bytes: 3 items of 4 bytes answer
    // 12, and a trailing partial item is not counted.
    return file ? std::fread(destination, itemSize, itemCount, static_cast<std::FILE*>(file)) * itemSize : 0;
}

int SeekStd(void* file, int64_t offset, int origin)
{
    if (!file)
        return -1;
    return fseeko(static_cast<std::FILE*>(file), off_t(offset), origin) == 0 ? 0 : -1;
}

int CloseStd(void* file)
{
    return file ? std::fclose(static_cast<std::FILE*>(file)) : 0;
}

long TellStd(void* file)
{
    return file ? long(ftello(static_cast<std::FILE*>(file))) : -1;
}

std::mutex g_lock;
FileCallbacks g_callbacks = DefaultFileCallbacks();

} // namespace

FileCallbacks DefaultFileCallbacks()
{
    return {&OpenStd, &ReadStd, &SeekStd, &CloseStd, &TellStd};
}

FileCallbacks GetFileCallbacks()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_callbacks;
}

void SetFileCallbacks(const FileCallbacks& callbacks)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_callbacks = callbacks;
}

} // namespace PAudio
