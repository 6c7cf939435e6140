#include "platform/online/KnownKeys.h"

#include "platform/online/OnlineLog.h"
#include "platform/online/Identity.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace Online {

namespace {

bool ParseLine(const std::string& line, uint64_t& id, std::string& key)
{
    char hex[2 * Identity::kKeyBytes + 1] = {};
    char rest = 0;
    if (std::sscanf(line.c_str(), "%16" SCNx64 " %64[0-9a-f]%c", &id, hex, &rest) != 2)
        return false;
    return FromHex(hex, key) && key.size() == Identity::kKeyBytes;
}

} // namespace

void KnownKeys::Load(const std::string& path)
{
    path_ = path;
    keys_.clear();
    std::ifstream file(path);
    std::string line;
    std::size_t bad = 0;
    while (keys_.size() < kMaxKeys && std::getline(file, line)) {
        uint64_t id = 0;
        std::string key;
        if (ParseLine(line, id, key))
            keys_.emplace(id, key);
        else
            ++bad;
    }
    if (bad > 0)
        LogWarning("Online service: skipped %zu bad lines of %s", bad, path.c_str());
}

KnownKeys::Check KnownKeys::Find(uint64_t id, const std::string& publicKey) const
{
    auto found = keys_.find(id);
    if (found == keys_.end())
        return Check::New;
    return found->second == publicKey ? Check::Known : Check::Taken;
}

bool KnownKeys::Add(uint64_t id, const std::string& publicKey)
{
    if (keys_.size() >= kMaxKeys)
        return false;
    keys_.emplace(id, publicKey);
    char head[24];
    std::snprintf(head, sizeof head, "%016" PRIx64 " ", id);
    std::ofstream file(path_, std::ios::app);
    file << head << ToHex(publicKey) << '\n';
    return static_cast<bool>(file.flush());
}

} // namespace Online
