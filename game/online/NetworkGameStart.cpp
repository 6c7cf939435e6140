// The network game's start on the host (the announcement, the wait for every player's level, the
// spawns into the player slots), the respawns of players with an empty slot, and the local
// player's statistics sent once a second.
#include "game/online/NetworkManager.h"

#include "engine/runtime/app/Log.h"
#include "game/mapobjects/Checkpoint.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "game/world/Map.h"
#include "platform/online/Client.h"

namespace {

constexpr int32_t kStartLives = 3;

} // namespace

// Opens the start on the host: marks the session as started, announces the scene and goes to the
// loading state. The players are not spawned here but in StartCheck, once the levels are loaded.
void NetworkManager::StartGame()
{
    if (!host_)
        return;
    if (Online::Matchmaking* matchmaking = online_ ? online_->Matchmaking() : nullptr) {
        matchmaking->SetLobbyData(lobbyId_, "ingame", "true");
        if (ClientInfo* local = GetLocalClient()) {
            local->inGame = true;
            // The host's own record is one step short of 4, the state StartCheck waits for and
            // sets on this record itself.
            local->loadState = 3;
            SendPlayerInfo(*local);
            SortClients();
        }
    }
    // SendMessage and SendPendingCreatureStates hold back their packets until this is set.
    gameStarted_ = true;
    startTimer_ = 0;
    playersAtStart_ = int32_t(clients_.size());
    TESSALY_LOG_INFO("|Pardock StartGame with %d players", playersAtStart_);
    Game* game = Game::Instance();
    if (!game)
        return;
    InitGameSend(game->Scene.c_str());
    game->GameType = GAME_NETWORK;
    game->ChangeState(GS_LOADING);
    UpdateGameDesc();
}

// Meant to be called repeatedly while loading: it returns early until the wait is over, then
// spawns everyone and enters GS_GAME. It keeps no mark of its own that the spawns were done, so a
// call after that would spawn again.
void NetworkManager::StartCheck()
{
    Game* game = Game::Instance();
    if (!game)
        return;
    if (ClientInfo* local = GetLocalClient())
        local->loadState = 4;
    // A player who left lowers the goal; one still loading after kLoadingSeconds is left behind.
    const auto loading = [this] {
        for (const ClientInfo& client : clients_)
            if (client.loadState != 4)
                return &client;
        return static_cast<const ClientInfo*>(nullptr);
    };
    if (loading()) {
        if (!Tessaly::Time::IsElapsed(int64_t(startTimer_), kLoadingSeconds))
            return;
        // The search starts anew after each removal, because the removal changes the table and the
        // old pointer may no longer hold. The loop ends only because RemoveClient takes the record
        // out.
        while (const ClientInfo* late = loading()) {
            TESSALY_LOG_PLAIN_WARNING("Network: %llx has not loaded the level %.0f s after the start, removed",
                                      static_cast<unsigned long long>(late->steamId), double(kLoadingSeconds));
            RemoveClient(late->steamId);
        }
    }
    const bool alone = !game->IsNetworkGame() || clients_.size() <= 1;
    // The condition groups as (survival and alone): a lone survival player gets 1 life, everyone
    // else 3.
    const int32_t lives = game->IsSurvivalMode() && alone ? 1 : kStartLives;
    int32_t slot = 0;
    for (const ClientInfo& client : clients_) {
        // A client that is not in the game uses up no slot, so the filled slots run from 0 without
        // gaps.
        if (client.steamId != localSteamId_ && !client.inGame)
            continue;
        // The slot is raised as it is passed on, so the test below sees the next free one and
        // stops after the last slot has been filled.
        SpawnAnnounced(client, slot++, Game::ChooseSpawnPosition(), lives, kStartLives);
        if (slot > Game::kPlayerSlots - 1)
            break;
    }
    SendGameEvent(START_GAME, game->GameDifficulty);
    game->ChangeState(GS_GAME);
}

