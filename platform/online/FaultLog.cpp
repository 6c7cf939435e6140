// The per-sender fault counts and their summary lines.
#include "platform/online/FaultLog.h"

#include "platform/online/OnlineLog.h"
#include "platform/Clock.h"

namespace Online {

std::string EscapedForLog(std::string_view text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // char may be signed; without the cast a byte from 0x80 up would be negative and the shift
        // below would index outside kHex. As an example, 0xE9 is split into 14 and 9 and written
        // as \xe9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out.push_back(c);
        } else {
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

// The cut is made before escaping, so the limit counts the peer's own bytes: 256 bytes that all
// need escaping still become 1,024 characters, plus the dots.
std::string CutForLog(std::string_view text)
{
    if (text.size() <= kMaxLoggedPeerText)
        return EscapedForLog(text);
    return EscapedForLog(text.substr(0, kMaxLoggedPeerText)) + "...";
}

void FaultLog::Note(uint64_t sender, std::string_view kind, std::string_view detail)
{
    auto key = std::make_pair(sender, std::string(kind));
    auto found = entries_.find(key);
    // With the table full, a new pair is counted under sender 0 with its kind kept. This adds at
    // most one entry per kind beyond kMaxEntries, and pairs already known go on under their own
    // sender.
    if (found == entries_.end() && entries_.size() >= kMaxEntries) {
        key.first = 0;
        found = entries_.find(key);
    }
    if (found == entries_.end()) {
        // The first fault counts in the total but not as unreported, since the line below reports
        // it in full.
        entries_.emplace(key, Entry{1, 0});
        LogWarning("%s: %.*s from %016llx (%.*s); repeats are counted", prefix_.c_str(),
                                  int(kind.size()), kind.data(), static_cast<unsigned long long>(key.first),
                                  int(detail.size()), detail.data());
    } else {
        ++found->second.total;
        ++found->second.unreported;
    }
    Summarise();
}

void FaultLog::Summarise(bool now)
{
    const uint32_t time = platform::MillisecondTicks();
    // The unsigned difference stays right when the tick counter wraps: from 4294967000 to 5000 is
    // 5,296 ms. summarised_ lets the very first call through whatever the clock shows.
    if (!now && summarised_ && time - lastSummary_ < kSummaryMs)
        return;
    summarised_ = true;
    lastSummary_ = time;
    for (auto& [key, entry] : entries_) {
        if (entry.unreported == 0)
            continue;
        LogWarning("%s: %llu more of %s from %016llx (%llu in all)", prefix_.c_str(),
                                  static_cast<unsigned long long>(entry.unreported), key.second.c_str(),
                                  static_cast<unsigned long long>(key.first),
                                  static_cast<unsigned long long>(entry.total));
        // Only the unreported part starts again; total goes on, for Count and for later summary
        // lines.
        entry.unreported = 0;
    }
}

// Faults that were counted under sender 0 because the table was full do not show under their real
// sender.
uint64_t FaultLog::Count(uint64_t sender, std::string_view kind) const
{
    const auto found = entries_.find(std::make_pair(sender, std::string(kind)));
    return found == entries_.end() ? 0 : found->second.total;
}

void FaultLog::Clear()
{
    Summarise(true);
    entries_.clear();
}

} // namespace Online
