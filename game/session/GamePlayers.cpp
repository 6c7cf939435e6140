// The game session's player slots: resetting and counting them, spawning a slot's player, the
// player's death, the respawn and end tests of every frame of play, the lookups and the choice of
// random player characters.
#include "game/session/Game.h"

#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/world/GameCameras.h"
#include "game/world/Map.h"
#include "platform/Random15.h"

#include <vector>

using namespace Tessaly;

namespace {

// Keeps one record per player slot and carries it through spawn, death and respawn. SpawnPlayer
// fills the record, and CreatePlayerActor builds the actor from it. OnSlotPlayerDied takes a life,
// sets the respawn deadline and lets the actor go. RespawnTick then brings the local player back
// in an offline game, or on a network host has the player boards rebuilt, and requests the
// mission's end once AllPlayersOut answers true. Deadlines are points on gameClock_, in
// microseconds.
constexpr int32_t kPlayerCharacters = 9;
// Player characters a random pick among the clients chooses from (96-103).
constexpr int32_t kClientCharacters = 8;
constexpr int64_t kMicroseconds = 1000000;

} // namespace

// An actor already marked deleted counts as no player, although the slot still holds its reference
// until ReleasePlayer.
Player* PlayerSlot::GetPlayer() const
{
    return player && !player->IsDeleted() ? player : nullptr;
}

