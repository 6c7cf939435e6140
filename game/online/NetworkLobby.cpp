// The network manager's lobbies and joins: the host's lobby and its description, the lobby list,
// a client's join of a lobby, and the connection request and answer between a lobby's members and
// its owner.
#include "game/online/NetworkManager.h"

#include "engine/runtime/app/CommandLine.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Log.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/screens/LocalisedTexts.h"
#include "game/session/Game.h"
#include "platform/online/Client.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One above the four that JoinLobby and JoinGame let in; OnLobbyEnter treats a count that has
// reached it as full.
constexpr int kLobbyMembers = 5;
constexpr int kPrivateLobby = 1;
constexpr int kPublicLobby = 2;
constexpr uint32_t kEnterSuccess = 1;
// Load states of a record: joined as a client, hosting.
constexpr int32_t kJoined = 1;
// StartGame later raises the host's state to 3, and StartCheck waits until every record has 4.
constexpr int32_t kHosting = 2;

// Closes the menu's popup and opens the one of that key: OK, or CANCEL with its action.
void ReplacePopup(const char* key, Tessaly::GUIMainMenu::Callback cancel = nullptr)
{
    if (Tessaly::GUIMainMenu* menu = NetworkManager::MainMenu()) {
        menu->ClosePopup();
        menu->ShowPopup(key, cancel ? Tessaly::GUIMainMenu::kPopupOneButton : Tessaly::GUIMainMenu::kPopupNone,
                        nullptr, cancel);
    }
}

void ShowMenuPage(int32_t state)
{
    if (Tessaly::GUIMainMenu* menu = NetworkManager::MainMenu())
        menu->ShowPage(state);
}

int32_t LobbyNumber(Online::Matchmaking& matchmaking, uint64_t lobby, const char* key)
{
    // Text that does not begin with a number reads as 0, so a lobby without a readable map or mode
    // counts as map 0 or mode 0.
    return int32_t(std::strtol(matchmaking.GetLobbyData(lobby, key), nullptr, 10));
}

const char* ModeName(int32_t mode)
{
    // The table is indexed by the mode's value, so its order must be that of the enumeration, with
    // GM_TIMED_SURVIVAL last. A new mode needs both the table and the bound extended.
    static const char* const names[] = {"GM_COOPERATIVE", "GM_DEATHMATCH", "GM_TEAM_DEATHMATCH",
                                        "GM_CTF",         "GM_SURVIVAL",   "GM_TIMED_SURVIVAL"};
    return mode >= 0 && mode <= GM_TIMED_SURVIVAL ? names[mode] : "?";
}

const char* DifficultyName(uint32_t difficulty, bool display)
{
    static const char* const names[] = {"DIFF_EASY", "DIFF_NORMAL", "DIFF_HARD", "DIFF_INSANE"};
    static const char* const shown[] = {"Easy", "Normal", "Hard", "Insane"};
    // The value is unsigned, so one bound is enough: a negative number converted on the way in
    // becomes very large and gives "?".
    if (difficulty > DIFF_INSANE)
        return "?";
    return display ? shown[difficulty] : names[difficulty];
}

} // namespace

// Null while there is no game or no GUI yet, so callers have to test the result.
Tessaly::GUIMainMenu* NetworkManager::MainMenu()
{
    Game* game = Game::Instance();
    return game && game->GetGUI() ? game->GetGUI()->GetMainMenu() : nullptr;
}

std::string NetworkManager::LocalName() const
{
    return online_ && online_->Friends() ? online_->Friends()->GetPersonaName() : "";
}

// Sets up the host's own state at once, but only asks for the lobby. Its id arrives later through
// OnLobbyEnter, so true does not mean that the lobby exists.
bool NetworkManager::StartServer(bool privateLobby)
{
    if (!steamReady_)
        return false;
    // The old session is ended before any field of the new one is set.
    Disconnect();
    TESSALY_LOG_INFO("|Pardock %s", "StartServer()");
    TESSALY_LOG_INFO("|Pardock Network: starting server on %llx.", static_cast<unsigned long long>(localSteamId_));
    bytesSentThisSecond_ = bytesReceivedThisSecond_ = 0;
    // Forgets a join that was prepared but not carried out, so that it cannot be taken up while
    // hosting.
    pendingLobbyId_ = 0;
    if (Game* game = Game::Instance())
        game->GameType = GAME_NETWORK;
    host_ = true;
    StartVoice();
    clients_.clear();
    // Added right after the table was emptied, so the host's record starts out first.
    AddClient(LocalRecord(kHosting, 1));
    if (lobbyId_ == 0 && online_->Matchmaking()) {
        TESSALY_LOG_INFO("|Pardock %s", "CreateLobby()");
        online_->Matchmaking()->CreateLobby(privateLobby ? kPrivateLobby : kPublicLobby, kLobbyMembers);
    }
    return true;
}

