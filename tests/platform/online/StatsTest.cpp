// Statistics, achievements and leaderboards: the file format, values surviving a service restart,
// the store callbacks and keep-best uploads.
#include "platform/online/StatsFile.h"
#include "tests/platform/online/OnlineFixture.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cinttypes>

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

TEST(StatsFileTest, BadLinesAndLimitsAreSkipped)
{
    char pattern[] = "/tmp/tessaly-stats-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/stats.txt";
    std::string text = "i First 1\nbad line\n" + std::string("f Long ") + std::string(510, '0') + "1\n";
    // Fill to just past 64 KiB: the entry that crosses the limit is not read.
    while (text.size() < 64 * 1024 - 20)
        text += "i Pad 0\n";
    text += "i Crossing 12345678901234567890\ni Last 1\n";
    std::ofstream(path) << text;
    TestSupport::LogCapture log;
    const auto entries = Online::StatsFile::Read(path);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().key, "First");
    EXPECT_EQ(entries.back().key, "Pad");
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(path) != std::string::npos; }),
              2);
    std::filesystem::remove_all(pattern);
}

class StatsTest : public OnlineFixture {
protected:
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
    Online::Client* client = SignIn("host");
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
    client = SignIn("host");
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
    Online::Client* client = SignIn("host");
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

} // namespace
} // namespace OnlineTest
