// The host's test of what a client's game packet names, before it relays or applies it: a client
// changes its own player alone (its movement, actions, statistics, body heat and action mask, the
// pickups it takes), a hit it decides never heals nor raises a character's health, and a power-up
// it took reaches only its own player and the players within the power-up's reach of it.
#include "game/online/NetworkManager.h"

#include "game/characters/Character.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/online/BitStream.h"
#include "game/online/PacketFields.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

namespace {

constexpr char kNotItsPlayer[] = "packets about a player the sender does not own";
constexpr char kRaisesHealth[] = "hits that would raise a character's health";
constexpr char kOutOfReach[] = "power-ups for players out of the sender's reach";
// The reach a power-up is shared within, as the host sees the players: twice the taker's own
// reach, since the host's positions lag the taker's.
constexpr float kReachSlackSquared = 4.0f;

// A hit from a client: a damage that is not negative and a health after it no higher than the
// character's now (a character the host does not know changes nothing).
const char* HitRefusal(int32_t actorId, float damage, float health)
{
    if (!PacketFields::Within(damage, 0.0f, PacketFields::kAmountLimit) || std::isnan(health))
        return kRaisesHealth;
    const auto* character = dynamic_cast<const Character*>(Tessaly::Map::GetGameActor(actorId));
    return character && health > character->Health ? kRaisesHealth : nullptr;
}

} // namespace

bool NetworkManager::OwnsCharacter(uint64_t sender, int32_t networkId) const
{
    Game* game = Game::Instance();
    const PlayerSlot* slot = game ? game->GetPlayerSlotByNetworkID(networkId) : nullptr;
    return slot && slot->steamId == sender && slot->GetPlayer();
}

const char* NetworkManager::ClientMayNotChange(uint64_t sender, const uint8_t* data, uint32_t length) const
{
    BitStream stream = BitStream::Reader(data, int32_t(length));
    const uint8_t id = uint8_t(stream.ReadBits(8));
    switch (id) {
    case ACTOR_MOVEMENT:
    case ACTION_STATE:
    case PLAYER_STAT:
        return OwnsCharacter(sender, int32_t(stream.ReadBits(16))) ? nullptr : kNotItsPlayer;
    case GAME_EVENT: {
        const uint32_t kind = stream.ReadUInt32();
        const uint64_t argument = stream.ReadUInt64();
        const bool aboutCharacter = kind == BODY_HEAT || kind == ACTION_MASK;
        return aboutCharacter && !OwnsCharacter(sender, int32_t(uint32_t(argument))) ? kNotItsPlayer : nullptr;
    }
    case HEALTH_CHANGE: {
        const int32_t actorId = int32_t(stream.ReadBits(16));
        stream.ReadBits(16);
        stream.ReadBits(16);
        stream.ReadBits(16);
        const float damage = stream.ReadFloat();
        return HitRefusal(actorId, damage, stream.ReadFloat());
    }
    case DAMAGE: {
        const int32_t actorId = int32_t(stream.ReadBits(16));
        stream.ReadAngle();
        stream.ReadUInt32();
        const float damage = stream.ReadFloat();
        return HitRefusal(actorId, damage, stream.ReadFloat());
    }
    case PICK_ITEM:
        stream.ReadBits(16);
        return OwnsCharacter(sender, int32_t(stream.ReadBits(16))) ? nullptr : kNotItsPlayer;
    case POWER_UP:
        stream.ReadUInt32();
        return PowerUpInReach(sender, stream.ReadBits(8)) ? nullptr : kOutOfReach;
    default:
        return nullptr;
    }
}

bool NetworkManager::PowerUpInReach(uint64_t sender, uint32_t mask) const
{
    Game* game = Game::Instance();
    const PlayerSlot* own = game ? game->GetPlayerSlotBySteamID(sender) : nullptr;
    const Player* taker = own ? own->GetPlayer() : nullptr;
    if (!taker || (mask >> game->SlotIndexOf(own) & 1u) == 0 || mask >> Game::kPlayerSlots != 0)
        return false;
    for (int32_t slot = 0; slot < Game::kPlayerSlots; ++slot) {
        if ((mask >> slot & 1u) == 0)
            continue;
        const Player* player = game->GetSlot(slot).GetPlayer();
        if (!player)
            return false;
        const Tessaly::Vector3 d = player->Pos - taker->Pos;
        if (d.x * d.x + d.y * d.y + d.z * d.z > PickupeableActor::kPowerUpReachSquared * kReachSlackSquared)
            return false;
    }
    return true;
}
