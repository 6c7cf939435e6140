// The network manager's session: signing in to the online service, sending, and reading the peer
// packets with their sender checks, relaying and connection packets.
#include "game/online/NetworkManager.h"
#include "platform/Environment.h"

#include "engine/runtime/app/Log.h"
#include "game/online/BitStream.h"
#include "game/online/SignInRetry.h"
#include "game/online/VoiceChat.h"
#include "game/session/Game.h"
#include "game/settings/MadeAccountName.h"
#include "game/settings/SettingsFolder.h"
#include "platform/online/Client.h"
#include "platform/online/ServiceAddress.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <cstdlib>

namespace {

// The host-only packets (by id): a client never sends them.
constexpr std::array<bool, 28> kHostOnly = [] {
    std::array<bool, 28> table{};
    for (uint8_t id : {2, 8, 9, 11, 17, 18, 20, 21, 24})
        table[id] = true;
    return table;
}();

// The game events only the host sends.
bool HostOnlyEvent(uint32_t kind)
{
    switch (kind) {
    case 1: case 2: case 3: case 6: case 7: case 9: case 14: case 16: case 17:
        return true;
    default:
        return false;
    }
}

// The game packets whose reader waits for the game start (before it, they are dropped unrelayed).
constexpr std::array<bool, 28> kNeedsGameStarted = [] {
    std::array<bool, 28> table{};
    for (uint8_t id = 1; id <= 22; ++id)
        table[id] = id != 10 && id != 11 && id != 15;
    return table;
}();

// A client's hits: the host sends them on as it judged them (ReadHealthChange, ReadDamage), not
// as they came.
constexpr std::array<bool, 28> kJudgedByHost = [] {
    std::array<bool, 28> table{};
    table[NetworkManager::HEALTH_CHANGE] = true;
    table[NetworkManager::DAMAGE] = true;
    return table;
}();

bool Handled(uint8_t id)
{
    return id <= NetworkManager::PONG && id != 12 && id != 13;
}

// The account's key from the settings folder, made there at its first sign-in; without a folder, a
// key for this run alone (an Info line); with a key file that cannot be read or written, a key for
// this run alone, one error line that names the file and says what it costs, and that in `notice`
// for the online pages. A later sign-in of the run takes the same key (and the same notice).
Online::Identity LoadIdentity(const std::string& account, std::string& notice)
{
    static std::map<std::string, std::pair<Online::Identity, std::string>> runOnly;
    const std::string folder = Tessaly::PrepareSettingsFolder();
    Online::Identity identity;
    std::string error;
    notice.clear();
    if (!folder.empty() && Online::Identity::LoadOrCreate(folder + Online::IdentityFileName(account), identity, error))
        return identity;
    if (const auto found = runOnly.find(account); found != runOnly.end()) {
        notice = found->second.second;
        return found->second.first;
    }
    if (folder.empty()) {
        TESSALY_LOG_INFO("online identity for this run only (no settings folder)");
    } else {
        notice = "Online play uses a key for this run only: " + error + ". Statistics, achievements and friends "
                 "go to an id that is gone when the game ends; make the file readable and start the game again.";
        TESSALY_LOG_PLAIN_ERROR("%s", notice.c_str());
    }
    return runOnly.emplace(account, std::make_pair(Online::Identity::Generate(), notice)).first->second.first;
}

// The service turned the sign-in down for good: one error line that says what to do.
void LogSignInFailed(const std::string& reason)
{
    TESSALY_LOG_PLAIN_ERROR("Online service: the sign-in failed (%s), so online play is off. Sign in under another "
                            "name (TESSALY_ONLINE_USER) and start the game again.",
                            reason.c_str());
}

// The keys of the services this program has met, kept beside its identities. A service on this
// machine is not remembered: no one stands between to present another key, and a local service
// (like the ones tests start) takes a new port, and may take a new key, on every run.
Online::KnownServices KnownServicesFor(const std::string& host)
{
    const std::string folder = Tessaly::PrepareSettingsFolder();
    if (folder.empty() || Online::KnownServices::OnThisMachine(host))
        return Online::KnownServices();
    return Online::KnownServices(folder + Online::KnownServices::kFileName);
}

// The little-endian value of `size` bytes at data[at], 0 when the packet is shorter.
uint64_t ReadAt(const uint8_t* data, uint32_t length, uint32_t at, uint32_t size)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < size && at + i < length; ++i)
        value |= uint64_t(data[at + i]) << (8 * i);
    return value;
}

} // namespace

