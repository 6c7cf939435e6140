// The network manager over an online service in the test process: its sign-in, and the packets it
// reads from peers signed in beside it (who may send what, what the host relays, pings).
#include "engine/runtime/app/EntryPoint.h"
#include "game/online/NetworkManager.h"
#include "game/online/SignInRetry.h"
#include "game/settings/MadeAccountName.h"
#include "platform/online/Client.h"
#include "platform/online/OnlineLog.h"
#include "tests/game/online/GameIdentity.h"
#include "tests/game/online/LobbyMember.h"
#include "tests/game/online/NetworkPeer.h"
#include "tests/platform/online/OnlineFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The id of the manager's "host": its key's, from the session's settings folder.
uint64_t HostId()
{
    return TestSupport::GameUserId("host");
}

TEST(NetworkManagerIds, ValidityFollowsAccountTypeUniverseInstanceAndAccount)
{
    struct Case {
        uint64_t id;
        bool valid;
    };
    const Case cases[] = {
        {HostId(), true},
        {0x0110000200000001ull, true},  // type 1, instance 2
        {0x0110000300000001ull, false}, // type 1, instance 3
        {0x0110000100000000ull, false}, // type 1, account 0
        {0x0170000000000001ull, true},  // type 7, instance 0
        {0x0170000100000001ull, false}, // type 7, instance 1
        {0x0170000000000000ull, false}, // type 7, account 0
        {0x0130000500000000ull, true},  // type 3: any account and instance
        {0x01A0000000000000ull, true},  // type 10
        {0x01B0000000000001ull, false}, // type 11
        {0x0100000000000001ull, false}, // type 0
        {0x0510000100000001ull, true},  // universe 5
        {0x0610000100000001ull, false}, // universe 6
        {0x0010000100000001ull, false}, // universe 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkManager::IsValidSteamId(c.id), c.valid) << std::hex << c.id;
}

class NetworkManagerTest : public OnlineTest::OnlineFixture {
protected:
    void TearDown() override
    {
        guest_.reset();
        network_.reset();
        online_.Restore();
        OnlineFixture::TearDown();
    }
    // A manager signed in as "host" to the fixture's service.
    NetworkManager& StartManager()
    {
        online_.Set("TESSALY_ONLINE", "127.0.0.1:" + std::to_string(service_->Port()));
        online_.Set("TESSALY_ONLINE_USER", "host");
        network_ = std::make_unique<NetworkManager>();
        return *network_;
    }
    // A manager signed in as "host" whose lobby exists (a failure when it does not come).
    NetworkManager& HostLobby()
    {
        NetworkManager& host = StartManager();
        EXPECT_TRUE(host.StartServer(false));
        EXPECT_TRUE(PumpUntil([&] {
            host.Update();
            return host.GetLobbyId() != 0;
        }));
        return host;
    }
    // A second manager, signed in as "guest".
    NetworkManager& StartGuest()
    {
        online_.Set("TESSALY_ONLINE_USER", "guest");
        guest_ = std::make_unique<NetworkManager>();
        return *guest_;
    }
    bool RunUntilConnected(NetworkManager& host, NetworkManager& guest)
    {
        return PumpUntil([&] {
            host.Update();
            guest.Update();
            return guest.IsConnected();
        });
    }
    static uint64_t Id(Online::Client* peer) { return peer->User()->GetSteamID(); }
    // A player information packet: the id, a name under a count of its own, load state 1, hero 98,
    // team 1, variant 0, total score 0, in the game.
    static std::vector<uint8_t> PlayerInfo(uint64_t id, const std::string& name, uint32_t count)
    {
        std::vector<uint8_t> bytes = {NetworkManager::PLAYER_INFO};
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(id >> (8 * i)));
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(count >> (8 * i)));
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.insert(bytes.end(), {1, 98, 1, 0, 0, 0, 0, 0, 1});
        return bytes;
    }
    // A chat packet of that text.
    static std::vector<uint8_t> Chat(const std::string& text)
    {
        std::vector<uint8_t> bytes = {NetworkManager::CHAT_MESSAGE};
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(text.size() >> (8 * i)));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    }
    // The peer joins the host's lobby (the host takes its members' sessions alone).
    void JoinLobby(Online::Client* peer)
    {
        EXPECT_TRUE(TestSupport::JoinManagersLobby(*network_, *peer, [&](auto condition) {
            return PumpUntil([&] {
                network_->Update();
                return condition();
            });
        }));
    }
    // The host's table: its own record (from StartServer) and the given peers, members of its lobby.
    void Seat(const std::vector<Online::Client*>& peers)
    {
        for (Online::Client* peer : peers)
            JoinLobby(peer);
        for (Online::Client* peer : peers)
            network_->AddClient(
                {.name = peer->Friends()->GetPersonaName(), .heroId = 105, .team = 1, .steamId = Id(peer), .inGame = true});
    }
    // Sends bytes from peer to the manager and runs it until it has read them.
    void Deliver(Online::Client* peer, const std::vector<uint8_t>& bytes)
    {
        const uint64_t before = network_->GetBytesReceived();
        ASSERT_TRUE(peer->Networking()->SendP2PPacket(HostId(), bytes.data(), uint32_t(bytes.size()), 2, 0));
        ASSERT_TRUE(PumpUntil([&] {
            network_->Update();
            return network_->GetBytesReceived() >= before + bytes.size();
        }));
    }
    // The packets peer receives until (and without) one equal to `marker`.
    std::vector<std::vector<uint8_t>> ReceiveUntil(Online::Client* peer, const std::vector<uint8_t>& marker)
    {
        std::vector<std::vector<uint8_t>> packets;
        bool seen = false;
        EXPECT_TRUE(PumpUntil([&] {
            network_->Update();
            uint32_t size = 0;
            while (!seen && peer->Networking()->IsP2PPacketAvailable(&size, 0)) {
                std::vector<uint8_t> packet(size);
                uint64_t sender = 0;
                peer->Networking()->ReadP2PPacket(packet.data(), size, &size, &sender, 0);
                seen = packet == marker;
                if (!seen)
                    packets.push_back(packet);
            }
            return seen;
        }));
        return packets;
    }
    // Opens the peer's session with the manager by a ping, and waits for the pong.
    void Greet(Online::Client* peer)
    {
        Deliver(peer, {NetworkManager::PING});
        EXPECT_TRUE(ReceiveUntil(peer, {NetworkManager::PONG}).empty());
    }

    std::unique_ptr<NetworkManager> network_;
    std::unique_ptr<NetworkManager> guest_;
    // The service, names and settings folder the managers sign in with.
    TestSupport::ScopedVariable online_;
};

