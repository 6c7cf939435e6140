#include "game/online/fuzz/PacketGame.h"

#include "engine/runtime/app/Timer.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptManager.h"
#include "game/ProgramRegistrations.h"
#include "game/online/NetworkManager.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/screens/VideoPlayer.h"
#include "game/session/Game.h"
#include "platform/Environment.h"
#include "platform/online/Client.h"
#include "platform/online/Service.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<uint64_t> g_now{1000000};

uint64_t DrivenCounter()
{
    return g_now.load();
}

// How long a step of the set-up may take in real time before the process gives up.
constexpr auto kSetUpBound = std::chrono::minutes(1);

// Aborts, so that the fuzzer keeps the input that left the game unable to start again.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "packet game: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::filesystem::path TemporaryFolder(const char* prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        Fail("no temporary folder");
    return pattern;
}

// The build folder that holds this program: the first folder above it with a CMakeCache.txt (its
// "base" folder holds the sample packs).
std::filesystem::path BuildRoot()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path())
        if (std::filesystem::exists(folder / "CMakeCache.txt"))
            return folder;
    Fail("the program does not lie in a build folder");
}

PacketGame* g_game = nullptr;

} // namespace

PacketGame& PacketGame::Of(Role role)
{
    if (!g_game) {
        g_game = new PacketGame(role);
        std::atexit(&PacketGame::AtExit);
    }
    return *g_game;
}

PacketGame::PacketGame(Role role) : role_(role)
{
    StartTree();
    SignInPeer();
    if (role_ == Role::Host)
        HostWithPeer();
    else
        JoinPeer();
}

void PacketGame::StartTree()
{
    // The libraries' drivers are real environment variables, set before the harness starts any
    // thread; the game's own settings go in the process's table (platform/Environment.h), which a
    // running thread may read while they are set.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    platform::OverrideEnvironment("TESSALY_RENDER_DEVICE", "recording");
    settings_ = TemporaryFolder("tessaly-fuzz-settings");
    platform::OverrideEnvironment("XDG_DATA_HOME", settings_.string());
    serviceState_ = TemporaryFolder("tessaly-fuzz-service");
    service_ = std::make_unique<Online::Service>(serviceState_.string());
    std::string error;
    if (!service_->Start(0, error))
        Fail(error.c_str());
    platform::OverrideEnvironment("TESSALY_ONLINE", "127.0.0.1:" + std::to_string(service_->Port()));
    platform::OverrideEnvironment("TESSALY_ONLINE_USER", "host");
    if (chdir(BuildRoot().c_str()) != 0)
        Fail("cannot enter the build folder");
    Tessaly::Timer::SetCounterSource(&DrivenCounter);
    Tessaly::VideoPlayer::SetClock([] { return g_now.load() / 1000; });
    root_ = new Tessaly::Plugins();
    Tessaly::StartupRegistration registration;
    AddProgramRegistrations(registration, "");
    registration.RegisterEnginePlugins(root_);
    registration.RegisterGamePlugins(root_, "");
    Tessaly::BuildTypeCompatibilityTable();
    root_->PreInit();
    root_->Start();
    root_->onAllPluginsInit();
    game_ = Game::Instance();
    network_ = NetworkManager::Instance();
    if (!game_ || !network_ || !network_->IsSteamReady())
        Fail("the game or its network manager did not start");
    DetachMainMenu();
    Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance();
    FramesUntil("the start script", [&] { return scripts->Evaluate("KILL_COMBO_TIME", nullptr).ToFloat() > 0.0f; },
                0.001);
}

void PacketGame::DetachMainMenu()
{
    if (GameGUI* gui = game_->GetGUI(); gui && gui->GetMainMenu() && gui->GetMainMenu()->GetParent())
        gui->GetMainMenu()->GetParent()->RemoveChild(gui->GetMainMenu());
}