bool NetworkManager::IsValidSteamId(uint64_t id)
{
    const uint32_t account = static_cast<uint32_t>(id);
    const uint32_t instance = static_cast<uint32_t>(id >> 32) & 0xFFFFFu;
    const uint32_t type = static_cast<uint32_t>(id >> 52) & 0xFu;
    const uint32_t universe = static_cast<uint32_t>(id >> 56);
    if (type < 1 || type > 10 || universe < 1 || universe > 5)
        return false;
    if (type == 1)
        return account != 0 && instance <= 2;
    if (type == 7)
        return account != 0 && instance == 0;
    return true;
}

void NetworkManager::SignIn()
{
    if (online_ || signInRetry_)
        return;
    Online::ServiceAddress address = Online::ReadServiceAddress();
    // Without a name from the environment the service would be asked to sign in no one.
    if (address.account.empty())
        address.account = Tessaly::MadeAccountName();
    if (address.use == Online::ServiceAddress::Use::Off) {
        TESSALY_LOG_INFO("online play is off (%s)", address.reason.c_str());
        return;
    }
    if (address.use == Online::ServiceAddress::Use::Refused) {
        TESSALY_LOG_PLAIN_ERROR("%s", address.reason.c_str());
        return;
    }
    auto client = std::make_unique<Online::Client>();
    std::string reason;
    Online::KnownServices services = KnownServicesFor(address.host);
    const Online::Identity identity = LoadIdentity(address.account, identityNotice_);
    onlineNotice_ = identityNotice_;
    const auto result = client->Init(address.host, address.port, address.account, identity, services, reason);
    if (result == Online::Client::InitResult::SignedIn) {
        SignedIn(std::move(client));
        return;
    }
    if (result == Online::Client::InitResult::NoService) {
        TESSALY_LOG_INFO("online play is off (%s); start the online service to play online", reason.c_str());
    } else if (result == Online::Client::InitResult::TryLater) {
        TESSALY_LOG_INFO("online play waits: %s; the game signs in again on its own", reason.c_str());
        onlineNotice_ = "Online play waits for the online service, which asked to try again; the game signs in on "
                        "its own once it can.";
        if (!identityNotice_.empty())
            onlineNotice_ += " " + identityNotice_;
        signInRetry_ = std::make_unique<SignInRetry>(
            SignInRetry::Request{address.host, address.port, address.account, identity, services});
    } else {
        LogSignInFailed(reason);
    }
}

uint32_t NetworkManager::GetSignInWaitMs() const
{
    return signInRetry_ ? signInRetry_->WaitMs() : 0;
}

void NetworkManager::UpdateSignIn()
{
    if (!signInRetry_)
        return;
    std::unique_ptr<Online::Client> client = signInRetry_->Poll();
    if (client) {
        signInRetry_.reset();
        onlineNotice_ = identityNotice_;
        SignedIn(std::move(client));
        TakePlayerName();
        return;
    }
    if (!signInRetry_->GaveUp())
        return;
    LogSignInFailed(signInRetry_->Reason());
    signInRetry_.reset();
    onlineNotice_ = identityNotice_;
}

