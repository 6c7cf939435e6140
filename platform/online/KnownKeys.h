// The public keys the online service has signed in, by the user id each derives, kept in its state
// folder's "identities.txt" (an id in 16 hex digits, a blank and the key in hex, a line): an id once
// taken by a key stays that key's, so a key made to derive the same id is refused even while the
// first user is away. Public keys only: the service keeps nothing secret.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Online {

class KnownKeys {
public:
    // Keys recorded at most: the file stays a few megabytes that the service reads at its start,
    // far more users than one service meets. Past it new keys sign in without being recorded.
    static constexpr std::size_t kMaxKeys = 100000;

    enum class Check { Known, New, Taken };

    // Reads the file at path (missing: none known); bad lines are skipped with one Warning.
    void Load(const std::string& path);
    // Known: id is this key's; New: no key holds id; Taken: another key holds it.
    Check Find(uint64_t id, const std::string& publicKey) const;
    // Records key as id's, appending it to the file; false when the record is full or the file
    // cannot be written (the key is then known until the service ends).
    bool Add(uint64_t id, const std::string& publicKey);

private:
    std::string path_;
    std::map<uint64_t, std::string> keys_;
};

} // namespace Online