void PacketGame::SignInPeer()
{
    peer_ = std::make_unique<Online::Client>();
    std::string reason;
    if (peer_->Init("127.0.0.1", service_->Port(), "peer", peerKey_, reason) != Online::Client::InitResult::SignedIn)
        Fail(reason.c_str());
    handles_.push_back(peer_->Register<Online::LobbyCreated>(
        [this](const Online::LobbyCreated& created) { peerLobby_ = created.lobby; }));
    handles_.push_back(peer_->Register<Online::LobbyEnter>(
        [this](const Online::LobbyEnter& entered) { peerEntered_ = entered.response == 1; }));
    handles_.push_back(peer_->Register<Online::P2PSessionRequest>(
        [this](const Online::P2PSessionRequest& request) { peer_->Networking()->AcceptP2PSessionWithUser(request.remote); }));
}

void PacketGame::HostWithPeer()
{
    const uint64_t peerId = peer_->User()->GetSteamID();
    if (!network_->StartServer(false))
        Fail("the manager does not host");
    FramesUntil("the host's lobby", [&] { return network_->GetLobbyId() != 0; }, 0.0);
    peerEntered_ = false;
    peer_->Matchmaking()->JoinLobby(network_->GetLobbyId());
    // The host takes the sessions of its lobby's members alone: it must see the peer there first.
    FramesUntil("the peer in the host's lobby", [&] {
        const Online::Matchmaking* seen = network_->GetOnline()->Matchmaking();
        for (int i = 0; peerEntered_ && i < seen->GetNumLobbyMembers(network_->GetLobbyId()); ++i)
            if (seen->GetLobbyMemberByIndex(network_->GetLobbyId(), i) == peerId)
                return true;
        return false;
    }, 0.0);
    peerLobby_ = network_->GetLobbyId();
    const uint8_t request = NetworkManager::REQUEST_CONNECTION;
    SendFromPeer(&request, 1);
    FramesUntil("the peer in the host's table", [&] { return network_->FindClient(peerId) != nullptr; }, 0.0);
    NetworkManager::ClientInfo* record = network_->FindClient(peerId);
    record->loadState = 3;
    record->inGame = true;
    game_->SetSceneName("test");
    network_->StartGame();
    FramesUntil("the level loaded", [&] { return game_->GetState() == GS_WAITING_FOR_GAME; });
    const uint8_t loaded[13] = {NetworkManager::GAME_EVENT, NetworkManager::CLIENT_LOADED};
    SendFromPeer(loaded, sizeof loaded);
    FramesUntil("the host's game", [&] { return game_->GetState() == GS_GAME; }, 1.0 / 60.0);
}

