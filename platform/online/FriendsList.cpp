/*
 * Answers whether two user ids are friends from a set of pairs read out of a text file. Each
 * question first compares the file's change time and size with those remembered, and only a
 * difference makes it read the file again, replacing the whole set. Lines are parsed one by one,
 * and one that does not parse is reported in the log without stopping the rest.
 */
#include "platform/online/FriendsList.h"

#include "platform/online/OnlineLog.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace Online {

namespace {

// Sixteen hex digits are exactly 64 bits, so an id that passes the digit check cannot overflow the
// conversion.
constexpr std::size_t kIdDigits = 16;

// Reads an id of exactly kIdDigits hex digits at text[at], skipping the blanks before it; moves at
// past it. False for anything else, or for id 0 (no user's).
bool TakeId(const std::string& text, std::size_t& at, uint64_t& id)
{
    at = text.find_first_not_of(" \t", at);
    if (at == std::string::npos || text.size() - at < kIdDigits)
        return false;
    const std::string digits = text.substr(at, kIdDigits);
    // Checked by hand because strtoull would also accept a sign, leading blanks or a 0x prefix,
    // and would stop quietly at the first bad character.
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    at += kIdDigits;
    id = std::strtoull(digits.c_str(), nullptr, 16);
    return id != 0;
}

} // namespace

bool FriendsList::AreFriends(uint64_t a, uint64_t b)
{
    Refresh();
    // Pairs are kept with the smaller id first, as TakeLine inserts them, so asking for 9 and 4
    // looks up (4, 9).
    return pairs_.count(a < b ? std::make_pair(a, b) : std::make_pair(b, a)) > 0;
}

bool FriendsList::TakeLine(const std::string& line)
{
    std::size_t at = 0;
    uint64_t first = 0, second = 0;
    // The first id must be followed by a blank, so an id of 17 digits is refused here instead of
    // being read as 16 digits and a remainder.
    if (!TakeId(line, at, first) || at == line.size() || (line[at] != ' ' && line[at] != '\t') ||
        !TakeId(line, at, second))
        return false;
    const std::size_t rest = line.find_first_not_of(" \t", at);
    if (rest != std::string::npos && line[rest] != '#')
        return false;
    pairs_.insert(first < second ? std::make_pair(first, second) : std::make_pair(second, first));
    return true;
}

void FriendsList::Refresh()
{
    struct stat status {};
    const bool exists = stat(path_.c_str(), &status) == 0;
    // A missing file gives -1 for both values, which are also the starting ones, so without a file
    // nothing is opened. A file that disappears later differs from what was remembered, and the
    // pairs are cleared.
    const int64_t stamp = exists ? int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec : -1;
    const int64_t size = exists ? int64_t(status.st_size) : -1;
    if (stamp == stamp_ && size == size_)
        return;
    stamp_ = stamp;
    size_ = size;
    pairs_.clear();
    std::ifstream file(path_, std::ios::binary);
    if (!file)
        return;
    std::string text(kMaxFileBytes, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (size > static_cast<int64_t>(kMaxFileBytes))
        LogWarning("Online service: read only the first %zu bytes of %s", kMaxFileBytes, path_.c_str());
    std::istringstream lines(text);
    std::string line;
    int byName = 0;
    for (int number = 1; std::getline(lines, line); ++number) {
        // The file is read in binary mode, so lines ended the Windows way still carry their
        // carriage return.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#' || TakeLine(line))
            continue;
        // A line that failed to parse and holds a tab is taken for one of two names and counted
        // for the single warning below; any other gets a warning with its line number.
        if (line.find('\t') != std::string::npos)
            ++byName;
        else
            LogWarning("Online service: %s line %d is not two user ids", path_.c_str(), number);
    }
    if (byName > 0)
        LogWarning("Online service: the lines of two names in %s grant nothing (%d): a friend is named by id now, "
                   "a line \"<id> <id> # <name> <name>\" with each id in 16 hex digits (the service's sign-in "
                   "lines give each user's id)",
                   path_.c_str(), byName);
}

} // namespace Online
