// The replication packets' readers: what a peer decided, applied through the game's own
// operations with the from-network flags, so that nothing is sent back. A reader whose actor is
// missing or not of the class it expects applies nothing; counts and table indices are checked
// against the packet before anything is applied.
#include "game/online/NetworkManager.h"

#include "engine/runtime/app/Log.h"
#include "game/actions/ActionSet.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/mapobjects/MapActor.h"
#include "game/mapobjects/ObjectiveSystem.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/mapobjects/PickupsBox.h"
#include "game/online/BitStream.h"
#include "game/online/PacketFields.h"
#include "game/players/Player.h"
#include "game/render/MeshBullet.h"
#include "game/screens/GameGUI.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Creature types a spawn may name.
constexpr uint32_t kSpawnableTypes = 128;
// Seconds a notice from a peer stays up.
constexpr float kPeerNoticeSeconds = 5.0f;

// Returns null when the id names no character, so callers test the result before applying
// anything.
Character* CharacterOf(int32_t networkId)
{
    return Tessaly::Map::GetCharacter(networkId);
}

::Weapon* WeaponOf(uint32_t networkId)
{
    // No weapon manager and no weapon with this id give the same null result, and the readers pass
    // it on as a hit without a weapon.
    WeaponManager* weapons = WeaponManager::Instance();
    return weapons ? weapons->FindByNetworkID(int32_t(networkId)) : nullptr;
}

// Turns an angle in radians into a vector of length 1: 0 gives (1, 0) and a quarter turn gives (0,
// 1). The second component is the world's z, as its use in ReadDamage shows.
Tessaly::Vector2 HeadingDirection(float heading)
{
    return {std::cos(heading), std::sin(heading)};
}

// The number of item kinds the pickups know.
uint32_t ItemKinds()
{
    // Counts names up to the first null entry, so the table must end with one.
    uint32_t count = 0;
    while (PickupeableActor::kItemTypeNames[count])
        ++count;
    return count;
}

// A hit's damage is not negative (a hit never heals) and the health after it is in range.
bool HitInRange(float damage, float health)
{
    // Health may be negative because HealthAfter subtracts without a floor: 10 health less 25
    // damage gives -15.
    return PacketFields::Within(damage, 0.0f, PacketFields::kAmountLimit) &&
           PacketFields::Within(health, -PacketFields::kAmountLimit, PacketFields::kAmountLimit);
}

} // namespace

// The host works out the health from its own copy; other machines take the value sent. With 100
// health and 30 damage the host gets 70 whatever the packet says. It reads the current health, so
// it has to be evaluated before the hit is applied.
float NetworkManager::HealthAfter(const Character& character, float damage, float sent) const
{
    return host_ ? character.Health - damage : sent;
}

// Hands the stream, already past the id, to the matching reader. An unknown id is ignored. Only
// the mesh bullet needs the sender and the raw bytes.
void NetworkManager::ReadReplication(uint64_t sender, uint8_t id, BitStream& stream, const uint8_t* data,
                                     uint32_t length)
{
    switch (id) {
    case ACTOR_MOVEMENT: ReadActorMovement(stream); break;
    case CREATURE_STATES: ReadCreatureStates(stream); break;
    case ACTION_STATE: ReadActionState(stream); break;
    case HEALTH_CHANGE: ReadHealthChange(stream); break;
    case DAMAGE: ReadDamage(stream); break;
    case MAP_ACTOR_HIT: ReadMapActorHit(stream); break;
    case SPAWN_CREATURE: ReadSpawnCreature(stream); break;
    case PICK_ITEM: ReadPickItem(stream); break;
    case NOTICE: ReadNotice(stream); break;
    case OBJECTIVE_SELECTION: ReadObjectiveSelection(stream); break;
    case PICKUPS_BOX: ReadPickupsBox(stream); break;
    case POWER_UP: ReadPowerUp(stream); break;
    case ITEM_DROP: ReadItemDrop(stream); break;
    case WEAPON_OBJECT: ReadWeaponObject(stream); break;
    case MESH_BULLET: ReadMeshBullet(sender, data, length); break;
    default: break;
    }
}