TEST_F(NetworkManagerTest, SignsInWithTheServiceNamesIdAndReportsOnlinePlayOffWithoutAService)
{
    TestSupport::LogCapture log;
    NetworkManager& network = StartManager();
    EXPECT_TRUE(network.IsSteamReady());
    EXPECT_TRUE(network.IsLocalIdValid());
    EXPECT_EQ(network.GetLocalSteamID(), HostId());
    // Its shutdown line names our own service.
    log.Clear();
    network.Uninit();
    EXPECT_EQ(log.Count("Info: |Pardock online service client shut down"), 1);
    EXPECT_EQ(log.CountContaining("Steam"), 0);

    const uint16_t closedPort = service_->Port();
    service_->Stop();
    // Without a service at the address, the line says to start one.
    const struct {
        std::string address;
        int startTheService;
    } cases[] = {{"off", 0}, {"127.0.0.1:" + std::to_string(closedPort), 1}};
    for (const auto& c : cases) {
        log.Clear();
        online_.Set("TESSALY_ONLINE", c.address);
        NetworkManager offline;
        EXPECT_FALSE(offline.IsSteamReady()) << c.address;
        EXPECT_EQ(offline.GetLocalSteamID(), 0u) << c.address;
        EXPECT_EQ(log.CountContaining("online play is off ("), 1) << c.address;
        EXPECT_EQ(log.CountContaining("start the online service to play online"), c.startTheService) << c.address;
        EXPECT_EQ(log.CountContaining("ERROR"), 0) << c.address;
    }
}

// With neither TESSALY_ONLINE_USER nor USER the sign-in takes the name the program made and keeps in
// the settings folder, and the service accepts it.
TEST_F(NetworkManagerTest, WithoutANameFromTheEnvironmentItSignsInUnderTheKeptMadeName)
{
    char folder[] = "/tmp/tessaly-made-name-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    online_.Set("USER", std::nullopt);
    online_.Set("XDG_DATA_HOME", folder);
    online_.Set("TESSALY_ONLINE", "127.0.0.1:" + std::to_string(service_->Port()));
    online_.Set("TESSALY_ONLINE_USER", std::nullopt);
    {
        TestSupport::LogCapture log;
        NetworkManager nameless;
        EXPECT_TRUE(nameless.IsSteamReady());
        EXPECT_EQ(log.CountContaining("ERROR"), 0);
        const std::string made = Tessaly::MadeAccountName();
        EXPECT_TRUE(Tessaly::IsMadeAccountName(made)) << made;
        EXPECT_EQ(nameless.GetLocalSteamID(), TestSupport::GameUserId(made));
    }
    online_.Restore();
    std::filesystem::remove_all(folder);
}

// A key file that cannot be read (here a link to a missing file) costs one error line that names it,
// and the program signs in with a key for this run alone: the same key at the run's next sign-in,
// whose online pages say so too.
TEST_F(NetworkManagerTest, AnUnreadableKeyFileSignsInWithAKeyForThisRun)
{
    char folder[] = "/tmp/tessaly-unreadable-key-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    TestSupport::ScopedVariable variables("XDG_DATA_HOME", std::string(folder));
    const std::string settings = Tessaly::PrepareSettingsFolder();
    ASSERT_FALSE(settings.empty());
    const std::string key = settings + Online::IdentityFileName("unreadable key");
    std::filesystem::create_symlink(settings + "moved.key", key);
    variables.Set("TESSALY_ONLINE", "127.0.0.1:" + std::to_string(service_->Port()));
    variables.Set("TESSALY_ONLINE_USER", "unreadable key");
    {
        TestSupport::LogCapture log;
        uint64_t first = 0;
        {
            NetworkManager manager;
            EXPECT_TRUE(manager.IsSteamReady());
            first = manager.GetLocalSteamID();
        }
        NetworkManager again;
        EXPECT_TRUE(again.IsSteamReady());
        EXPECT_NE(first, 0u);
        EXPECT_EQ(again.GetLocalSteamID(), first);
        // Said where the player sees it: at the log's default level, and on the online pages.
        EXPECT_EQ(log.CountContaining("ERROR: Online play uses a key for this run only: cannot read the identity file " +
                                      key + ": it links to a missing file"),
                  1);
        EXPECT_EQ(log.CountContaining("ERROR"), 1);
        EXPECT_NE(again.GetOnlineNotice().find("a key for this run only: cannot read the identity file " + key),
                  std::string::npos)
            << again.GetOnlineNotice();
        EXPECT_FALSE(std::filesystem::exists(settings + "moved.key"));
    }
    variables.Restore();
    std::filesystem::remove_all(folder);
}

