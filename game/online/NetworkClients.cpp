// The network manager's client table: look-ups, its order, and players joining and leaving.
#include "game/online/NetworkManager.h"

#include "engine/runtime/app/Log.h"
#include "game/actions/ActionSet.h"
#include "game/online/VoiceChat.h"
#include "game/players/Player.h"
#include "game/session/Game.h"

#include <algorithm>

namespace {

// The action a departing player's character runs at once.
constexpr int32_t kLeavingAction = 13;

} // namespace

NetworkManager::ClientInfo* NetworkManager::FindClient(uint64_t steamId)
{
    return const_cast<ClientInfo*>(static_cast<const NetworkManager*>(this)->FindClient(steamId));
}

// The pointer goes into clients_ itself: adding, sorting or removing a client can leave it
// dangling or on another player's record, so look the id up again afterwards. Id 0 finds nothing,
// even if a record carries it.
const NetworkManager::ClientInfo* NetworkManager::FindClient(uint64_t steamId) const
{
    if (steamId == 0)
        return nullptr;
    for (const ClientInfo& client : clients_)
        if (client.steamId == steamId)
            return &client;
    return nullptr;
}

void NetworkManager::AddClient(const ClientInfo& client)
{
    clients_.push_back(client);
    SortClients();
    if (voice_)
        voice_->AddTalker(client.steamId);
}

void NetworkManager::SortClients()
{
    // Each key decides only when the two records differ in it: the local player first, then those
    // in game, then the lower id. With local id 50, id 20 not in game and id 90 in game, the order
    // is 50, 90, 20.
    const uint64_t local = localSteamId_;
    std::stable_sort(clients_.begin(), clients_.end(), [local](const ClientInfo& a, const ClientInfo& b) {
        if ((a.steamId == local) != (b.steamId == local))
            return a.steamId == local;
        if (a.inGame != b.inGame)
            return a.inGame;
        return a.steamId < b.steamId;
    });
}

void NetworkManager::RemoveClient(uint64_t steamId)
{
    TESSALY_LOG_INFO("RemoveClient [%llx]", static_cast<unsigned long long>(steamId));
    if (Game* game = Game::Instance()) {
        for (int32_t index = 0; index < Game::kPlayerSlots; ++index) {
            PlayerSlot& slot = game->GetSlot(index);
            if (slot.steamId != steamId)
                continue;
            // The leaving action is requested and run in this same call, with no time passing,
            // before the slot's fields are reset below.
            if (Player* player = slot.GetPlayer()) {
                player->GetActionSet().Request(kLeavingAction);
                player->GetActionSet().Update(0.0f, true);
            }
            TESSALY_LOG_INFO("Reset table board slot %d", index);
            slot.inputDevice = kKeyboardDevice;
            slot.creatureType = kEmptySlotType;
            slot.lives = 3;
            slot.score = 0;
            slot.kills = 0;
            slot.respawnDeadline = 0;
        }
    }
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [steamId](const ClientInfo& client) { return client.steamId == steamId; }),
                   clients_.end());
    SortClients();
    // Only the host passes the departure on, after its own slots and table are updated. The event
    // goes out even when no record or slot had this id.
    if (host_) {
        TESSALY_LOG_INFO("sending player disconnection");
        SendGameEvent(PLAYER_DISCONNECTED, steamId);
    }
}

NetworkManager::ClientInfo NetworkManager::LocalRecord(int32_t loadState, int8_t team) const
{
    ClientInfo record;
    const Game* game = Game::Instance();
    // Without a game the name comes from LocalName and the total score is 0. The record is
    // returned by value and does not enter clients_ here.
    record.name = game ? game->GetPlayerName() : LocalName();
    record.loadState = loadState;
    record.heroId = int8_t(kRandomPlayerType);
    record.team = team;
    record.totalScore = game ? float(game->GetUserRecord().Score) : 0.0f;
    record.steamId = localSteamId_;
    return record;
}