// Prepares a join without making it: the lobby is only remembered in pendingLobbyId_, and JoinGame
// takes it from there.
void NetworkManager::StartClient(uint64_t lobby)
{
    if (!steamReady_)
        return;
    Disconnect();
    bytesSentThisSecond_ = bytesReceivedThisSecond_ = 0;
    if (Game* game = Game::Instance())
        game->GameType = GAME_NETWORK;
    TESSALY_LOG_INFO("|Pardock %s", "StartClient()");
    TESSALY_LOG_INFO("|Pardock Network: starting client on %llx.", static_cast<unsigned long long>(localSteamId_));
    host_ = false;
    pendingLobbyId_ = lobby;
    RequestLobbyList();
    StartVoice();
}

void NetworkManager::RequestLobbyList()
{
    Online::Matchmaking* matchmaking = online_ ? online_->Matchmaking() : nullptr;
    if (!matchmaking)
        return;
    ++lobbyListRequests_;
    // The filter applies to the next list request, so it has to be added before that request is
    // made.
    matchmaking->AddRequestLobbyListDistanceFilter(0);
    // The answer comes later, through lobbyList_, and is merged by OnLobbyList.
    lobbyList_.Bind(online_->Registry(), matchmaking->RequestLobbyList(),
                    [this](const Online::LobbyMatchList& list) { OnLobbyList(list.lobbiesMatching); });
}

// Merges the answer into lobbies_ instead of rebuilding it: unlisted lobbies go, known ones keep
// their place, new ones are added at the end.
void NetworkManager::OnLobbyList(uint32_t count)
{
    Online::Matchmaking* matchmaking = online_ ? online_->Matchmaking() : nullptr;
    if (!matchmaking)
        return;
    std::vector<uint64_t> listed;
    // The indices refer to the latest answer only, so the ids are copied out first and used from
    // then on.
    for (uint32_t i = 0; i < count; ++i)
        listed.push_back(matchmaking->GetLobbyByIndex(int(i)));
    for (auto entry = lobbies_.begin(); entry != lobbies_.end();) {
        if (std::find(listed.begin(), listed.end(), entry->lobbyId) != listed.end()) {
            ++entry;
            continue;
        }
        TESSALY_LOG_INFO("Removing unlisted lobby %llx", static_cast<unsigned long long>(entry->lobbyId));
        // Erasing gives the iterator to the following entry, which is why this path does not
        // advance it.
        entry = lobbies_.erase(entry);
    }
    for (uint64_t lobby : listed) {
        LobbyEntry read{matchmaking->GetLobbyData(lobby, "name"), matchmaking->GetLobbyOwner(lobby), lobby,
                        LobbyNumber(*matchmaking, lobby, "map"), LobbyNumber(*matchmaking, lobby, "mode")};
        auto known = std::find_if(lobbies_.begin(), lobbies_.end(),
                                  [lobby](const LobbyEntry& entry) { return entry.lobbyId == lobby; });
        if (known == lobbies_.end()) {
            lobbies_.push_back(read);
        } else {
            known->name = read.name;
            known->map = read.map;
        }
    }
}

void NetworkManager::OnLobbyCreated(uint64_t lobby)
{
    TESSALY_LOG_INFO("NetworkManager::OnLobbyCreated(0x%llx) ", static_cast<unsigned long long>(lobby));
    Online::Matchmaking* matchmaking = online_->Matchmaking();
    const Game* game = Game::Instance();
    if (!host_ || !matchmaking)
        return;
    // Lobby data is text, so the numbers are written in decimal, the form LobbyNumber reads back
    // in OnLobbyList and ConnectionAccepted.
    const std::string map = std::to_string(game ? game->GetCurrentMapIndex() : 0);
    const std::string mode = std::to_string(game ? game->GameMode : 0);
    matchmaking->SetLobbyData(lobby, "map", map.c_str());
    matchmaking->SetLobbyData(lobby, "name", LocalName().c_str());
    matchmaking->SetLobbyData(lobby, "mode", mode.c_str());
}

