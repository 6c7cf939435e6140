// The network manager's lobbies and joins: the host's lobby, a client's join of a lobby, and the
// connection request and answer between a lobby's members and its owner.
#include "game/online/NetworkManager.h"

#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/memory/BoundedRecord.h"
#include "platform/online/Client.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kLobbyMembers = 5;
constexpr std::size_t kMaxClients = 4;
constexpr int kPrivateLobby = 1;
constexpr int kPublicLobby = 2;
constexpr uint32_t kEnterSuccess = 1;

} // namespace

std::string NetworkManager::LocalName() const
{
    return online_ && online_->Friends() ? online_->Friends()->GetPersonaName() : "";
}

bool NetworkManager::StartServer(bool privateLobby)
{
    Tessaly::AppendBounded(startedServers_, privateLobby, kMaxRecorded);
    if (!steamReady_)
        return serverStarts_;
    Disconnect();
    TESSALY_LOG_INFO("|Pardock %s", "StartServer()");
    TESSALY_LOG_INFO("|Pardock Network: starting server on %llx.", static_cast<unsigned long long>(localSteamId_));
    bytesSentThisSecond_ = bytesReceivedThisSecond_ = 0;
    pendingLobbyId_ = 0;
    host_ = true;
    clients_.clear();
    clients_.push_back({localSteamId_, 105, {1, 0}, LocalName(), true});
    if (lobbyId_ == 0 && online_->Matchmaking()) {
        TESSALY_LOG_INFO("|Pardock %s", "CreateLobby()");
        online_->Matchmaking()->CreateLobby(privateLobby ? kPrivateLobby : kPublicLobby, kLobbyMembers);
    }
    return true;
}

void NetworkManager::StartClient(uint64_t lobby)
{
    Tessaly::AppendBounded(startedClients_, lobby, kMaxRecorded);
    if (!steamReady_)
        return;
    Disconnect();
    bytesSentThisSecond_ = bytesReceivedThisSecond_ = 0;
    TESSALY_LOG_INFO("|Pardock %s", "StartClient()");
    TESSALY_LOG_INFO("|Pardock Network: starting client on %llx.", static_cast<unsigned long long>(localSteamId_));
    host_ = false;
    pendingLobbyId_ = lobby;
    if (pendingLobbyId_ != 0 && online_->Matchmaking()) {
        online_->Matchmaking()->JoinLobby(pendingLobbyId_);
        pendingLobbyId_ = 0;
    }
}

void NetworkManager::OnLobbyCreated(uint64_t lobby)
{
    TESSALY_LOG_INFO("NetworkManager::OnLobbyCreated(%llx) ", static_cast<unsigned long long>(lobby));
    if (host_ && online_->Matchmaking())
        online_->Matchmaking()->SetLobbyData(lobby, "name", LocalName().c_str());
}

void NetworkManager::OnLobbyEnter(uint64_t lobby, uint32_t response)
{
    if (response != kEnterSuccess) {
        if (!host_) {
            TESSALY_LOG_INFO("NetworkManager::OnLobbyEnter FAILED.");
            LobbyLogout();
        }
        return;
    }
    lobbyId_ = lobby;
    TESSALY_LOG_INFO("NetworkManager::OnLobbyEnter(%llx) ", static_cast<unsigned long long>(lobby));
    if (host_)
        return;
    Online::Matchmaking& matchmaking = *online_->Matchmaking();
    if (matchmaking.GetNumLobbyMembers(lobby) >= kLobbyMembers) {
        LobbyLogout();
        return;
    }
    hostSteamId_ = matchmaking.GetLobbyOwner(lobby);
    connecting_ = true;
    const uint8_t request = REQUEST_CONNECTION;
    Send(&request, 1, hostSteamId_, false);
}

void NetworkManager::LobbyLogout()
{
    if (lobbyId_ == 0)
        return;
    TESSALY_LOG_INFO("LobbyLogout( %llx )", static_cast<unsigned long long>(lobbyId_));
    if (Online::Matchmaking* matchmaking = online_ ? online_->Matchmaking() : nullptr) {
        if (host_)
            matchmaking->SetLobbyJoinable(lobbyId_, false);
        matchmaking->LeaveLobby(lobbyId_);
    }
    lobbyId_ = 0;
}

void NetworkManager::AcceptConnection(uint64_t sender)
{
    const std::string name = online_->Friends()->GetFriendPersonaName(sender);
    if (FindClient(sender) == nullptr && clients_.size() >= kMaxClients) {
        TESSALY_LOG_INFO("Network: connection attempt from %s rejected.", name.c_str());
        online_->Networking()->CloseP2PSessionWithUser(sender);
        return;
    }
    TESSALY_LOG_INFO("Network: new connection from %s accepted.", name.c_str());
    const uint8_t accepted = CONNECTION_ACCEPTED;
    Send(&accepted, 1, sender, false);
    if (FindClient(sender) == nullptr)
        clients_.push_back({sender, 105, {1, 0}, name, false});
}

void NetworkManager::ConnectionAccepted(uint64_t sender)
{
    if (connected_ || !connecting_) {
        Disconnect();
        return;
    }
    TESSALY_LOG_INFO("Got Packet::CONNECTION_ACCEPTED from [%s]",
                     online_->Friends()->GetFriendPersonaName(sender));
    if (FindClient(sender) == nullptr)
        clients_.push_back({sender, 105, {1, 0}, online_->Friends()->GetFriendPersonaName(sender), false});
    hostSteamId_ = sender;
    connected_ = true;
    connecting_ = false;
    clients_.push_back({localSteamId_, 105, {1, 0}, LocalName(), false});
}

uint64_t NetworkManager::CommandLineLobby(const char* commandLine)
{
    static constexpr char kOption[] = "+connect_lobby";
    const char* found = commandLine ? std::strstr(commandLine, kOption) : nullptr;
    if (!found)
        return 0;
    const char* word = found + sizeof(kOption) - 1;
    if (*word != ' ')
        return 0;
    while (*word == ' ')
        ++word;
    uint64_t lobby = 0;
    const char* end = word;
    for (; *end && *end != ' '; ++end) {
        const uint64_t digit = static_cast<uint64_t>(*end - '0');
        if (*end < '0' || *end > '9' || lobby > (UINT64_MAX - digit) / 10)
            return 0;
        lobby = lobby * 10 + digit;
    }
    return lobby;
}

void NetworkManager::CheckCommandLineJoin()
{
    if (!checkCommandLine_)
        return;
    checkCommandLine_ = false;
    TESSALY_LOG_INFO("|Pardock checking for command line join...");
    if (const uint64_t lobby = CommandLineLobby(Tessaly::RawCommandLine()))
        StartClient(lobby);
}