TEST_F(NetworkManagerTest, TheOnlineLayersLinesReachTheEnginesLogOnceAManagerIsMade)
{
    Online::SetLogHook(nullptr);
    StartManager();
    TestSupport::LogCapture log;
    Online::LogWarning("Online: a line of %s", "the online layer");
    Online::LogError("Online: an error of %s", "the online layer");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Warning: Online: a line of the online layer",
                                                     "ERROR: Online: an error of the online layer"}));
}

TEST_F(NetworkManagerTest, ASignInTheServiceRefusesSaysWhatFailedAndWhatToDo)
{
    TestSupport::LogCapture log;
    const std::string port = std::to_string(service_->Port());
    online_.Set("TESSALY_ONLINE", "127.0.0.1:" + port);
    // A name longer than the service takes.
    online_.Set("TESSALY_ONLINE_USER", std::string(256, 'n'));
    NetworkManager refused;
    EXPECT_FALSE(refused.IsSteamReady());
    EXPECT_EQ(refused.GetLocalSteamID(), 0u);
    EXPECT_EQ(log.CountContaining("ERROR: Online service: the sign-in failed (the service at 127.0.0.1:" + port +
                                  " did not accept the sign-in of nnn"),
              1);
    EXPECT_EQ(log.CountContaining("), so online play is off. Sign in under another name (TESSALY_ONLINE_USER) and "
                                  "start the game again."),
              1);
    EXPECT_EQ(log.CountContaining("ERROR"), 1);
    EXPECT_EQ(log.CountContaining("Steam"), 0);
    EXPECT_FALSE(refused.IsSignInWaiting());
}

// A service that turns the sign-in down asking to try again (here it is full) leaves online play
// waiting, with a notice for the online pages; once the service takes it, the game signs in on its
// own, without a restart.
TEST_F(NetworkManagerTest, ASignInAskedToTryAgainSignsInOnceTheServiceTakesIt)
{
    Online::Service::Limits limits;
    limits.connections = 1;
    RestartWith(limits);
    ASSERT_NE(SignIn("holder"), nullptr);
    TestSupport::LogCapture log;
    NetworkManager& network = StartManager();
    EXPECT_FALSE(network.IsSteamReady());
    EXPECT_TRUE(network.IsSignInWaiting());
    EXPECT_NE(network.GetOnlineNotice().find("Online play waits for the online service"), std::string::npos)
        << network.GetOnlineNotice();
    EXPECT_EQ(log.CountContaining("online play waits: the service at 127.0.0.1:"), 1);
    EXPECT_EQ(log.CountContaining("ERROR"), 0);
    // Still full at the first try again: it waits on, twice as long.
    EXPECT_EQ(network.GetSignInWaitMs(), SignInRetry::kFirstWaitMs);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        network.Update();
        return network.GetSignInWaitMs() != SignInRetry::kFirstWaitMs;
    }));
    EXPECT_EQ(network.GetSignInWaitMs(), 2 * SignInRetry::kFirstWaitMs);
    EXPECT_FALSE(network.IsSteamReady());
    EXPECT_EQ(log.CountContaining("online play waits"), 1);
    clients_.clear();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        network.Update();
        return network.IsSteamReady();
    }));
    EXPECT_FALSE(network.IsSignInWaiting());
    EXPECT_EQ(network.GetOnlineNotice(), "");
    EXPECT_EQ(network.GetLocalSteamID(), HostId());
    EXPECT_EQ(service_->UserCount(), 1);
    EXPECT_EQ(log.CountContaining("ERROR"), 0);
}

