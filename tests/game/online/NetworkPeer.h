// A network role for the process's network manager, taken from a peer over a real connection: an
// online service on a thread of the test process (one for the whole process, started on first use)
// and a test peer signed in to it. The manager hosts a lobby the peer joins as its client, joins
// the peer's lobby as its client, or leaves its session; the peer sees what the manager sends.
#pragma once
#include "game/online/NetworkManager.h"
#include "game/session/Game.h"
#include "platform/online/Client.h"
#include "platform/online/Service.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class NetworkPeer {
public:
    // A game event (packet 10) as the peer received it.
    struct Event {
        uint32_t kind;
        uint64_t argument;
    };

    // Signs the manager in to the process's service as "player" (when it is not signed in yet) and
    // a peer of its own as "peer". The manager's role does not change.
    explicit NetworkPeer(NetworkManager& network) : network_(network)
    {
        const uint16_t port = Service().service->Port();
        if (!network_.IsSteamReady()) {
            TestSupport::ScopedVariable signIn("TESSALY_ONLINE", "127.0.0.1:" + std::to_string(port));
            signIn.Set("TESSALY_ONLINE_USER", "player");
            network_.SignIn();
        }
        EXPECT_TRUE(network_.IsSteamReady());
        owned_ = std::make_unique<Online::Client>();
        std::string reason;
        EXPECT_EQ(owned_->Init("127.0.0.1", port, "peer", reason), Online::Client::InitResult::SignedIn) << reason;
        peer_ = owned_.get();
        Listen();
    }
    // The peer is a client the test signed in to the manager's service.
    NetworkPeer(NetworkManager& network, Online::Client& peer) : network_(network), peer_(&peer) { Listen(); }
    // The manager (when it still exists) leaves its session; a peer of its own signs out.
    ~NetworkPeer()
    {
        if (NetworkManager::Instance() == &network_)
            network_.Disconnect();
        handles_.clear();
        if (owned_)
            owned_->Shutdown();
    }
    NetworkPeer(const NetworkPeer&) = delete;
    NetworkPeer& operator=(const NetworkPeer&) = delete;

    // The role of a test's table: hosting whatever `connected` says (a host is not "connected"),
    // a client, or neither.
    void SetRole(bool host, bool connected)
    {
        if (host)
            Host();
        else if (connected)
            Client();
        else
            Offline();
    }
    // The manager hosts a lobby and the peer joins it as the manager's client; the peer's inbox
    // is emptied.
    void Host()
    {
        const int32_t gameType = SavedGameType();
        Offline();
        ASSERT_TRUE(network_.StartServer(false));
        ASSERT_TRUE(Pump([&] { return network_.GetLobbyId() != 0; }));
        enterResponse_ = 0;
        peer_->Matchmaking()->JoinLobby(network_.GetLobbyId());
        ASSERT_TRUE(Pump([&] { return enterResponse_ != 0; }));
        ASSERT_EQ(enterResponse_, 1u);
        lobbyJoined_ = network_.GetLobbyId();
        SendToManager({NetworkManager::REQUEST_CONNECTION});
        ASSERT_TRUE(Pump([&] { return network_.FindClient(PeerId()) != nullptr; }));
        Received();
        RestoreGameType(gameType);
    }
    // The peer hosts a lobby of the game's mode and map and the manager joins it as a client; the
    // peer's inbox is emptied.
    void Client()
    {
        const int32_t gameType = SavedGameType();
        Offline();
        createdLobby_ = 0;
        enterResponse_ = 0;
        peer_->Matchmaking()->CreateLobby(2, 5);
        ASSERT_TRUE(Pump([&] { return createdLobby_ != 0 && enterResponse_ != 0; }));
        const Game* game = Game::Instance();
        peer_->Matchmaking()->SetLobbyData(createdLobby_, "mode", std::to_string(game ? game->GameMode : 0).c_str());
        peer_->Matchmaking()->SetLobbyData(createdLobby_, "map",
                                           std::to_string(game ? game->GetCurrentMapIndex() : 0).c_str());
        // The list's answer comes after the service has taken the data.
        Online::CallResult<Online::LobbyMatchList> list;
        bool listed = false;
        list.Bind(peer_->Registry(), peer_->Matchmaking()->RequestLobbyList(),
                  [&](const Online::LobbyMatchList&) { listed = true; });
        ASSERT_TRUE(Pump([&] { return listed; }));
        // The manager's clock catches up first: a long wait before the join does not count
        // against its time-out.
        network_.Update();
        network_.StartClient(0);
        ASSERT_TRUE(network_.JoinLobby(createdLobby_));
        ASSERT_TRUE(Pump([&] {
            for (const std::vector<uint8_t>& packet : Drain())
                if (packet == std::vector<uint8_t>{NetworkManager::REQUEST_CONNECTION})
                    SendToManager({NetworkManager::CONNECTION_ACCEPTED});
            return network_.IsConnected();
        }));
        Received();
        RestoreGameType(gameType);
    }
    // The manager leaves any session; the peer leaves its lobby and forgets what it received, up to
    // the manager's goodbye when the peer was in its session.
    void Offline()
    {
        const bool told = network_.IsConnected() || (network_.IsHost() && network_.FindClient(PeerId()));
        network_.Disconnect();
        if (createdLobby_ != 0) {
            peer_->Matchmaking()->LeaveLobby(createdLobby_);
            createdLobby_ = 0;
        }
        if (lobbyJoined_ != 0)
            peer_->Matchmaking()->LeaveLobby(lobbyJoined_);
        lobbyJoined_ = 0;
        bool goodbye = !told;
        EXPECT_TRUE(Pump([&] {
            for (const std::vector<uint8_t>& packet : Drain())
                goodbye |= packet == std::vector<uint8_t>{NetworkManager::DISCONNECT};
            return goodbye;
        }));
    }

    // The packets that reached the peer from the manager since the last call, in order, each
    // starting with its id. A ping the manager answers marks the end of what it had sent.
    std::vector<std::vector<uint8_t>> Received()
    {
        std::vector<std::vector<uint8_t>> packets;
        if (!network_.IsHost() && !network_.IsConnected()) {
            Pump([] { return true; });
            return Drain();
        }
        SendToManager({NetworkManager::PING});
        bool ponged = false;
        EXPECT_TRUE(Pump([&] {
            for (std::vector<uint8_t>& packet : Drain()) {
                if (packet == std::vector<uint8_t>{NetworkManager::PONG} && !ponged)
                    ponged = true;
                else if (!ponged)
                    packets.push_back(std::move(packet));
            }
            return ponged;
        }));
        return packets;
    }
    // The game events among the packets received since the last call.
    std::vector<Event> ReceivedEvents()
    {
        std::vector<Event> events;
        for (const std::vector<uint8_t>& packet : Received())
            if (packet.size() == 13 && packet[0] == NetworkManager::GAME_EVENT)
                events.push_back({uint32_t(Number(packet, 1, 4)), Number(packet, 5, 8)});
        return events;
    }
    // Answers the manager's pings that reached the peer, as a live machine does, so that frames run
    // without a Received() (a level's load) do not let the manager drop the peer as silent; every
    // other packet is kept for the next Received().
    void AnswerPings()
    {
        peer_->RunCallbacks();
        for (std::vector<uint8_t>& packet : Drain()) {
            if (packet == std::vector<uint8_t>{NetworkManager::PING})
                SendToManager({NetworkManager::PONG});
            else
                held_.push_back(std::move(packet));
        }
    }
    // Sends the bytes to the manager and runs the manager until it has read them.
    void Deliver(const std::vector<uint8_t>& bytes)
    {
        const uint64_t before = network_.GetBytesReceived();
        SendToManager(bytes);
        EXPECT_TRUE(Pump([&] { return network_.GetBytesReceived() >= before + bytes.size(); }));
    }

    // The little-endian number of `size` bytes at `at`.
    static uint64_t Number(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t size)
    {
        uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= uint64_t(bytes[at + i]) << (8 * i);
        return value;
    }
    uint64_t PeerId() const { return peer_->User()->GetSteamID(); }
    // The process's service: its port, and its state folder (which holds "friends.txt").
    static uint16_t ServicePort() { return Service().service->Port(); }
    static std::filesystem::path ServiceFolder() { return Service().state; }
    Online::Client& Peer() { return *peer_; }
    // The peer's copy of a value of the manager's lobby.
    std::string LobbyData(const char* key) const
    {
        return peer_->Matchmaking()->GetLobbyData(network_.GetLobbyId(), key);
    }
    // Runs the manager's frame step and the peer's callbacks until `condition` holds.
    template <typename Condition>
    bool Pump(Condition condition)
    {
        return TestSupport::WaitUntil([&] {
            network_.Update();
            peer_->RunCallbacks();
            return condition();
        });
    }