// Runs for the host entering its own lobby as well as for a joining client. The host then only
// publishes its description; the client goes on to ask the lobby's owner for a connection.
void NetworkManager::OnLobbyEnter(uint64_t lobby, uint32_t response)
{
    if (response != kEnterSuccess) {
        if (!host_) {
            TESSALY_LOG_INFO("NetworkManager::OnLobbyEnter FAILED.");
            JoinFailed();
        }
        return;
    }
    // Set before anything else, because UpdateGameDesc does nothing without a lobby id and
    // JoinFailed leaves the lobby by it.
    lobbyId_ = lobby;
    TESSALY_LOG_INFO("NetworkManager::OnLobbyEnter(0x%llx) ", static_cast<unsigned long long>(lobby));
    if (host_) {
        UpdateGameDesc();
        return;
    }
    Online::Matchmaking& matchmaking = *online_->Matchmaking();
    // The count now includes this client. Joining three members makes 4 and passes; if others
    // entered at the same moment and it reached 5, the client leaves again.
    if (matchmaking.GetNumLobbyMembers(lobby) >= kLobbyMembers) {
        JoinFailed();
        return;
    }
    hostSteamId_ = matchmaking.GetLobbyOwner(lobby);
    joinTimer_ = 0;
    // Set before the request goes out, as ConnectionAccepted disconnects when an answer arrives
    // that nobody is waiting for.
    connecting_ = true;
    const uint8_t request = REQUEST_CONNECTION;
    Send(&request, 1, hostSteamId_, false);
}

void NetworkManager::JoinFailed()
{
    LobbyLogout();
    ReplacePopup("ConnectionFailed");
}

void NetworkManager::LobbyLogout()
{
    if (lobbyId_ == 0)
        return;
    TESSALY_LOG_INFO("LobbyLogout( %llx )", static_cast<unsigned long long>(lobbyId_));
    if (Online::Matchmaking* matchmaking = online_ ? online_->Matchmaking() : nullptr) {
        // The host closes the lobby to newcomers while it is still a member and able to change it.
        if (host_)
            matchmaking->SetLobbyJoinable(lobbyId_, false);
        matchmaking->LeaveLobby(lobbyId_);
    }
    // Cleared even without matchmaking, so a second call does nothing.
    lobbyId_ = 0;
}

// Leaves the current lobby first, even if the new one then turns out to be full. True means only
// that the join was not refused for that reason; its outcome arrives in OnLobbyEnter.
bool NetworkManager::JoinLobby(uint64_t lobby)
{
    LobbyLogout();
    Online::Matchmaking* matchmaking = online_ ? online_->Matchmaking() : nullptr;
    if (matchmaking && matchmaking->GetNumLobbyMembers(lobby) > 3)
        return false;
    if (matchmaking)
        matchmaking->JoinLobby(lobby);
    return true;
}

bool NetworkManager::TryJoinLobby(uint64_t lobby)
{
    // The id 0 stands for no lobby and is stopped here, before JoinLobby would leave the current
    // one.
    return lobby != 0 && JoinLobby(lobby);
}

void NetworkManager::JoinGame(uint64_t lobby)
{
    Online::Matchmaking* matchmaking = online_ ? online_->Matchmaking() : nullptr;
    // Tested before anything is torn down: with four members already in, the current game and menu
    // stay as they are.
    if (!matchmaking || matchmaking->GetNumLobbyMembers(lobby) >= 4)
        return;
    ShowMenuPage(MMS_MENU);
    if (Game* game = Game::Instance())
        game->ChangeState(GS_MENU);
    StartClient(lobby);
    ReplacePopup("JoiningGame", &NetworkManager::JoinCancelled);
    // The remembered id is used up here, so one StartClient leads to at most one join from this
    // place.
    if (pendingLobbyId_ != 0) {
        JoinLobby(pendingLobbyId_);
        pendingLobbyId_ = 0;
    }
}

void NetworkManager::JoinCancelled()
{
    TESSALY_LOG_INFO("|Pardock %s", "Join CANCELLED");
    NetworkManager* network = Instance();
    // Acts only between the request and its answer, when there is a host to tell.
    if (!network || !network->connecting_ || network->hostSteamId_ == 0)
        return;
    const uint8_t packet = DISCONNECT;
    network->Send(&packet, 1, network->hostSteamId_, false);
    // The packet is pushed out before Disconnect ends the session it travels on.
    network->online_->Flush(kFlushMilliseconds);
    network->Disconnect();
}