void PlayerSlot::SetPlayer(Player* actor)
{
    // The new reference is taken before the old one is dropped. If the same actor is set again
    // while the slot holds its last reference, releasing first would destroy it.
    if (actor)
        actor->AddRef();
    ReleasePlayer();
    player = actor;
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
    // Solo survival gives the local slot a single life. playerCount_ is still the count from
    // before the loop, since nothing here recounts.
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

// Alone, a player needs a life left. With more players only the deadline decides, and the lives
// count through the script that sets it.
bool Game::CanRespawn(int slot) const
{
    const PlayerSlot& record = slots_[slot & 7];
    if (playerCount_ <= 1)
        return record.lives > 0;
    return GetTimeLeft(gameClock_, slot) == 0;
}

// Microseconds until the slot's deadline, never below 0: a deadline of 12000000 at clock 10500000
// leaves 1500000, and at clock 13000000 leaves 0.
int64_t Game::GetTimeLeft(int64_t clock, int slot) const
{
    const int64_t left = slots_[slot & 7].respawnDeadline - clock;
    return left > 0 ? left : 0;
}

int32_t Game::SpawnPlayer(int slot, const SpawnData& data)
{
    PlayerSlot& record = slots_[slot & 7];
    const bool teamPlay = GameMode == GM_COOPERATIVE || IsSurvivalMode();
    // A spawn that brings its own network ID skips the respawn test. Here 0 means that the spawn
    // was refused.
    if (data.networkId == 0 && !CanRespawn(slot))
        return 0;
    record.creatureType = data.playerType >= kFirstPlayerType ? data.playerType : kFirstPlayerType + (slot & 9);
    record.inputDevice = data.inputDevice;
    record.team = teamPlay ? 1 : data.team;
    record.modelVariation = data.modelVariation;
    record.lives = data.lives;
    const Vector3 position{data.position[0], data.position[1], data.position[2]};
    // The record must be filled before this call, which reads the creature type, input device,
    // team and model variation from it.
    const int32_t id = CreatePlayerActor(position, slot, data.networkId);
    // A spawn without a Steam ID keeps the one the slot already has.
    if (data.steamId != 0)
        record.steamId = data.steamId;
    CountPlayers();
    return id;
}

// Replaces the slot's actor: the old one is released, the new one is created from a property
// script and tied to the record. Returns its network ID, or 0 after an error when no actor could
// be made; the slot is then left without a player.
int32_t Game::CreatePlayerActor(const Vector3& position, int slot, int32_t networkId)
{
    PlayerSlot& record = slots_[slot & 7];
    record.ultraCharge = 0.0f;
    record.ReleasePlayer();
    const bool playerCharacter = record.creatureType >= kFirstPlayerType && record.creatureType <= kLastPlayerType;
    // Types outside the player range get no model and no weapon through the last script line.
    const std::string script = Format("Pos = \"(%g,%g,%g)\"\nCreatureType = %i\nPhysicBody = gPhysicManager.Player\n"
                                      "PhysicBody.ColGroup=8\nPhysicBody.ColMask=63\n%s",
                                      position.x, position.y, position.z, record.creatureType,
                                      playerCharacter ? "" : "Model = nil; Weapon = nil");
    SceneManager* scenes = SceneManager::Instance();
    auto* player = dynamic_cast<Player*>(scenes ? scenes->CreatePlayer(Format("Player%d", slot & 7), script.c_str()) : nullptr);
    if (!player) {
        TESSALY_LOG_ERROR("No player could be made for slot %d", slot & 7);
        return 0;
    }
    // The script text carries six significant digits (%g), so 1234.567 arrives as 1234.57. Setting
    // the position again restores the full value.
    player->SetPosition(position);
    record.SetPlayer(player);
    player->TeamID = record.team;
    Scriptable::SetAttributeValue(SValue(record.modelVariation), player, "ModelVariation", 0);
    player->Saveable = false;
    if (camera_) {
        float yaw = 0.0f;
        // Only the camera's yaw is read, so the new player faces the way the camera looks without
        // taking over its pitch or roll.
        Quaternion::GetEulerAngles(camera_->Rot, nullptr, &yaw, nullptr);
        Quaternion facing = player->Rot;
        Quaternion::SetYaw(facing, yaw);
        player->SetRotation(facing);
    }
    int32_t id = networkId;
    NetworkManager* network = NetworkManager::Instance();
    // An ID passed in by the caller is kept; 0 draws the next one from the network manager.
    if (id == 0 && network)
        id = int32_t(network->TakeNextNetworkID());
    GameActor::SetNetworkIDFromValue(player, id);
    player->CreateInput(record.inputDevice);
    player->SetSlot(&record);
    return id;
}

void Game::OnSlotPlayerDied(int slot)
{
    PlayerSlot& record = slots_[slot & 7];
    --record.lives;
    // Dying alone in survival ends the run whatever lives were left: with 0 lives CanRespawn
    // refuses, and AllPlayersOut becomes true.
    if (IsSurvivalMode() && playerCount_ <= 1)
        record.lives = 0;
    ScriptManager* scripts = ScriptManager::Instance();
    if (!IsNetworkGame() || playersAtStart_ <= 1 || !scripts) {
        record.respawnDeadline = 0;
    } else {
        const double clockSeconds = double(gameClock_) / double(kMicroseconds);
        // The script gets the clock in seconds, the lives left after this death and a survival
        // flag. Its answer must be a point on the game clock, not a waiting time, because the
        // clock is not added afterwards: 42.5 becomes the deadline 42500000.
        const SValue seconds = scripts->Evaluate(
            Format("gGameplay.RespawnTime(%f,%i,%i)", clockSeconds, record.lives, IsSurvivalMode() ? 1 : 0), nullptr);
        record.respawnDeadline = int64_t(double(seconds.ToFloat()) * double(kMicroseconds));
    }
    record.ReleasePlayer();
}

void Game::RespawnTick()
{
    CountPlayers();
    NetworkManager* network = NetworkManager::Instance();
    if (IsNetworkGame()) {
        // Clients stop here, so in a network game only the host goes on to test for the mission's
        // end.
        if (!network || !network->IsHost())
            return;
        if (currentState_ == GS_GAME) {
            for (int i = 0; i < kPlayerSlots; ++i) {
                if (slots_[i].IsOccupied() && !slots_[i].GetPlayer()) {
                    // One rebuild covers all slots, so the first occupied slot without a live
                    // player ends the search.
                    network->RebuildPlayerBoards();
                    break;
                }
            }
        }
    } else if (!Tessaly::Map::GetGameActor(localPlayerNetworkId_) && CanRespawn(localSlotIndex_)) {
        const PlayerSlot& local = slots_[localSlotIndex_ & 7];
        SpawnData data;
        data.inputDevice = local.inputDevice;
        data.playerType = local.creatureType;
        data.team = local.team;
        data.modelVariation = local.modelVariation;
        // SpawnPlayer writes the lives back into the record, so the current number is passed
        // through to stay unchanged.
        data.lives = local.lives;
        // TrackParty's last known place for slot 0 is used, or the origin if no player was ever
        // seen there.
        const Vector3 at = party_.seen[0] ? party_.lastKnown[0] : Vector3{0.0f, 0.0f, 0.0f};
        data.position[0] = at.x;
        data.position[1] = at.y;
        data.position[2] = at.z;
        localPlayerNetworkId_ = SpawnPlayer(localSlotIndex_, data);
        localSlotIndex_ = 0;
    }
    if (AllPlayersOut())
        RequestMissionEnd(false);
}

// With several network players the mission is lost as soon as none is alive, even if a deadline is
// about to pass. Otherwise the local player must be dead and unable to respawn.
bool Game::AllPlayersOut()
{
    if (IsNetworkGame() && playerCount_ > 1) {
        for (int i = 0; i < kPlayerSlots; ++i)
            if (slots_[i].IsOccupied() && slots_[i].GetPlayer())
                return false;
        return true;
    }
    return !slots_[localSlotIndex_ & 7].GetPlayer() && !CanRespawn(localSlotIndex_);
}

int32_t Game::GetPlayerSlotIndex(const PluginNode* actor) const
{
    // Compares the held pointer itself, so a deleted actor the slot has not yet released is still
    // found. Null gives -1.
    for (int i = 0; i < kPlayerSlots; ++i)
        if (actor && slots_[i].player == actor)
            return i;
    return -1;
}

PlayerSlot* Game::GetPlayerSlotByNetworkID(int32_t id)
{
    for (int i = 0; i < kPlayerSlots; ++i)
        if (Player* player = slots_[i].GetPlayer(); player && player->NetworkID == id)
            return &slots_[i];
    return nullptr;
}

PlayerSlot* Game::GetPlayerSlotBySteamID(uint64_t steamId)
{
    // Offline the ID is not looked at: the local slot is the answer.
    if (!IsNetworkGame())
        return &slots_[localSlotIndex_ & 7];
    for (int i = 0; i < kPlayerSlots; ++i)
        if (slots_[i].steamId == steamId)
            return &slots_[i];
    return nullptr;
}

int32_t Game::SlotIndexOf(const PlayerSlot* slot) const
{
    for (int i = 0; i < kSlotCount; ++i)
        if (slot == &slots_[i])
            return i;
    return -1;
}

void Game::ResolveRandomCharacters()
{
    TESSALY_LOG_INFO("%s", "|Pardock ResolveRandomCharacters()");
    if (GameType == GAME_OFFLINE) {
        if (localPlayerType_ != kRandomPlayerType)
            return;
        // Offline picks from nine characters, 96-104: a draw of 10 gives 10 % 9 = 1, so 97.
        localPlayerType_ = kFirstPlayerType + platform::Random15() % kPlayerCharacters;
        slots_[localSlotIndex_ & 7].creatureType = localPlayerType_;
        return;
    }
    NetworkManager* network = NetworkManager::Instance();
    if (GameType != GAME_NETWORK || !network)
        return;
    // A reference to the manager's own list. Each pick is written into it, so clients handled
    // later see it as taken.
    std::vector<NetworkManager::ClientInfo>& clients = network->GetClients();
    for (NetworkManager::ClientInfo& client : clients) {
        if (client.heroId != kRandomPlayerType)
            continue;
        std::vector<int32_t> candidates;
        for (int32_t type = kFirstPlayerType; type < kFirstPlayerType + kClientCharacters; ++type) {
            bool taken = false;
            // Only teammates block a character; the other team may have the same one. With
            // teammates on 96 and 97, the candidates are 98-103, and a draw of 13 gives 13 % 6 =
            // 1, so 99.
            for (const NetworkManager::ClientInfo& other : clients)
                taken |= &other != &client && other.team == client.team && other.heroId == type;
            if (!taken)
                candidates.push_back(type);
        }
        // When teammates hold all eight characters, the client keeps the random type.
        if (candidates.empty())
            continue;
        client.heroId = int8_t(candidates[std::size_t(platform::Random15()) % candidates.size()]);
        network->SendPlayerInfo(client);
        if (client.steamId == network->GetLocalSteamID()) {
            localPlayerType_ = client.heroId;
            slots_[localSlotIndex_ & 7].creatureType = localPlayerType_;
        }
    }
}

// Only notes the request and its result, so a caller such as RespawnTick finishes its step in the
// current state. A later request overwrites the result.
void Game::RequestMissionEnd(bool won)
{
    missionEndRequest_ = 1;
    missionEndWon_ = won ? 1 : 0;
}
