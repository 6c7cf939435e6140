// The online layer's files on disk (the service's record of keys and boards, the program's known
// services, statistics): how each is written so that a crash or a full disk never costs a record
// that was counted as written, nor the records after it. An append begins on a fresh line (a last
// line without its line break is judged as the file's reader judges it: a whole record gets its line
// break, anything else was a write cut short, never counted, and is cut off first), a write counts
// only once synced, a failed append is taken back, and a whole file is replaced through a temporary
// file that is synced and renamed over it (and the folder synced), so a reader sees the old file or
// the new one. Each call says what failed in `error`; the callers decide what a failed write means.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace Online {

class StoreFile {
public:
    // Whether a line (without its line break) is a record its file's reader counts.
    using LineJudge = std::function<bool(const std::string& line)>;
    // A last line longer than this is never judged a record (every record of the online layer's
    // files is a few hundred bytes at most): it is cut off.
    static constexpr std::size_t kMaxJudgedLine = 4096;
    // What a temporary file's name adds to its file's: this mark and the characters mkstemp puts in
    // place of its Xs; kTemporaryBytes in all.
    static constexpr const char* kTemporaryMark = ".part-";
    static constexpr std::size_t kTemporaryLetters = 6;
    static constexpr std::size_t kTemporaryBytes = std::char_traits<char>::length(kTemporaryMark) + kTemporaryLetters;

    // Appends lines (whole lines, each ending in '\n') to the file at path, made when missing (mode
    // 0644 less the umask); true once they are synced. A last line without its line break is kept,
    // given its line break, when `whole` judges it a record, and cut off otherwise (no judge: always
    // cut off). False, with the file as it was, otherwise. Once the lines are synced in the file the
    // answer is true even when the folder of a file just made cannot be synced (a Warning says so).
    static bool Append(const std::string& path, const std::string& lines, std::string& error,
                       const LineJudge& whole = {});
    // Replaces the file at path with text (a file of its owner's only); true once the new file is
    // synced in place, even when the folder then cannot be synced (a Warning says so). False, with
    // the file as it was, otherwise.
    static bool Replace(const std::string& path, const std::string& text, std::string& error);
    // Syncs the folder that holds path, so that a file made or renamed there stays after a crash.
    static bool SyncFolderOf(const std::string& path, std::string& error);
    // The folder sync Append and Replace call: SyncFolderOf, or a failing one a test puts in its
    // place (a folder's sync fails only on a failing disk).
    using FolderSync = bool (*)(const std::string& path, std::string& error);
    static FolderSync folderSync;
    // The name of a temporary file for path, with mkstemp's six Xs at its end.
    static std::string TemporaryFor(const std::string& path);
    // Removes the temporary files (TemporaryFor) in folder that a write cut short left: called at
    // the start of the one program that writes there, when none of its writes can be under way.
    // Answers how many were removed.
    static std::size_t RemoveStaleTemporaries(const std::string& folder);
};

} // namespace Online
