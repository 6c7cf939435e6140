// The onlineservice program: the port it names, clients signing in, the boards it keeps for the game,
// and its exits (SIGTERM, a port in use, idle, a key file or a board list it cannot read).
#include "platform/online/BoardList.h"
#include "platform/online/Client.h"
#include "platform/online/Service.h"
#include "tests/support/OnlineService.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace {

TEST(ServiceProgramTest, NamesItsPortAndSignsUsersIn)
{
    TestSupport::OnlineService service(ONLINESERVICE_PATH);
    ASSERT_NE(service.Port(), 0) << service.FirstLine();
    Online::Client client;
    std::string reason;
    ASSERT_EQ(client.Init("127.0.0.1", service.Port(), "host", reason), Online::Client::InitResult::SignedIn)
        << reason;
    EXPECT_EQ(client.User()->GetSteamID() >> 32, 0x01100001u);
}

// --per-address bounds the connections from one address: the one past it is refused, saying why.
TEST(ServiceProgramTest, PerAddressBoundsOneAddressesConnections)
{
    TestSupport::OnlineService service(ONLINESERVICE_PATH, {"--per-address", "2"});
    ASSERT_NE(service.Port(), 0) << service.FirstLine();
    Online::Client clients[3];
    const char* names[] = {"first", "second", "third"};
    std::string reason;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(clients[i].Init("127.0.0.1", service.Port(), names[i], reason), Online::Client::InitResult::SignedIn)
            << reason;
    EXPECT_EQ(clients[2].Init("127.0.0.1", service.Port(), names[2], reason), Online::Client::InitResult::Refused);
    EXPECT_NE(reason.find("too many connections from your address (2 at most)"), std::string::npos) << reason;
}

// A bound per address or on connections outside 1 to a million, new users per hour outside 0 to the
// record of keys, a record of keys outside 1 to a million, or a total of held bytes outside 1 MiB to
// 64 GiB, is a usage error (a program that took it would
// end at once, idle).
TEST(ServiceProgramTest, BoundsOutOfRangeAreUsageErrors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"--per-address", "0"},         {"--per-address", "1000001"},      {"--per-address", "x"},
        {"--new-users-per-hour", "-1"}, {"--new-users-per-hour", "100001"}, {"--max-users", "0"},
        {"--max-users", "1000001"},     {"--max-connections", "0"},         {"--max-connections", "1000001"},
        {"--held-mib", "0"},            {"--held-mib", "65537"},
    };
    for (const auto& [option, bound] : cases) {
        const std::string command = std::string(ONLINESERVICE_PATH) + " --port 0 --idle-exit 0 " + option + " " +
                                    bound + " --state /nonexistent-folder 2>/dev/null >/dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << option << " " << bound;
    }
}

// --new-users-per-hour sets how many new keys one address may have recorded within an hour, and
// --max-users how many keys the service records: past either a second new user is refused.
TEST(ServiceProgramTest, NewUserBoundsRefuseTheSecondNewUser)
{
    const struct {
        const char* option;
        const char* refusal;
        Online::Client::InitResult result;
    } cases[] = {
        {"--new-users-per-hour", "too many new users from this address", Online::Client::InitResult::TryLater},
        {"--max-users", "the service takes no new users now", Online::Client::InitResult::Refused},
    };
    for (const auto& [option, refusal, result] : cases) {
        TestSupport::OnlineService service(ONLINESERVICE_PATH, {option, "1"});
        ASSERT_NE(service.Port(), 0) << service.FirstLine();
        Online::Client first, second;
        std::string reason;
        ASSERT_EQ(first.Init("127.0.0.1", service.Port(), "first", reason), Online::Client::InitResult::SignedIn)
            << option << ": " << reason;
        EXPECT_EQ(second.Init("127.0.0.1", service.Port(), "second", reason), result) << option;
        EXPECT_NE(reason.find(refusal), std::string::npos) << option << ": " << reason;
    }
}