// Stores a peer's movement in the action set's remote directions, leaving the set's own move and
// facing directions alone.
void NetworkManager::ReadActorMovement(BitStream& stream)
{
    const int32_t actorId = int32_t(stream.ReadBits(16));
    const float move = stream.ReadAngle();
    const bool aiming = stream.ReadBool();
    // The second angle is in the packet only when the aiming bit is set; reading it regardless
    // would take bits of the position for an angle.
    const float aim = aiming ? stream.ReadAngle() : 0.0f;
    const float x = PacketFields::ReadPosition(stream);
    const float z = PacketFields::ReadPosition(stream);
    Character* character = CharacterOf(actorId);
    // The length check stands first so that a short packet is noticed even when the character is
    // missing.
    if (CutShort(stream) || !character)
        return;
    Actions::ActionSet& set = character->GetActionSet();
    // A character that does not aim faces where it goes.
    set.m_remoteMoveDirection = HeadingDirection(move);
    set.m_remoteFacingDirection = aiming ? HeadingDirection(aim) : set.m_remoteMoveDirection;
    character->SetNetworkPosition({x, z});
}

// Mirrors SendActionState: takes the mask, then the data of each set bit in ascending order, and
// requests those actions on the character.
void NetworkManager::ReadActionState(BitStream& stream)
{
    const int32_t actorId = int32_t(stream.ReadBits(16));
    const uint64_t mask = stream.ReadUInt64();
    // Every request is read before any is applied.
    std::array<std::array<uint32_t, 2>, Actions::kActionCount> words{};
    for (int32_t id = 0; id < Actions::kActionCount; ++id) {
        // The data bit exists only for actions in the mask, so the order of the two tests matters:
        // ReadBool must not run for a clear bit. Actions without data keep the zero words the
        // array starts with.
        if ((mask >> id & 1u) != 0 && stream.ReadBool()) {
            words[id][0] = stream.ReadUInt32();
            words[id][1] = stream.ReadUInt32();
        }
    }
    Character* character = CharacterOf(actorId);
    if (CutShort(stream) || !character)
        return;
    Actions::ActionSet& set = character->GetActionSet();
    // The mask is stored before the actions are requested, and it replaces the earlier one, so
    // actions that have ended drop out of it.
    set.m_remoteMask = mask;
    for (int32_t id = 0; id < Actions::kActionCount; ++id) {
        if ((mask >> id & 1u) != 0)
            set.Request(id, words[id].data());
    }
}

// Applies a hit that carries a damage type and an angle. On the host the client's health value is
// only a claim: the host computes its own and answers with it.
void NetworkManager::ReadHealthChange(BitStream& stream)
{
    const int32_t actorId = int32_t(stream.ReadBits(16));
    const uint32_t damageType = stream.ReadBits(16);
    const uint32_t angle = stream.ReadBits(16);
    const uint32_t weaponId = stream.ReadBits(16);
    const float damage = stream.ReadFloat();
    const float health = stream.ReadFloat();
    if (CutShort(stream))
        return;
    // The damage type must lie below kDamageTypes; it is compared unsigned, as it was read.
    if (damageType >= uint32_t(Character::kDamageTypes) || !HitInRange(damage, health)) {
        PeerFault("health changes out of range", "damage type " + std::to_string(damageType));
        return;
    }
    Character* character = CharacterOf(actorId);
    if (!character)
        return;
    // A weapon this machine does not know also ends as null, so the damage is applied even then.
    const ::Weapon* weapon = weaponId == kNoWeaponId ? nullptr : WeaponOf(weaponId);
    character->ApplyDamage(int32_t(damageType), damage, float(angle), weapon, 0, false, true, false,
                           HealthAfter(*character, damage, health));
    if (host_) {
        // Built after the damage, so it carries the health the character really has now and not
        // the one asked for.
        BitStream judged = HealthChangePacket(actorId, damageType, angle, weaponId, damage, character->Health);
        AnswerClientHit(judged, actorId, health, character->Health);
    }
}