TEST_F(NetworkManagerTest, HostRelaysOnlyWhatEachClientMaySendAndCountsTheRest)
{
    HostLobby();
    Online::Client* guest = SignIn("guest");
    Online::Client* other = SignIn("other");
    Online::Client* stranger = SignIn("stranger");
    Seat({guest, other});
    Greet(guest);
    Greet(other);
    // The stranger is in the lobby, so its session is accepted, but its ping is dropped as it is
    // not in the table.
    JoinLobby(stranger);
    Deliver(stranger, {NetworkManager::PING});

    constexpr const char* kTooLarge = "packets above the largest size";
    constexpr const char* kMayNot = "packets from a machine that may not send them here";
    constexpr const char* kUnhandled = "packets of an unhandled id";
    struct Case {
        const char* what;
        bool fromStranger;
        std::vector<uint8_t> packet;
        bool relayed;
        // The kind of fault counted for the sender; null: none.
        const char* fault;
    };
    // Chat packets whose text fills them: of the largest size, and one byte above it.
    const std::vector<uint8_t> largest = Chat(std::string(NetworkManager::kPacketBufferSize - 5, 'x'));
    const std::vector<uint8_t> big = Chat(std::string(NetworkManager::kPacketBufferSize - 4, 'x'));
    const auto info = [](uint64_t id) { return PlayerInfo(id, "", 0); };
    const std::vector<uint8_t> startGame = {NetworkManager::GAME_EVENT, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> watching = {NetworkManager::GAME_EVENT, 15, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"chat from a client", false, Chat("hi"), true, nullptr},
        {"a packet of the largest size", false, largest, true, nullptr},
        {"a packet above the largest size", false, big, false, kTooLarge},
        {"player board from a client", false, {NetworkManager::PLAYER_BOARD, 1}, false, kMayNot},
        {"creature states from a client", false, {NetworkManager::CREATURE_STATES, 1}, false, kMayNot},
        {"init game from a client", false, {NetworkManager::INIT_GAME, 1}, false, kMayNot},
        {"connection accepted from a client", false, {NetworkManager::CONNECTION_ACCEPTED}, false, kMayNot},
        {"game start event from a client", false, startGame, false, kMayNot},
        {"watching event from a client", false, watching, true, nullptr},
        {"a client's own player information", false, info(Id(guest)), true, nullptr},
        {"a client's player information of another", false, info(Id(other)), false, kMayNot},
        {"chat from a machine not in the table", true, Chat("h"), false, kMayNot},
        {"packet 12", false, {12}, false, kUnhandled},
        {"packet 13", false, {13}, false, kUnhandled},
        {"packet 28", false, {28}, false, kUnhandled},
        {"first byte 0xFF", false, {0xFF}, false, kUnhandled},
        {"movement before the game start", false, {NetworkManager::ACTOR_MOVEMENT, 1}, false, nullptr},
    };
    const std::vector<uint8_t> marker = Chat("end");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t sender = Id(c.fromStranger ? stranger : guest);
        const uint64_t before = c.fault ? network_->GetFaults().Count(sender, c.fault) : 0;
        Deliver(c.fromStranger ? stranger : guest, c.packet);
        Deliver(guest, marker);
        const auto atOther = ReceiveUntil(other, marker);
        EXPECT_EQ(atOther.size(), c.relayed ? 1u : 0u) << c.what;
        if (c.relayed && !atOther.empty()) {
            EXPECT_EQ(atOther[0], c.packet) << c.what;
        }
        if (c.fault) {
            EXPECT_EQ(network_->GetFaults().Count(sender, c.fault), before + 1) << c.what;
        }
        uint32_t size = 0;
        EXPECT_FALSE(guest->Networking()->IsP2PPacketAvailable(&size, 0)) << c.what << ": echoed to its sender";
    }
}

// A flood of small packets is read a frame's budget at a time: no frame reads more than
// kPacketsPerFrame of them, and every one is read in the frames that follow.
TEST_F(NetworkManagerTest, AFrameReadsNoMoreThanItsBudget)
{
    HostLobby();
    Online::Client* guest = SignIn("guest");
    Online::Client* other = SignIn("other");
    Seat({guest, other});
    Greet(guest);
    const std::vector<uint8_t> chat = Chat("x");
    constexpr int kFlood = 4 * NetworkManager::kPacketsPerFrame;
    for (int i = 0; i < kFlood; ++i)
        ASSERT_TRUE(guest->Networking()->SendP2PPacket(HostId(), chat.data(), uint32_t(chat.size()), 2, 0));
    guest->Flush(1000);
    const uint64_t start = network_->GetBytesReceived();
    uint64_t most = 0;
    ASSERT_TRUE(PumpUntil([&] {
        const uint64_t before = network_->GetBytesReceived();
        network_->Update();
        most = std::max(most, (network_->GetBytesReceived() - before) / chat.size());
        return network_->GetBytesReceived() == start + kFlood * chat.size();
    }));
    EXPECT_EQ(most, uint64_t(NetworkManager::kPacketsPerFrame));
}

// A fault repeated by one sender is one Warning line and then a count; another sender's first
// fault has its own line.
TEST_F(NetworkManagerTest, RepeatedFaultsAreLoggedOncePerSenderAndKind)
{
    HostLobby();
    Online::Client* guest = SignIn("guest");
    Online::Client* other = SignIn("other");
    Seat({guest, other});
    TestSupport::LogCapture log;
    for (int i = 0; i < 50; ++i)
        Deliver(guest, {12});
    Deliver(other, {12});
    EXPECT_EQ(log.CountContaining("unhandled id"), 2);
    EXPECT_EQ(network_->GetFaults().Count(Id(guest), "packets of an unhandled id"), 50u);
    network_->Disconnect();
    EXPECT_TRUE(log.Has("49 more of packets of an unhandled id"));
}