void NetworkManager::SignedIn(std::unique_ptr<Online::Client> client)
{
    online_ = std::move(client);
    TESSALY_LOG_INFO("|Pardock %s", "signed in to the online service");
    steamReady_ = online_->Networking() != nullptr;
    if (Online::User* user = online_->User()) {
        localIdValid_ = IsValidSteamId(user->GetSteamID());
        if (localIdValid_)
            localSteamId_ = user->GetSteamID();
    }
    callbacks_.push_back(online_->Register<Online::GameLobbyJoinRequested>(
        [this](const Online::GameLobbyJoinRequested& request) { JoinGame(request.lobby); }));
    callbacks_.push_back(online_->Register<Online::P2PSessionRequest>(
        [this](const Online::P2PSessionRequest& request) { OnSessionRequest(request.remote); }));
    callbacks_.push_back(online_->Register<Online::P2PSessionConnectFail>(
        [this](const Online::P2PSessionConnectFail& failure) { OnSessionFailed(failure.remote); }));
    callbacks_.push_back(online_->Register<Online::LobbyCreated>(
        [this](const Online::LobbyCreated& created) { OnLobbyCreated(created.lobby); }));
    callbacks_.push_back(online_->Register<Online::LobbyEnter>(
        [this](const Online::LobbyEnter& entered) { OnLobbyEnter(entered.lobby, entered.response); }));
}

void NetworkManager::onAllPluginsInit()
{
    PluginNode::onAllPluginsInit();
    TakePlayerName();
    voice_ = std::make_unique<VoiceChat>(*this);
}

void NetworkManager::TakePlayerName()
{
    Game* game = Game::Instance();
    if (!steamReady_ || !game)
        return;
    std::string name = game->Utf8ToFontText(LocalName());
    if (name.empty())
        name = platform::ReadEnvironment("USER").value_or("").substr(0, kMaxName);
    if (!name.empty())
        game->SetPlayerName(name);
}

void NetworkManager::Uninit()
{
    signInRetry_.reset();
    Disconnect();
    voice_.reset();
    callbacks_.clear();
    lobbyList_.Cancel();
    if (online_) {
        online_->Shutdown();
        online_.reset();
        TESSALY_LOG_INFO("|Pardock %s", "online service client shut down");
    }
    steamReady_ = false;
    PluginNode::Uninit();
}

void NetworkManager::Disconnect()
{
    ++disconnects_;
    TESSALY_LOG_INFO("|Pardock %s", "NetworkManager::Disconnect()");
    std::fill(std::begin(latencySamples_), std::end(latencySamples_), 0);
    latencySampleIndex_ = 0;
    if (steamReady_) {
        if (voice_)
            voice_->Stop();
        if (host_ || connected_) {
            const uint8_t packet = DISCONNECT;
            Send(&packet, 1, 0, true);
            online_->Flush(kFlushMilliseconds);
        }
        for (const ClientInfo& client : clients_)
            if (client.steamId != localSteamId_)
                online_->Networking()->CloseP2PSessionWithUser(client.steamId);
        LobbyLogout();
        clients_.clear();
        lobbies_.clear();
    }
    hostSteamId_ = 0;
    lobbyId_ = 0;
    host_ = false;
    connected_ = false;
    connecting_ = false;
    joinTimer_ = 0;
    gameStarted_ = false;
    bytesSentThisSecond_ = 0;
    // The session's fault counts are summed up in the log and start again with the next one.
    faults_.Clear();
}

void NetworkManager::Send(const void* data, uint32_t length, uint64_t exceptId, bool broadcast)
{
    if (!steamReady_ || !online_->Networking())
        return;
    Online::Networking& networking = *online_->Networking();
    const auto sendTo = [&](uint64_t remote) {
        networking.SendP2PPacket(remote, data, length, 2, 0);
        bytesSentThisSecond_ += length;
    };
    if (!broadcast) {
        if (exceptId != localSteamId_)
            sendTo(exceptId);
    } else if (host_) {
        for (const ClientInfo& client : clients_)
            if (client.steamId != exceptId && client.steamId != localSteamId_)
                sendTo(client.steamId);
    } else if (connected_) {
        sendTo(hostSteamId_);
    }
}

