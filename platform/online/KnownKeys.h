// The public keys the online service has signed in, each with the user id it holds, kept in its
// state folder's "identities.txt" (an id in 16 hex digits, a blank and the key in hex, a line). An id
// belongs to one key for good: a new key whose first id (Identity::UserIdOf) another key holds is
// given the next free one of its other ids, recorded so that it gets the same id again; a key that
// cannot be recorded (the store full, the file not writable) is refused rather than left unrecorded,
// since an unrecorded key's id could be taken by another key later. Public keys only: the service
// keeps nothing secret. Used from one thread at a time (the service's).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Online {

class KnownKeys {
public:
    // Keys recorded at most: the file stays a few megabytes that the service reads at its start,
    // far more users than one service meets. Past it new keys are refused.
    static constexpr std::size_t kMaxKeys = 100000;
    // Ids offered to one new key at most before it is refused: with kMaxKeys of the 2^32 ids taken,
    // the chance that this many in turn are all taken is about 10^-74, so only a key crafted against
    // the record is ever refused for it.
    static constexpr uint32_t kMaxAttempts = 16;

    // Unreadable: the file exists but cannot be read, so an id it may hold could be given to another
    // key (WriteError says why).
    enum class Added { Yes, Full, NoFreeId, Unwritable, Unreadable };

    // maxKeys bounds the record (kMaxKeys but in tests).
    explicit KnownKeys(std::size_t maxKeys = kMaxKeys) : maxKeys_(maxKeys) {}

    // Reads the file at path (missing: none known); bad lines, and lines that give a recorded id or
    // key again, are skipped with one Warning, as are the lines past the bound. A file that exists
    // but cannot be read (a folder in its place, no permission, a read error) holds keys that cannot
    // be known: every new key is refused (Added::Unreadable), with one Warning that says why, until
    // the file can be read (AddNew reads it again).
    void Load(const std::string& path);
    // The id recorded for publicKey; 0 when the key is new.
    uint64_t IdOf(const std::string& publicKey) const;
    // Records a new key under the first of its ids that no key holds, appending it to the file, and
    // gives that id (a known key: its id); otherwise says why not (the first refusal for a full
    // record logs one Warning).
    Added AddNew(const std::string& publicKey, uint64_t& id);
    // Records key as id's, its line appended and synced (StoreFile); false when the record is full,
    // id or key is recorded already, or the line cannot be written (nothing is then recorded).
    bool Add(uint64_t id, const std::string& publicKey);
    // Why the last write failed, or why the file could not be read.
    const std::string& WriteError() const { return writeError_; }
    bool Full() const { return byId_.size() >= maxKeys_; }
    std::size_t Count() const { return byId_.size(); }

private:
    // Reads the file at path_ afresh (a Warning for an unreadable one when warn); false when it
    // exists but cannot be read.
    bool Read(bool warn);

    std::size_t maxKeys_;
    std::string path_;
    std::map<uint64_t, std::string> byId_;
    std::map<std::string, uint64_t> byKey_;
    bool fullLogged_ = false;
    bool unreadable_ = false;
    std::string writeError_;
};

} // namespace Online