// Spawns one player and then tells the others, in that order because the announcement carries the
// id the spawn returns. The two life counts are separate: lives goes into the spawn,
// announcedLives into the packet.
int32_t NetworkManager::SpawnAnnounced(const ClientInfo& client, int32_t slot, const Tessaly::Vector3& position,
                                       int32_t lives, int32_t announcedLives)
{
    Game* game = Game::Instance();
    const bool local = client.steamId == localSteamId_;
    SpawnData data;
    data.inputDevice = local ? kLocalCharacterKind : kRemoteCharacterKind;
    data.playerType = client.heroId;
    data.team = client.team;
    data.modelVariation = client.variant;
    data.position[0] = position.x;
    data.position[1] = position.y;
    data.position[2] = position.z;
    data.lives = lives;
    data.steamId = client.steamId;
    const int32_t id = game->SpawnPlayer(slot, data);
    if (local)
        game->SetLocalPlayer(id, slot);
    SendPlayerBoard(id, client.steamId, client.heroId, client.team, client.variant, position, uint32_t(announcedLives),
                    uint32_t(slot));
    return id;
}

// Takes the watched player's place, else the party's last known one, else the origin if the party
// was not seen. Outside cooperative and survival modes an available checkpoint overrides all of
// these.
Tessaly::Vector3 NetworkManager::RespawnPosition(const ClientInfo& client, int32_t slot) const
{
    const Game* game = Game::Instance();
    Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
    if (game->IsPartySeen(slot)) {
        // The cast gives null for a missing actor as well as for one that is not a player, and
        // both fall back to the last known place.
        const auto* watched = dynamic_cast<Player*>(Tessaly::Map::GetGameActor(client.watchedPlayer));
        position = watched ? watched->Pos : game->GetPartyLastKnown(slot);
    }
    const bool teamMode = game->GameMode == GM_COOPERATIVE || game->IsSurvivalMode();
    if (!teamMode && ::Checkpoint::ChooseRespawnCheckpoint())
        position = Game::ChooseSpawnPosition();
    return position;
}

void NetworkManager::RebuildPlayerBoards()
{
    Game* game = Game::Instance();
    if (!host_ || !game)
        return;
    game->CountPlayers();
    const auto respawn = [&](const ClientInfo& client, int32_t slot) {
        // An occupied slot is left alone, so repeated calls only fill empty ones.
        if (game->GetSlot(slot).GetPlayer() || !game->CanRespawn(slot))
            return;
        const int32_t lives = game->GetSlot(slot).lives;
        SpawnAnnounced(client, slot, RespawnPosition(client, slot), lives, lives);
    };
    for (const ClientInfo& client : clients_) {
        if (client.steamId == localSteamId_) {
            // The host is taken to sit in slot 0 without a lookup. That rests on its record coming
            // first in the table when StartCheck hands out the slots.
            respawn(client, 0);
            continue;
        }
        if (!client.inGame)
            continue;
        const PlayerSlot* slot = game->GetPlayerSlotBySteamID(client.steamId);
        if (!slot) {
            TESSALY_LOG_PLAIN_ERROR("Error, client [%llx] not found on player boards",
                                    static_cast<unsigned long long>(client.steamId));
            continue;
        }
        respawn(client, game->SlotIndexOf(slot));
    }
}

void NetworkManager::SendPlayerStatistics()
{
    Game* game = Game::Instance();
    if (!game)
        return;
    for (int32_t index = 0; index < Game::kPlayerSlots; ++index) {
        const PlayerSlot& slot = game->GetSlot(index);
        const Player* player = slot.GetPlayer();
        // Only the local player's slot counts, and only while it has a player; the return at the
        // end of the loop body stops at the first such slot.
        if (slot.steamId != localSteamId_ || !player)
            continue;
        const auto sendChanged = [&](float value, float& last, uint8_t kind) {
            // The last value changes only along with a send, so an unchanged statistic costs no
            // packet.
            if (value == last)
                return;
            SendPlayerStat(player->NetworkID, kind, value);
            last = value;
        };
        sendChanged(float(slot.score), lastSentScore_, 0);
        sendChanged(float(slot.kills), lastSentComboKills_, 1);
        sendChanged(slot.ultraCharge, lastSentUltraCharge_, 2);
        return;
    }
}