void NetworkManager::Update()
{
    UpdateSignIn();
    if (!steamReady_)
        return;
    online_->RunCallbacks();
    // A program started with "+connect_lobby" joins at its first menu frame; with a main menu, its
    // main page joins once it has appeared (and left any session).
    if (const Game* game = Game::Instance(); checkCommandLine_ && game && game->GetState() == GS_MENU && !MainMenu())
        CheckCommandLineJoin();
    const int64_t delta = timer_.Update();
    if (!host_ && connecting_) {
        joinTimer_ += uint64_t(delta > 0 ? delta : 0);
        if (Tessaly::Time::IsElapsed(int64_t(joinTimer_), kJoinSeconds)) {
            TESSALY_LOG_INFO("Network: no answer from the host, the join failed.");
            Disconnect();
            JoinFailed();
        }
    }
    UpdateVoice();
    UpdateTimers(delta);
    SendPendingCreatureStates();
    ReadPackets();
    DrainUnreadChannels();
    faults_.Summarise();
}

void NetworkManager::ReadPackets()
{
    static uint8_t buffer[kPacketBufferSize];
    uint32_t size = 0;
    uint32_t bytes = 0;
    for (int packets = 0; packets < kPacketsPerFrame && bytes < kBytesPerFrame; ++packets) {
        if (!online_ || !online_->Networking() || !online_->Networking()->IsP2PPacketAvailable(&size, 0))
            break;
        uint64_t sender = 0;
        uint32_t read = 0;
        if (!online_->Networking()->ReadP2PPacket(buffer, kPacketBufferSize, &read, &sender, 0))
            break;
        bytesReceivedThisSecond_ += size;
        bytesReceived_ += size;
        bytes += size;
        if (size > kPacketBufferSize) {
            faults_.Note(sender, "packets above the largest size", std::to_string(size) + " bytes");
            continue;
        }
        Receive(sender, buffer, read);
        if (!steamReady_)
            break;
    }
}

void NetworkManager::DrainUnreadChannels()
{
    Online::Networking* networking = online_ ? online_->Networking() : nullptr;
    if (!networking)
        return;
    // Only what has arrived is taken (no further read of the socket): the channels the game uses
    // have had their share of this frame.
    for (int channel = kFirstUnreadChannel; channel < Online::kPeerChannels; ++channel) {
        uint64_t sender = 0;
        uint32_t size = 0;
        while (networking->ReadP2PPacket(nullptr, 0, &size, &sender, channel))
            faults_.Note(sender, "packets on a channel the game does not use", "channel " + std::to_string(channel));
    }
}

bool NetworkManager::SenderAllowed(uint64_t sender, const uint8_t* data, uint32_t length) const
{
    const uint8_t id = data[0];
    if (host_) {
        if (id != REQUEST_CONNECTION && FindClient(sender) == nullptr)
            return false;
        if (kHostOnly[id] || (id == GAME_EVENT && HostOnlyEvent(uint32_t(ReadAt(data, length, 1, 4)))))
            return false;
        // A client's player information is its own.
        return id != PLAYER_INFO || ReadAt(data, length, 1, 8) == sender;
    }
    if (connected_)
        return sender == hostSteamId_;
    // A client waiting for its lobby owner's answer.
    return connecting_ && sender == hostSteamId_ && (id == CONNECTION_ACCEPTED || id == DISCONNECT);
}

