// Bounds how often each holder (a peer's address, a user's id) may do one thing within an hour: the
// service asks Take before it records a new key or makes a leaderboard. A holder's count starts
// afresh an hour after the first use it counted. Used from one thread at a time (the service's).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace Online {

class HourlyQuota {
public:
    static constexpr uint64_t kWindowMs = 3600 * 1000;
    // Holders counted at once at most: as many as the service records keys (KnownKeys::kMaxKeys),
    // far more than use it within an hour; past it, Take refuses new holders until some expire.
    static constexpr std::size_t kMaxHolders = 100000;

    // perHour: uses one holder may make within an hour.
    explicit HourlyQuota(uint32_t perHour) : perHour_(perHour) {}

    // Whether Take would count a use of holder at nowMs (without counting it); a holder new when the
    // holders are at their most counts as having room.
    bool HasRoom(const std::string& holder, uint64_t nowMs) const;
    // True, counting the use, when holder has made fewer than perHour uses in its hour at nowMs (a
    // millisecond clock that does not go back); false, counting nothing, otherwise.
    bool Take(const std::string& holder, uint64_t nowMs);
    // Gives back the holder's last use counted by Take: what it was taken for was not done after all.
    void GiveBack(const std::string& holder);

private:
    struct Window {
        uint64_t startMs = 0;
        uint32_t used = 0;
    };
    // Forgets the holders whose hour has passed.
    void Prune(uint64_t nowMs);

    uint32_t perHour_;
    std::map<std::string, Window> windows_;
};

} // namespace Online
