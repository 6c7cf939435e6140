// The service's friends list, "friends.txt" in its state folder: a friendship a line, the two users'
// ids in 16 hex digits separated by blanks or a tab, and after a '#' anything (the users' names, to
// read it by); blank lines and lines starting with '#' are skipped. A friend is an id, never a name,
// since names are first come, first served. The file is read again only when it changed, so listing
// many lobbies does not read it for each. A bad line is skipped with a Warning naming its number;
// the lines of the former form, two names separated by a tab, grant nothing and are named in one
// Warning that gives the present form.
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
    bool AreFriends(uint64_t a, uint64_t b);

private:
    void Refresh();
    // Takes one line that is not blank or a comment; false when it is not a pair of ids.
    bool TakeLine(const std::string& line);

    std::string path_;
    // The file's change time and size when it was read; the pairs, each ordered.
    int64_t stamp_ = -1;
    int64_t size_ = -1;
    std::set<std::pair<uint64_t, uint64_t>> pairs_;
};

} // namespace Online
