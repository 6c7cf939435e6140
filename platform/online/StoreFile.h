// The online layer's files on disk (the service's record of keys and boards, the program's known
// services, statistics): how each is written so that a crash or a full disk never costs a record
// that was counted as written, nor the records after it. An append begins on a fresh line (a torn
// last line, left by a write cut short, is cut off first: it was never counted), a write counts only
// once synced, a failed append is taken back, and a whole file is replaced through a temporary file
// that is synced and renamed over it (and the folder synced), so a reader sees the old file or the
// new one. Each call says what failed in `error`; the callers decide what a failed write means.
#pragma once
#include <string>

namespace Online {

class StoreFile {
public:
    // Appends lines (whole lines, each ending in '\n') to the file at path, made when missing (mode
    // 0644 less the umask); true once they are synced. False, with the file as it was, otherwise.
    static bool Append(const std::string& path, const std::string& lines, std::string& error);
    // Replaces the file at path with text (a file of its owner's only); true once the new file is
    // synced in place. False, with the file as it was, otherwise.
    static bool Replace(const std::string& path, const std::string& text, std::string& error);
    // Syncs the folder that holds path, so that a file made or renamed there stays after a crash.
    static bool SyncFolderOf(const std::string& path, std::string& error);
};

} // namespace Online
