// Statistics, achievements and leaderboards: the file format, values surviving a service restart,
// the store callbacks and keep-best uploads, the game's boards beside the bounded pool, and the
// board files read and written whatever a crash or a damaged line left.
#include "platform/online/BoardList.h"
#include "platform/online/StatValues.h"
#include "platform/online/StatsFile.h"
#include "platform/online/StoreFile.h"
#include "tests/platform/online/OnlineFixture.h"
#include "tests/platform/online/RawClient.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <unistd.h>

namespace OnlineTest {
namespace {

TEST(StatsFileTest, LinesReadAndWrite)
{
    struct Case {
        const char* line;
        bool good;
        const char* written;  // the line written back, when good
    };
    const Case cases[] = {
        {"i Kills 42", true, "i Kills 42"},
        {"i Kills -7", true, "i Kills -7"},
        {"f Score 0.1", true, "f Score 0.100000001"},
        {"r Rate 10 4", true, "r Rate 10 4"},
        {"a WTF 1", true, "a WTF 1"},
        {"a WTF 2", false, ""},
        {"i Kills 4x", false, ""},
        {"i Kills", false, ""},
        {"x Kills 1", false, ""},
        {"i  1", false, ""},
        {"r Rate 1", false, ""},
        {"i Kills 1 2", false, ""},
    };
    for (const Case& c : cases) {
        Online::StatEntry entry;
        ASSERT_EQ(Online::StatsFile::Parse(c.line, entry), c.good) << c.line;
        if (c.good) {
            if (entry.kind == 'f')
                entry.number = static_cast<float>(entry.number);
            EXPECT_EQ(Online::StatsFile::Line(entry), c.written);
        }
    }
}

// Bad lines, lines over 512 bytes and values out of their kind's range are skipped with a Warning
// each; the reader stops at the entry limit the writer keeps, with one Warning more.
TEST(StatsFileTest, BadLinesAndLimitsAreSkipped)
{
    char pattern[] = "/tmp/tessaly-stats-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/stats.txt";
    std::string text = "i First 1\nbad line\n" + std::string("f Long ") + std::string(510, '0') + "1\n" +
                       "i Big 2147483648\nf Huge 1e300\nr Slow 1 -1\n";
    for (std::size_t i = 1; i < Online::StatsFile::kMaxEntries; ++i)
        text += "i Pad" + std::to_string(i) + " 0\n";
    text += "i Past 1\n";
    std::ofstream(path) << text;
    TestSupport::LogCapture log;
    const auto entries = Online::StatsFile::Read(path);
    ASSERT_EQ(entries.size(), Online::StatsFile::kMaxEntries);
    EXPECT_EQ(entries.front().key, "First");
    EXPECT_EQ(entries.back().key, "Pad" + std::to_string(Online::StatsFile::kMaxEntries - 1));
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(path) != std::string::npos; }),
              6);
    std::filesystem::remove_all(pattern);
}

// The writer refuses one entry more than the reader reads, and what it writes reads back whole.
TEST(StatsFileTest, TheWriterKeepsTheReadersLimit)
{
    char pattern[] = "/tmp/tessaly-stats-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/stats.txt";
    std::vector<Online::StatEntry> entries(Online::StatsFile::kMaxEntries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].kind = 'r';
        entries[i].key = std::string(200, 'k') + std::to_string(i);
        entries[i].number = -Online::StatsFile::kMaxNumber;
        entries[i].seconds = Online::StatsFile::kMaxNumber;
    }
    ASSERT_TRUE(Online::StatsFile::Write(path, entries));
    EXPECT_EQ(Online::StatsFile::Read(path).size(), entries.size());
    entries.push_back(entries.front());
    EXPECT_FALSE(Online::StatsFile::Write(path, entries));
    std::filesystem::remove_all(pattern);
}

