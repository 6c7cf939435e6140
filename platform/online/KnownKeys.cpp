/*
 * Keeps the record of keys as two maps, id to key and key to id, beside a text file that gains a
 * line for each new key. Load comes first, since it sets the path that later reads and appends
 * use. AddNew then looks the key up, tries its ids in turn and leaves the recording to Add, which
 * writes the line before it touches the maps.
 */
#include "platform/online/KnownKeys.h"

#include "platform/online/OnlineLog.h"
#include "platform/online/Identity.h"
#include "platform/online/StoreFile.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace Online {

namespace {

// The parse must give exactly two values: a character after the 64th digit, even a carriage
// return, fills rest, makes three and spoils the line. A shorter key gets past sscanf but fails
// the size check.
bool ParseLine(const std::string& line, uint64_t& id, std::string& key)
{
    char hex[2 * Identity::kKeyBytes + 1] = {};
    char rest = 0;
    if (std::sscanf(line.c_str(), "%16" SCNx64 " %64[0-9a-f]%c", &id, hex, &rest) != 2)
        return false;
    return id != 0 && FromHex(hex, key) && key.size() == Identity::kKeyBytes;
}

} // namespace

void KnownKeys::Load(const std::string& path)
{
    path_ = path;
    Read(true);
}

bool KnownKeys::Read(bool warn)
{
    byId_.clear();
    byKey_.clear();
    fullLogged_ = false;
    unreadable_ = false;
    // Cleared so that a cause left by an earlier call is not reported for this file.
    errno = 0;
    std::ifstream file(path_);
    if (!file && errno == ENOENT)
        return true;
    std::string line;
    std::size_t bad = 0;
    while (std::getline(file, line)) {
        uint64_t id = 0;
        std::string key;
        if (!ParseLine(line, id, key) || byId_.count(id) || byKey_.count(key) || Full()) {
            ++bad;
            continue;
        }
        byId_.emplace(id, key);
        byKey_.emplace(key, id);
    }
    // A folder opens and fails at its first read: only a read to the end counts.
    if (!file.eof() || file.bad()) {
        const int cause = errno ? errno : EIO;
        // Lines read before the failure are dropped too, so IdOf answers 0 for every key and
        // AddNew refuses rather than judging by half a record.
        byId_.clear();
        byKey_.clear();
        unreadable_ = true;
        writeError_ = "cannot read " + path_ + " (" + std::strerror(cause) + ")";
        if (warn)
            LogWarning("Online service: %s, the record of the users' keys; new users are refused until it can be read",
                       writeError_.c_str());
        return false;
    }
    if (bad > 0)
        LogWarning("Online service: skipped %zu bad, repeated or surplus lines of %s (at most %zu keys)", bad,
                   path_.c_str(), maxKeys_);
    return true;
}

uint64_t KnownKeys::IdOf(const std::string& publicKey) const
{
    const auto found = byKey_.find(publicKey);
    return found == byKey_.end() ? 0 : found->second;
}

KnownKeys::Added KnownKeys::AddNew(const std::string& publicKey, uint64_t& id)
{
    // Read again (its Warning said once): the record may have been mended since.
    if (unreadable_ && !Read(false)) {
        id = 0;
        return Added::Unreadable;
    }
    id = IdOf(publicKey);
    if (id != 0)
        return Added::Yes;
    if (Full()) {
        if (!fullLogged_)
            LogWarning("Online service: %s holds its most keys (%zu); new users are refused", path_.c_str(), maxKeys_);
        fullLogged_ = true;
        return Added::Full;
    }
    for (uint32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
        id = Identity::UserIdOf(publicKey, attempt);
        if (byId_.count(id) == 0 && Add(id, publicKey))
            return Added::Yes;
        // An id still free here means that Add could not write its line, since the full and
        // known-key cases were ruled out above. A taken id falls through to the next attempt.
        if (byId_.count(id) == 0) {
            id = 0;
            return Added::Unwritable;
        }
    }
    id = 0;
    return Added::NoFreeId;
}

bool KnownKeys::Add(uint64_t id, const std::string& publicKey)
{
    if (unreadable_ || Full() || byId_.count(id) || byKey_.count(publicKey))
        return false;
    char head[24];
    std::snprintf(head, sizeof head, "%016" PRIx64 " ", id);
    // A last line without its line break that Load counted is a record: it keeps its place.
    const auto recorded = [this](const std::string& line) {
        uint64_t lineId = 0;
        std::string key;
        if (!ParseLine(line, lineId, key))
            return false;
        const auto held = byId_.find(lineId);
        return held != byId_.end() && held->second == key;
    };
    // Written first: a failed append leaves the maps as they were, so the same key can be tried
    // again.
    if (!StoreFile::Append(path_, head + ToHex(publicKey) + "\n", writeError_, recorded))
        return false;
    byId_.emplace(id, publicKey);
    byKey_.emplace(publicKey, id);
    return true;
}

} // namespace Online