void NetworkManager::Receive(uint64_t sender, const uint8_t* data, uint32_t length)
{
    if (length == 0)
        return;
    const uint8_t id = data[0];
    if (!Handled(id)) {
        faults_.Note(sender, "packets of an unhandled id", "id " + std::to_string(static_cast<int8_t>(id)));
        return;
    }
    if (!SenderAllowed(sender, data, length)) {
        faults_.Note(sender, "packets from a machine that may not send them here", "id " + std::to_string(id));
        return;
    }
    if (id >= REQUEST_CONNECTION) {
        ReadConnectionPacket(sender, id);
        return;
    }
    if (kNeedsGameStarted[id] && !gameStarted_)
        return;
    reading_ = sender;
    readFaulted_ = false;
    if (host_) {
        const char* refusal = ClientMayNotChange(sender, data, length);
        if (refusal) {
            faults_.Note(sender, refusal, "id " + std::to_string(id));
            return;
        }
    }
    // Read before it is relayed: a packet the reader finds a fault in reaches no other client.
    const bool relay = host_;
    ReadPacket(sender, data, length);
    if (relay && !readFaulted_ && !kJudgedByHost[id])
        Send(data, length, sender, true);
}

void NetworkManager::PeerFault(const char* kind, const std::string& detail)
{
    readFaulted_ = true;
    faults_.Note(reading_, kind, detail);
}

bool NetworkManager::CutShort(const BitStream& stream)
{
    if (stream.BitsLeft() >= 0)
        return false;
    PeerFault(kShortPacket, "");
    return true;
}

std::string NetworkManager::PeerName(uint64_t sender) const
{
    const char* name = online_ && online_->Friends() ? online_->Friends()->GetFriendPersonaName(sender) : "";
    return *name ? Online::EscapedForLog(name) : "unknown";
}

void NetworkManager::ReadConnectionPacket(uint64_t sender, uint8_t id)
{
    if (id == REQUEST_CONNECTION) {
        if (host_)
            AcceptConnection(sender);
    } else if (id == CONNECTION_ACCEPTED) {
        if (!host_)
            ConnectionAccepted(sender);
    } else if (id == PING) {
        const uint8_t pong = PONG;
        Send(&pong, 1, sender, false);
    } else if (id == PONG) {
        if (ClientInfo* client = FindClient(sender); client && client->pingTimer >= 0.0f) {
            client->latency = static_cast<int32_t>(client->pingTimer * 1000.0f);
            client->pingTimer = -1.0f;
            client->silentFor = -1.0f;
        }
    } else if (id == DISCONNECT && host_) {
        TESSALY_LOG_INFO("Network: %s disconnected.", PeerName(sender).c_str());
        online_->Networking()->CloseP2PSessionWithUser(sender);
        RemoveClient(sender);
    } else if (id == DISCONNECT && connected_) {
        HostDisconnected();
    } else if (id == DISCONNECT && connecting_) {
        // The host's answer to a join it cannot take (its table is full), or its leaving.
        TESSALY_LOG_INFO("Network: the host turned the join down (a full table) or left the session.");
        Disconnect();
        JoinFailed();
    }
}

void NetworkManager::OnSessionRequest(uint64_t remote)
{
    // A host takes the members of its lobby (a fifth one too, so that its request is read and
    // answered); anyone else's packets are dropped with the session.
    if (host_ && InLobby(remote)) {
        TESSALY_LOG_INFO("Network: accepting new p2p connection.");
        online_->Networking()->AcceptP2PSessionWithUser(remote);
        return;
    }
    faults_.Note(remote, "sessions refused (not a member of this machine's lobby)", PeerName(remote));
    online_->Networking()->CloseP2PSessionWithUser(remote);
}

bool NetworkManager::InLobby(uint64_t user) const
{
    Online::Matchmaking* matchmaking = online_ ? online_->Matchmaking() : nullptr;
    if (!matchmaking || lobbyId_ == 0)
        return false;
    for (int i = 0; i < matchmaking->GetNumLobbyMembers(lobbyId_); ++i)
        if (matchmaking->GetLobbyMemberByIndex(lobbyId_, i) == user)
            return true;
    return false;
}

void NetworkManager::OnSessionFailed(uint64_t remote)
{
    if (host_) {
        RemoveClient(remote);
    } else if (connected_ && remote == hostSteamId_) {
        HostDisconnected();
    } else if (connecting_ && remote == hostSteamId_) {
        Disconnect();
        JoinFailed();
    }
}