private:
    // New connections a second the shared service takes from this process's one address.
    static constexpr uint32_t kPeersConnectingASecond = 100000;

    // The process's service, stopped and its state folder removed when the process ends.
    struct SharedService {
        std::filesystem::path state;
        std::unique_ptr<Online::Service> service;
        SharedService()
        {
            char pattern[] = "/tmp/tessaly-peer-XXXXXX";
            EXPECT_NE(mkdtemp(pattern), nullptr);
            state = pattern;
            // Each peer signs in with a new key, all from this process's one address: the hourly
            // bound on new keys per address, and the bounds on one address's connections and listed
            // lobbies, would refuse the peers of a long test program; so would the bound on one
            // address's new connections a second, as a test signs in many peers at once.
            Online::Service::Limits limits;
            limits.newConnectionsPerAddressPerSecond = kPeersConnectingASecond;
            limits.newKeysPerAddressPerHour = uint32_t(Online::KnownKeys::kMaxKeys);
            limits.connectionsPerAddress = limits.connections;
            limits.listedLobbiesPerAddress = Online::Service::kMaxConnections * Online::Service::kMaxLobbiesPerUser;
            service = std::make_unique<Online::Service>(state.string(), limits);
            std::string error;
            EXPECT_TRUE(service->Start(0, error)) << error;
        }
        ~SharedService()
        {
            service->Stop();
            std::filesystem::remove_all(state);
        }
    };
    static SharedService& Service()
    {
        static SharedService shared;
        return shared;
    }
    static int32_t SavedGameType()
    {
        const Game* game = Game::Instance();
        return game ? game->GameType : 0;
    }
    // Starting a session makes the game a network game; the test's game type stays.
    static void RestoreGameType(int32_t gameType)
    {
        if (Game* game = Game::Instance())
            game->GameType = gameType;
    }
    void Listen()
    {
        handles_.push_back(peer_->Register<Online::LobbyCreated>(
            [this](const Online::LobbyCreated& created) { createdLobby_ = created.lobby; }));
        handles_.push_back(peer_->Register<Online::LobbyEnter>(
            [this](const Online::LobbyEnter& entered) { enterResponse_ = entered.response; }));
        handles_.push_back(peer_->Register<Online::P2PSessionRequest>([this](const Online::P2PSessionRequest& request) {
            peer_->Networking()->AcceptP2PSessionWithUser(request.remote);
        }));
    }
    void SendToManager(const std::vector<uint8_t>& bytes)
    {
        EXPECT_TRUE(peer_->Networking()->SendP2PPacket(network_.GetLocalSteamID(), bytes.data(),
                                                       uint32_t(bytes.size()), 2, 0));
    }
    // Every packet waiting at the peer, those AnswerPings kept first.
    std::vector<std::vector<uint8_t>> Drain()
    {
        std::vector<std::vector<uint8_t>> packets;
        packets.swap(held_);
        uint32_t size = 0;
        while (peer_->Networking()->IsP2PPacketAvailable(&size, 0)) {
            std::vector<uint8_t> packet(size);
            uint64_t sender = 0;
            if (!peer_->Networking()->ReadP2PPacket(packet.data(), size, &size, &sender, 0))
                break;
            packets.push_back(std::move(packet));
        }
        return packets;
    }

    NetworkManager& network_;
    std::unique_ptr<Online::Client> owned_;
    Online::Client* peer_ = nullptr;
    std::vector<Online::CallbackHandle> handles_;
    uint64_t createdLobby_ = 0;
    uint64_t lobbyJoined_ = 0;
    uint32_t enterResponse_ = 0;
    // Packets AnswerPings read that were not pings, oldest first.
    std::vector<std::vector<uint8_t>> held_;
};

} // namespace TestSupport