void PacketGame::JoinPeer()
{
    peerLobby_ = 0;
    peerEntered_ = false;
    peer_->Matchmaking()->CreateLobby(2, 5);
    FramesUntil("the peer's lobby", [&] { return peerLobby_ != 0 && peerEntered_; }, 0.0);
    peer_->Matchmaking()->SetLobbyData(peerLobby_, "mode", std::to_string(game_->GameMode).c_str());
    peer_->Matchmaking()->SetLobbyData(peerLobby_, "map", "0");
    peer_->Networking()->AcceptP2PSessionWithUser(network_->GetLocalSteamID());
    requestSeen_ = false;
    network_->JoinGame(peerLobby_);
    FramesUntil("the manager's connection request", [&] { return requestSeen_; }, 0.0);
    const uint8_t accepted = NetworkManager::CONNECTION_ACCEPTED;
    SendFromPeer(&accepted, 1);
    FramesUntil("the manager connected", [&] { return network_->IsConnected(); }, 0.0);
    std::vector<uint8_t> start = {NetworkManager::INIT_GAME, DIFF_NORMAL, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    for (char c : std::string("test"))
        start.push_back(uint8_t(c));
    SendFromPeer(start.data(), start.size());
    FramesUntil("the level loaded", [&] { return game_->GetState() == GS_WAITING_FOR_GAME; });
    const uint8_t started[13] = {NetworkManager::GAME_EVENT, NetworkManager::START_GAME};
    SendFromPeer(started, sizeof started);
    FramesUntil("the client's game", [&] { return game_->GetState() == GS_GAME; }, 0.0);
}

bool PacketGame::Ready() const
{
    const bool session = role_ == Role::Host
                             ? network_->IsHost() && network_->FindClient(peer_->User()->GetSteamID()) != nullptr
                             : network_->IsConnected();
    return session && network_->IsGameStarted() && game_->GetState() == GS_GAME && peer_->User()->BLoggedOn();
}

void PacketGame::Restart()
{
    network_->Disconnect();
    if (peerLobby_ != 0)
        peer_->Matchmaking()->LeaveLobby(peerLobby_);
    peerLobby_ = 0;
    // A new peer client each time: the last input may have left the old one's sessions closed or
    // refused. It signs in with the same key, as a restarted program does: the service records each
    // new key for good and bounds how many one address makes, so a new key per input would fill
    // its record and then be refused.
    handles_.clear();
    peer_->Shutdown();
    peer_.reset();
    SignInPeer();
    game_->ChangeState(GS_MENU);
    FramesUntil("the menu", [&] { return game_->GetState() == GS_MENU; });
    // A mission's end shows the main menu, whose main page would leave the next session.
    DetachMainMenu();
    if (role_ == Role::Host)
        HostWithPeer();
    else
        JoinPeer();
}

void PacketGame::Play(const uint8_t* data, std::size_t size)
{
    const uint64_t peerId = peer_->User()->GetSteamID();
    std::size_t at = 0;
    for (std::size_t packets = 0; packets < kPacketsPerInput && at + 2 <= size; ++packets) {
        const std::size_t length = std::min<std::size_t>(data[at] | std::size_t(data[at + 1]) << 8, size - at - 2);
        at += 2;
        // A copy of exactly the packet's size, so that a read past it shows.
        std::unique_ptr<uint8_t[]> packet(new uint8_t[length ? length : 1]);
        std::copy(data + at, data + at + length, packet.get());
        at += length;
        network_->Receive(peerId, packet.get(), uint32_t(length));
        Frame(1.0 / 60.0);
    }
    // Made again here rather than before the next input, so that an input after which the game
    // cannot start again is the one the fuzzer keeps.
    if (!Ready())
        Restart();
}

void PacketGame::Frame(double seconds)
{
    g_now += uint64_t(seconds * 1000000.0 + 0.5);
    root_->Update();
    PumpPeer();
}

void PacketGame::PumpPeer()
{
    if (!peer_)
        return;
    peer_->RunCallbacks();
    Online::Networking* networking = peer_->Networking();
    uint32_t size = 0;
    while (networking && networking->IsP2PPacketAvailable(&size, 0)) {
        std::vector<uint8_t> packet(size);
        uint64_t sender = 0;
        if (!networking->ReadP2PPacket(packet.data(), size, &size, &sender, 0))
            break;
        requestSeen_ |= packet == std::vector<uint8_t>{NetworkManager::REQUEST_CONNECTION};
        if (!packet.empty() && packet[0] == NetworkManager::PING) {
            const uint8_t pong = NetworkManager::PONG;
            SendFromPeer(&pong, 1);
        }
    }
}

void PacketGame::SendFromPeer(const uint8_t* bytes, std::size_t size)
{
    if (Online::Networking* networking = peer_->Networking())
        networking->SendP2PPacket(network_->GetLocalSteamID(), bytes, uint32_t(size), 2, 0);
}

template <typename Condition>
void PacketGame::FramesUntil(const char* what, Condition condition, double seconds)
{
    const auto limit = std::chrono::steady_clock::now() + kSetUpBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            std::fprintf(stderr, "packet game: waited a minute for %s\n", what);
            Fail("the set-up did not finish");
        }
        Frame(seconds);
    }
}

void PacketGame::AtExit()
{
    PacketGame* game = g_game;
    if (!game)
        return;
    // The process ends here, with the tree still running: the statics it made after this handler
    // was registered are already destroyed, so taking it down would use them. Only the temporary
    // folders go; every input has run by now (a replay reads all its inputs before the first).
    std::filesystem::remove_all(game->settings_);
    std::filesystem::remove_all(game->serviceState_);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
