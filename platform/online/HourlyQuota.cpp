/*
 * Counts uses per holder in fixed windows of one hour. A window opens at the first use that Take
 * counts and is replaced by the first Take after it has run out. HasRoom looks without changing
 * anything, and GiveBack undoes one counted use. Expired windows are cleared out only when the
 * table is full.
 */
#include "platform/online/HourlyQuota.h"

namespace Online {

bool HourlyQuota::HasRoom(const std::string& holder, uint64_t nowMs) const
{
    const auto found = windows_.find(holder);
    if (found == windows_.end() || nowMs - found->second.startMs >= kWindowMs)
        return perHour_ > 0;
    return found->second.used < perHour_;
}

bool HourlyQuota::Take(const std::string& holder, uint64_t nowMs)
{
    auto found = windows_.find(holder);
    // The difference is unsigned, so nowMs must not lie before the start. A window opened at 0
    // still counts at 3,599,999 and is over at 3,600,000.
    if (found != windows_.end() && nowMs - found->second.startMs >= kWindowMs) {
        windows_.erase(found);
        found = windows_.end();
    }
    if (found == windows_.end()) {
        if (perHour_ == 0)
            return false;
        // Pruning walks every holder, so it waits until the table is full; if nothing has expired,
        // the new holder is refused.
        if (windows_.size() >= kMaxHolders)
            Prune(nowMs);
        if (windows_.size() >= kMaxHolders)
            return false;
        found = windows_.emplace(holder, Window{nowMs, 0}).first;
    }
    if (found->second.used >= perHour_)
        return false;
    ++found->second.used;
    return true;
}

void HourlyQuota::GiveBack(const std::string& holder)
{
    const auto found = windows_.find(holder);
    // The window keeps its start, and the check against zero keeps the unsigned count from
    // wrapping.
    if (found != windows_.end() && found->second.used > 0)
        --found->second.used;
}

void HourlyQuota::Prune(uint64_t nowMs)
{
    for (auto window = windows_.begin(); window != windows_.end();) {
        if (nowMs - window->second.startMs >= kWindowMs)
            window = windows_.erase(window);
        else
            ++window;
    }
}

} // namespace Online
