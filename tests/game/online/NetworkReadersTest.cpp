// The session packets' readers in the game session: a client's manager fed the packets its host
// sends, applying them to the session and its main menu.
#include "game/screens/HeroChoices.h"
#include "tests/game/online/NetworkPeer.h"
#include "tests/game/session/GameSessionFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

class NetworkReaders : public GameSession {
protected:
    void SetUp() override
    {
        GameSession::SetUp();
        network = NetworkManager::Instance();
        ASSERT_NE(network, nullptr);
        host = std::make_unique<TestSupport::NetworkPeer>(*network);
        host->Client();
    }
    void TearDown() override
    {
        host.reset();
        GameSession::TearDown();
    }
    void FromHost(const std::vector<uint8_t>& packet) { host->Deliver(packet); }
    // Packet bytes: the id, then little-endian words and texts.
    struct Bytes {
        std::vector<uint8_t> data;
        Bytes& Word(uint32_t value)
        {
            for (int i = 0; i < 4; ++i)
                data.push_back(uint8_t(value >> (8 * i)));
            return *this;
        }
        Bytes& Text(const std::string& text)
        {
            Word(uint32_t(text.size()));
            data.insert(data.end(), text.begin(), text.end());
            return *this;
        }
    };
    static Bytes Packet(uint8_t id) { return Bytes{{id}}; }

    NetworkManager* network = nullptr;
    // The host this client joined.
    std::unique_ptr<TestSupport::NetworkPeer> host;
};

TEST_F(NetworkReaders, ChatJoinsTheLobbyChatInTheMenuCutTo255Characters)
{
    ASSERT_EQ(game->GetState(), GS_MENU);
    GUIMainMenu* menu = game->GetGUI()->GetMainMenu();
    ASSERT_NE(menu, nullptr);
    const std::string before = menu->GetChatText();
    TestSupport::LogCapture log;
    Tessaly::SetLogThreshold(Tessaly::LogLevel::Debug);
    FromHost(Packet(NetworkManager::CHAT_MESSAGE).Text("hello").data);
    FromHost(Packet(NetworkManager::CHAT_MESSAGE).Text(std::string(300, 'x')).data);
    EXPECT_EQ(menu->GetChatText(), before + "hello\n" + std::string(255, 'x') + "\n");
    EXPECT_TRUE(log.Has("Lobby chat: hello"));
}