// Like ReadHealthChange, but for a hit with a direction. The answer goes through the same
// AnswerClientHit, with the packet rebuilt in the DAMAGE layout.
void NetworkManager::ReadDamage(BitStream& stream)
{
    const int32_t actorId = int32_t(stream.ReadBits(16));
    const float heading = stream.ReadAngle();
    const uint32_t weaponId = stream.ReadUInt32();
    const float damage = stream.ReadFloat();
    const float health = stream.ReadFloat();
    if (CutShort(stream))
        return;
    if (!HitInRange(damage, health)) {
        PeerFault("damages out of range", "");
        return;
    }
    Character* character = CharacterOf(actorId);
    if (!character)
        return;
    // The direction is flat: its second component goes into z and the height stays 0.
    const Tessaly::Vector2 d = HeadingDirection(heading);
    // The forced hit pushes, applies the damage and the health after it (HealthAfter), reacts and
    // bleeds, and sends nothing.
    character->Hit(1.0f, WeaponOf(weaponId), {d.x, 0.0f, d.y}, 0, true, damage,
                   HealthAfter(*character, damage, health));
    if (host_) {
        BitStream judged = DamagePacket(actorId, heading, weaponId, damage, character->Health);
        AnswerClientHit(judged, actorId, health, character->Health);
    }
}

// Reads the five floats in the order SendMapActorHit wrote them and applies them only if all are
// in range. An id that names something other than a map actor is passed over without a fault.
void NetworkManager::ReadMapActorHit(BitStream& stream)
{
    const int32_t actorId = int32_t(stream.ReadBits(16));
    float values[5];
    for (float& value : values)
        value = stream.ReadFloat();
    if (CutShort(stream))
        return;
    // The amount, then the hit's place and its repel: each finite and in its range.
    if (!PacketFields::Within(values[0], 0.0f, PacketFields::kAmountLimit) ||
        !std::all_of(values + 1, values + 5, PacketFields::WithinWorld)) {
        PeerFault("map actor hits out of range", "");
        return;
    }
    // The sender decided the hit: applied here without deciding or sending again.
    if (auto* actor = dynamic_cast<MapActor*>(Tessaly::Map::GetGameActor(actorId)))
        actor->TakeDamage(values[0], values[1], values[2], values[3], values[4], 0, true, false);
}

// Guards the spawning readers: true means an actor already holds the id, the fault is noted and
// the caller must stop. Id 0 never counts as taken, so several objects may carry it.
bool NetworkManager::IdInUse(int32_t networkId, const char* fault)
{
    if (networkId == 0 || !Tessaly::Map::GetGameActor(networkId))
        return false;
    PeerFault(fault, "id " + std::to_string(networkId));
    return true;
}

// Creates a creature or turret under the id the sender gave it, so that later packets can name it
// by that id here too.
void NetworkManager::ReadSpawnCreature(BitStream& stream)
{
    const int32_t networkId = int32_t(stream.ReadBits(16));
    const int32_t parameter = int32_t(stream.ReadUInt32());
    const uint32_t creatureType = stream.ReadUInt32();
    const float x = stream.ReadFloat();
    const float z = stream.ReadFloat();
    const float facing = stream.ReadFloat();
    if (CutShort(stream))
        return;
    // Creature types 0 to 127 pass. The facing only has to be finite, with no limit on its size.
    if (creatureType >= kSpawnableTypes || !PacketFields::WithinWorld(x) || !PacketFields::WithinWorld(z) ||
        !std::isfinite(facing)) {
        PeerFault("creature spawns out of range", "creature type " + std::to_string(creatureType));
        return;
    }
    // Without this test a repeated packet would put a second creature under the same id.
    if (IdInUse(networkId, "creature spawns naming a network id in use"))
        return;
    if (Game* game = Game::Instance())
        game->SpawnCreatureOrTurret(x, z, facing, int32_t(creatureType), networkId, parameter);
}

