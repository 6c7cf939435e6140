// The service's friends list, "friends.txt" in its state folder: two signed-in names a line,
// separated by a tab (names may hold blanks); blank lines and lines starting with '#' are skipped.
// The file is read again only when it changed, so listing many lobbies does not read it for each;
// a line without a tab, or with an empty name, is skipped with a Warning naming its number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace Online {

class FriendsList {
public:
    // Bytes of the file read at most: thousands of pairs, and a bound on what one read costs.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    explicit FriendsList(std::string path) : path_(std::move(path)) {}
    // True when the file names a and b as friends (either order).
    bool AreFriends(const std::string& a, const std::string& b);

private:
    void Refresh();

    std::string path_;
    // The file's change time and size when it was read; the pairs, each ordered.
    int64_t stamp_ = -1;
    int64_t size_ = -1;
    std::set<std::pair<std::string, std::string>> pairs_;
};

} // namespace Online
