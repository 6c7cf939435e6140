// The network game's start in the game session: the host's announcement, its wait for every
// player's level and the spawns into the slots, the respawns of empty slots, the statistics sent
// once a second, and a client's report that it has loaded.
#include "tests/game/online/NetworkPlayFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

class NetworkGameStart : public NetworkPlay {
protected:
    // Hosts with `peers` peers seated and starts the game on "test".
    std::vector<Online::Client*> StartWith(int peers)
    {
        Host();
        std::vector<Online::Client*> seated;
        for (int i = 0; i < peers; ++i)
            seated.push_back(Seat("peer" + std::to_string(peers_.size())));
        game->SetSceneName("test");
        network->StartGame();
        return seated;
    }
    // Frames until the host waits for the players' levels.
    void LoadUntilWaiting()
    {
        // A host alone starts in the frame that ends the wait.
        ASSERT_TRUE(
            LoadUntil([&] { return game->GetState() == GS_WAITING_FOR_GAME || game->GetState() == GS_GAME; }));
    }
    // A peer tells the host that its level has loaded.
    void Loaded(Online::Client* peer)
    {
        Packet event = {NetworkManager::GAME_EVENT};
        Words(event, {NetworkManager::CLIENT_LOADED, 0, 0});
        Deliver(peer, event);
    }
    static std::vector<Packet> OfId(const std::vector<Packet>& packets, uint8_t id)
    {
        std::vector<Packet> found;
        std::copy_if(packets.begin(), packets.end(), std::back_inserter(found),
                     [id](const Packet& p) { return p[0] == id; });
        return found;
    }
    // A player board's fields: network id, owner, slot and lives.
    struct Board {
        int32_t networkId;
        uint64_t steamId;
        uint32_t lives;
        uint32_t slot;
    };
    static Board BoardOf(const Packet& p)
    {
        // id, u32 network id, u64 owner, hero, team, variant, three floats, u32 lives, u32 slot
        return {int32_t(WordAt(p, 1)), uint64_t(WordAt(p, 5)) | uint64_t(WordAt(p, 9)) << 32, WordAt(p, 28),
                WordAt(p, 32)};
    }
};

class NetworkGameStartTable : public NetworkGameStart, public testing::WithParamInterface<int> {};