void NetworkManager::HostDisconnected()
{
    // A client still waiting for its answer is not connected yet and ignores this.
    if (!connected_)
        return;
    TESSALY_LOG_INFO("HostDisconnected()");
    Disconnect();
    Game* game = Game::Instance();
    Tessaly::GUIMainMenu* menu = MainMenu();
    // A player who was still on the lobby page returns to the list of games; from anywhere else, a
    // running game included, the way leads to the main menu.
    if (game && game->GetState() == GS_MENU && menu && menu->GetState() == MMS_LOBBY) {
        TESSALY_LOG_INFO("BACK TO LOBBY");
        menu->ShowPage(MMS_JOIN_GAME);
    } else {
        TESSALY_LOG_INFO("BACK TO MENU!");
        ShowMenuPage(MMS_MENU);
        if (game)
            game->ChangeState(GS_MENU);
    }
    ReplacePopup("HostDisconnected");
}

// Publishes the texts a lobby list can show, under keys of their own beside the numeric "map" and
// "mode". Needs to be called again whenever the mode, map, difficulty or menu page changes, as the
// lobby keeps the last texts written.
void NetworkManager::UpdateGameDesc()
{
    Online::Matchmaking* matchmaking = online_ ? online_->Matchmaking() : nullptr;
    const Game* game = Game::Instance();
    if (!host_ || lobbyId_ == 0 || !matchmaking || !game)
        return;
    const Tessaly::GUIMainMenu* menu = MainMenu();
    // Outside the menu state the page counts as MMS_NONE, so a lobby whose game is running is
    // described as "Wait".
    const int32_t menuState = game->GetState() == GS_MENU && menu ? menu->GetState() : MMS_NONE;
    TESSALY_LOG_INFO("Updating game desc [mode = %s diff = %s map = %d state = %s menu = %s]", ModeName(game->GameMode),
                     DifficultyName(game->GameDifficulty, false), game->GetCurrentMapIndex(),
                     Game::StateName(game->GetState()), Tessaly::GUIMainMenu::StateName(menuState));
    const bool cooperative = game->GameMode == GM_COOPERATIVE;
    // Every mode other than cooperative is shown as "Survival", with a dash in place of the
    // campaign.
    const std::string mode = cooperative ? "Campaign" : "Survival";
    const std::string campaign =
        !cooperative ? " - " : (menu ? menu->GetCampaignName(std::size_t(game->GetCurrentEpisode())) : "");
    const std::string episode = GetMapName(game->GetCurrentMapIndex());
    const std::string difficulty = DifficultyName(game->GameDifficulty, true);
    const std::string available =
        menuState == MMS_CREATE_GAME || menuState == MMS_MISSION_END ? "PlayNow" : "Wait";
    TESSALY_LOG_INFO("New desc: [mode '%s' camp '%s' ep '%s' diff '%s' avail '%s']", mode.c_str(), campaign.c_str(),
                     episode.c_str(), difficulty.c_str(), available.c_str());
    matchmaking->SetLobbyData(lobbyId_, "dmode", mode.c_str());
    matchmaking->SetLobbyData(lobbyId_, "dcamp", campaign.c_str());
    matchmaking->SetLobbyData(lobbyId_, "depi", episode.c_str());
    matchmaking->SetLobbyData(lobbyId_, "ddiff", difficulty.c_str());
    matchmaking->SetLobbyData(lobbyId_, "davail", available.c_str());
}

void NetworkManager::AcceptConnection(uint64_t sender)
{
    const std::string name = PeerName(sender);
    if (FindClient(sender) != nullptr) {
        // Answering again would end the client's session (a second packet 24) and send the whole
        // table once more: a repeat is only counted.
        faults_.Note(sender, "repeated connection requests", name);
        return;
    }
    // The host's own record counts towards the limit.
    if (clients_.size() >= kMaxClients) {
        // The joiner hears at once (packet 25) rather than waiting out its join time.
        faults_.Note(sender, "connection requests to a full table", "Network: connection attempt from " + name +
                                                                       " rejected.");
        const uint8_t refused = DISCONNECT;
        Send(&refused, 1, sender, false);
        online_->Networking()->CloseP2PSessionWithUser(sender);
        return;
    }
    TESSALY_LOG_INFO("Got Packet::REQUEST_CONNECTION from [%s]", name.c_str());
    TESSALY_LOG_INFO("Network: new connection from %s accepted.", name.c_str());
    const uint8_t accepted = CONNECTION_ACCEPTED;
    // Sent ahead of the records below, since the joiner sets up its table when it handles this
    // answer.
    Send(&accepted, 1, sender, false);
    // No hero chosen yet: the new player's own record says the same, and this one is echoed back
    // to it.
    ClientInfo client;
    client.steamId = sender;
    client.heroId = int8_t(kRandomPlayerType);
    // Added before the loop, so the records sent include the newcomer's own.
    AddClient(client);
    for (const ClientInfo& record : clients_)
        SendPlayerInfo(record);
}

