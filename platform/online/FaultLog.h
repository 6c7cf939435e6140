// Logs what peers do wrong without letting a peer flood the log: the first fault of each sender and
// kind is one Warning line, the repeats are counted and summed up in one line per sender and kind
// at most every kSummaryMs. Also makes a peer's text (a name, a scene) safe to put in a line.
// Used from one thread at a time (the owner's).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace Online {

// The text with every byte outside printable ASCII, and the backslash, written as \xNN: a peer's
// name cannot start a forged line or hide escape sequences in the log.
std::string EscapedForLog(std::string_view text);
// Bytes of a peer's longer text (a refusal's reason) put in a line at most.
constexpr std::size_t kMaxLoggedPeerText = 256;
// The first kMaxLoggedPeerText bytes of the text, escaped, with "..." after them when there were more.
std::string CutForLog(std::string_view text);

class FaultLog {
public:
    // Pairs of sender and kind followed at most: 4 players' worth of every kind with room to spare.
    // Faults beyond are counted under sender 0, so a crowd of senders costs no more memory.
    static constexpr std::size_t kMaxEntries = 128;
    // Repeats are summed up this often at most, one line per sender and kind.
    static constexpr uint32_t kSummaryMs = 10000;

    // `prefix` starts every line ("Network", "Online").
    explicit FaultLog(std::string prefix) : prefix_(std::move(prefix)) {}

    // Notes a fault of `kind` (a short fixed text) from sender; the first of its pair is logged at
    // once with `detail`, the next ones only counted. Sums up the repeats when kSummaryMs passed.
    void Note(uint64_t sender, std::string_view kind, std::string_view detail);
    // Logs the repeats counted since the last summary, one line per pair; when `now` is false only
    // once kSummaryMs has passed since the last one.
    void Summarise(bool now = false);
    // Every fault of that pair noted so far (0 none).
    uint64_t Count(uint64_t sender, std::string_view kind) const;
    // Sums up what is pending and forgets every pair (a session's end).
    void Clear();

private:
    struct Entry {
        uint64_t total = 0;
        uint64_t unreported = 0;
    };

    std::string prefix_;
    std::map<std::pair<uint64_t, std::string>, Entry, std::less<>> entries_;
    uint32_t lastSummary_ = 0;
    bool summarised_ = false;
};

} // namespace Online
