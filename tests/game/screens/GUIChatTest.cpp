// The in-game chat in the game session with a test peer in the manager's session: typed lines go to
// the peer with the player's name, typed "-" commands stay here and only "netstat" toggles the
// network figures; received lines are only shown, the log keeps 50; the figures' ping lines, the
// connection icon's lag and the entry line's idle close.
#include "GameSessionFixture.h"

#include "engine/gui/GUIBase.h"
#include "game/screens/GUIChat.h"
#include "game/screens/GameFonts.h"
#include "game/screens/HUDDrawing.h"
#include "platform/KeyCodes.h"
#include "platform/WindowMessage.h"

#include <string>
#include <vector>

namespace {

using Tessaly::GUIChat;
using Tessaly::GUIInput::Character;

constexpr uint32_t kTaken = 64;
constexpr uint32_t kEnter = 13;

bool SameChatColour(const Tessaly::Vector4& a, const Tessaly::Vector4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

class ChatSession : public GameSession {
protected:
    void SetUp() override
    {
        GameSession::SetUp();
        network = NetworkManager::Instance();
        ASSERT_NE(network, nullptr);
        chat = game->GetGUI()->GetChat();
        ASSERT_NE(chat, nullptr);
    }
    // Enter opens the line, the text is typed character by character, Enter closes it.
    void Type(const std::string& text)
    {
        EXPECT_EQ(chat->HandleInput(Character, kEnter, 0), kTaken);
        EXPECT_TRUE(chat->IsTyping());
        for (const char c : text)
            EXPECT_EQ(chat->HandleInput(Character, uint8_t(c), 0), kTaken);
        chat->HandleInput(Character, kEnter, 0);
        EXPECT_FALSE(chat->IsTyping());
    }
    // The texts of the chat packets the peer received since the last look.
    static std::vector<std::string> ChatsAtPeer()
    {
        std::vector<std::string> texts;
        for (const std::vector<uint8_t>& packet : Peer().Received())
            if (packet.size() >= 5 && packet[0] == NetworkManager::CHAT_MESSAGE)
                texts.emplace_back(packet.begin() + 5, packet.end());
        return texts;
    }
    // A chat packet as a peer sends it.
    static std::vector<uint8_t> ChatPacket(const std::string& text)
    {
        std::vector<uint8_t> bytes = {NetworkManager::CHAT_MESSAGE};
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(text.size() >> (8 * i)));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    }
    // The manager joins the peer's game and the session plays it: the chat is on the screen.
    void PlayANetworkGame()
    {
        Peer().Client();
        game->GameType = GAME_NETWORK;
        game->ChangeState(GS_GAME);
        ASSERT_EQ(chat->GetParent(), game->GetGUI()->GetRoot());
    }

    NetworkManager* network = nullptr;
    GUIChat* chat = nullptr;
};

TEST_F(ChatSession, ATypedLineGoesToThePeerAsNameColonText)
{
    Peer().Host();
    Type("hello");
    const std::string name = FitTextToWidth(GetChatFont(20.0f), game->GetPlayerName(), 128.0f);
    EXPECT_EQ(ChatsAtPeer(), std::vector<std::string>{name + ": hello"});
    EXPECT_EQ(chat->GetLines(), std::vector<std::string>{"hello"});
    // Enter on an empty line closes it and sends nothing.
    Type("");
    EXPECT_TRUE(ChatsAtPeer().empty());
    EXPECT_EQ(chat->GetLines().size(), 1u);
}

TEST_F(ChatSession, TypedCommandsStayHereAndOnlyNetstatTogglesTheFigures)
{
    Peer().Host();
    const struct {
        const char* typed;
        bool toggles;
    } cases[] = {{"-netstat", true}, {"-netstat x", true}, {"-NETSTAT", false}, {"-netstats", false}};
    for (const auto& c : cases) {
        const bool before = chat->IsStatisticsShown();
        Type(c.typed);
        EXPECT_EQ(chat->IsStatisticsShown(), before != c.toggles) << c.typed;
        EXPECT_EQ(chat->GetLines().back(), c.typed);
        EXPECT_TRUE(ChatsAtPeer().empty()) << c.typed;
    }
}

TEST_F(ChatSession, TheEntryTakesSixtyThreeMappedCharactersAndEscapeDropsIt)
{
    chat->HandleInput(Character, kEnter, 0);
    // A character the game's font map lacks is ignored.
    chat->HandleInput(Character, 0x4E00, 0);
    EXPECT_EQ(chat->GetEntry(), "");
    for (int i = 0; i < 70; ++i)
        chat->HandleInput(Character, 'a', 0);
    EXPECT_EQ(chat->GetEntry(), std::string(GUIChat::kMaxEntry, 'a'));
    chat->HandleInput(Character, 8, 0);
    EXPECT_EQ(chat->GetEntry().size(), GUIChat::kMaxEntry - 1);
    chat->HandleInput(Character, 27, 0);
    EXPECT_FALSE(chat->IsTyping());
    EXPECT_EQ(chat->GetEntry(), "");
    EXPECT_TRUE(chat->GetLines().empty());
}

TEST_F(ChatSession, AReceivedLineIsShownAsSentAndNeverRunsACommand)
{
    ASSERT_NO_FATAL_FAILURE(PlayANetworkGame());
    Peer().Deliver(ChatPacket("peer: hi"));
    Peer().Deliver(ChatPacket("-netstat"));
    EXPECT_EQ(chat->GetLines(), (std::vector<std::string>{"peer: hi", "-netstat"}));
    EXPECT_FALSE(chat->IsStatisticsShown());
}

TEST_F(ChatSession, TheLogKeepsTheLatestFiftyLines)
{
    for (int i = 0; i <= 50; ++i)
        chat->AddLine("line " + std::to_string(i), false);
    ASSERT_EQ(chat->GetLines().size(), GUIChat::kMaxLines);
    EXPECT_EQ(chat->GetLines().front(), "line 1");
    EXPECT_EQ(chat->GetLines().back(), "line 50");
}

TEST_F(ChatSession, ThePingLinesTakeTheirColourFromTheLatencyAndTheIconFromTheLag)
{
    Peer().Host();
    NetworkManager::ClientInfo* peer = network->FindClient(Peer().PeerId());
    ASSERT_NE(peer, nullptr);
    peer->name = "peer";
    const Tessaly::Vector4 green{0, 1, 0, 1}, yellow{1, 1, 0, 1}, red{1, 0, 0, 1};
    const struct {
        int32_t latency;
        Tessaly::Vector4 colour;
        bool icon;
    } cases[] = {{200, green, false}, {201, yellow, false}, {500, yellow, false}, {501, red, true}};
    for (const auto& c : cases) {
        peer->latency = c.latency;
        const std::vector<GUIChat::PeerLine> lines = GUIChat::PeerLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "peer ping: " + std::to_string(c.latency));
        EXPECT_TRUE(SameChatColour(lines[0].colour, c.colour)) << c.latency;
        // The lag is the mean of the last four seconds' figures.
        for (int second = 0; second < 4; ++second)
            network->UpdateTimers(1100000);
        EXPECT_EQ(network->GetAverageLatency(), c.latency);
        EXPECT_EQ(GUIChat::ShowsConnectionIcon(), c.icon) << c.latency;
    }
    EXPECT_EQ(GUIChat::FiguresLine().rfind("Network: sent ", 0), 0u);
    EXPECT_NE(GUIChat::FiguresLine().find("Lag = 501"), std::string::npos);
    // An unmeasured peer has no line.
    peer->latency = -1;
    EXPECT_TRUE(GUIChat::PeerLines().empty());
}