// Completes the join on the client: takes the sender as host, copies mode and map from the lobby,
// and adds and sends the local record with a team worked out from the table's size.
void NetworkManager::ConnectionAccepted(uint64_t sender)
{
    // An answer is valid only once and only while one is awaited; any other ends the session.
    if (connected_ || !connecting_) {
        Disconnect();
        return;
    }
    TESSALY_LOG_INFO("Got Packet::CONNECTION_ACCEPTED from [%s]", PeerName(sender).c_str());
    // The host's record may be there already, and a second one would also raise the count the team
    // depends on.
    if (FindClient(sender) == nullptr) {
        ClientInfo host;
        host.steamId = sender;
        AddClient(host);
    }
    if (Tessaly::GUIMainMenu* menu = MainMenu()) {
        menu->ShowPage(MMS_LOBBY);
        menu->ClosePopup();
    }
    hostSteamId_ = sender;
    connected_ = true;
    connecting_ = false;
    joinTimer_ = 0;
    Online::Matchmaking* matchmaking = online_->Matchmaking();
    const int32_t mode = matchmaking ? LobbyNumber(*matchmaking, lobbyId_, "mode") : 0;
    const int32_t map = matchmaking ? LobbyNumber(*matchmaking, lobbyId_, "map") : 0;
    if (Game* game = Game::Instance()) {
        game->GameMode = mode;
        TESSALY_LOG_INFO("Setting game mode to %d", mode);
        game->SetCurrentMapIndex(map);
        TESSALY_LOG_INFO("Setting current map to %d", map);
    }
    // Counted before the local record is added. With only the host in the table n is 1: deathmatch
    // gives team 3 and the team modes team 1; with n = 2 they give 4 and 2. Cooperative keeps
    // everyone in team 1.
    const int32_t n = int32_t(clients_.size());
    int8_t team = 1;
    if (mode == GM_DEATHMATCH)
        team = int8_t(n + 2);
    else if (mode != GM_COOPERATIVE)
        team = int8_t(n % 2 == 1 ? 1 : 2);
    AddClient(LocalRecord(kJoined, team));
    if (const ClientInfo* local = GetLocalClient())
        SendPlayerInfo(*local);
}

// Gives 0 for empty text, for any character that is not a digit of the base and for a number
// beyond 64 bits, so 0 can serve as "no id". "0x1F" reads as 1, then 1 x 16 + 15 = 31.
uint64_t NetworkManager::ParseId(std::string_view text)
{
    // The log writes ids in hexadecimal: "0x" followed by hexadecimal digits reads that form.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const uint64_t base = hex ? 16 : 10;
    if (hex)
        text.remove_prefix(2);
    uint64_t id = 0;
    for (char c : text) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : hex && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        // The limit is tested before multiplying, as the product itself would wrap. After
        // 1844674407370955161 a digit 5 still gives exactly UINT64_MAX, while for a 6 the limit
        // drops to 1844674407370955160 and the text is refused.
        if (digit < 0 || id > (UINT64_MAX - uint64_t(digit)) / base)
            return 0;
        id = id * base + uint64_t(digit);
    }
    return id;
}

uint64_t NetworkManager::CommandLineLobby(const char* commandLine)
{
    return ParseId(Tessaly::OptionValue(commandLine, "+connect_lobby"));
}

void NetworkManager::CheckCommandLineJoin()
{
    if (!checkCommandLine_)
        return;
    // Cleared before the join is tried, so the command line is looked at once even if that join is
    // refused.
    checkCommandLine_ = false;
    TESSALY_LOG_INFO("|Pardock checking for command line join...");
    if (const uint64_t lobby = CommandLineLobby(Tessaly::RawCommandLine()))
        JoinGame(lobby);
}
