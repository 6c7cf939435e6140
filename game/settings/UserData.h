// The small record the game keeps for the player between runs, a name and a score, and its file
// "userdata.txt" in the settings folder: two lines, "Name=" + the escaped name and a line feed,
// then "Score=" + the score in decimal with nothing after it. The name is escaped so that it stays
// one line and reads back unchanged: a backslash is written "\\", a control byte (0-31, 127)
// "\xHH" (two upper-case hex digits); other bytes as they are. Reading the file takes only the
// score back; a file is written beside the old one and renamed over it, so a failed write keeps
// the old file. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tessaly {

struct UserRecord {
    std::string Name;
    int32_t Score = 0;
};

// Of the file only the whole lines within this many bytes are read; a score line longer than
// kMaxUserDataLine bytes is refused.
constexpr std::size_t kMaxUserDataBytes = 64 * 1024;
constexpr std::size_t kMaxUserDataLine = 256;

enum class UserScoreRead {
    // The first line that begins with "Score=" held a number within int32.
    Found,
    // No line begins with "Score=".
    NoScoreLine,
    // The first such line has no digits, a number outside int32, or is too long.
    BadNumber,
};
// The score of a file's text: after "Score=" optional blanks, an optional sign and decimal digits
// (what follows the digits is ignored). Of a text longer than kMaxUserDataBytes only the whole
// lines within that bound count. `score` changes only when the answer is Found.
UserScoreRead ParseUserScore(std::string_view text, int32_t& score);
// The file's text for the record.
std::string FormatUserData(const UserRecord& record);
// The name of the first line of `text` that begins with "Name=", its escapes undone; false, the
// name unchanged, when there is no such line or an escape in it is broken.
bool ParseUserName(std::string_view text, std::string& name);

// Reads the score of the file at `path` into the record; the name is never read back. A missing
// file changes nothing quietly; a file that cannot be read logs "Cannot read userdata" with its
// path, and a score line without a usable number logs a warning naming the file.
void ReadUserDataFile(const std::string& path, UserRecord& record);
// Writes the record as "userdata.txt" in `folder` (ending in '/') through "userdata_tmp.txt";
// false, with "Cannot write userdata" logged, when the file could not be written.
bool WriteUserDataFile(const std::string& folder, const UserRecord& record);

} // namespace Tessaly