TEST_P(NetworkGameStartTable, StartGameKeepsThePlayersLoadsAndAnnouncesTheScene)
{
    const int records = GetParam();
    TestSupport::LogCapture log;
    const std::vector<Online::Client*> peers = StartWith(records - 1);
    EXPECT_EQ(network->GetPlayersAtStart(), records);
    EXPECT_TRUE(network->IsGameStarted());
    EXPECT_EQ(game->GetState(), GS_LOADING);
    EXPECT_TRUE(game->IsNetworkGame());
    EXPECT_STREQ(network->GetOnline()->Matchmaking()->GetLobbyData(network->GetLobbyId(), "ingame"), "true");
    ASSERT_NE(network->GetLocalClient(), nullptr);
    EXPECT_EQ(network->GetLocalClient()->loadState, 3);
    EXPECT_TRUE(network->GetLocalClient()->inGame);
    EXPECT_TRUE(log.Has("|Pardock StartGame with " + std::to_string(records) + " players"));
    for (Online::Client* peer : peers) {
        const std::vector<Packet> got = Received(peer);
        const std::vector<Packet> starts = OfId(got, NetworkManager::INIT_GAME);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(WordAt(starts[0], 9), 4u);  // the scene's name, "test"
        EXPECT_EQ(OfId(got, NetworkManager::PLAYER_INFO).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Records, NetworkGameStartTable, testing::Values(1, 2, 3));

TEST_F(NetworkGameStart, OnlyAHostStartsTheGame)
{
    network->StartGame();
    EXPECT_FALSE(network->IsGameStarted());
    EXPECT_EQ(game->GetState(), GS_MENU);
}

// The start waits for every player's level; then the players go into slots in table order, each
// announced with packet 8, and event 1 starts the game everywhere.
TEST_F(NetworkGameStart, TheStartCheckWaitsForEveryLoadedPlayerAndSpawnsThemInTableOrder)
{
    // In a survival mode with others each player has 3 lives.
    game->GameMode = GM_SURVIVAL;
    std::vector<Online::Client*> peers = StartWith(2);
    std::sort(peers.begin(), peers.end(), [](Online::Client* a, Online::Client* b) { return Id(a) < Id(b); });
    LoadUntilWaiting();
    Loaded(peers[1]);
    for (int i = 0; i < 10; ++i)
        Frame(1.0 / 60.0);
    EXPECT_EQ(game->GetState(), GS_WAITING_FOR_GAME);
    EXPECT_EQ(network->GetLocalClient()->loadState, 4);
    Loaded(peers[0]);
    ASSERT_TRUE(PlayUntil([&] { return game->GetState() == GS_GAME; }, 1.0 / 60.0));
    const uint64_t owners[3] = {LocalId(), Id(peers[0]), Id(peers[1])};
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(game->GetSlot(slot).steamId, owners[slot]) << slot;
        EXPECT_NE(game->GetSlot(slot).GetPlayer(), nullptr) << slot;
        EXPECT_EQ(game->GetSlot(slot).lives, 3) << slot;
    }
    EXPECT_EQ(game->GetLocalSlotIndex(), 0);
    EXPECT_EQ(game->GetLocalPlayerNetworkID(), game->GetSlot(0).GetPlayer()->NetworkID);
    for (Online::Client* peer : peers) {
        const std::vector<Packet> got = Received(peer);
        const std::vector<Packet> boards = OfId(got, NetworkManager::PLAYER_BOARD);
        ASSERT_EQ(boards.size(), 3u);
        for (uint32_t slot = 0; slot < 3; ++slot) {
            const Board board = BoardOf(boards[slot]);
            EXPECT_EQ(board.slot, slot);
            EXPECT_EQ(board.steamId, owners[slot]);
            EXPECT_EQ(board.lives, 3u);
            EXPECT_EQ(board.networkId, game->GetSlot(int(slot)).GetPlayer()->NetworkID);
        }
        const std::vector<Packet> events = OfId(got, NetworkManager::GAME_EVENT);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(WordAt(events.back(), 1), uint32_t(NetworkManager::START_GAME));
        EXPECT_EQ(WordAt(events.back(), 5), game->GameDifficulty);
    }
}

// Lives: 3, but 1 in a survival mode when the host is alone (with others, see the test above).
TEST_F(NetworkGameStart, TheLivesAreThreeButOneAloneInSurvival)
{
    struct Case {
        int32_t mode;
        int peers;
        int32_t lives;
    };
    const Case cases[] = {{GM_COOPERATIVE, 0, 3}, {GM_SURVIVAL, 0, 1}, {GM_TIMED_SURVIVAL, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " with " << c.peers << " peers");
        game->GameMode = c.mode;
        const std::vector<Online::Client*> peers = StartWith(c.peers);
        LoadUntilWaiting();
        for (Online::Client* peer : peers)
            Loaded(peer);
        ASSERT_TRUE(PlayUntil([&] { return game->GetState() == GS_GAME; }, 1.0 / 60.0));
        for (int slot = 0; slot <= c.peers; ++slot)
            EXPECT_EQ(game->GetSlot(slot).lives, c.lives) << slot;
        network->Disconnect();
        Run("gGame.SetState(1)");
        ASSERT_TRUE(PlayUntil([&] { return game->GetState() == GS_MENU; }, 0.05));
    }
}

// A player who leaves while the others load lowers the goal; one still loading a minute after the
// start is left behind.
TEST_F(NetworkGameStart, ADepartureLowersTheGoalAndAPlayerStillLoadingAfterAMinuteIsRemoved)
{
    std::vector<Online::Client*> peers = StartWith(2);
    LoadUntilWaiting();
    Loaded(peers[0]);
    Send(peers[1], {NetworkManager::DISCONNECT});
    ASSERT_TRUE(Settle([&] { return network->FindClient(Id(peers[1])) == nullptr; }));
    // The start follows at once, not a minute later.
    ASSERT_TRUE(PlaySecondsUntil([&] { return game->GetState() == GS_GAME; }, 1.0, 1.0 / 60.0));
    EXPECT_EQ(game->GetSlot(1).steamId, Id(peers[0]));
    EXPECT_EQ(game->GetSlot(2).IsOccupied(), false);

    network->Disconnect();
    Run("gGame.SetState(1)");
    ASSERT_TRUE(PlayUntil([&] { return game->GetState() == GS_MENU; }, 0.05));
    peers = StartWith(1);
    Online::Client* late = peers[0];
    const uint64_t started = g_now.load();
    LoadUntilWaiting();
    // The minute runs from the start: a slow machine spends some of it loading the level.
    const double loading = double(g_now.load() - started) / 1e6;
    ASSERT_LT(loading, 50.0);
    TestSupport::LogCapture log;
    // Just under the minute the host still waits (the peer answers its pings, so it is not silent).
    const auto playing = [&] { return game->GetState() == GS_GAME; };
    EXPECT_FALSE(PlaySecondsUntil(playing, 55.0 - loading, 0.25));
    EXPECT_EQ(game->GetState(), GS_WAITING_FOR_GAME);
    ASSERT_TRUE(PlaySecondsUntil(playing, 10.0, 0.25));
    EXPECT_EQ(network->FindClient(Id(late)), nullptr);
    // One warning for the late player (a pong of it that was still on its way when it was removed
    // may add a warning of its own).
    EXPECT_EQ(log.CountContaining("has not loaded the level"), 1);
    char id[32];
    std::snprintf(id, sizeof id, "%llx", static_cast<unsigned long long>(Id(late)));
    EXPECT_TRUE(log.Has(std::string("Network: ") + id + " has not loaded the level"));
    EXPECT_TRUE(log.Has(std::string("RemoveClient [") + id + "]"));
}

// Each second of play the local player's changed values go out, and only those.
TEST_F(NetworkGameStart, StatisticsSendOnlyChangedValuesOnceASecond)
{
    const std::vector<Online::Client*> peers = StartWith(1);
    LoadUntilWaiting();
    Loaded(peers[0]);
    ASSERT_TRUE(PlayUntil([&] { return game->GetState() == GS_GAME; }, 1.0 / 60.0));
    Received(peers[0]);
    PlayerSlot& slot = game->GetSlot(0);
    const int32_t id = slot.GetPlayer()->NetworkID;
    struct Second {
        int32_t score, kills;
        float charge;
        std::vector<std::pair<uint8_t, float>> sent;
    };
    const Second seconds[] = {
        {50, 0, 0.0f, {{0, 50.0f}}},
        {50, 0, 0.0f, {}},
        {50, 3, 20.0f, {{1, 3.0f}, {2, 20.0f}}},
        {60, 3, 20.0f, {{0, 60.0f}}},
    };
    for (const Second& s : seconds) {
        slot.score = s.score;
        slot.kills = s.kills;
        slot.ultraCharge = s.charge;
        for (int i = 0; i < 61; ++i)
            Frame(1.0 / 60.0);
        std::vector<std::pair<uint8_t, float>> sent;
        for (const Packet& p : OfId(Received(peers[0]), NetworkManager::PLAYER_STAT)) {
            EXPECT_EQ(int32_t(p[1] | p[2] << 8), id);
            const uint32_t bits = WordAt(p, 4);
            float value;
            std::memcpy(&value, &bits, 4);
            sent.push_back({p[3], value});
        }
        EXPECT_EQ(sent, s.sent) << s.score << " " << s.kills << " " << s.charge;
    }
}

// The host respawns a player of the game whose slot is empty once it may, and names a player of
// the game without a slot as an error.
TEST_F(NetworkGameStart, RebuildingTheBoardsRespawnsAnEmptySlotAndNamesAPlayerWithoutOne)
{
    const std::vector<Online::Client*> peers = StartWith(1);
    LoadUntilWaiting();
    Loaded(peers[0]);
    ASSERT_TRUE(PlayUntil([&] { return game->GetState() == GS_GAME; }, 1.0 / 60.0));
    Received(peers[0]);
    Player* before = game->GetSlot(1).GetPlayer();
    ASSERT_NE(before, nullptr);
    // Held, so that the respawned player cannot take the dead one's memory and compare equal.
    before->AddRef();
    before->OnDie();
    EXPECT_EQ(game->GetSlot(1).GetPlayer(), nullptr);
    Online::Client* slotless = SignIn("slotless");
    network->AddClient({.heroId = 99, .team = 1, .steamId = Id(slotless), .inGame = true});
    TestSupport::LogCapture log;
    ASSERT_TRUE(PlaySecondsUntil([&] { return game->GetSlot(1).GetPlayer() != nullptr; }, 30.0, 0.1));
    EXPECT_NE(game->GetSlot(1).GetPlayer(), before);
    EXPECT_EQ(game->GetSlot(1).steamId, Id(peers[0]));
    EXPECT_TRUE(log.Has("ERROR"));
    char id[32];
    std::snprintf(id, sizeof id, "Error, client [%llx] not found", static_cast<unsigned long long>(Id(slotless)));
    EXPECT_TRUE(log.Has(id));
    const std::vector<Packet> boards = OfId(Received(peers[0]), NetworkManager::PLAYER_BOARD);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(BoardOf(boards[0]).slot, 1u);
    EXPECT_EQ(BoardOf(boards[0]).networkId, game->GetSlot(1).GetPlayer()->NetworkID);
    before->Release();
}

// A client whose level has loaded waits for the host and tells it so.
TEST_F(NetworkGameStart, AClientWithItsLevelLoadedTellsTheHost)
{
    Online::Client* host = JoinPeerHost();
    Received(host);
    PlayAsClient(host);
    std::vector<Packet> events = OfId(Received(host), NetworkManager::GAME_EVENT);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(WordAt(events[0], 1), uint32_t(NetworkManager::CLIENT_LOADED));
}

// The scripts' share: the map index, the start, the slots' owners, the latency, and a character's
// damage, which the host announces.
TEST_F(NetworkGameStart, ScriptsStartTheGameReadSlotsAndLatenciesAndDamageCharacters)
{
    Run("gGame.SetCurrentMapIndex(3)");
    EXPECT_EQ(game->GetCurrentMapIndex(), 3);
    Run("gGame.SetCurrentMapIndex(0)");
    Host();
    Online::Client* peer = Seat("peer");
    network->FindClient(Id(peer))->latency = 42;
    game->SetSceneName("test");
    Run("gNetwork.StartGame()");
    EXPECT_TRUE(network->IsGameStarted());
    EXPECT_EQ(Evaluate("gNetwork.GetLatency(1)").ToInt(), 42);
    // Unmeasured, and no such record.
    EXPECT_TRUE(Evaluate("gNetwork.GetLatency(0) == -1").ToBool());
    EXPECT_TRUE(Evaluate("gNetwork.GetLatency(2) == -1").ToBool());
    LoadUntilWaiting();
    Loaded(peer);
    ASSERT_TRUE(PlayUntil([&] { return game->GetState() == GS_GAME; }, 1.0 / 60.0));
    EXPECT_EQ(Evaluate("gNetwork.GetSlotSteamId(1)").ToStdString(), std::to_string(Id(peer)));
    EXPECT_EQ(Evaluate("gNetwork.GetSlotSteamId(3)").ToStdString(), "0");
    Player* player = game->GetSlot(1).GetPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(Settle([&] { return Map::GetGameActor(player->NetworkID) != nullptr; }));
    Received(peer);
    player->Health = 100.0f;
    Run(("gGame.CharactersRunScript('if this.NetworkID == " + std::to_string(player->NetworkID) +
         " then this.Damage(30) end')")
            .c_str());
    EXPECT_LT(player->Health, 100.0f);
    const std::vector<Packet> changes = OfId(Received(peer), NetworkManager::HEALTH_CHANGE);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0][1] | changes[0][2] << 8, player->NetworkID);
    uint32_t bits = WordAt(changes[0], 13);
    float health;
    std::memcpy(&health, &bits, 4);
    EXPECT_EQ(health, player->Health);
    // An amount that is no number is refused: the health stays a number and nothing is sent.
    const float before = player->Health;
    Run(("gGame.CharactersRunScript('if this.NetworkID == " + std::to_string(player->NetworkID) +
         " then this.Damage(0/0) end')")
            .c_str());
    EXPECT_EQ(player->Health, before);
    EXPECT_TRUE(OfId(Received(peer), NetworkManager::HEALTH_CHANGE).empty());
}

} // namespace