// A peer's line break and escape byte reach the log written out: the line cannot forge another
// line nor send the terminal a sequence.
TEST_F(NetworkReaders, ChatIsLoggedWithItsControlBytesEscaped)
{
    ASSERT_EQ(game->GetState(), GS_MENU);
    TestSupport::LogCapture log;
    Tessaly::SetLogThreshold(Tessaly::LogLevel::Debug);
    FromHost(Packet(NetworkManager::CHAT_MESSAGE).Text("hi\nERROR: forged\x1b[31m").data);
    EXPECT_TRUE(log.Has("Lobby chat: hi\\x0aERROR: forged\\x1b[31m"));
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("\nERROR: forged"), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

TEST_F(NetworkReaders, GameStartLoadsTheListedMapAndAnOutsideIndexIsDropped)
{
    ASSERT_TRUE(StartScriptRan());
    ASSERT_GE(game->GetMapList().size(), 2u);
    // Just past the list's end and below its start: each refused as the host's fault, before the
    // list is read at that index, and nothing of the session changes.
    const int32_t mapBefore = game->GetCurrentMapIndex();
    for (const int32_t outside : {int32_t(game->GetMapList().size()), int32_t(-1)}) {
        TestSupport::LogCapture log;
        FromHost(Packet(NetworkManager::INIT_GAME).Word(DIFF_HARD).Word(uint32_t(outside)).Text("test").data);
        // The first such fault of the host is logged once; a repeat is counted.
        EXPECT_EQ(network->GetFaults().Count(host->PeerId(), "game starts naming a map outside the map list"),
                  outside < 0 ? 2u : 1u)
            << outside;
        EXPECT_EQ(log.CountContaining("Warning"), outside < 0 ? 0 : 1) << outside;
        EXPECT_EQ(log.CountContaining("the game start names the scene"), 0) << outside;
        EXPECT_EQ(game->GetState(), GS_MENU) << outside;
        EXPECT_EQ(game->GetCurrentMapIndex(), mapBefore) << outside;
        EXPECT_NE(game->GameDifficulty, uint32_t(DIFF_HARD)) << outside;
        EXPECT_FALSE(network->IsGameStarted()) << outside;
    }
    TestSupport::LogCapture log;
    FromHost(Packet(NetworkManager::INIT_GAME).Word(DIFF_HARD).Word(1).Text("../elsewhere").data);
    EXPECT_EQ(log.CountContaining("Warning"), 1);
    EXPECT_EQ(game->GetState(), GS_LOADING);
    EXPECT_EQ(game->GetCurrentMapIndex(), 1);
    EXPECT_STREQ(game->Scene.c_str(), game->GetMapList()[1].name.c_str());
    EXPECT_EQ(game->GameDifficulty, uint32_t(DIFF_HARD));
    EXPECT_TRUE(game->IsNetworkGame());
    EXPECT_TRUE(network->IsGameStarted());
}

TEST_F(NetworkReaders, PlayerBoardOutsideTheSlotsOrHeroesIsDroppedAndAnUnknownStatisticWarns)
{
    struct Case {
        uint32_t hero;
        uint32_t slot;
    };
    // Packet 8 waits for the game start.
    ASSERT_TRUE(StartScriptRan());
    FromHost(Packet(NetworkManager::INIT_GAME).Word(DIFF_NORMAL).Word(0).Text(game->GetMapList()[0].name).data);
    ASSERT_TRUE(network->IsGameStarted());
    const auto refused = [&] { return network->GetFaults().Count(host->PeerId(), "player boards out of range"); };
    for (const Case& c : {Case{50, 1}, Case{106, 1}, Case{97, 4}}) {
        const uint64_t before = refused();
        Bytes board = Packet(NetworkManager::PLAYER_BOARD).Word(0x4000).Word(0).Word(0);
        board.data.insert(board.data.end(), {uint8_t(c.hero), 1, 0});
        board.Word(0).Word(0).Word(0).Word(3).Word(c.slot);
        FromHost(board.data);
        EXPECT_EQ(refused(), before + 1) << c.hero << " " << c.slot;
        EXPECT_EQ(game->GetPlayerSlotByNetworkID(0x4000), nullptr);
    }
    TestSupport::LogCapture log;
    Bytes stat = Packet(NetworkManager::PLAYER_STAT);
    stat.data.insert(stat.data.end(), {0x21, 0x43, 2});
    stat.Word(0x43160000);
    FromHost(stat.data);
    EXPECT_TRUE(log.Has("!warning: player not found in tableboard."));
}

// Game event 6 removes a player of the table once: a repeat from the host is counted as its fault
// and writes no second line.
TEST_F(NetworkReaders, APlayerLeavesOnceAndARepeatIsCounted)
{
    network->AddClient({.steamId = 5, .inGame = false});
    TestSupport::LogCapture log;
    const std::vector<uint8_t> leaving = {NetworkManager::GAME_EVENT, 6, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i)
        FromHost(leaving);
    EXPECT_EQ(network->FindClient(5), nullptr);
    EXPECT_EQ(log.CountContaining("RemoveClient [5]"), 1);
    EXPECT_EQ(network->GetFaults().Count(host->PeerId(), "player disconnections naming no player"), 2u);
    EXPECT_EQ(log.CountContaining("Warning"), 1);
}

// A client asks its host for the next hero: in deathmatch a hero comes in three variants, so the
// search moves through the variants before the next hero; elsewhere from hero to hero. A hero and
// variant the host's own record holds on the same team is passed over, and the host tells its
// client the outcome.
TEST_F(GameSession, TheHostMovesAClientsNextHeroPastTheOnesTaken)
{
    NetworkManager& network = *NetworkManager::Instance();
    Peer().Host();
    const int8_t first = int8_t(kFirstHeroId);
    const int8_t second = int8_t(NextHeroId(first));
    const int8_t third = int8_t(NextHeroId(second));
    const struct {
        const char* what;
        int32_t mode;
        int8_t variant;
        int8_t hero, heroVariant;
    } cases[] = {
        {"deathmatch, the next variant", GM_DEATHMATCH, 0, first, 1},
        {"deathmatch, past the last variant to a taken one", GM_DEATHMATCH, 2, second, 1},
        {"cooperative, past the taken hero", GM_COOPERATIVE, 0, third, 0},
    };
    for (const auto& c : cases) {
        game->GameMode = c.mode;
        NetworkManager::ClientInfo* host = network.GetLocalClient();
        NetworkManager::ClientInfo* client = network.FindClient(Peer().PeerId());
        ASSERT_NE(host, nullptr);
        ASSERT_NE(client, nullptr);
        *host = {.name = host->name, .heroId = second, .team = 1, .variant = 0, .steamId = host->steamId};
        *client = {.name = "peer", .heroId = first, .team = 1, .variant = c.variant, .steamId = client->steamId};
        Peer().Deliver({NetworkManager::GAME_EVENT, NetworkManager::CHANGE_HERO, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
        std::vector<std::pair<int, int>> told;
        for (const std::vector<uint8_t>& packet : Peer().Received())
            if (packet[0] == NetworkManager::PLAYER_INFO && packet.size() >= 22 &&
                TestSupport::NetworkPeer::Number(packet, 1, 8) == Peer().PeerId())
                told.push_back({packet[packet.size() - 8], packet[packet.size() - 6]});
        EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{c.hero, c.heroVariant}})) << c.what;
        client = network.FindClient(Peer().PeerId());
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->heroId, c.hero) << c.what;
        EXPECT_EQ(client->variant, c.heroVariant) << c.what;
    }
}

} // namespace
