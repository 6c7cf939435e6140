// The session packets' readers in the game session: a client's manager fed the packets its host
// sends, applying them to the session and its main menu.
#include "tests/game/session/GameSessionFixture.h"

#include <string>
#include <vector>

namespace {

constexpr uint64_t kHost = 0x01100001AFFEA56Full;

class NetworkReaders : public GameSession {
protected:
    void SetUp() override
    {
        GameSession::SetUp();
        network = NetworkManager::Instance();
        ASSERT_NE(network, nullptr);
        network->SetRole(false, true);
        network->SetHostSteamID(kHost);
    }
    void TearDown() override
    {
        network->SetRole(false, false);
        network->SetHostSteamID(0);
        GameSession::TearDown();
    }
    void FromHost(const std::vector<uint8_t>& packet) { network->Receive(kHost, packet.data(), uint32_t(packet.size())); }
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

TEST_F(NetworkReaders, GameStartLoadsTheListedMapAndAnOutsideIndexIsDropped)
{
    ASSERT_TRUE(StartScriptRan());
    ASSERT_GE(game->GetMapList().size(), 2u);
    {
        TestSupport::LogCapture log;
        FromHost(Packet(NetworkManager::INIT_GAME).Word(DIFF_HARD).Word(uint32_t(game->GetMapList().size())).Text("test").data);
        EXPECT_EQ(log.CountContaining("ERROR"), 1);
        EXPECT_EQ(game->GetState(), GS_MENU);
        EXPECT_FALSE(network->IsGameStarted());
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
    for (const Case& c : {Case{50, 1}, Case{106, 1}, Case{97, 4}}) {
        TestSupport::LogCapture log;
        Bytes board = Packet(NetworkManager::PLAYER_BOARD).Word(0x4000).Word(0).Word(0);
        board.data.insert(board.data.end(), {uint8_t(c.hero), 1, 0});
        board.Word(0).Word(0).Word(0).Word(3).Word(c.slot);
        FromHost(board.data);
        EXPECT_EQ(log.CountContaining("Warning"), 1) << c.hero << " " << c.slot;
        EXPECT_EQ(game->GetPlayerSlotByNetworkID(0x4000), nullptr);
    }
    TestSupport::LogCapture log;
    Bytes stat = Packet(NetworkManager::PLAYER_STAT);
    stat.data.insert(stat.data.end(), {0x21, 0x43, 2});
    stat.Word(0x43160000);
    FromHost(stat.data);
    EXPECT_TRUE(log.Has("!warning: player not found in tableboard."));
}

} // namespace
