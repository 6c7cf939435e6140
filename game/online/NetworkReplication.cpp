// The replication packets' writers: what this machine decided about characters, creatures,
// drops, map actors, pickups and summoned objects, packed for the peers. Each sends in broadcast
// form while hosting or connected, once the game has started.
#include "game/online/NetworkManager.h"

#include "game/actions/ActionSet.h"
#include "game/characters/Character.h"
#include "game/online/BitStream.h"
#include "game/online/PacketFields.h"
#include "game/world/Map.h"

namespace {

// The action that makes a character aim, whatever its set's flags.
constexpr int32_t kAimingAction = 19;
// A player's aim direction shorter than this (squared) does not aim.
constexpr float kShortestAimSquared = 0.1f;

} // namespace

// Holds replication back until the game has started; packets built before that are discarded, not
// queued. AnswerClientHit does not pass through here, as it calls Send directly.
void NetworkManager::SendReplication(BitStream& stream)
{
    if (gameStarted_)
        SendPacket(stream);
}

// Sends where a character is going, where it aims and where it stands. Directions travel as
// angles, so their length is lost and ReadActorMovement rebuilds them with length 1.
void NetworkManager::SendActorMovement(int32_t actorId)
{
    const auto* character = Tessaly::Map::GetCharacter(actorId);
    if (!character)
        return;
    // GetActionSet is not a const method, hence the cast; the set is only read here.
    const Actions::ActionSet& set = const_cast<Character*>(character)->GetActionSet();
    const Tessaly::Vector2 move = set.m_moveDirection;
    const Tessaly::Vector2 aim = set.m_facingDirection;
    bool aiming = set.IsRunning(kAimingAction);
    // The limit is on the squared length, so it lies at a length of about 0.32: an aim of (0.3, 0)
    // gives 0.09 and does not count, (0.4, 0) gives 0.16 and does. Characters that are not players
    // are exempt from it.
    if (character->IsPlayer() && aim.x * aim.x + aim.y * aim.y < kShortestAimSquared)
        aiming = false;
    BitStream stream = PacketWriter(ACTOR_MOVEMENT);
    stream.WriteBits(uint32_t(actorId), 16);
    stream.WriteAngle(PacketFields::Heading(move.x, move.y));
    // The reader needs this bit to know whether a second angle follows, as the angle is left out
    // when not aiming.
    stream.WriteBool(aiming);
    if (aiming)
        stream.WriteAngle(PacketFields::Heading(aim.x, aim.y));
    // Only x and z are sent; the height is not part of the packet.
    PacketFields::WritePosition(stream, character->Pos.x);
    PacketFields::WritePosition(stream, character->Pos.z);
    SendReplication(stream);
}

// Sends the mask of running actions, then one bit per running action in ascending id order,
// followed by two words if it has parameters. With mask 5, action 0 without parameters and action
// 2 with them, the bits are 0, then 1 and 64 bits of data: 66 after the mask. ReadActionState must
// walk the ids in the same order.
void NetworkManager::SendActionState(int32_t actorId, const Actions::ActionSet& set, uint64_t runningMask)
{
    BitStream stream = PacketWriter(ACTION_STATE);
    stream.WriteBits(uint32_t(actorId), 16);
    stream.WriteUInt64(runningMask);
    for (int32_t id = 0; id < Actions::kActionCount; ++id) {
        // Tests bit id, as the shift binds tighter than the mask. A 64-bit shift needs an id below
        // 64, so kActionCount must not exceed 64.
        if ((runningMask >> id & 1u) == 0)
            continue;
        // A bit may be set without a running action being found; it then goes out as having no
        // data, which the reader takes as two zero words.
        const Actions::Action* action = set.FindRunning(id);
        const uint32_t words[2] = {action ? action->m_params[0] : 0u, action ? action->m_params[1] : 0u};
        const bool hasData = words[0] != 0 || words[1] != 0;
        stream.WriteBool(hasData);
        if (hasData) {
            stream.WriteUInt32(words[0]);
            stream.WriteUInt32(words[1]);
        }
    }
    SendReplication(stream);
}

// Fills the packet but leaves sending to the caller, because it serves both a hit decided here and
// the host's answer to a client's hit. The layout is thus kept in one place.
BitStream NetworkManager::HealthChangePacket(int32_t actorId, uint32_t damageType, uint32_t angle,
                                             uint32_t weaponField, float damage, float health)
{
    BitStream stream = PacketWriter(HEALTH_CHANGE);
    stream.WriteBits(uint32_t(actorId), 16);
    stream.WriteBits(damageType, 16);
    stream.WriteBits(angle, 16);
    stream.WriteBits(weaponField, 16);
    stream.WriteFloat(damage);
    stream.WriteFloat(health);
    return stream;
}

// A negative weapon id means no weapon and is sent as kNoWeaponId, which ReadHealthChange turns
// back into a null weapon.
void NetworkManager::SendHealthChange(int32_t actorId, int32_t damageType, uint16_t angle, int32_t weaponId,
                                      float damage, float health)
{
    BitStream stream = HealthChangePacket(actorId, uint32_t(damageType), angle,
                                          weaponId < 0 ? kNoWeaponId : uint32_t(weaponId), damage, health);
    SendReplication(stream);
}

