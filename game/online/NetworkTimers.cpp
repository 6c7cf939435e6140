// The network manager's timed duties, run each frame on its own timer: the lobby list on the join
// page, the host's start check, the player statistics, pings and their timers, dropping a silent
// peer, and the per-second traffic and latency figures.
#include "game/online/NetworkManager.h"

#include "engine/runtime/app/Log.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/session/Game.h"
#include "platform/online/Client.h"

#include <algorithm>

namespace {

constexpr double kMicrosecondsPerSecond = 1e6;

// Takes the timer back to 0 and answers true once it holds more than `seconds`.
bool Expired(uint64_t& timer, float seconds)
{
    if (!Tessaly::Time::IsElapsed(int64_t(timer), seconds))
        return false;
    timer = 0;
    return true;
}

} // namespace

void NetworkManager::UpdateTimers(int64_t delta)
{
    const uint64_t step = uint64_t(delta > 0 ? delta : 0);
    lobbyListTimer_ += step;
    pingTimer_ += step;
    playerStatsTimer_ += step;
    statsTimer_ += step;
    if (host_ && gameStarted_)
        startTimer_ += step;
    if (Game* game = Game::Instance()) {
        const Tessaly::GUIMainMenu* menu = MainMenu();
        if (game->GetState() == GS_MENU && menu && menu->GetState() == MMS_JOIN_GAME && localSteamId_ != 0 &&
            Expired(lobbyListTimer_, kLobbyListSeconds))
            RequestLobbyList();
        else if (game->GetState() == GS_WAITING_FOR_GAME && host_)
            StartCheck();
        else if (game->GetState() == GS_GAME && game->IsNetworkGame() && Expired(playerStatsTimer_, 1.0f))
            SendPlayerStatistics();
    }
    // Pings and pongs are sent unreliably and the service drops peer packets toward a receiver
    // that falls behind (a flood), so an unanswered ping is sent again each round: one lost pong
    // does not cost the peer its place. The silence counts from the first unanswered ping.
    if (Expired(pingTimer_, kPingSeconds)) {
        for (ClientInfo& client : clients_) {
            if (!Watched(client))
                continue;
            const uint8_t ping = PING;
            Send(&ping, 1, client.steamId, false);
            client.pingTimer = 0.0f;
            if (client.silentFor < 0.0f)
                client.silentFor = 0.0f;
        }
    }
    const float seconds = float(double(step) / kMicrosecondsPerSecond);
    for (ClientInfo& client : clients_) {
        if (Watched(client) && client.pingTimer >= 0.0f) {
            client.pingTimer += seconds;
            client.silentFor += seconds;
        }
    }
    DropSilentPeers();
    if ((host_ || connected_) && Expired(statsTimer_, 1.0f))
        TakeTrafficSecond();
}

bool NetworkManager::Watched(const ClientInfo& client) const
{
    // A connected client measures and watches its host only; anyone else every peer.
    return client.steamId != localSteamId_ && (!connected_ || client.steamId == hostSteamId_);
}

void NetworkManager::DropSilentPeers()
{
    for (std::size_t i = 0; i < clients_.size();) {
        const ClientInfo& client = clients_[i];
        if (!Watched(client) || client.silentFor <= kSilenceSeconds) {
            ++i;
            continue;
        }
        if (connected_) {
            HostDisconnected();
            return;
        }
        const uint64_t silent = client.steamId;
        TESSALY_LOG_INFO("Network: %llx has not answered for %.0f s, removed",
                         static_cast<unsigned long long>(silent), double(kSilenceSeconds));
        if (online_ && online_->Networking())
            online_->Networking()->CloseP2PSessionWithUser(silent);
        RemoveClient(silent);
        i = 0;
    }
}

void NetworkManager::TakeTrafficSecond()
{
    bytesSentPerSecond_ = bytesSentThisSecond_;
    bytesReceivedPerSecond_ = bytesReceivedThisSecond_;
    bytesSentThisSecond_ = 0;
    bytesReceivedThisSecond_ = 0;
    peakBytesSent_ = std::max(peakBytesSent_, bytesSentPerSecond_);
    peakBytesReceived_ = std::max(peakBytesReceived_, bytesReceivedPerSecond_);
    int32_t sum = 0;
    int32_t measured = 0;
    for (const ClientInfo& client : clients_) {
        if (client.steamId != localSteamId_ && client.latency >= 0) {
            sum += client.latency;
            ++measured;
        }
    }
    if (measured > 0) {
        latencySamples_[latencySampleIndex_] = sum / measured;
        latencySampleIndex_ = (latencySampleIndex_ + 1) % 4;
    }
    averageLatency_ = (latencySamples_[0] + latencySamples_[1] + latencySamples_[2] + latencySamples_[3]) / 4;
}