// Gives a player the item a peer saw taken. Pickup and player must both be found, and be of the
// expected class, or nothing happens.
void NetworkManager::ReadPickItem(BitStream& stream)
{
    const int32_t pickupId = int32_t(stream.ReadBits(16));
    const int32_t playerId = int32_t(stream.ReadBits(16));
    const int32_t itemType = int32_t(stream.ReadUInt32());
    const int32_t slot = int32_t(stream.ReadUInt32());
    if (CutShort(stream))
        return;
    // A type above 2,147,483,647 has become negative in the cast, so both ends of the range need a
    // test.
    if (itemType < 0 || itemType >= PickupeableActor::kItemTypeCount) {
        PeerFault("picked items outside the item table", "item type " + std::to_string(itemType));
        return;
    }
    // The cast yields null for an id of no actor as well as for an actor of another class, so one
    // test below covers both.
    auto* pickup = dynamic_cast<PickupeableActor*>(Tessaly::Map::GetGameActor(pickupId));
    auto* player = dynamic_cast<Player*>(Tessaly::Map::GetGameActor(playerId));
    if (!pickup || !player)
        return;
    // The host decided the take: the item is given here and the pickup goes as it went there.
    PickupeableActor::PickItem(itemType, true, pickup, player, slot);
    // Comes after PickItem, which still works with the pickup.
    pickup->OnTaken();
}

void NetworkManager::ReadNotice(BitStream& stream)
{
    std::string text;
    if (!stream.ReadString(text)) {
        PeerFault("notices whose text runs past the packet", "");
        return;
    }
    const uint8_t colour = uint8_t(stream.ReadBits(8));
    // ReadString vouches only for the text; the colour behind it needs this second check.
    if (CutShort(stream))
        return;
    Game* game = Game::Instance();
    if (game && game->GetGUI())
        game->GetGUI()->ShowNotice(text.c_str(), kPeerNoticeSeconds, false, colour);
}

// Replaces the objective selection with the ids a peer sent; the count comes first, then 16 bits
// for each.
void NetworkManager::ReadObjectiveSelection(BitStream& stream)
{
    const uint32_t count = stream.ReadUInt32();
    // Checked before the vector is sized, so a false count cannot ask for a huge allocation. The
    // product is taken in 64 bits: in 32, a count of 268,435,456 times 16 would wrap to 0 and
    // pass. The max keeps a negative number of bits left from becoming a huge unsigned one.
    if (uint64_t(count) * 16u > uint64_t(std::max(stream.BitsLeft(), 0))) {
        PeerFault("objective selections whose count runs past the packet", std::to_string(count) + " ids");
        return;
    }
    std::vector<int32_t> ids(count);
    for (int32_t& id : ids)
        id = int32_t(stream.ReadBits(16));
    if (ObjectiveSystem* objectives = ObjectiveSystem::Instance())
        objectives->ApplyObjectiveSelection(ids);
}

// The box reads its entries from the stream itself. A result of 0 or more is the item type it
// skipped; -1 means nothing to report, and also stands in when the id names no box.
void NetworkManager::ReadPickupsBox(BitStream& stream)
{
    const int32_t boxId = int32_t(stream.ReadBits(16));
    auto* box = dynamic_cast<PickupsBox*>(Tessaly::Map::GetGameActor(boxId));
    if (const int32_t skipped = box ? box->SpawnFromPacket(stream) : -1; skipped >= 0)
        PeerFault("pickups box entries outside the item table", "item type " + std::to_string(skipped));
}

