// The game session over an online service in the test process: the program's network manager
// signs in to it as "host", and test peers signed in beside it stand for the other machines. The
// manager hosts with the peers in its table, or joins a peer that hosts; packets travel in real
// time, so waits for them run frames that take no time on the session's clock, and the peers
// answer the manager's pings.
#pragma once
#include "platform/online/Client.h"
#include "platform/online/Service.h"
#include "tests/game/online/LobbyMember.h"
#include "tests/game/online/WritePacket.h"
#include "tests/game/session/GameSessionFixture.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NetworkPlay : public GamePlayers {
protected:
    using Packet = std::vector<uint8_t>;

    // A packet written with the bit stream: the id, then what `write` packs.
    static Packet Write(uint8_t id, const std::function<void(BitStream&)>& write)
    {
        return TestSupport::WritePacket(id, write);
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-online-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        state_ = pattern;
        service_ = std::make_unique<Online::Service>(state_.string());
        std::string error;
        ASSERT_TRUE(service_->Start(0, error)) << error;
        online_.Set("TESSALY_ONLINE", "127.0.0.1:" + std::to_string(service_->Port()));
        online_.Set("TESSALY_ONLINE_USER", "host");
        GamePlayers::SetUp();
        network = NetworkManager::Instance();
        ASSERT_NE(network, nullptr);
        ASSERT_TRUE(network->IsSteamReady());
        ASSERT_TRUE(StartScriptRan());
    }
    void TearDown() override
    {
        GamePlayers::TearDown();
        peers_.clear();
        online_.Restore();
        service_->Stop();
        std::filesystem::remove_all(state_);
    }
    // Frames that take no time, with the peers' mail, until the condition holds.
    template <typename Condition>
    bool Settle(Condition condition)
    {
        return TestSupport::WaitUntil([&] {
            Frame(0.0);
            PumpPeers();
            return condition();
        });
    }
    // FramesUntil and GameSecondsUntil with the peers' mail read in every frame.
    template <typename Condition>
    bool PlayUntil(Condition condition, double step)
    {
        return FramesUntil(
            [&] {
                PumpPeers();
                return condition();
            },
            step);
    }
    template <typename Condition>
    bool PlaySecondsUntil(Condition condition, double limit, double step)
    {
        return GameSecondsUntil(
            [&] {
                PumpPeers();
                return condition();
            },
            limit, step);
    }
    // Frames until the condition holds while the started game loads its level: a frame takes game
    // time (`step`) only once the loading wait has begun and the loader is idle. The level loads in
    // real time on the loader threads, however long a loaded machine takes, while the session's
    // clock, which runs its time-outs (a player still loading after a minute is left behind, a
    // silent peer is dropped after 30 s), sees only the wait's own two seconds.
    template <typename Condition>
    bool LoadUntil(Condition condition, double step = 0.02)
    {
        return TestSupport::WaitUntil([&] {
            const ResourceLoader* loader = ResourceLoader::Instance();
            const bool waiting = game->GetLoadingWait() > 0.0f && (!loader || loader->IsLoaderIdle());
            Frame(waiting ? step : 0.0);
            PumpPeers();
            return condition();
        });
    }
    // Each peer's callbacks run and its packets are read into its inbox; it answers the manager's
    // pings at once (they do not reach the inbox), so that no peer falls silent.
    void PumpPeers()
    {
        for (auto& peer : peers_) {
            peer->RunCallbacks();
            uint32_t size = 0;
            while (peer->Networking()->IsP2PPacketAvailable(&size, 0)) {
                Packet packet(size);
                uint64_t sender = 0;
                peer->Networking()->ReadP2PPacket(packet.data(), size, &size, &sender, 0);
                if (packet.empty())
                    continue;
                if (packet[0] == NetworkManager::PING)
                    Send(peer.get(), {NetworkManager::PONG});
                else
                    inbox_[peer.get()].push_back(std::move(packet));
            }
        }
    }
    Online::Client* SignIn(const std::string& account)
    {
        auto peer = std::make_unique<Online::Client>();
        std::string reason;
        EXPECT_EQ(peer->Init("127.0.0.1", service_->Port(), account, reason), Online::Client::InitResult::SignedIn)
            << reason;
        peers_.push_back(std::move(peer));
        return peers_.back().get();
    }
    static uint64_t Id(Online::Client* peer) { return peer->User()->GetSteamID(); }
    uint64_t LocalId() const { return network->GetLocalSteamID(); }

    // The manager hosts a lobby.
    void Host()
    {
        ASSERT_TRUE(network->StartServer(false));
        ASSERT_TRUE(Settle([&] { return network->GetLobbyId() != 0; }));
    }
    // The manager hosts the test level's game with one seated peer, whose level has loaded: the game
    // runs (GS_GAME). Answers the peer.
    Online::Client* HostAGameWithAPeer()
    {
        Host();
        Online::Client* peer = Seat("peer");
        game->SetSceneName("test");
        network->StartGame();
        EXPECT_TRUE(LoadUntil([&] { return game->GetState() == GS_WAITING_FOR_GAME; }));
        Packet loaded = {NetworkManager::GAME_EVENT};
        Words(loaded, {NetworkManager::CLIENT_LOADED, 0, 0});
        Deliver(peer, loaded);
        EXPECT_TRUE(PlayUntil([&] { return game->GetState() == GS_GAME; }, 1.0 / 60.0));
        return peer;
    }
    // A peer in the host's lobby and table (loading the level, in the game, hero 96 + its number),
    // its session open (it pinged and had the pong).
    Online::Client* Seat(const std::string& name)
    {
        Online::Client* peer = SignIn(name);
        EXPECT_TRUE(TestSupport::JoinManagersLobby(*network, *peer, [&](auto condition) { return Settle(condition); }));
        const int8_t hero = int8_t(kFirstPlayerType + int32_t(peers_.size()));
        network->AddClient(
            {.name = name, .loadState = 3, .heroId = hero, .team = 1, .steamId = Id(peer), .inGame = true});
        Send(peer, {NetworkManager::PING});
        EXPECT_TRUE(Until(peer, NetworkManager::PONG).empty());
        return peer;
    }
    // The manager joins the lobby of a peer that hosts; answers the peer once connected.
    Online::Client* JoinPeerHost()
    {
        Online::Client* host = SignIn("peerhost");
        uint64_t lobby = 0;
        auto created = host->Register<Online::LobbyCreated>([&](const Online::LobbyCreated& c) { lobby = c.lobby; });
        host->Matchmaking()->CreateLobby(2, 5);
        EXPECT_TRUE(Settle([&] { return lobby != 0; }));
        host->Networking()->AcceptP2PSessionWithUser(LocalId());
        network->JoinGame(lobby);
        EXPECT_TRUE(Until(host, NetworkManager::REQUEST_CONNECTION).empty());
        Send(host, {NetworkManager::CONNECTION_ACCEPTED});
        EXPECT_TRUE(Settle([&] { return network->IsConnected(); }));
        return host;
    }
    // The joined manager starts the game the peer host announces on map 0 ("test") and plays once
    // the host says so.
    void PlayAsClient(Online::Client* host)
    {
        Packet start = {NetworkManager::INIT_GAME};
        Words(start, {DIFF_NORMAL, 0, 4});
        for (char c : std::string("test"))
            start.push_back(uint8_t(c));
        Send(host, start);
        ASSERT_TRUE(LoadUntil([&] { return game->GetState() == GS_WAITING_FOR_GAME; }))
            << Game::StateName(game->GetState()) << " loading wait " << game->GetLoadingWait();
        Packet started = {NetworkManager::GAME_EVENT};
        Words(started, {NetworkManager::START_GAME, 0, 0});
        Send(host, started);
        ASSERT_TRUE(Settle([&] { return game->GetState() == GS_GAME; }));
    }
    void Send(Online::Client* peer, const Packet& bytes)
    {
        ASSERT_TRUE(peer->Networking()->SendP2PPacket(LocalId(), bytes.data(), uint32_t(bytes.size()), 2, 0));
    }
    // Sends the packet and waits until the manager has read it (it answers the ping that follows;
    // what else the peer receives meanwhile is dropped).
    void Deliver(Online::Client* peer, const Packet& bytes)
    {
        Send(peer, bytes);
        Send(peer, {NetworkManager::PING});
        Until(peer, NetworkManager::PONG);
    }
    // The packets the peer receives until (and without) the first whose id is `marker`.
    std::vector<Packet> Until(Online::Client* peer, uint8_t marker)
    {
        return UntilMarker(peer, [marker](const Packet& p) { return p[0] == marker; });
    }
    template <typename IsMarker>
    std::vector<Packet> UntilMarker(Online::Client* peer, IsMarker isMarker)
    {
        std::vector<Packet> packets;
        bool seen = false;
        std::deque<Packet>& inbox = inbox_[peer];
        EXPECT_TRUE(Settle([&] {
            while (!seen && !inbox.empty()) {
                seen = isMarker(inbox.front());
                if (!seen)
                    packets.push_back(std::move(inbox.front()));
                inbox.pop_front();
            }
            return seen;
        })) << "no marker";
        return packets;
    }
    // The packets a peer has received so far: the manager sends it a marker that no other packet
    // equals, read up to it.
    std::vector<Packet> Received(Online::Client* peer)
    {
        const Packet marker = {NetworkManager::PONG, 0x5A, 0xA5};
        network->Send(marker.data(), uint32_t(marker.size()), Id(peer), false);
        return UntilMarker(peer, [&marker](const Packet& p) { return p == marker; });
    }
    // Appends little-endian 32-bit words.
    static void Words(Packet& packet, std::initializer_list<uint32_t> words)
    {
        for (uint32_t word : words)
            for (int i = 0; i < 4; ++i)
                packet.push_back(uint8_t(word >> (8 * i)));
    }
    static uint32_t WordAt(const Packet& packet, std::size_t at)
    {
        uint32_t word = 0;
        for (std::size_t i = 0; i < 4 && at + i < packet.size(); ++i)
            word |= uint32_t(packet[at + i]) << (8 * i);
        return word;
    }

    NetworkManager* network = nullptr;
    std::filesystem::path state_;
    std::unique_ptr<Online::Service> service_;
    std::vector<std::unique_ptr<Online::Client>> peers_;
    // The service and the name the session's manager signs in with.
    TestSupport::ScopedVariable online_;
    std::map<Online::Client*, std::deque<Packet>> inbox_;
};
