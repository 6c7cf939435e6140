// The client's statistics, achievements and leaderboards: values kept here between a load and a
// store, and the service's answers turned into callbacks and call results.
#include "platform/online/Client.h"

#include <algorithm>

namespace Online {

namespace {

// The game id the statistics callbacks carry: the application id.
constexpr uint64_t kGameId = 1;

} // namespace

// The base class is given the client's own stats_, the same list that StoreStats sends and
// HandleStats replaces.
UserStats::UserStats(Client& client) : StatValues(client.stats_), client_(client) {}

// True means the request was posted. The values come later, when HandleStats replaces stats_ and
// raises UserStatsReceived.
bool UserStats::RequestCurrentStats()
{
    if (!client_.Connected())
        return false;
    WireWriter message;
    message.U64(client_.NextCall());
    client_.Post(Message::LoadStats, message);
    return true;
}

// Sends the whole list, not only what changed since the last store.
bool UserStats::StoreStats()
{
    if (!client_.Connected())
        return false;
    WireWriter message;
    message.U64(client_.NextCall());
    StatsFile::Put(client_.stats_, message);
    client_.Post(Message::StoreStats, message);
    return true;
}

// Returns the number under which HandleStats later answers, or 0 when nothing was sent.
ApiCall UserStats::FindOrCreateLeaderboard(const char* name, int sortMethod, int)
{
    if (!client_.Connected() || !name)
        return 0;
    const ApiCall call = client_.NextCall();
    // The name and sort method are kept under the call number because HandleStats builds the board
    // from them, reading only a found flag from the answer. The sort method is not sent here but
    // with each uploaded score.
    client_.boardSearches_[call] = {name, static_cast<uint8_t>(sortMethod)};
    WireWriter message;
    message.U64(call);
    message.Text(name);
    message.U8(1);
    client_.Post(Message::FindLeaderboard, message);
    return call;
}

// A board's handle is its position in boards_ plus one, so 0 can mean no board. The pointer leads
// into the client's stored name, and the caller must not free it.
const char* UserStats::GetLeaderboardName(uint64_t board) const
{
    if (board == 0 || board > client_.boards_.size())
        return "";
    return client_.boards_[board - 1].name.c_str();
}

bool UserStats::UploadLeaderboardScore(uint64_t board, int method, int32_t score)
{
    if (!client_.Connected() || board == 0 || board > client_.boards_.size())
        return false;
    const Client::Board& found = client_.boards_[board - 1];
    WireWriter message;
    message.Text(found.name);
    message.U8(found.sort);
    message.U8(static_cast<uint8_t>(method));
    // The cast keeps the bits of a negative score: -5 travels as 4294967291.
    message.U32(static_cast<uint32_t>(score));
    client_.Post(Message::UploadScore, message);
    return true;
}

void Client::HandleStats(Message type, WireReader& reader)
{
    const ApiCall call = reader.U64();
    if (type == Message::Stats) {
        // The entries are read into a list of their own, so a malformed or oversized answer leaves
        // the current stats_ untouched.
        std::vector<StatEntry> entries;
        if (!StatsFile::Take(reader, entries) || entries.size() > StatsFile::kMaxEntries) {
            reader.Fail();
            return;
        }
        stats_ = std::move(entries);
        Raise(UserStatsReceived{kGameId, 1, id_});
    } else if (type == Message::StatsStored) {
        const uint32_t result = reader.U8() ? 1 : 0;
        const uint32_t count = reader.U32();
        Raise(UserStatsStored{kGameId, result});
        // The count comes from the message, so the loop also ends once a read fails; a count
        // larger than the names that follow cannot keep it running.
        for (uint32_t i = 0; i < count && !reader.Failed(); ++i)
            Raise(UserAchievementStored{kGameId, reader.Text(kMaxLobbyKey)});
    } else {
        const bool found = reader.U8() != 0;
        LeaderboardFindResult result;
        auto search = boardSearches_.find(call);
        if (found && search != boardSearches_.end()) {
            // A board found before is reused by name, so finding it twice gives the same handle. A
            // new one is appended, which leaves earlier handles as they were: the third board gets
            // 3.
            auto known = std::find_if(boards_.begin(), boards_.end(),
                                      [&](const Board& board) { return board.name == search->second.name; });
            if (known == boards_.end())
                known = boards_.insert(boards_.end(), search->second);
            result.board = static_cast<uint64_t>(known - boards_.begin()) + 1;
            result.found = true;
        }
        // Erased only now, because search->second was still needed above. The call is answered
        // whether or not a board was found, so the caller is not left waiting.
        if (search != boardSearches_.end())
            boardSearches_.erase(search);
        Answer(call, result);
    }
}

} // namespace Online
