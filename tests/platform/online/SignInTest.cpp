// Signing in: ids from keys proven by a signature, persona names made unique, and the names other
// clients see.
#include "platform/online/KnownKeys.h"
#include "platform/online/LoopbackSocket.h"
#include "tests/platform/online/OnlineFixture.h"
#include "tests/platform/online/RawClient.h"
#include "tests/support/LogCapture.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

namespace OnlineTest {
namespace {

using SignInTest = OnlineFixture;

TEST_F(SignInTest, IdsFollowTheKeyAndPersonaNamesTheAccountName)
{
    const Online::Identity host = Online::Identity::Generate(), guest = Online::Identity::Generate(),
                           other = Online::Identity::Generate(), third = Online::Identity::Generate();
    struct Case {
        const char* account;
        const Online::Identity* identity;
        const char* persona;
    };
    const Case cases[] = {
        {"host", &host, "host"},
        {"guest", &guest, "guest"},
        {"guest", &other, "guest (2)"},
        {"guest", &third, "guest (3)"},
    };
    std::vector<Online::Client*> clients;
    for (const Case& c : cases) {
        Online::Client* client = SignIn(c.account, *c.identity);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->User()->GetSteamID(), Online::Identity::UserIdOf(c.identity->PublicKey())) << c.persona;
        EXPECT_EQ(client->User()->GetSteamID() >> 32, 0x01100001u) << c.persona;
        EXPECT_TRUE(client->User()->BLoggedOn());
        EXPECT_STREQ(client->Friends()->GetPersonaName(), c.persona);
        EXPECT_EQ(client->Utils()->GetAppID(), 1u);
        clients.push_back(client);
    }
    // Each client learns the others' names.
    const uint64_t thirdId = clients[3]->User()->GetSteamID();
    ASSERT_TRUE(PumpUntil([&] { return *clients[0]->Friends()->GetFriendPersonaName(thirdId) != '\0'; }));
    EXPECT_STREQ(clients[0]->Friends()->GetFriendPersonaName(clients[2]->User()->GetSteamID()), "guest (2)");
    EXPECT_STREQ(clients[0]->Friends()->GetFriendPersonaName(0x0110000100000099ull), "");
}

// One name signed in twice, and a client that names another user's public key (its id) without
// the private key: neither acts as the other. The second "guest" has an id of its own, and its
// packets reach the host stamped with that id; the thief is refused and the real guest stays.
TEST_F(SignInTest, NeitherASecondNameNorAStolenIdActsAsAnother)
{
    Online::Client* host = SignIn("host");
    const Online::Identity guestKey = Online::Identity::Generate();
    Online::Client* guest = SignIn("guest", guestKey);
    Online::Client* twin = SignIn("guest");
    ASSERT_TRUE(host && guest && twin);
    const uint64_t guestId = guest->User()->GetSteamID(), twinId = twin->User()->GetSteamID();
    EXPECT_NE(twinId, guestId);
    EXPECT_STREQ(twin->Friends()->GetPersonaName(), "guest (2)");
    const uint8_t byte = 7;
    ASSERT_TRUE(twin->Networking()->SendP2PPacket(host->User()->GetSteamID(), &byte, 1, 2, 0));
    uint64_t sender = 0;
    ASSERT_TRUE(PumpUntil([&] {
        uint32_t size = 0;
        if (!host->Networking()->IsP2PPacketAvailable(&size, 0)) {
            host->Networking()->AcceptP2PSessionWithUser(twinId);
            return false;
        }
        uint8_t got = 0;
        return host->Networking()->ReadP2PPacket(&got, 1, &size, &sender, 0);
    }));
    EXPECT_EQ(sender, twinId);

    RawClient thief("127.0.0.1", service_->Port());
    std::string reason;
    EXPECT_EQ(thief.SignIn("guest", guestKey.PublicKey(), Online::Identity::Generate(), nullptr, &reason),
              Online::Message::Refused);
    EXPECT_NE(reason.find("signature"), std::string::npos) << reason;
    EXPECT_TRUE(thief.WaitClosed());
    EXPECT_EQ(service_->UserCount(), 3);
    guest->RunCallbacks();
    EXPECT_TRUE(guest->User()->BLoggedOn());
    EXPECT_STREQ(host->Friends()->GetFriendPersonaName(guestId), "guest");
}

// A key whose first id the service has recorded for another key gets its next id, for good: the
// owner of the first keeps it and stays signed in, and a restart gives each key the same id.
TEST_F(SignInTest, AKeyWhoseIdIsRecordedForAnotherGetsAnotherForGood)
{
    const Online::Identity owner = Online::Identity::Generate(), claimant = Online::Identity::Generate();
    const uint64_t claimed = Online::Identity::UserIdOf(claimant.PublicKey());
    service_->Stop();
    Online::KnownKeys keys;
    keys.Load((state_ / "identities.txt").string());
    ASSERT_TRUE(keys.Add(claimed, owner.PublicKey()));
    RestartWith();

    Online::Client* first = SignIn("first", owner);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->User()->GetSteamID(), claimed);
    uint64_t given = 0;
    {
        RawClient claim("127.0.0.1", service_->Port());
        ASSERT_EQ(claim.SignIn("claimant", claimant.PublicKey(), claimant, &given), Online::Message::Welcome);
        EXPECT_EQ(given, Online::Identity::UserIdOf(claimant.PublicKey(), 1));
        EXPECT_EQ(service_->UserCount(), 2);
        first->RunCallbacks();
        EXPECT_TRUE(first->User()->BLoggedOn());
    }
    RestartWith();
    for (const auto& [identity, id] : {std::pair{&claimant, given}, std::pair{&owner, claimed}}) {
        RawClient again("127.0.0.1", service_->Port());
        uint64_t now = 0;
        EXPECT_EQ(again.SignIn("again", identity->PublicKey(), *identity, &now), Online::Message::Welcome);
        EXPECT_EQ(now, id);
    }
}