TEST_F(ChatSession, TheHostIsMarkedInAClientsPingLines)
{
    Peer().Client();
    NetworkManager::ClientInfo* host = network->FindClient(Peer().PeerId());
    ASSERT_NE(host, nullptr);
    host->name = "owner";
    host->latency = 40;
    const std::vector<GUIChat::PeerLine> lines = GUIChat::PeerLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "owner [Host] ping: 40");
}

// The chat off the screen, drawn by the test alone: each draw counts one frame.
TEST_F(ChatSession, F11TogglesTheFigures)
{
    ASSERT_EQ(chat->GetParent(), nullptr);
    for (const bool shown : {true, false}) {
        for (const bool down : {true, false}) {
            platform::WindowMessage message;
            message.type = down ? platform::WindowMessageType::KeyDown : platform::WindowMessageType::KeyUp;
            message.key = platform::KEY_F1 + 10;
            Input::Instance()->HandleMessage(Application::Instance()->GetWindow(), message);
            Frame(1.0 / 60.0);
            chat->Draw();
        }
        EXPECT_EQ(chat->IsStatisticsShown(), shown);
    }
}

TEST_F(ChatSession, AnOpenLineClosesAfterTwentySecondsWithoutAKey)
{
    ASSERT_EQ(chat->GetParent(), nullptr);
    chat->HandleInput(Character, kEnter, 0);
    // The chat's draw counts the frame's time.
    const auto frame = [this] {
        Frame(0.25);
        chat->Draw();
    };
    for (int i = 0; i < 79; ++i)
        frame();
    EXPECT_TRUE(chat->IsTyping());
    frame();
    frame();
    EXPECT_FALSE(chat->IsTyping());
}

} // namespace