// A user who is not a member of the host's lobby gets no session: nothing it sends is read, and it
// costs one log line however much it sends.
TEST_F(NetworkManagerTest, ASessionFromOutsideTheLobbyIsRefused)
{
    NetworkManager& network = HostLobby();
    Online::Client* guest = SignIn("guest");
    Online::Client* stranger = SignIn("stranger");
    Seat({guest});
    TestSupport::LogCapture log;
    const uint64_t before = network.GetBytesReceived();
    const std::vector<uint8_t> ping = {NetworkManager::PING};
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(stranger->Networking()->SendP2PPacket(HostId(), ping.data(), 1, 2, 0));
    const auto refused = [&] {
        return network.GetFaults().Count(Id(stranger), "sessions refused (not a member of this machine's lobby)");
    };
    ASSERT_TRUE(PumpUntil([&] {
        network.Update();
        return refused() >= 1;
    }));
    Greet(guest);
    // Only the guest's ping was read.
    EXPECT_EQ(network.GetBytesReceived(), before + 1);
    EXPECT_EQ(log.CountContaining("Warning"), 1);
    uint32_t size = 0;
    EXPECT_FALSE(stranger->Networking()->IsP2PPacketAvailable(&size, 0)) << "the stranger's ping was answered";
}

TEST_F(NetworkManagerTest, ClientAnswersOnlyItsHost)
{
    NetworkManager& network = StartManager();
    Online::Client* host = SignIn("guest");
    Online::Client* stranger = SignIn("stranger");
    TestSupport::NetworkPeer role(network, *host);
    role.Client();
    // The client opens the stranger's session by sending (a stranger may be a host it left).
    const uint8_t chat = NetworkManager::CHAT_MESSAGE;
    stranger->Networking()->AcceptP2PSessionWithUser(HostId());
    network.Send(&chat, 1, Id(stranger), false);
    EXPECT_TRUE(ReceiveUntil(stranger, {chat}).empty());
    for (Online::Client* peer : {stranger, host}) {
        const bool fromHost = peer == host;
        SCOPED_TRACE(fromHost ? "host" : "stranger");
        TestSupport::LogCapture log;
        Deliver(peer, {NetworkManager::PING});
        Deliver(host, {NetworkManager::PING});
        // The host's pings come back as pongs; the stranger's is dropped.
        EXPECT_TRUE(ReceiveUntil(host, {NetworkManager::PONG}).empty());
        if (fromHost) {
            EXPECT_TRUE(ReceiveUntil(host, {NetworkManager::PONG}).empty());
        }
        EXPECT_EQ(log.CountContaining("may not send"), fromHost ? 0 : 1);
        uint32_t size = 0;
        EXPECT_FALSE(stranger->Networking()->IsP2PPacketAvailable(&size, 0));
    }
    // A second connection answer from the host ends the session.
    Deliver(host, {NetworkManager::CONNECTION_ACCEPTED});
    EXPECT_FALSE(network.IsConnected());
    EXPECT_EQ(network.GetHostSteamID(), 0u);
}

TEST_F(NetworkManagerTest, DisconnectTellsEveryClientAndALeavingClientLeavesTheTable)
{
    NetworkManager& network = HostLobby();
    Online::Client* guest = SignIn("guest");
    Online::Client* other = SignIn("other");
    Seat({guest, other});
    Greet(guest);
    Greet(other);

    TestSupport::LogCapture log;
    Deliver(guest, {NetworkManager::DISCONNECT});
    EXPECT_TRUE(log.Contains("Info: Network: guest disconnected."));
    ASSERT_EQ(network.GetClients().size(), 2u);
    EXPECT_EQ(network.FindClient(Id(guest)), nullptr);

    // The other client hears of the leaving player, then of the host's end.
    const std::vector<uint8_t> leaving = {NetworkManager::GAME_EVENT, 6, 0, 0, 0};
    network.Disconnect();
    const auto atOther = ReceiveUntil(other, {NetworkManager::DISCONNECT});
    ASSERT_EQ(atOther.size(), 1u);
    EXPECT_TRUE(std::equal(leaving.begin(), leaving.end(), atOther[0].begin()));
    EXPECT_TRUE(network.GetClients().empty());
    EXPECT_FALSE(network.IsHost());
}

} // namespace

namespace {

TEST_F(NetworkManagerTest, GuestJoinsTheHostsLobbyAndLeavesIt)
{
    TestSupport::LogCapture log;
    NetworkManager& host = HostLobby();
    NetworkManager& guest = StartGuest();
    guest.JoinGame(host.GetLobbyId());
    ASSERT_TRUE(RunUntilConnected(host, guest));
    EXPECT_FALSE(guest.IsConnecting());
    EXPECT_EQ(guest.GetHostSteamID(), HostId());
    EXPECT_EQ(guest.GetLobbyId(), host.GetLobbyId());
    EXPECT_EQ(log.Count("Info: Network: new connection from guest accepted."), 1);
    // Each learns the other's record from its player information.
    ASSERT_TRUE(PumpUntil([&] {
        host.Update();
        guest.Update();
        const NetworkManager::ClientInfo* atHost = host.FindClient(guest.GetLocalSteamID());
        const NetworkManager::ClientInfo* atGuest = guest.FindClient(HostId());
        return atHost && atHost->name == "guest" && atGuest && atGuest->name == "host";
    }));
    EXPECT_EQ(host.FindClient(guest.GetLocalSteamID())->loadState, 1);
    EXPECT_EQ(guest.FindClient(HostId())->loadState, 2);
    EXPECT_EQ(guest.GetClients().size(), 2u);
    EXPECT_EQ(guest.GetClients()[0].steamId, guest.GetLocalSteamID());

    guest.Disconnect();
    ASSERT_TRUE(PumpUntil([&] {
        host.Update();
        return host.GetClients().size() == 1;
    }));
    EXPECT_EQ(host.FindClient(guest.GetLocalSteamID()), nullptr);
    EXPECT_EQ(guest.GetLobbyId(), 0u);
}

} // namespace