TEST(ServiceProgramTest, PortInUseExitsWithOne)
{
    TestSupport::OnlineService first(ONLINESERVICE_PATH);
    ASSERT_NE(first.Port(), 0);
    const std::string command = std::string(ONLINESERVICE_PATH) + " --port " + std::to_string(first.Port()) +
                                " --state " + first.StateFolder() + " 2>/dev/null >/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ServiceProgramTest, IdleExitFollowsTheLastUser)
{
    TestSupport::OnlineService service(ONLINESERVICE_PATH, {"--idle-exit", "0"});
    ASSERT_NE(service.Port(), 0);
    // No user yet: idle from the start.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return service.ExitStatus() == 0; }));
}

// A key file that exists but cannot be read (here a link to a missing file) is an error that names
// the file: loading it answers false, and the program exits with 1 saying so, rather than making a
// key that would not be kept there.
TEST(ServiceProgramTest, AnUnreadableKeyFileExitsWithOne)
{
    char pattern[] = "/tmp/tessaly-state-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path state = pattern;
    const std::string key = (state / Online::Service::kKeyFileName).string();
    std::filesystem::create_symlink(state / "moved.key", key);
    Online::Identity identity;
    std::string error;
    EXPECT_FALSE(Online::Identity::LoadOrCreate(key, identity, error));
    EXPECT_NE(error.find("cannot read the identity file " + key + ": it links to a missing file"), std::string::npos)
        << error;
    EXPECT_FALSE(std::filesystem::exists(state / "moved.key"));

    const std::string errors = (state / "errors.txt").string();
    const std::string command = std::string(ONLINESERVICE_PATH) + " --port 0 --idle-exit 0 --state " + state.string() +
                                " >/dev/null 2>" + errors;
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream file(errors);
    const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("cannot read the identity file " + key), std::string::npos) << said;
    std::filesystem::remove_all(state);
}

// Whether the service found (or made) the board, asked by a signed-in client.
bool FoundBoard(Online::Client& client, const std::string& name)
{
    Online::CallResult<Online::LeaderboardFindResult> find;
    bool answered = false, found = false;
    find.Bind(client.Registry(), client.UserStats()->FindOrCreateLeaderboard(name.c_str(), 2, 1),
              [&](const Online::LeaderboardFindResult& result) {
                  answered = true;
                  found = result.found;
              });
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        client.RunCallbacks();
        return answered;
    })) << name;
    return found;
}

// The boards on the program's list (by default the list beside it, from the game's data; another
// with --boards) are made whatever the bounds: past the boards a user and an address may make within
// an hour, a board of the list is made and another is refused.
TEST(ServiceProgramTest, TheBoardsOnItsListAreMadePastTheHourlyBounds)
{
    char pattern[] = "/tmp/tessaly-boards-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const std::string list = (folder / "boards.txt").string();
    std::ofstream(list) << "# a mod's boards\n\nmod_board\n";
    struct Case {
        std::vector<std::string> extra;
        const char* kept;
        const char* notKept;
    };
    const Case cases[] = {
        {{}, "score_farm_1", "mod_board"},
        {{"--boards", list}, "mod_board", "score_farm_1"},
    };
    for (const Case& c : cases) {
        TestSupport::OnlineService service(ONLINESERVICE_PATH, c.extra);
        ASSERT_NE(service.Port(), 0) << service.FirstLine();
        Online::Client client;
        std::string reason;
        ASSERT_EQ(client.Init("127.0.0.1", service.Port(), "player", reason), Online::Client::InitResult::SignedIn)
            << reason;
        for (uint32_t i = 0; i < Online::Service::kLeaderboardsPerUserPerHour; ++i)
            ASSERT_TRUE(FoundBoard(client, "board" + std::to_string(i))) << i;
        EXPECT_FALSE(FoundBoard(client, "one_more")) << c.kept;
        EXPECT_TRUE(FoundBoard(client, c.kept)) << c.kept;
        EXPECT_FALSE(FoundBoard(client, c.notKept)) << c.kept;
    }
    std::filesystem::remove_all(folder);
}

// A board list that cannot be read, or holds a name no board may have, ends the program with 1 and
// a line that says why.
TEST(ServiceProgramTest, ABadBoardListExitsWithOne)
{
    char pattern[] = "/tmp/tessaly-boards-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    std::ofstream(folder / "climbs.txt") << "score_farm_1\n../friends\n";
    std::ofstream(folder / "long.txt") << std::string(Online::BoardList::kMaxNameBytes + 1, 'b') << "\n";
    const struct {
        const char* list;
        const char* said;
    } cases[] = {
        {"climbs.txt", "line 2 of the board list"},
        {"long.txt", "line 1 of the board list"},
        {"missing.txt", "cannot read the board list"},
    };
    for (const auto& c : cases) {
        const std::string errors = (folder / "errors.txt").string();
        const std::string command = std::string(ONLINESERVICE_PATH) + " --port 0 --idle-exit 0 --state " +
                                    (folder / "state").string() + " --boards " + (folder / c.list).string() +
                                    " >/dev/null 2>" + errors;
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.list << ": " << status;
        std::ifstream file(errors);
        const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find(c.said), std::string::npos) << c.list << ": " << said;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