// Counterpart of HealthChangePacket for directed hits, also returned unsent. The weapon id has 32
// bits here and no marker for a missing weapon.
BitStream NetworkManager::DamagePacket(int32_t actorId, float heading, uint32_t weaponId, float damage, float health)
{
    BitStream stream = PacketWriter(DAMAGE);
    stream.WriteBits(uint32_t(actorId), 16);
    stream.WriteAngle(heading);
    stream.WriteUInt32(weaponId);
    stream.WriteFloat(damage);
    stream.WriteFloat(health);
    return stream;
}

// Only the angle of the direction is sent, not its length, so the receiver gets no strength from
// it.
void NetworkManager::SendDamage(int32_t actorId, int32_t weaponId, float directionX, float directionZ, float damage,
                                float health)
{
    BitStream stream =
        DamagePacket(actorId, PacketFields::Heading(directionX, directionZ), uint32_t(weaponId), damage, health);
    SendReplication(stream);
}

// The host's reply after applying a client's hit: the judged packet goes out first, then a
// correction for the sender if its health was wrong. If the client claimed 40 and the host reached
// 50, the sender gets a change with damage 0 and health 50.
void NetworkManager::AnswerClientHit(BitStream& judged, int32_t actorId, float claimed, float health)
{
    judged.Flush();
    Send(judged.Data(), uint32_t(judged.ByteCount()), reading_, true);
    // An exact comparison is enough: equal values mean the sender already has the host's health,
    // and the smallest difference is corrected.
    if (claimed == health)
        return;
    // No damage and no weapon: the sender's copy takes the health and nothing else of a hit.
    BitStream answer = HealthChangePacket(actorId, 0, 0, kNoWeaponId, 0.0f, health);
    // This packet reuses the buffer of the judged one, so it may only be built after that one has
    // been sent.
    answer.Flush();
    Send(answer.Data(), uint32_t(answer.ByteCount()), reading_, false);
}

// The five floats have no labels; ReadMapActorHit takes them in this order as the amount, the
// hit's place and its repel.
void NetworkManager::SendMapActorHit(int32_t mapActorId, float amount, const float values[4])
{
    BitStream stream = PacketWriter(MAP_ACTOR_HIT);
    stream.WriteBits(uint32_t(mapActorId), 16);
    stream.WriteFloat(amount);
    for (int i = 0; i < 4; ++i)
        stream.WriteFloat(values[i]);
    SendReplication(stream);
}

// The owner arrives as the parameter ReadSpawnCreature hands to SpawnCreatureOrTurret. The heading
// is sent as a plain float, not as a packed angle.
void NetworkManager::SendSpawnCreature(int32_t networkId, int32_t owner, int32_t creatureType, float x, float z,
                                       float heading)
{
    BitStream stream = PacketWriter(SPAWN_CREATURE);
    stream.WriteBits(uint32_t(networkId), 16);
    stream.WriteUInt32(uint32_t(owner));
    stream.WriteUInt32(uint32_t(creatureType));
    stream.WriteFloat(x);
    stream.WriteFloat(z);
    stream.WriteFloat(heading);
    SendReplication(stream);
}

// ReadPickItem takes the first word as the item type and the second as the slot. Both ids have 16
// bits.
void NetworkManager::SendPickItem(int32_t pickupId, int32_t playerId, uint32_t word1, uint32_t word2)
{
    BitStream stream = PacketWriter(PICK_ITEM);
    stream.WriteBits(uint32_t(pickupId), 16);
    stream.WriteBits(uint32_t(playerId), 16);
    stream.WriteUInt32(word1);
    stream.WriteUInt32(word2);
    SendReplication(stream);
}

// The height of the position is not sent. The signed values go out as raw 32-bit words, and the
// casts in ReadItemDrop give weapon type and amount their sign back.
void NetworkManager::SendItemDrop(int32_t networkId, int32_t itemType, int32_t subType, int32_t amount,
                                  const Tessaly::Vector3& position)
{
    BitStream stream = PacketWriter(ITEM_DROP);
    stream.WriteBits(uint32_t(networkId), 16);
    stream.WriteUInt32(uint32_t(itemType));
    stream.WriteUInt32(uint32_t(subType));
    stream.WriteUInt32(uint32_t(amount));
    stream.WriteFloat(position.x);
    stream.WriteFloat(position.z);
    SendReplication(stream);
}

// Weapon and summoner ids take 32 bits each here, where most replication packets give an actor id
// 16.
void NetworkManager::SendWeaponObjectSpawn(int32_t weaponId, int32_t summonerId, float startTime, float x, float z)
{
    BitStream stream = PacketWriter(WEAPON_OBJECT);
    stream.WriteUInt32(uint32_t(weaponId));
    stream.WriteUInt32(uint32_t(summonerId));
    stream.WriteFloat(startTime);
    stream.WriteFloat(x);
    stream.WriteFloat(z);
    SendReplication(stream);
}
