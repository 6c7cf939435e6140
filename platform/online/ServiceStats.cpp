// The service's statistics and leaderboards, kept as files in its state folder:
// "stats/<id in 16 hex digits>.txt" per user and "leaderboards/<name>.txt" per board, an id and a
// score a line. The game's boards (Limits::gameBoards) are made whenever asked for; the others are
// bounded per service, and per user and per address within an hour (Service::Limits), and one no
// score reached within a day gives its place back to a new one.
#include "platform/online/Service.h"

#include "platform/Clock.h"
#include "platform/online/BoardList.h"
#include "platform/online/OnlineLog.h"
#include "platform/online/StatsFile.h"
#include "platform/online/StoreFile.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Online {

namespace {

// Leaderboard sort methods and upload methods.
constexpr uint8_t kAscending = 1;
constexpr uint8_t kKeepBest = 1;

bool BetterScore(int32_t candidate, int32_t kept, uint8_t sort)
{
    return sort == kAscending ? candidate < kept : candidate > kept;
}

// Hex digits of a board line's user id.
constexpr std::size_t kIdDigits = 16;

// A board's line: the user's id in kIdDigits hex digits, a blank and the score in decimal; nothing
// else (a damaged line is no row).
bool ParseRow(const std::string& line, uint64_t& id, int32_t& score)
{
    if (line.size() < kIdDigits + 2 || line[kIdDigits] != ' ' ||
        line.find_first_not_of("0123456789abcdefABCDEF") != kIdDigits)
        return false;
    // A score of int32_t: a sign and at most 10 digits, checked for range below.
    const std::size_t digits = kIdDigits + 1 + (line[kIdDigits + 1] == '-' ? 1 : 0);
    if (digits >= line.size() || line.size() - digits > 10 ||
        line.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    const long long value = std::strtoll(line.c_str() + kIdDigits + 1, nullptr, 10);
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    id = std::strtoull(line.substr(0, kIdDigits).c_str(), nullptr, 16);
    score = static_cast<int32_t>(value);
    return true;
}

} // namespace

std::string Service::StatsPath(uint64_t user) const
{
    char name[32];
    std::snprintf(name, sizeof name, "%016" PRIx64 ".txt", user);
    return stateFolder_ + "/stats/" + name;
}

std::string Service::LeaderboardPath(const std::string& board) const
{
    return stateFolder_ + "/leaderboards/" + board + ".txt";
}

bool Service::HandleStats(Connection& connection, Message type, WireReader& reader)
{
    switch (type) {
    case Message::LoadStats: {
        const uint64_t call = reader.U64();
        if (!reader.Done())
            return false;
        WireWriter stats;
        stats.U64(call);
        StatsFile::Put(StatsFile::Read(StatsPath(connection.id)), stats);
        Send(connection, Message::Stats, stats);
        return true;
    }
    case Message::StoreStats:
        return StoreStats(connection, reader);
    case Message::FindLeaderboard:
        return FindLeaderboard(connection, reader);
    case Message::UploadScore:
        return UploadScore(connection, reader);
    default:
        return false;
    }
}

bool Service::StoreStats(Connection& connection, WireReader& reader)
{
    const uint64_t call = reader.U64();
    std::vector<StatEntry> entries;
    if (!StatsFile::Take(reader, entries) || !reader.Done())
        return false;
    const std::vector<StatEntry> before = StatsFile::Read(StatsPath(connection.id));
    std::vector<std::string> newlySet;
    for (const StatEntry& entry : entries) {
        if (entry.kind != 'a' || !entry.integer)
            continue;
        const bool wasSet = std::any_of(before.begin(), before.end(), [&entry](const StatEntry& old) {
            return old.kind == 'a' && old.key == entry.key && old.integer;
        });
        if (!wasSet)
            newlySet.push_back(entry.key);
    }
    const bool written = StatsFile::Write(StatsPath(connection.id), entries);
    WireWriter stored;
    stored.U64(call);
    stored.U8(written);
    stored.U32(static_cast<uint32_t>(written ? newlySet.size() : 0));
    for (std::size_t i = 0; written && i < newlySet.size(); ++i)
        stored.Text(newlySet[i]);
    Send(connection, Message::StatsStored, stored);
    return true;
}

bool Service::FindLeaderboard(Connection& connection, WireReader& reader)
{
    const uint64_t call = reader.U64();
    const std::string name = reader.Text(kMaxLobbyKey);
    const bool create = reader.U8() != 0;
    if (!reader.Done())
        return false;
    const bool valid = BoardList::ValidName(name);
    std::error_code error;
    bool found = valid && std::filesystem::exists(LeaderboardPath(name), error);
    if (valid && !found && create)
        found = CreateLeaderboard(connection, name);
    WireWriter answer;
    answer.U64(call);
    answer.U8(found);
    Send(connection, Message::LeaderboardFound, answer);
    return true;
}

bool Service::CreateLeaderboard(Connection& connection, const std::string& name)
{
    const bool gameBoard = limits_.gameBoards.count(name) != 0;
    if (!gameBoard && leaderboards_ >= limits_.leaderboards)
        SweepEmptyLeaderboards();
    if (!gameBoard && leaderboards_ >= limits_.leaderboards) {
        faults_.Note(connection.id, "leaderboards refused: the service holds its most", EscapedForLog(name));
        return false;
    }
    const uint64_t now = platform::MicrosecondsNow() / 1000;
    const std::string user = std::to_string(connection.id);
    if (!gameBoard && !boardsMade_.Take(user, now)) {
        faults_.Note(connection.id, "leaderboards refused: too many made by one user within an hour",
                     EscapedForLog(name));
        return false;
    }
    if (!gameBoard && !boardsFromAddress_.Take(connection.addressKey, now)) {
        boardsMade_.GiveBack(user);
        faults_.Note(connection.id, "leaderboards refused: too many made from one address within an hour",
                     EscapedForLog(connection.addressKey));
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(stateFolder_ + "/leaderboards", error);
    // Made as every score is written (through a temporary file): a board whose files cannot be
    // written is refused now rather than found and never keeping a score.
    std::string failure;
    if (!StoreFile::Replace(LeaderboardPath(name), "", failure)) {
        if (!gameBoard) {
            boardsMade_.GiveBack(user);
            boardsFromAddress_.GiveBack(connection.addressKey);
        }
        faults_.Note(0, "leaderboards refused: a board cannot be written", failure);
        return false;
    }
    leaderboards_ += gameBoard ? 0 : 1;
    return true;
}

void Service::PrepareStore()
{
    for (const char* folder : {"", "/stats", "/leaderboards"})
        StoreFile::RemoveStaleTemporaries(stateFolder_ + folder);
    leaderboards_ = CountLeaderboards();
}

std::size_t Service::CountLeaderboards() const
{
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(stateFolder_ + "/leaderboards", error), end;
         !error && entry != end && count < limits_.leaderboards; entry.increment(error)) {
        if (entry->path().extension() == ".txt" && limits_.gameBoards.count(entry->path().stem().string()) == 0)
            ++count;
    }
    return count;
}

void Service::SweepEmptyLeaderboards()
{
    const uint32_t now = platform::MillisecondTicks();
    if (swept_ && now - lastSweepMs_ < kLeaderboardSweepMs)
        return;
    swept_ = true;
    lastSweepMs_ = now;
    // A board's file is made empty and written only with scores: its time is its making's until then.
    const auto madeBefore =
        std::filesystem::file_time_type::clock::now() - std::chrono::seconds(kEmptyLeaderboardSeconds);
    std::error_code error;
    std::size_t removed = 0;
    for (std::filesystem::directory_iterator entry(stateFolder_ + "/leaderboards", error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code sizeError, timeError, removeError;
        if (entry->path().extension() == ".txt" && limits_.gameBoards.count(entry->path().stem().string()) == 0 &&
            entry->file_size(sizeError) == 0 && !sizeError && entry->last_write_time(timeError) < madeBefore &&
            !timeError && std::filesystem::remove(entry->path(), removeError))
            ++removed;
    }
    leaderboards_ = CountLeaderboards();
    if (removed > 0)
        LogInfo("Online service: %zu leaderboards that no score reached within a day gave their places back", removed);
}

bool Service::UploadScore(Connection& connection, WireReader& reader)
{
    const std::string name = reader.Text(kMaxLobbyKey);
    const uint8_t sort = reader.U8();
    const uint8_t method = reader.U8();
    const int32_t score = static_cast<int32_t>(reader.U32());
    if (!reader.Done())
        return false;
    const std::string path = LeaderboardPath(name);
    std::error_code error;
    if (!BoardList::ValidName(name) || !std::filesystem::exists(path, error))
        return true;
    // Line by line: a damaged line costs itself, never the rows after it.
    std::vector<std::pair<uint64_t, int32_t>> rows;
    std::size_t damaged = 0;
    {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            uint64_t id = 0;
            int32_t value = 0;
            if (ParseRow(line, id, value))
                rows.emplace_back(id, value);
            else
                ++damaged;
        }
    }
    if (damaged > 0)
        LogWarning("Online service: skipped %zu damaged lines of the leaderboard %s", damaged, path.c_str());
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.first == connection.id; });
    if (row == rows.end())
        rows.emplace_back(connection.id, score);
    else if (method != kKeepBest || BetterScore(score, row->second, sort))
        row->second = score;
    std::string text;
    for (const auto& [id, value] : rows) {
        char line[48];
        std::snprintf(line, sizeof line, "%016" PRIx64 " %d\n", id, value);
        text += line;
    }
    std::string failure;
    if (!StoreFile::Replace(path, text, failure))
        faults_.Note(0, "scores lost: a board cannot be written", failure);
    return true;
}

} // namespace Online
