// The game session's player slots: resetting, counting, filling a slot at a spawn and the respawn
// rule.
#include "game/core/Game.h"

#include "game/online/NetworkManager.h"

using namespace Tessaly;

PluginNode* PlayerSlot::GetPlayer() const
{
    return player && !player->IsDeleted() ? player : nullptr;
}

void PlayerSlot::ReleasePlayer()
{
    if (player)
        player->Release();
    player = nullptr;
}

void Game::ResetPlayerSlots()
{
    for (int i = 0; i < kPlayerSlots; ++i) {
        PlayerSlot& slot = slots_[i];
        slot.lives = 3;
        slot.inputDevice = kKeyboardDevice;
        slot.creatureType = kEmptySlotType;
        slot.kills = 0;
        slot.score = 0;
        slot.respawnDeadline = 0;
    }
    if (IsSurvivalMode() && (!IsNetworkGame() || playerCount_ <= 1))
        slots_[localSlotIndex_ & 3].lives = 1;
}

int32_t Game::CountPlayers()
{
    int32_t count = 0;
    for (int i = 0; i < kPlayerSlots; ++i)
        count += slots_[i].IsOccupied() ? 1 : 0;
    playerCount_ = count;
    return count;
}

bool Game::CanRespawn(int slot) const
{
    const PlayerSlot& record = slots_[slot & 7];
    if (playerCount_ <= 1)
        return record.lives > 0;
    return gameClock_ >= record.respawnDeadline;
}

int32_t Game::SpawnPlayer(int slot, const SpawnData& data)
{
    PlayerSlot& record = slots_[slot & 7];
    const bool teamPlay = GameMode == GM_COOPERATIVE || IsSurvivalMode();
    if (data.networkId == 0 && !CanRespawn(slot))
        return 0;
    record.creatureType = data.playerType >= kFirstPlayerType ? data.playerType : kFirstPlayerType + (slot & 9);
    record.inputDevice = data.inputDevice;
    record.team = teamPlay ? 1 : data.team;
    record.modelVariation = data.modelVariation;
    record.lives = data.lives;
    record.ultraCharge = 0.0f;
    record.ReleasePlayer();
    // Not yet here: the player actor itself (players are not built); the slot is filled and the
    // network id taken as if it had been made.
    int32_t id = data.networkId;
    NetworkManager* network = NetworkManager::Instance();
    if (id == 0 && network)
        id = int32_t(network->TakeNextNetworkID());
    else if (network)
        network->RaisePast(uint32_t(id));
    if (data.steamId != 0)
        record.steamId = data.steamId;
    CountPlayers();
    return id;
}