namespace {

TEST(NetworkManagerCommandLine, LobbyIsTheDecimalWordAfterConnectLobby)
{
    struct Case {
        const char* commandLine;
        uint64_t lobby;
    };
    const Case cases[] = {
        {"-nosound +connect_lobby 108086391056891905 -exec net_guest.script", 108086391056891905ull},
        {"+connect_lobby  42", 42},
        {"+connect_lobby 18446744073709551615", 18446744073709551615ull},
        {"+connect_lobby 18446744073709551617", 0}, // 2^64 + 1
        {"+connect_lobby 12x", 0},
        {"+connect_lobby -5", 0},
        {"+connect_lobby", 0},
        {"+connect_lobby ", 0},
        {"+connect_lobby7", 0},
        {"-nosound", 0},
        {"+connect_lobby 0x180000000000001", 0x180000000000001ull}, // the log's form
        {"+connect_lobby 0XfFfFfFfFfFfFfFfF", 18446744073709551615ull},
        {"+connect_lobby 0x10000000000000000", 0}, // 2^64
        {"+connect_lobby 0x", 0},
        {"+connect_lobby 0x1g", 0},
        {"+connect_lobby 1f", 0},
        {"-exec x+connect_lobby 5", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetworkManager::CommandLineLobby(c.commandLine), c.lobby) << c.commandLine;
}

TEST_F(NetworkManagerTest, CommandLineJoinRunsOnceAndJoinsTheNamedLobby)
{
    NetworkManager& host = HostLobby();
    NetworkManager& guest = StartGuest();
    const std::string commandLine = "-nosound +connect_lobby " + std::to_string(host.GetLobbyId());
    Tessaly::SetRawCommandLine(commandLine.c_str());
    TestSupport::LogCapture log;
    guest.CheckCommandLineJoin();
    ASSERT_TRUE(RunUntilConnected(host, guest));
    guest.Disconnect();
    guest.CheckCommandLineJoin();
    Tessaly::SetRawCommandLine("");
    // The second check starts no client.
    EXPECT_EQ(log.CountContaining("StartClient()"), 1);
    EXPECT_FALSE(guest.IsConnecting());
}

} // namespace

namespace {

// The session packets as a peer receives them, byte by byte.
TEST_F(NetworkManagerTest, SessionPacketsReachAPeerByteByByte)
{
    NetworkManager& network = HostLobby();
    Online::Client* guest = SignIn("guest");
    Seat({guest});
    Greet(guest);
    const uint64_t ana = 0x0110000100000007ull;
    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> info = {15,  0x07, 0, 0, 0, 0x01, 0, 0x10, 0x01, 3,   0, 0, 0, 'A', 'n', 'a',
                                       2,   97,   1, 2, 0, 0,    0, 0x40, 1};
    const Case cases[] = {
        {"player statistic", [&] { network.SendPlayerStat(0x0102, 2, 150.0f); },
         {0x07, 0x02, 0x01, 0x02, 0x00, 0x00, 0x16, 0x43}},
        {"game event", [&] { network.SendGameEvent(NetworkManager::WATCHING, 0x1122334455667788ull); },
         {10, 15, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {"chat", [&] { network.SendChatMessage("hi"); }, {0, 2, 0, 0, 0, 'h', 'i'}},
        {"player information",
         [&] {
             network.SendPlayerInfo(
                 {.name = "Ana", .loadState = 2, .heroId = 97, .team = 1, .variant = 2, .totalScore = 2.0f,
                  .steamId = ana, .inGame = true});
         },
         info},
        {"disconnection", [&] { network.Disconnect(); }, {25}},
    };
    for (const Case& c : cases) {
        c.send();
        std::vector<uint8_t> received;
        ASSERT_TRUE(PumpUntil([&] {
            uint32_t size = 0;
            if (!guest->Networking()->IsP2PPacketAvailable(&size, 0))
                return false;
            received.resize(size);
            uint64_t sender = 0;
            return guest->Networking()->ReadP2PPacket(received.data(), size, &size, &sender, 0);
        })) << c.what;
        EXPECT_EQ(received, c.bytes) << c.what;
    }
}

// A client reads its host's player information: a new record, names cut to 63 characters, and a
// name running past the packet drops the packet.
TEST_F(NetworkManagerTest, PlayerInformationFromTheHostFillsTheTable)
{
    NetworkManager& network = StartManager();
    Online::Client* host = SignIn("guest");
    TestSupport::NetworkPeer role(network, *host);
    role.Client();
    const auto packet = [](uint64_t id, const std::string& name, uint32_t count) { return PlayerInfo(id, name, count); };
    const std::string longName(70, 'n');
    TestSupport::LogCapture log;
    network.Receive(Id(host), packet(77, "Bo", 2).data(), uint32_t(packet(77, "Bo", 2).size()));
    network.Receive(Id(host), packet(78, longName, 70).data(), uint32_t(packet(78, longName, 70).size()));
    network.Receive(Id(host), packet(79, "Cy", 2000).data(), uint32_t(packet(79, "Cy", 2000).size()));
    ASSERT_NE(network.FindClient(77), nullptr);
    EXPECT_EQ(network.FindClient(77)->name, "Bo");
    EXPECT_EQ(network.FindClient(77)->heroId, 98);
    EXPECT_EQ(network.FindClient(77)->loadState, 1);
    ASSERT_NE(network.FindClient(78), nullptr);
    EXPECT_EQ(network.FindClient(78)->name, std::string(63, 'n'));
    EXPECT_EQ(network.FindClient(79), nullptr);
    EXPECT_EQ(log.CountContaining("runs past the packet"), 1);
}

// The table's order: this machine's record first, then the players in the game, then by id; a
// player that leaves goes, and the host tells the clients with game event 6.
TEST_F(NetworkManagerTest, TableKeepsItsOrderAndTheHostAnnouncesALeavingPlayer)
{
    NetworkManager& network = HostLobby();
    Online::Client* guest = SignIn("guest");
    // The host's own record (not in the game) is there from the start.
    JoinLobby(guest);
    network.AddClient({.steamId = Id(guest), .inGame = true});
    Greet(guest);
    network.AddClient({.steamId = 0xFFFFFFFFFFFFFFF0ull, .inGame = false});
    network.AddClient({.steamId = 5, .inGame = false});
    std::vector<uint64_t> order;
    for (const NetworkManager::ClientInfo& client : network.GetClients())
        order.push_back(client.steamId);
    EXPECT_EQ(order, (std::vector<uint64_t>{HostId(), Id(guest), 5, 0xFFFFFFFFFFFFFFF0ull}));
    EXPECT_EQ(network.GetLocalClient(), &network.GetClients()[0]);

    network.RemoveClient(5);
    EXPECT_EQ(network.FindClient(5), nullptr);
    EXPECT_EQ(network.GetClients().size(), 3u);
    EXPECT_TRUE(ReceiveUntil(guest, {NetworkManager::GAME_EVENT, 6, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}).empty());
}

// A client applies game event 6 before the game start; an event of another kind waits for it.
TEST_F(NetworkManagerTest, ClientRemovesAPlayerTheHostAnnouncesBeforeTheGameStart)
{
    NetworkManager& network = StartManager();
    Online::Client* host = SignIn("guest");
    TestSupport::NetworkPeer role(network, *host);
    role.Client();
    network.AddClient({.steamId = 5, .inGame = false});
    network.AddClient({.steamId = 6, .inGame = false});
    const std::vector<uint8_t> watching = {NetworkManager::GAME_EVENT, 15, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    network.Receive(6, watching.data(), uint32_t(watching.size()));
    network.Receive(Id(host), watching.data(), uint32_t(watching.size()));
    const std::vector<uint8_t> leaving = {NetworkManager::GAME_EVENT, 6, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    network.Receive(Id(host), leaving.data(), uint32_t(leaving.size()));
    EXPECT_EQ(network.FindClient(5), nullptr);
    ASSERT_NE(network.FindClient(6), nullptr);
    EXPECT_EQ(network.FindClient(6)->watchedPlayer, 0);
}

// The host refuses a fifth player: it answers at once that the table is full (packet 25, no 24),
// however often the fifth asks; the joiner's program gives the join up.
TEST_F(NetworkManagerTest, HostRefusesAFifthPlayerWithAnAnswer)
{
    NetworkManager& network = HostLobby();
    Online::Client* a = SignIn("a");
    Online::Client* b = SignIn("b");
    Online::Client* c = SignIn("c");
    Online::Client* fifth = SignIn("fifth");
    Seat({a, b, c});
    JoinLobby(fifth);
    TestSupport::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        Deliver(fifth, {NetworkManager::REQUEST_CONNECTION});
        EXPECT_TRUE(ReceiveUntil(fifth, {NetworkManager::DISCONNECT}).empty()) << "request " << i;
    }
    EXPECT_TRUE(log.Has("Network: connection attempt from fifth rejected."));
    EXPECT_EQ(log.CountContaining("rejected"), 1);
    EXPECT_EQ(log.CountContaining("accepted"), 0);
    EXPECT_EQ(network.GetFaults().Count(Id(fifth), "connection requests to a full table"), 3u);
    EXPECT_EQ(network.GetClients().size(), 4u);
}

// A joining program that hears the host's refusal gives the join up at once, without waiting out
// its join time. These managers have no main menu: the "ConnectionFailed" popup the refusal shows is
// checked by the online pages' test of a turned-down join.
TEST_F(NetworkManagerTest, AJoinerTurnedDownGivesUpAtOnce)
{
    NetworkManager& host = HostLobby();
    for (const char* name : {"a", "b", "c"})
        host.AddClient({.name = name, .steamId = Id(SignIn(name))});
    NetworkManager& guest = StartGuest();
    guest.StartClient(0);
    ASSERT_TRUE(guest.JoinLobby(host.GetLobbyId()));
    TestSupport::LogCapture log;
    ASSERT_TRUE(PumpUntil([&] {
        host.Update();
        guest.Update();
        return log.Has("turned the join down");
    }));
    EXPECT_FALSE(guest.IsConnecting());
    EXPECT_FALSE(guest.IsConnected());
    EXPECT_EQ(guest.GetLobbyId(), 0u);
}

// The lobby list: the host's lobby with its owner and data, gone once the host has left.
TEST_F(NetworkManagerTest, GuestListsTheHostsLobbyAndForgetsItWhenItGoes)
{
    NetworkManager& host = HostLobby();
    NetworkManager& guest = StartGuest();
    guest.StartClient(0);
    ASSERT_TRUE(PumpUntil([&] {
        host.Update();
        guest.Update();
        return !guest.GetLobbies().empty();
    }));
    ASSERT_EQ(guest.GetLobbies().size(), 1u);
    const NetworkManager::LobbyEntry& entry = guest.GetLobbies()[0];
    EXPECT_EQ(entry.name, "host");
    EXPECT_EQ(entry.ownerId, HostId());
    EXPECT_EQ(entry.lobbyId, host.GetLobbyId());
    Online::Matchmaking& matchmaking = *guest.GetOnline()->Matchmaking();
    for (const char* key : {"name", "mode", "map"})
        EXPECT_STRNE(matchmaking.GetLobbyData(entry.lobbyId, key), "") << key;

    host.Disconnect();
    guest.RequestLobbyList();
    EXPECT_TRUE(PumpUntil([&] {
        guest.Update();
        return guest.GetLobbies().empty();
    }));
}

} // namespace

namespace {

// A join its host never answers fails after 30 s of the manager's clock: the client leaves the
// lobby and is neither connecting nor connected.
TEST_F(NetworkManagerTest, AJoinTheHostNeverAnswersFailsAfterThirtySeconds)
{
    Online::Client* owner = SignIn("owner");
    uint64_t lobby = 0;
    auto created = owner->Register<Online::LobbyCreated>([&](const Online::LobbyCreated& c) { lobby = c.lobby; });
    owner->Matchmaking()->CreateLobby(2, 5);
    ASSERT_TRUE(PumpUntil([&] { return lobby != 0; }));
    NetworkManager& network = StartManager();
    network.StartClient(0);
    ASSERT_TRUE(network.JoinLobby(lobby));
    ASSERT_TRUE(PumpUntil([&] {
        network.Update();
        return network.IsConnecting();
    }));
    TestSupport::LogCapture log;
    // Each frame now takes a second.
    network.GetTimer().SetFixedStep(1000000);
    for (int second = 1; second <= 29; ++second)
        network.Update();
    EXPECT_TRUE(network.IsConnecting());
    EXPECT_EQ(network.GetLobbyId(), lobby);
    network.Update();
    EXPECT_FALSE(network.IsConnecting());
    EXPECT_FALSE(network.IsConnected());
    EXPECT_EQ(network.GetLobbyId(), 0u);
    EXPECT_EQ(log.Count("Info: Network: no answer from the host, the join failed."), 1);
    EXPECT_TRUE(PumpUntil([&] { return owner->Matchmaking()->GetNumLobbyMembers(lobby) == 1; }));
}

// A lobby of four members takes no further player on the joining side; one the service finds full
// answers a join with a failure.
TEST_F(NetworkManagerTest, AFullLobbyTakesNoFurtherPlayer)
{
    NetworkManager& host = HostLobby();
    const uint64_t lobby = host.GetLobbyId();
    const auto members = [&] { return host.GetOnline()->Matchmaking()->GetNumLobbyMembers(lobby); };
    for (const char* name : {"a", "b", "c"})
        SignIn(name)->Matchmaking()->JoinLobby(lobby);
    ASSERT_TRUE(PumpUntil([&] {
        host.Update();
        return members() == 4;
    }));
    NetworkManager& guest = StartGuest();
    guest.StartClient(0);
    ASSERT_TRUE(PumpUntil([&] {
        guest.Update();
        return guest.GetOnline()->Matchmaking()->GetNumLobbyMembers(lobby) == 4;
    }));
    {
        TestSupport::LogCapture log;
        EXPECT_FALSE(guest.TryJoinLobby(lobby));
        guest.JoinGame(lobby);
        EXPECT_EQ(log.CountContaining("StartClient()"), 0);
    }

    // A fifth member fills the lobby; a manager that has not listed it asks the service, which
    // refuses.
    SignIn("d")->Matchmaking()->JoinLobby(lobby);
    ASSERT_TRUE(PumpUntil([&] {
        host.Update();
        return members() == 5;
    }));
    guest_.reset();
    NetworkManager& late = StartGuest();
    TestSupport::LogCapture log;
    ASSERT_TRUE(late.JoinLobby(lobby));
    ASSERT_TRUE(PumpUntil([&] {
        late.Update();
        return log.Has("NetworkManager::OnLobbyEnter FAILED.");
    }));
    EXPECT_FALSE(late.IsConnecting());
    EXPECT_EQ(late.GetLobbyId(), 0u);
    EXPECT_EQ(members(), 5);
}

} // namespace
