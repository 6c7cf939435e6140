#include "engine/runtime/text/Format.h"

#include <cstdio>
#include <cstring>

namespace Tessaly {
namespace {

// Everything a thread formats into; zero when the thread starts.
struct ThreadTextStorage {
    int formatIndex;
    char formatBuffers[FormatBufferCount][FormatBufferSize];
    char pathBuffer[PathBufferSize];
};

thread_local ThreadTextStorage t_storage;

void Erase(char* text, std::size_t at, std::size_t count)
{
    std::size_t length = std::strlen(text);
    std::memmove(text + at, text + at + count, length - at - count + 1);
}

// Copies the first line (up to NUL, '\n' or '\r') of `text`, at most size - 1 characters.
void CopyFirstLine(char* out, std::size_t size, const char* text)
{
    std::size_t n = 0;
    if (text) {
        while (n + 1 < size && text[n] && text[n] != '\n' && text[n] != '\r')
            ++n;
        std::memmove(out, text, n); // the text may already be this buffer
    }
    out[n] = '\0';
}

void ForwardSlashes(char* path)
{
    for (char* p = path; *p; ++p) {
        if (*p == '\\')
            *p = '/';
    }
}

// Collapses "//" to "/" and "..." to ".." until neither occurs.
void CollapseRepeats(char* path)
{
    bool changed = true;
    while (changed) {
        changed = false;
        if (char* p = std::strstr(path, "//")) {
            Erase(path, std::size_t(p - path), 1);
            changed = true;
        }
        if (char* p = std::strstr(path, "...")) {
            Erase(path, std::size_t(p - path), 1);
            changed = true;
        }
    }
}

// Folds "segment/../" away. Only a "/../" at index 2 or later folds; one nearer the start
// stays. The segment goes together with its leading '/' (or from the start of the text),
// and a leading '/' left over is dropped.
void FoldParentSegments(char* path)
{
    while (char* found = std::strstr(path, "/../")) {
        std::size_t at = std::size_t(found - path);
        bool removed = false;
        if (at >= 2) {
            std::size_t start = at;
            while (start > 0 && path[start - 1] != '/')
                --start;
            if (start > 0)
                --start; // the '/' before the segment
            Erase(path, start, at + 3 - start);
            removed = true;
        }
        if (path[0] == '/')
            Erase(path, 0, 1);
        else if (!removed)
            break;
    }
}

// Removes every "./" that is not the tail of a ".." segment.
void RemoveCurrentDirectory(char* path)
{
    std::size_t from = 0;
    while (char* found = std::strstr(path + from, "./")) {
        std::size_t at = std::size_t(found - path);
        if (at > 0 && path[at - 1] == '.') {
            from = at + 1;
            continue;
        }
        Erase(path, at, 2);
        from = 0;
    }
}

} // namespace

const char* FormatV(const char* format, va_list args)
{
    ThreadTextStorage& storage = t_storage;
    storage.formatIndex = (storage.formatIndex + 1) % FormatBufferCount;
    char* buffer = storage.formatBuffers[storage.formatIndex];
    buffer[0] = '\0';
    if (format && std::vsnprintf(buffer, FormatBufferSize, format, args) < 0)
        buffer[0] = '\0';
    return buffer;
}

const char* Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* result = FormatV(format, args);
    va_end(args);
    return result;
}

const char* NormalizePath(const char* text)
{
    char* path = t_storage.pathBuffer;
    CopyFirstLine(path, PathBufferSize, text);
    ForwardSlashes(path);
    CollapseRepeats(path);
    FoldParentSegments(path);
    RemoveCurrentDirectory(path);
    return path;
}

} // namespace Tessaly
