/*
 * Checks board names and reads a bounded list of them from a file. Read loads the text first, then
 * goes through it line by line and stops at the first fault, so names is complete only when it
 * returns true.
 */
#include "platform/online/BoardList.h"

#include "platform/online/StatsFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace Online {

bool BoardList::ValidName(const std::string& name)
{
    return StatsFile::ValidKey(name) && name.size() <= kMaxNameBytes && name.find('/') == std::string::npos &&
           name[0] != '.';
}

bool BoardList::Read(const std::string& path, std::set<std::string>& names, std::string& error)
{
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    // One byte more than allowed, so that a file over the limit shows by its size without being
    // read whole.
    std::string text(kMaxFileBytes + 1, '\0');
    if (file)
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the fail bit too, but together with end of file; failure
    // without it means the file could not be opened or read.
    if (!file && !file.eof()) {
        error = "cannot read the board list " + path + " (" + std::strerror(errno ? errno : EIO) + ")";
        return false;
    }
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxFileBytes) {
        error = "the board list " + path + " is longer than " + std::to_string(kMaxFileBytes) + " bytes";
        return false;
    }
    names.clear();
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size(); ++number) {
        // The last line may lack its newline.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (!ValidName(line)) {
            error = "line " + std::to_string(number + 1) + " of the board list " + path + " is no board's name (1-" +
                    std::to_string(kMaxNameBytes) + " bytes without blanks or '/', not starting with '.')";
            return false;
        }
        names.insert(line);
        // Repeated names count once, as names is a set.
        if (names.size() > kMaxBoards) {
            error = "the board list " + path + " names more than " + std::to_string(kMaxBoards) + " boards";
            return false;
        }
    }
    return true;
}

} // namespace Online