// Values out of their kind's range are refused where they are set, and a value read as another
// type is held to that type's range.
TEST(StatValuesTest, ValuesStayInTheirKindsRange)
{
    std::vector<Online::StatEntry> entries;
    Online::StatValues values(entries);
    EXPECT_FALSE(values.SetStat("Nan", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(values.SetStat("Inf", std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(values.UpdateAvgRateStat("Rate", 1.0f, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(values.UpdateAvgRateStat("Rate", 1.0f, -1.0));
    EXPECT_TRUE(entries.empty());
    struct Case {
        Online::StatEntry entry;
        int32_t asInteger;
    };
    const Case cases[] = {
        {{'f', "Max", 0, 3.0e38, 0.0}, INT32_MAX},
        {{'f', "Min", 0, -3.0e38, 0.0}, INT32_MIN},
        {{'f', "Edge", 0, 2147483647.0, 0.0}, INT32_MAX},
        {{'f', "Small", 0, -2.9, 0.0}, -2},
        {{'r', "Fast", 0, 3.0e38, 1e-30}, INT32_MAX},
    };
    for (const Case& c : cases) {
        entries = {c.entry};
        int32_t integer = 0;
        float number = 0.0f;
        EXPECT_TRUE(values.GetStat(c.entry.key.c_str(), &integer)) << c.entry.key;
        EXPECT_EQ(integer, c.asInteger) << c.entry.key;
        EXPECT_TRUE(values.GetStat(c.entry.key.c_str(), &number)) << c.entry.key;
        EXPECT_TRUE(std::isfinite(number)) << c.entry.key;
    }
    entries.clear();
    for (std::size_t i = 0; i < Online::StatsFile::kMaxEntries; ++i)
        ASSERT_TRUE(values.SetStat(("S" + std::to_string(i)).c_str(), 1));
    EXPECT_FALSE(values.SetStat("OneMore", 1));
    EXPECT_TRUE(values.SetStat("S0", 2));
}

class StatsTest : public OnlineFixture {
protected:
    // The host's key: its id, and so its statistics, stay across restarts.
    const Online::Identity host_ = Online::Identity::Generate();
    void Load(Online::Client* client)
    {
        bool received = false;
        auto handle = client->Register<Online::UserStatsReceived>([&](const Online::UserStatsReceived& r) {
            received = r.result == 1 && r.user == client->User()->GetSteamID();
        });
        ASSERT_TRUE(client->UserStats()->RequestCurrentStats());
        ASSERT_TRUE(PumpUntil([&] { return received; }));
    }
    // The achievements the store reported newly set.
    std::vector<std::string> Store(Online::Client* client)
    {
        bool stored = false;
        std::vector<std::string> achieved;
        auto onStored = client->Register<Online::UserStatsStored>(
            [&](const Online::UserStatsStored& s) { stored = s.result == 1; });
        auto onAchieved = client->Register<Online::UserAchievementStored>(
            [&](const Online::UserAchievementStored& a) { achieved.push_back(a.name); });
        EXPECT_TRUE(client->UserStats()->StoreStats());
        EXPECT_TRUE(PumpUntil([&] { return stored; }));
        return achieved;
    }
    uint64_t Find(Online::Client* client, const char* name, int sort)
    {
        Online::CallResult<Online::LeaderboardFindResult> find;
        uint64_t board = 0;
        bool answered = false;
        find.Bind(client->Registry(), client->UserStats()->FindOrCreateLeaderboard(name, sort, 1),
                  [&](const Online::LeaderboardFindResult& r) {
                      board = r.board;
                      answered = true;
                  });
        EXPECT_TRUE(PumpUntil([&] { return answered; }));
        return board;
    }
    // The board's file.
    std::string Board(const std::string& name) const
    {
        std::ifstream file(state_ / "leaderboards" / (name + ".txt"), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    // Uploads a score and waits until the service has handled it (it answers in order: once a later
    // search is answered, the upload is in).
    void Upload(Online::Client* client, const std::string& name, int32_t score)
    {
        const uint64_t board = Find(client, name.c_str(), 2);
        ASSERT_NE(board, 0u) << name;
        EXPECT_TRUE(client->UserStats()->UploadLeaderboardScore(board, 2, score));
        EXPECT_EQ(Find(client, name.c_str(), 2), board);
    }
    static std::string Row(uint64_t id, int32_t score)
    {
        char line[48];
        std::snprintf(line, sizeof line, "%016" PRIx64 " %d\n", id, score);
        return line;
    }
    void Restart()
    {
        clients_.clear();
        service_->Stop();
        service_ = std::make_unique<Online::Service>(state_.string());
        std::string error;
        ASSERT_TRUE(service_->Start(0, error)) << error;
    }
};

TEST_F(StatsTest, ValuesSurviveARestartAndStoresReportNewAchievements)
{
    Online::Client* client = SignIn("host", host_);
    Load(client);
    Online::UserStats* stats = client->UserStats();
    int32_t kills = -1;
    EXPECT_FALSE(stats->GetStat("Kills", &kills));
    EXPECT_TRUE(stats->SetStat("Kills", 12));
    EXPECT_TRUE(stats->SetStat("Score", 2.5f));
    EXPECT_TRUE(stats->UpdateAvgRateStat("Rate", 10.0f, 4.0));
    EXPECT_TRUE(stats->UpdateAvgRateStat("Rate", 2.0f, 2.0));
    EXPECT_TRUE(stats->SetAchievement("WTF"));
    EXPECT_FALSE(stats->SetStat("Two words", 1));
    EXPECT_EQ(Store(client), std::vector<std::string>{"WTF"});
    EXPECT_TRUE(stats->SetAchievement("Second"));
    EXPECT_EQ(Store(client), std::vector<std::string>{"Second"});

    Restart();
    client = SignIn("host", host_);
    Load(client);
    stats = client->UserStats();
    float score = 0.0f, rate = 0.0f;
    bool achieved = false;
    EXPECT_TRUE(stats->GetStat("Kills", &kills));
    EXPECT_EQ(kills, 12);
    EXPECT_TRUE(stats->GetStat("Score", &score));
    EXPECT_EQ(score, 2.5f);
    EXPECT_TRUE(stats->GetStat("Rate", &rate));
    EXPECT_EQ(rate, 2.0f);
    EXPECT_TRUE(stats->GetAchievement("WTF", &achieved));
    EXPECT_TRUE(achieved);
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("WTF", "name"), "WTF");
    EXPECT_STREQ(stats->GetAchievementDisplayAttribute("WTF", "desc"), "");
    EXPECT_FALSE(stats->GetAchievement("Unknown", &achieved));
    // Nothing newly set: no achievement callback.
    EXPECT_TRUE(Store(client).empty());
    char name[40];
    std::snprintf(name, sizeof name, "stats/%016" PRIx64 ".txt", client->User()->GetSteamID());
    EXPECT_TRUE(std::filesystem::exists(state_ / name));
}

TEST_F(StatsTest, KeepBestFollowsTheBoardsSort)
{
    struct Case {
        const char* board;
        int sort;
        int method;
        int32_t first, second, kept;
    };
    const Case cases[] = {
        {"Fastest", 1, 1, 90, 120, 90}, {"Fastest2", 1, 1, 90, 60, 60}, {"Highest", 2, 1, 90, 120, 120},
        {"Highest2", 2, 1, 90, 60, 90}, {"Forced", 1, 2, 90, 120, 120},
    };
    Online::Client* client = SignIn("host", host_);
    for (const Case& c : cases) {
        const uint64_t board = Find(client, c.board, c.sort);
        ASSERT_NE(board, 0u) << c.board;
        EXPECT_STREQ(client->UserStats()->GetLeaderboardName(board), c.board);
        EXPECT_TRUE(client->UserStats()->UploadLeaderboardScore(board, c.method, c.first));
        EXPECT_TRUE(client->UserStats()->UploadLeaderboardScore(board, c.method, c.second));
        // The service answers in order: once a later search is answered, both uploads are in.
        ASSERT_EQ(Find(client, c.board, c.sort), board);
        char expected[48];
        std::snprintf(expected, sizeof expected, "%016" PRIx64 " %d", client->User()->GetSteamID(), c.kept);
        std::ifstream file(state_ / "leaderboards" / (std::string(c.board) + ".txt"));
        std::string line, more;
        EXPECT_TRUE(std::getline(file, line));
        EXPECT_EQ(line, expected) << c.board;
        EXPECT_FALSE(std::getline(file, more));
    }
}

// Leaderboards made are bounded per user within an hour and per service: past either, a create is
// answered "not found", no file is made, and the refusal is logged once per user and bound; the
// boards made stay found, and a restart counts the boards in the folder.
TEST_F(StatsTest, LeaderboardsMadeAreBoundedPerUserAndPerService)
{
    Online::Service::Limits limits;
    limits.leaderboards = 3;
    limits.leaderboardsPerUserPerHour = 2;
    RestartWith(limits);
    Online::Client* first = SignIn("first", host_);
    Online::Client* second = SignIn("second");
    TestSupport::LogCapture log;
    struct Case {
        Online::Client* client;
        const char* board;
        bool found;
    };
    const Case cases[] = {
        {first, "One", true},   {first, "Two", true},     {first, "Three", false}, {first, "Four", false},
        {first, "One", true},   {second, "Three", true},  {second, "Four", false}, {second, "Five", false},
        {second, "Two", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(c.client, c.board, 2) != 0, c.found) << c.board;
        EXPECT_EQ(std::filesystem::exists(state_ / "leaderboards" / (std::string(c.board) + ".txt")), c.found)
            << c.board;
    }
    EXPECT_EQ(log.CountContaining("leaderboards refused: too many made by one user within an hour"), 1);
    EXPECT_EQ(log.CountContaining("leaderboards refused: the service holds its most"), 1);

    limits.leaderboardsPerUserPerHour = 5;
    RestartWith(limits);
    first = SignIn("first", host_);
    EXPECT_EQ(Find(first, "Four", 2), 0u);
    EXPECT_NE(Find(first, "Three", 2), 0u);
}

// A board is a file in the boards' folder: a name that climbs out of it ("../friends") or stays in it
// by another path ("./Real") names no board, and a score sent to it changes no file.
TEST_F(StatsTest, ABoardNameNamesNoFileOutsideItsOwn)
{
    Online::Client* client = SignIn("host", host_);
    ASSERT_NE(Find(client, "Real", 2), 0u);
    const std::string friends = "0110000100000001 0110000100000002\n";
    WriteFriends(friends);
    const Online::Identity key = Online::Identity::Generate();
    RawClient raw("127.0.0.1", service_->Port());
    ASSERT_EQ(raw.SignIn("climber", key.PublicKey(), key), Online::Message::Welcome);
    for (const char* name : {"../friends", "./Real"}) {
        Online::WireWriter upload;
        upload.Text(name);
        upload.U8(2);
        upload.U8(2);
        upload.U32(77);
        raw.Send(Online::Message::UploadScore, upload);
    }
    // The service answers in order: once a later search is answered, the uploads were handled.
    Online::WireWriter find;
    find.U64(9);
    find.Text("Real");
    find.U8(0);
    raw.Send(Online::Message::FindLeaderboard, find);
    std::string payload;
    ASSERT_TRUE(raw.Next(Online::Message::LeaderboardFound, payload));
    const auto text = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(text(state_ / "friends.txt"), friends);
    EXPECT_EQ(text(state_ / "leaderboards" / "Real.txt"), "");
}

// Once the service holds its most boards, a board no score reached within a day of its making gives
// its place back to the next board asked for; a younger empty board and an old one with a score keep
// theirs, and with those the service is full again.
TEST_F(StatsTest, ABoardEmptyForADayGivesItsPlaceBack)
{
    using namespace std::chrono_literals;
    const std::filesystem::path boards = state_ / "leaderboards";
    std::filesystem::create_directories(boards);
    const auto now = std::filesystem::file_time_type::clock::now();
    struct Board {
        const char* name;
        const char* lines;
        std::filesystem::file_time_type made;
        bool kept;
    };
    const Board made[] = {
        {"Old", "", now - 25h, false},
        {"Young", "", now - 23h, true},
        {"Scored", "0110000100000001 5\n", now - 25h, true},
    };
    for (const Board& board : made) {
        std::ofstream(boards / (std::string(board.name) + ".txt")) << board.lines;
        std::filesystem::last_write_time(boards / (std::string(board.name) + ".txt"), board.made);
    }
    Online::Service::Limits limits;
    limits.leaderboards = 3;
    RestartWith(limits);
    Online::Client* client = SignIn("player", host_);
    EXPECT_NE(Find(client, "New", 2), 0u);
    for (const Board& board : made)
        EXPECT_EQ(std::filesystem::exists(boards / (std::string(board.name) + ".txt")), board.kept) << board.name;
    EXPECT_EQ(Find(client, "Newer", 2), 0u);
}

// The boards the game's data names are made on first use whatever the pool of other boards holds,
// after a restart too, and count in no bound: with the pool full and the user's hour spent, the
// game's boards are made and keep their scores, and another board is still refused.
TEST_F(StatsTest, TheGamesBoardsAreMadeWithThePoolFull)
{
    Online::Service::Limits limits;
    limits.leaderboards = 1;
    limits.leaderboardsPerUserPerHour = 1;
    limits.gameBoards = {"score_farm_1", "survival_survival"};
    RestartWith(limits);
    Online::Client* taker = SignIn("taker");
    ASSERT_NE(Find(taker, "Taken", 2), 0u);
    EXPECT_EQ(Find(taker, "Another", 2), 0u);
    Online::Client* player = SignIn("player", host_);
    const uint64_t id = player->User()->GetSteamID();
    Upload(player, "score_farm_1", 40);
    EXPECT_EQ(Find(player, "Another", 2), 0u);

    RestartWith(limits);
    taker = SignIn("taker");
    player = SignIn("player", host_);
    Upload(taker, "survival_survival", 7);
    Upload(player, "survival_survival", 9);
    EXPECT_EQ(Board("score_farm_1"), Row(id, 40));
    EXPECT_EQ(Board("survival_survival"), Row(taker->User()->GetSteamID(), 7) + Row(id, 9));
    EXPECT_EQ(Find(player, "Another", 2), 0u);
}

// A board that is refused or not written takes nothing of the user's hour: here its folder cannot
// be made (a file holds its name), and once it can, the user's one board of the hour is made.
TEST_F(StatsTest, ABoardNotMadeUsesNoneOfTheUsersHour)
{
    Online::Service::Limits limits;
    limits.leaderboardsPerUserPerHour = 1;
    RestartWith(limits);
    std::ofstream(state_ / "leaderboards") << "not a folder\n";
    Online::Client* client = SignIn("player", host_);
    EXPECT_EQ(Find(client, "First", 2), 0u);
    std::filesystem::remove(state_ / "leaderboards");
    EXPECT_NE(Find(client, "First", 2), 0u);
    EXPECT_EQ(Find(client, "Second", 2), 0u);
}

// A board's name is refused when its file, or the temporary file each score is written through,
// would be longer than a file name may be: such a board would be found and never keep a score.
TEST_F(StatsTest, ABoardNameTooLongForItsFilesIsRefused)
{
    struct Case {
        std::size_t bytes;
        bool made;
    };
    const Case cases[] = {
        {Online::BoardList::kMaxNameBytes, true},
        {Online::BoardList::kMaxNameBytes + 1, false},
        {245, false},
        {251, false},
    };
    Online::Client* client = SignIn("player", host_);
    for (const Case& c : cases) {
        const std::string name(c.bytes, 'b');
        EXPECT_EQ(Find(client, name.c_str(), 2) != 0, c.made) << c.bytes;
        EXPECT_EQ(std::filesystem::exists(state_ / "leaderboards" / (name + ".txt")), c.made) << c.bytes;
        if (c.made) {
            Upload(client, name, 5);
            EXPECT_EQ(Board(name), Row(client->User()->GetSteamID(), 5)) << c.bytes;
        }
    }
}

// A damaged line in the middle of a board costs that line alone, with a Warning: the rows after it
// stay when the next score is written.
TEST_F(StatsTest, ADamagedLineOfABoardCostsOnlyItself)
{
    const char* damaged[] = {"0110000100000004 1x2", "garbage", "", "0110000100000004", "01100001000000zz 4",
                             "0110000100000004 99999999999"};
    Online::Client* client = SignIn("player", host_);
    ASSERT_NE(Find(client, "Board", 2), 0u);
    for (const char* line : damaged) {
        std::string before, after;
        for (int row = 1; row <= 3; ++row)
            before += Row(0x0110000100000000u + row, row);
        for (int row = 5; row <= 10; ++row)
            after += Row(0x0110000100000000u + row, row);
        std::ofstream(state_ / "leaderboards" / "Board.txt") << before << line << "\n" << after;
        TestSupport::LogCapture log;
        Upload(client, "Board", 77);
        EXPECT_EQ(Board("Board"), before + after + Row(client->User()->GetSteamID(), 77)) << line;
        EXPECT_EQ(log.CountContaining("skipped 1 damaged lines of the leaderboard"), 1) << line;
    }
}

// The temporary files a write cut short left (a kill during a write) are removed when the service
// starts, in each folder of its store; a board, and a file whose name only looks alike, stay.
TEST_F(StatsTest, TemporaryFilesLeftByAKillAreRemovedAtTheStart)
{
    for (const char* folder : {"stats", "leaderboards"})
        std::filesystem::create_directories(state_ / folder);
    const auto stale = [](const std::filesystem::path& path) {
        std::string name = Online::StoreFile::TemporaryFor(path.string());
        const int fd = mkstemp(name.data());
        EXPECT_GE(fd, 0);
        close(fd);
        return std::filesystem::path(name);
    };
    const std::filesystem::path removed[] = {
        stale(state_ / "friends.txt"),
        stale(state_ / "stats" / "0110000100000001.txt"),
        stale(state_ / "leaderboards" / "Board.txt"),
    };
    const std::filesystem::path kept[] = {
        state_ / "leaderboards" / "Board.part-abcdef.txt",
        state_ / "leaderboards" / "Board.txt.part-abc",
    };
    for (const auto& path : kept)
        std::ofstream(path) << "";
    RestartWith();
    for (const auto& path : removed)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const auto& path : kept)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

} // namespace
} // namespace OnlineTest