// A state folder written before ids were given in turn and friends named by id: its keys keep
// their ids (a recorded id holds off the key it was first offered to), and its friends file of names
// grants nothing and says what to write instead.
TEST_F(SignInTest, AStateFolderOfTheFormerFormLoads)
{
    const Online::Identity host = Online::Identity::Generate(), guest = Online::Identity::Generate();
    service_->Stop();
    char lines[200];
    std::snprintf(lines, sizeof lines, "%016" PRIx64 " %s\n%016" PRIx64 " %s\n",
                  Online::Identity::UserIdOf(host.PublicKey()), Online::ToHex(host.PublicKey()).c_str(),
                  Online::Identity::UserIdOf(guest.PublicKey()),
                  Online::ToHex(Online::Identity::Generate().PublicKey()).c_str());
    std::ofstream(state_ / "identities.txt") << lines;
    WriteFriends("host\tguest\n");
    RestartWith();
    TestSupport::LogCapture log;
    Online::Client* first = SignIn("host", host);
    Online::Client* second = SignIn("guest", guest);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->User()->GetSteamID(), Online::Identity::UserIdOf(host.PublicKey()));
    EXPECT_EQ(second->User()->GetSteamID(), Online::Identity::UserIdOf(guest.PublicKey(), 1));
    const uint64_t guestId = second->User()->GetSteamID();
    EXPECT_TRUE(PumpUntil([&] { return first->Friends()->GetFriendPersonaName(guestId)[0] != 0; }));
    EXPECT_FALSE(first->Friends()->HasFriend(guestId, Online::Friends::kImmediate));
    const std::string friends = (state_ / "friends.txt").string();
    EXPECT_EQ(log.CountContaining("lines of two names in " + friends + " grant nothing (1)"), 1);
}

// Past a bound new keys are refused, with one log line however many come, and the keys recorded
// still sign in: a full record (rather than let new keys in unrecorded, whose ids another key could
// then take), and the new keys one address may have recorded within an hour.
TEST_F(SignInTest, NewKeysPastABoundAreRefused)
{
    struct Case {
        const char* what;
        std::size_t maxKnownKeys;
        uint32_t newKeysPerAddress;
        const char* reason;
        const char* logged;
    };
    const Case cases[] = {
        {"a full record", 2, Online::Service::kNewKeysPerAddressPerHour, "no new users", "holds its most keys"},
        {"an address's hour", Online::KnownKeys::kMaxKeys, 2, "too many new users from this address",
         "new keys refused: too many from one address within an hour"},
    };
    for (const Case& c : cases) {
        service_->Stop();
        std::filesystem::remove(state_ / "identities.txt");
        Online::Service::Limits limits;
        limits.knownKeys = c.maxKnownKeys;
        limits.newKeysPerAddressPerHour = c.newKeysPerAddress;
        RestartWith(limits);
        const Online::Identity known = Online::Identity::Generate();
        ASSERT_NE(SignIn("known", known), nullptr) << c.what;
        ASSERT_NE(SignIn("other"), nullptr) << c.what;
        TestSupport::LogCapture log;
        for (const char* name : {"third", "fourth"}) {
            RawClient raw("127.0.0.1", service_->Port());
            const Online::Identity key = Online::Identity::Generate();
            std::string reason;
            EXPECT_EQ(raw.SignIn(name, key.PublicKey(), key, nullptr, &reason), Online::Message::Refused) << c.what;
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        }
        EXPECT_EQ(log.CountContaining(c.logged), 1) << c.what;
        EXPECT_NE(SignIn("known again", known), nullptr) << c.what;
    }
}