// Sets the power-ups of all players at once: everyone's are removed, then the type is given to the
// slots named in the mask. Mask 5 gives it to slots 0 and 2; mask 0 only removes.
void NetworkManager::ReadPowerUp(BitStream& stream)
{
    const uint32_t type = stream.ReadUInt32();
    const uint32_t mask = stream.ReadBits(8);
    if (CutShort(stream))
        return;
    if (type >= uint32_t(PowerUp::kTypeCount)) {
        PeerFault("power-ups of a type without a table entry", "type " + std::to_string(type));
        return;
    }
    Game* game = Game::Instance();
    if (!game)
        return;
    for (int32_t slot = 0; slot < Game::kPlayerSlots; ++slot)
        if (Player* player = game->GetSlot(slot).GetPlayer())
            player->RemoveAllPowerUps();
    for (int32_t slot = 0; slot < Game::kPlayerSlots; ++slot) {
        // A set bit for a slot without a player is ignored.
        Player* player = game->GetSlot(slot).GetPlayer();
        if ((mask >> slot & 1u) != 0 && player)
            player->AddPowerUp(int32_t(type));
    }
}

// Creates a drop under the sender's id, after the same kind of range and id checks as a creature
// spawn.
void NetworkManager::ReadItemDrop(BitStream& stream)
{
    const int32_t networkId = int32_t(stream.ReadBits(16));
    const uint32_t itemType = stream.ReadUInt32();
    const int32_t weaponType = int32_t(stream.ReadUInt32());
    const int32_t amount = int32_t(stream.ReadUInt32());
    const float x = stream.ReadFloat();
    const float z = stream.ReadFloat();
    if (CutShort(stream))
        return;
    // The type is unsigned, so one comparison against the number of names covers both ends.
    if (itemType >= ItemKinds() || !PacketFields::WithinWorld(x) || !PacketFields::WithinWorld(z)) {
        PeerFault("drops out of range", "item type " + std::to_string(itemType));
        return;
    }
    if (IdInUse(networkId, "drops naming a network id in use"))
        return;
    if (Game* game = Game::Instance())
        game->CreateDrop(x, z, networkId, int32_t(itemType), amount, weaponType);
}

// Passes a summoned object on to the weapon code. Only the numbers are checked here; both ids are
// handed over as read.
void NetworkManager::ReadWeaponObject(BitStream& stream)
{
    const int32_t weaponId = int32_t(stream.ReadUInt32());
    const int32_t summoner = int32_t(stream.ReadUInt32());
    const float start = stream.ReadFloat();
    const float x = stream.ReadFloat();
    const float z = stream.ReadFloat();
    if (CutShort(stream))
        return;
    // The start time may be negative, within the same limit as on the positive side.
    if (!PacketFields::Within(start, -PacketFields::kAmountLimit, PacketFields::kAmountLimit) ||
        !PacketFields::WithinWorld(x) || !PacketFields::WithinWorld(z)) {
        PeerFault("weapon objects out of range", "");
        return;
    }
    ::Weapon::OnWeaponObjectSpawn(weaponId, summoner, start, x, z);
}

// Handles the one replication packet read from raw bytes instead of the bit stream. The bullet
// code does the parsing; this method settles the length, the map and the sender's slot first.
void NetworkManager::ReadMeshBullet(uint64_t sender, const uint8_t* data, uint32_t length)
{
    // The id byte, the kind and the bullet's id at least.
    constexpr uint32_t kShortestMeshBullet = 6;
    // This also ensures that the length handed on below, one less for the id byte, is at least 5.
    if (length < kShortestMeshBullet) {
        PeerFault(kShortPacket, "mesh bullet of " + std::to_string(length) + " bytes");
        return;
    }
    Game* game = Game::Instance();
    if (!game || !Tessaly::Map::GetCurrentMap())
        return;
    // The slot comes from who sent the packet, not from anything written in it. A sender without a
    // slot is passed on as -1.
    const PlayerSlot* slot = game->GetPlayerSlotBySteamID(sender);
    const int32_t senderSlot = slot ? game->SlotIndexOf(slot) : -1;
    // The id byte is skipped, so a packet of 20 bytes is handed on as 19. A null result means
    // there is no fault to note.
    if (const char* fault = MeshBullet::TakePacket(senderSlot, data + 1, int32_t(length) - 1))
        PeerFault(fault, "slot " + std::to_string(senderSlot));
}
