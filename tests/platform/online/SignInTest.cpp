// Signing in: ids from names, persona names made unique, and the names other clients see.
#include "platform/online/LoopbackSocket.h"
#include "tests/platform/online/OnlineFixture.h"

namespace OnlineTest {
namespace {

using SignInTest = OnlineFixture;

TEST_F(SignInTest, IdsAndPersonaNamesFollowTheAccountName)
{
    struct Case {
        const char* account;
        uint64_t id;
        const char* persona;
    };
    const Case cases[] = {
        {"host", 0x01100001AFFEA56Full, "host"},
        {"guest", 0x01100001BE5CDBF3ull, "guest"},
        {"guest", Online::Service::UserIdOf("guest (2)"), "guest (2)"},
        {"guest", Online::Service::UserIdOf("guest (3)"), "guest (3)"},
    };
    std::vector<Online::Client*> clients;
    for (const Case& c : cases) {
        Online::Client* client = SignIn(c.account);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->User()->GetSteamID(), c.id) << c.persona;
        EXPECT_TRUE(client->User()->BLoggedOn());
        EXPECT_STREQ(client->Friends()->GetPersonaName(), c.persona);
        EXPECT_EQ(client->Utils()->GetAppID(), 1u);
        clients.push_back(client);
    }
    // Each client learns the others' names.
    ASSERT_TRUE(PumpUntil([&] { return *clients[0]->Friends()->GetFriendPersonaName(cases[3].id) != '\0'; }));
    EXPECT_STREQ(clients[0]->Friends()->GetFriendPersonaName(cases[2].id), "guest (2)");
    EXPECT_STREQ(clients[0]->Friends()->GetFriendPersonaName(0x0110000100000099ull), "");
}

TEST_F(SignInTest, AccessorsAnswerNullUntilSignedIn)
{
    Online::Client client;
    EXPECT_EQ(client.User(), nullptr);
    EXPECT_EQ(client.Networking(), nullptr);
    EXPECT_EQ(client.Matchmaking(), nullptr);
    EXPECT_EQ(client.Friends(), nullptr);
    EXPECT_EQ(client.Utils(), nullptr);
    std::string reason;
    EXPECT_EQ(client.Init("127.0.0.1", service_->Port(), "host", reason), Online::Client::InitResult::SignedIn);
    EXPECT_NE(client.User(), nullptr);
    EXPECT_EQ(client.User()->GetAvailableVoice(nullptr), Online::VoiceResult::NotRecording);
}

TEST_F(SignInTest, ClosedPortIsNoService)
{
    std::string error;
    const int fd = Online::ListenLoopback(0, error);
    const uint16_t port = Online::LocalPort(fd);
    Online::CloseSocket(fd);
    Online::Client client;
    std::string reason;
    EXPECT_EQ(client.Init("127.0.0.1", port, "host", reason), Online::Client::InitResult::NoService);
    EXPECT_FALSE(reason.empty());
}

TEST_F(SignInTest, RefusedHelloIsRefused)
{
    Online::Client client;
    std::string reason;
    EXPECT_EQ(client.Init("127.0.0.1", service_->Port(), "", reason), Online::Client::InitResult::Refused);
    EXPECT_NE(reason.find("did not accept"), std::string::npos) << reason;
    EXPECT_EQ(client.User(), nullptr);
    // The service goes on.
    EXPECT_NE(SignIn("host"), nullptr);
}

TEST(LoopbackHostTest, OnlyLoopbackHostsAreTaken)
{
    struct Case {
        const char* host;
        bool taken;
    };
    const Case cases[] = {{"127.0.0.1", true}, {"127.9.8.7", true}, {"::1", true},       {"localhost", true},
                          {"128.0.0.1", false}, {"10.0.0.1", false}, {"example.org", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(Online::IsLoopbackHost(c.host), c.taken) << c.host;
}

} // namespace
} // namespace OnlineTest
