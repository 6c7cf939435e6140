#include "platform/online/FriendsList.h"

#include "platform/online/OnlineLog.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace Online {

bool FriendsList::AreFriends(const std::string& a, const std::string& b)
{
    Refresh();
    return pairs_.count(a < b ? std::make_pair(a, b) : std::make_pair(b, a)) > 0;
}

void FriendsList::Refresh()
{
    struct stat status {};
    const bool exists = stat(path_.c_str(), &status) == 0;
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
        LogWarning("Online service: read only the first %zu bytes of %s", kMaxFileBytes,
                                  path_.c_str());
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t tab = line.find('\t');
        const std::string first = line.substr(0, tab);
        const std::string second = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        if (first.empty() || second.empty() || second.find('\t') != std::string::npos) {
            LogWarning("Online service: %s line %d is not two names separated by a tab",
                                      path_.c_str(), number);
            continue;
        }
        pairs_.insert(first < second ? std::make_pair(first, second) : std::make_pair(second, first));
    }
}

} // namespace Online
