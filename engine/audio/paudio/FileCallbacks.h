// The five process-wide file functions through which the audio layer opens and reads its sound
// files. They start as the C library's (fopen "rb", fread, fseeko, fclose, ftello); an engine that
// keeps its data in packs installs its own before any sound opens. A sound copies the table when
// it opens, so a later change affects only sounds opened afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

namespace PAudio {

struct FileCallbacks {
    // Path to a file handle; null when it cannot be opened.
    void* (*open)(const char* path);
    // Bytes read into `destination` (at most itemSize * itemCount).
    std::size_t (*read)(void* destination, std::size_t itemSize, std::size_t itemCount, void* file);
    // Origin as in fseek; answers 0, or -1 when the position cannot be reached.
    int (*seek)(void* file, int64_t offset, int origin);
    int (*close)(void* file);
    // The position, or -1.
    long (*tell)(void* file);
};

// The table every sound opened from now on uses.
FileCallbacks GetFileCallbacks();
void SetFileCallbacks(const FileCallbacks& callbacks);
// The C library's functions.
FileCallbacks DefaultFileCallbacks();

} // namespace PAudio
