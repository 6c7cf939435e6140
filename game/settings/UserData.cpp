/*
 * Keeps a user's name and score as two lines of text, "Name=" and "Score=". Writing formats the
 * record, escapes the name and puts the finished file in place with a rename. ReadUserDataFile
 * takes just the score from the file; the name has its own parser, ParseUserName. Escaping holds
 * the name to one line, so a line feed inside it cannot start a second "Score=" line.
 */
#include "game/settings/UserData.h"

#include "engine/runtime/app/Log.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

namespace Tessaly {

namespace {

constexpr std::string_view kNameKey = "Name=";
constexpr std::string_view kScoreKey = "Score=";
constexpr const char* kUserDataFile = "userdata.txt";
constexpr const char* kUserDataTempFile = "userdata_tmp.txt";

// The decimal number at the start of `text` (blanks, then an optional sign and digits).
bool ParseScoreNumber(std::string_view text, int32_t& value)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    // Gathered as a negative number, which reaches the int32 minimum.
    constexpr int64_t low = std::numeric_limits<int32_t>::min();
    int64_t number = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        // The limit is checked after each digit, long before 64 bits could overflow. Reading stops
        // at the first character that is not a digit, so "12abc" gives 12.
        number = number * 10 - (text[at] - '0');
        if (number < low)
            return false;
    }
    // The minimum has no positive counterpart in 32 bits: "-2147483648" is accepted, while
    // "2147483648" gathers to the same number and is refused here. `value` is written only on
    // success.
    if (digits == 0 || (!negative && number == low))
        return false;
    value = int32_t(negative ? number : -number);
    return true;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsControlByte(unsigned char c)
{
    // Bytes from 0x80 up do not count as control bytes, so UTF-8 letters stay as they are in the
    // file.
    return c < 0x20 || c == 0x7F;
}

// The name as one line: backslashes doubled, control bytes as "\xHH".
std::string EscapeUserName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (IsControlByte(byte)) {
            out += "\\x";
            // High half first: a line feed, 0x0A, gives digits 0 and A and is written as "\x0A".
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// 0-15 for an upper-case hex digit, else -1.
int HexValue(char c)
{
    // Lower-case digits are refused because EscapeUserName writes upper-case ones.
    if (c >= '0' && c <= '9')
        return c - '0';
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// EscapeUserName undone; false for a line EscapeUserName cannot have written.
bool UnescapeUserName(std::string_view line, std::string& name)
{
    // Built aside, so that `name` keeps its old value when the line is refused halfway.
    std::string out;
    for (std::size_t at = 0; at < line.size(); ++at) {
        // This also refuses a carriage return left at the end of the line by an editor.
        if (IsControlByte(static_cast<unsigned char>(line[at])))
            return false;
        if (line[at] != '\\') {
            out += line[at];
        } else if (line.substr(at, 2) == "\\\\") {
            out += '\\';
            ++at;
        } else if (line.substr(at, 2) == "\\x" && at + 3 < line.size() && HexValue(line[at + 2]) >= 0 &&
                   HexValue(line[at + 3]) >= 0) {
            // "\x0A" gives 0 * 16 + 10, a line feed. Skipping three here and one in the loop
            // passes all four characters.
            out += char(HexValue(line[at + 2]) * 16 + HexValue(line[at + 3]));
            at += 3;
        } else {
            return false;
        }
    }
    name = std::move(out);
    return true;
}

// The first kMaxUserDataBytes + 1 bytes of the file (enough to tell that it is longer than the
// bound); false when it could not be read.
bool ReadBoundedFile(const std::string& path, std::string& text)
{
    std::error_code error;
    // Refuses folders and also pipes, on which opening or reading could wait.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    text.resize(kMaxUserDataBytes + 1);
    // Shrinks the text to the bytes that fread delivered.
    text.resize(std::fread(text.data(), 1, text.size(), file));
    // The error flag must be read before fclose, after which the stream is gone.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

bool WriteWholeFile(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0;
    // fclose stands first so that the file is closed even when writing failed. Its own result
    // counts too, as closing can report a late write error.
    return std::fclose(file) == 0 && written && flushed;
}

} // namespace

UserScoreRead ParseUserScore(std::string_view text, int32_t& score)
{
    if (text.size() > kMaxUserDataBytes) {
        // A line cut by the bound is not read: its number could be cut short.
        const std::size_t lastLineFeed = text.rfind('\n', kMaxUserDataBytes - 1);
        text = text.substr(0, lastLineFeed == std::string_view::npos ? 0 : lastLineFeed + 1);
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The key must start the line exactly. The first such line decides the result, even when
        // its number is bad and a good one follows.
        if (line.substr(0, kScoreKey.size()) != kScoreKey)
            continue;
        // A score line longer than the bound is not read either.
        if (line.size() > kMaxUserDataLine || !ParseScoreNumber(line.substr(kScoreKey.size()), score))
            return UserScoreRead::BadNumber;
        return UserScoreRead::Found;
    }
    return UserScoreRead::NoScoreLine;
}

std::string FormatUserData(const UserRecord& record)
{
    // No line feed ends the score line; the parsers accept a last line without one.
    return std::string(kNameKey) + EscapeUserName(record.Name) + "\n" + std::string(kScoreKey) +
           std::to_string(record.Score);
}

// The first "Name=" line decides: if it cannot be unescaped the result is false, and later lines
// are not tried.
bool ParseUserName(std::string_view text, std::string& name)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.substr(0, kNameKey.size()) == kNameKey)
            return UnescapeUserName(line.substr(kNameKey.size()), name);
    }
    return false;
}

void ReadUserDataFile(const std::string& path, UserRecord& record)
{
    std::error_code error;
    // A missing file is normal and leaves the record silently as it is. When the check itself
    // fails, the read below is still tried, so that the trouble gets logged.
    if (!std::filesystem::exists(path, error) && !error)
        return;
    std::string text;
    if (!ReadBoundedFile(path, text)) {
        TESSALY_LOG_ERROR("Cannot read userdata: %s", path.c_str());
        return;
    }
    // A file without a score line gives no warning; in both cases the score in the record is
    // unchanged.
    if (ParseUserScore(text, record.Score) == UserScoreRead::BadNumber)
        TESSALY_LOG_WARNING("The score of %s is not a number within 32 bits; the score stays %d", path.c_str(),
                            record.Score);
}

bool WriteUserDataFile(const std::string& folder, const UserRecord& record)
{
    // The names are appended directly, so `folder` must end in "/".
    const std::string temporary = folder + kUserDataTempFile;
    const std::string path = folder + kUserDataFile;
    std::error_code error;
    bool saved = WriteWholeFile(temporary, FormatUserData(record));
    if (saved) {
        // Both names lie in the same folder, so the rename replaces the old file in one step, and
        // a failed write leaves the old one untouched.
        std::filesystem::rename(temporary, path, error);
        saved = !error;
    }
    if (!saved) {
        TESSALY_LOG_ERROR("Cannot write userdata: %s", path.c_str());
        // Clears away a partly written file; `saved` is already settled, so a failure to remove it
        // is ignored.
        std::filesystem::remove(temporary, error);
    }
    return saved;
}

} // namespace Tessaly