// The record of keys warns once when it reaches 90 % of its bound, naming the option that raises it,
// and again at a start that finds it so.
TEST_F(SignInTest, ARecordNearlyFullWarnsOnce)
{
    Online::Service::Limits limits;
    limits.knownKeys = 10;
    RestartWith(limits);
    const char* warning = "the record of keys (identities.txt) holds 9 of the 10 it may";
    TestSupport::LogCapture log;
    for (int user = 0; user < 8; ++user)
        ASSERT_NE(SignIn("user" + std::to_string(user)), nullptr);
    EXPECT_FALSE(log.Has("the record of keys"));
    ASSERT_NE(SignIn("ninth"), nullptr);
    EXPECT_EQ(log.CountContaining(warning), 1);
    EXPECT_EQ(log.CountContaining("onlineservice --max-users N raises the bound"), 1);
    ASSERT_NE(SignIn("tenth"), nullptr);
    EXPECT_EQ(log.CountContaining("the record of keys"), 1);
    RestartWith(limits);
    EXPECT_EQ(log.CountContaining("holds 10 of the 10 it may"), 1);
}

// Each sign-in is logged with the user's name, made safe for the log, and id: how an operator
// learns the id to put in the friends file. The close of the user's connection names it as safely.
TEST_F(SignInTest, TheSignInLineNamesTheUsersId)
{
    TestSupport::LogCapture log;
    const Online::Identity key = Online::Identity::Generate();
    Online::Client* client = SignIn("back\\slash caf\xe9", key);
    ASSERT_NE(client, nullptr);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "Info: Online service: back\\x5cslash caf\\xe9 signed in with id %016" PRIx64 " from 127.0.0.1",
                  client->User()->GetSteamID());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return log.Contains(expected); })) << expected;
    ASSERT_NE(SignIn("back\\slash caf\xe9", key), nullptr);
    const std::string closed = "closed the connection of back\\x5cslash caf\\xe9: the user signed in again";
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return log.Has(": the user signed in again"); }));
    EXPECT_TRUE(log.Has(closed)) << closed;
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find('\xe9'), std::string::npos) << line;
}

// A new key the record of keys cannot take (here its name is a folder's: it can be neither read nor
// written) is refused with the reason logged and given no id; once the record is mended, the key
// signs in.
TEST_F(SignInTest, ANewKeyTheRecordCannotKeepIsRefused)
{
    std::filesystem::create_directory(state_ / "identities.txt");
    RestartWith();
    const Online::Identity key = Online::Identity::Generate();
    TestSupport::LogCapture log;
    Online::Client client;
    std::string reason;
    ASSERT_EQ(client.Init("127.0.0.1", service_->Port(), "ana", key, reason), Online::Client::InitResult::Refused);
    EXPECT_NE(reason.find("the service cannot record new users now"), std::string::npos) << reason;
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        return log.Has("new keys refused: the record of keys cannot be read from 0000000000000000 (cannot read " +
                       (state_ / "identities.txt").string());
    }));
    EXPECT_EQ(service_->UserCount(), 0);
    std::filesystem::remove(state_ / "identities.txt");
    EXPECT_NE(SignIn("ana", key), nullptr);
}

// The same key signing in again replaces its older connection: one user, the newer connection.
TEST_F(SignInTest, TheSameKeyAgainReplacesTheOlderConnection)
{
    const Online::Identity key = Online::Identity::Generate();
    Online::Client* older = SignIn("ana", key);
    Online::Client* newer = SignIn("ana", key);
    ASSERT_TRUE(older && newer);
    EXPECT_EQ(newer->User()->GetSteamID(), older->User()->GetSteamID());
    EXPECT_STREQ(newer->Friends()->GetPersonaName(), "ana");
    EXPECT_TRUE(PumpUntil([&] { return !older->User() || !older->User()->BLoggedOn(); }));
    EXPECT_EQ(service_->UserCount(), 1);
    newer->RunCallbacks();
    EXPECT_TRUE(newer->User()->BLoggedOn());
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

// Names that could forge log lines, or are empty or too long, are refused at the proof, before any welcome.
TEST_F(SignInTest, NamesWithControlCharactersAreRefused)
{
    const Online::Identity key = Online::Identity::Generate();
    for (const std::string& name : {std::string("x\nERROR: forged line"), std::string("tab\there"), std::string(),
                                    std::string(256, 'n'), std::string("bell\x7f")}) {
        RawClient raw("127.0.0.1", service_->Port());
        std::string reason;
        EXPECT_EQ(raw.SignIn(name, key.PublicKey(), key, nullptr, &reason), Online::Message::Refused) << name;
        EXPECT_TRUE(raw.WaitClosed()) << name;
    }
    EXPECT_EQ(service_->UserCount(), 0);
    EXPECT_NE(SignIn(std::string(255, 'n')), nullptr);
}

} // namespace
} // namespace OnlineTest
