/*
 * Turns statistics entries into text lines and wire messages and back, keeping no state between
 * calls. Read cuts a file into lines for Parse, while Write joins what Line makes and hands the
 * text to StoreFile::Replace. Put and Take carry the fields in one fixed order, and Take also runs
 * each entry through Line and Parse, so a change to the line format changes what the wire accepts.
 */
#include "platform/online/StatsFile.h"

#include "platform/online/OnlineLog.h"
#include "platform/online/StoreFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace Online {

namespace {

constexpr std::size_t kMaxKeyBytes = 255;
// The file's bytes read at most: kMaxEntries lines of the longest.
constexpr std::size_t kReadLimit = StatsFile::kMaxEntries * (StatsFile::kMaxLine + 1);
// An entry on the wire at most: kind, key, three values.
constexpr std::size_t kMaxEntryWire = 1 + 4 + kMaxKeyBytes + 3 * 8;
// An entry takes at most 1 + 4 + 255 + 24 = 284 bytes, so 3000 of them and the 12 bytes added here
// come to 852,012. Raising either limit needs a frame that still holds the sum.
static_assert(8 + 4 + StatsFile::kMaxEntries * kMaxEntryWire <= kMaxFrame, "every entry must fit one answer");

bool ParseInteger(const std::string& text, int64_t& value)
{
    // Without this an empty word would pass as 0, since strtoll stops at once on the closing zero
    // byte.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an older error would refuse a good
    // number.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod reads inf and nan, and turns 1e999 into infinity; all are refused here. 1e39 is
    // finite as a double and is left to InRange.
    return *end == '\0' && std::isfinite(value);
}

std::string Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

} // namespace

bool StatsFile::ValidKey(const std::string& key)
{
    if (key.empty() || key.size() > kMaxKeyBytes)
        return false;
    for (char c : key) {
        // The cast keeps bytes from 0x80 up, as in UTF-8 text, valid: as a signed char they would
        // be negative and count as below the blank.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    }
    return true;
}

std::string StatsFile::Line(const StatEntry& entry)
{
    std::string line = std::string(1, entry.kind) + " " + entry.key + " ";
    switch (entry.kind) {
    case 'f':
        return line + Number(entry.number);
    case 'r':
        return line + Number(entry.number) + " " + Number(entry.seconds);
    case 'a':
        return line + (entry.integer ? "1" : "0");
    default:
        return line + std::to_string(entry.integer);
    }
}

// Splits at every single blank and reads the values by kind: "r dps 120 60" gives a sum of 120
// over 60 seconds. Two blanks in a row make an empty word and a blank at the end makes one word
// too many, so both are refused. The entry may be overwritten even when the answer is false.
bool StatsFile::Parse(const std::string& line, StatEntry& entry)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t blank = line.find(' '); ; blank = line.find(' ', start)) {
        words.push_back(line.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos)
            break;
        start = blank + 1;
    }
    if (words.size() < 3 || words[0].size() != 1 || !ValidKey(words[1]))
        return false;
    entry = StatEntry();
    entry.kind = words[0][0];
    entry.key = words[1];
    bool read = false;
    switch (entry.kind) {
    case 'i':
        read = words.size() == 3 && ParseInteger(words[2], entry.integer);
        break;
    case 'f':
        read = words.size() == 3 && ParseNumber(words[2], entry.number);
        break;
    case 'r':
        read = words.size() == 4 && ParseNumber(words[2], entry.number) && ParseNumber(words[3], entry.seconds);
        break;
    case 'a':
        read = words.size() == 3 && (words[2] == "0" || words[2] == "1") && ParseInteger(words[2], entry.integer);
        break;
    default:
        break;
    }
    return read && InRange(entry);
}

bool StatsFile::InRange(const StatEntry& entry)
{
    auto number = [](double value) { return std::isfinite(value) && std::fabs(value) <= kMaxNumber; };
    switch (entry.kind) {
    case 'i':
        // The field is 64 bits wide, so 2147483648 arrives unwrapped and is refused here.
        return entry.integer >= INT32_MIN && entry.integer <= INT32_MAX;
    case 'f':
        return number(entry.number);
    case 'r':
        return number(entry.number) && number(entry.seconds) && entry.seconds >= 0.0;
    case 'a':
        return entry.integer == 0 || entry.integer == 1;
    default:
        return false;
    }
}

std::vector<StatEntry> StatsFile::Read(const std::string& path)
{
    std::vector<StatEntry> entries;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return entries;
    file.seekg(0, std::ios::end);
    const std::size_t size = static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0));
    file.seekg(0);
    std::string text(std::min(size, kReadLimit), '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    // A last line cut by the read limit is not read.
    if (text.size() == kReadLimit && size > kReadLimit && text.back() != '\n')
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (entries.size() == kMaxEntries) {
            LogWarning("Online: read only the first %zu entries of the statistics file %s",
                                      kMaxEntries, path.c_str());
            break;
        }
        // The file is opened as binary, so a CRLF line end leaves its carriage return here, where
        // it would spoil the last value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        StatEntry entry;
        if (line.size() > kMaxLine || !Parse(line, entry)) {
            LogWarning("Online: skipped a bad line of the statistics file %s", path.c_str());
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

bool StatsFile::Write(const std::string& path, const std::vector<StatEntry>& entries)
{
    if (entries.size() > kMaxEntries)
        return false;
    std::error_code error;
    // The result is not looked at: if the folder is still missing, Replace cannot make its
    // temporary file there and says why.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::string text;
    for (const StatEntry& entry : entries) {
        if (ValidKey(entry.key))
            text += Line(entry) + '\n';
    }
    std::string failure;
    if (StoreFile::Replace(path, text, failure))
        return true;
    LogWarning("Online: %s", failure.c_str());
    return false;
}

void StatsFile::Put(const std::vector<StatEntry>& entries, WireWriter& message)
{
    message.U32(static_cast<uint32_t>(entries.size()));
    for (const StatEntry& entry : entries) {
        message.U8(static_cast<uint8_t>(entry.kind));
        message.Text(entry.key);
        message.U64(static_cast<uint64_t>(entry.integer));
        // The bits are copied as they are, so a double crosses the wire exactly, not rounded to a
        // line's 9 digits.
        uint64_t bits[2];
        std::memcpy(&bits[0], &entry.number, sizeof bits[0]);
        std::memcpy(&bits[1], &entry.seconds, sizeof bits[1]);
        message.U64(bits[0]);
        message.U64(bits[1]);
    }
}

bool StatsFile::Take(WireReader& message, std::vector<StatEntry>& entries)
{
    const uint32_t count = message.U32();
    for (uint32_t i = 0; i < count && !message.Failed(); ++i) {
        StatEntry entry;
        entry.kind = static_cast<char>(message.U8());
        entry.key = message.Text(kMaxKeyBytes);
        entry.integer = static_cast<int64_t>(message.U64());
        // A braced list is evaluated left to right, so the sum is read before the seconds, the
        // order Put writes.
        const uint64_t bits[2] = {message.U64(), message.U64()};
        std::memcpy(&entry.number, &bits[0], sizeof entry.number);
        std::memcpy(&entry.seconds, &bits[1], sizeof entry.seconds);
        StatEntry check;
        // An unknown kind takes Line's default form and is then refused by Parse's switch. The bad
        // entry is still appended before the loop stops, so the entries are for use only when the
        // answer is true.
        if (!Parse(Line(entry), check))
            message.Fail();
        entries.push_back(entry);
    }
    return !message.Failed();
}

} // namespace Online
