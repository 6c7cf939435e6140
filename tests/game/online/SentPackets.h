// The replication packets a peer received, read back into their fields: the tests compare what
// the manager sent with what it should have sent by what reached the other machine. Each reader
// takes one received packet (its id first) and answers false for a packet of another id.
#pragma once
#include "game/online/BitStream.h"
#include "game/online/NetworkManager.h"
#include "game/online/PacketFields.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <vector>

namespace TestSupport {

using Packet = std::vector<uint8_t>;

// A reader past the packet's id, or an empty stream when the packet is not of `id`.
inline bool OpenPacket(const Packet& packet, uint8_t id, BitStream& stream)
{
    if (packet.empty() || packet[0] != id)
        return false;
    stream = BitStream::Reader(packet.data(), int32_t(packet.size()));
    stream.ReadBits(8);
    return true;
}

// Packet 1 (movement) or 3 (action state): the actor and, for packet 3, its running mask.
struct SentMessage {
    int32_t packet;
    int32_t actorId;
    uint64_t value;
};
inline bool ReadMessage(const Packet& packet, SentMessage& message)
{
    BitStream stream = BitStream::Reader(nullptr, 0);
    for (const uint8_t id : {NetworkManager::ACTOR_MOVEMENT, NetworkManager::ACTION_STATE})
        if (OpenPacket(packet, id, stream)) {
            message.packet = id;
            message.actorId = int32_t(stream.ReadBits(16));
            message.value = id == NetworkManager::ACTION_STATE ? stream.ReadUInt64() : 0;
            return true;
        }
    return false;
}

// Packet 4 (health change) or 5 (damage).
struct SentHit {
    int32_t packet;
    int32_t actorId;
    // Packet 4: the damage type; packet 5: the weapon's network id.
    int32_t kind;
    // Packet 4: the hit angle in whole degrees; packet 5: unused.
    uint16_t angle;
    // Packet 4: the weapon's network id (-1 none); packet 5: unused.
    int32_t weaponId;
    // Packet 5: the hit direction's heading on the ground plane, in 256 steps of a turn.
    float heading;
    float damage;
    float health;
};
inline bool ReadHit(const Packet& packet, SentHit& hit)
{
    BitStream stream = BitStream::Reader(nullptr, 0);
    if (OpenPacket(packet, NetworkManager::HEALTH_CHANGE, stream)) {
        hit.packet = NetworkManager::HEALTH_CHANGE;
        hit.actorId = int32_t(stream.ReadBits(16));
        hit.kind = int32_t(stream.ReadBits(16));
        hit.angle = uint16_t(stream.ReadBits(16));
        const uint32_t weapon = stream.ReadBits(16);
        hit.weaponId = weapon == 0xFFFFu ? -1 : int32_t(weapon);
        hit.heading = 0.0f;
    } else if (OpenPacket(packet, NetworkManager::DAMAGE, stream)) {
        hit.packet = NetworkManager::DAMAGE;
        hit.actorId = int32_t(stream.ReadBits(16));
        hit.heading = stream.ReadAngle();
        hit.kind = int32_t(stream.ReadUInt32());
        hit.angle = 0;
        hit.weaponId = -1;
    } else {
        return false;
    }
    hit.damage = stream.ReadFloat();
    hit.health = stream.ReadFloat();
    return true;
}

// Packet 6: a hit on a map actor.
struct SentMapActorHit {
    int32_t networkId;
    float damage;
    Tessaly::Vector3 position;
    float repel;
};
inline bool ReadMapActorHit(const Packet& packet, SentMapActorHit& hit)
{
    BitStream stream = BitStream::Reader(nullptr, 0);
    if (!OpenPacket(packet, NetworkManager::MAP_ACTOR_HIT, stream))
        return false;
    hit.networkId = int32_t(stream.ReadBits(16));
    hit.damage = stream.ReadFloat();
    hit.position.x = stream.ReadFloat();
    hit.position.y = stream.ReadFloat();
    hit.position.z = stream.ReadFloat();
    hit.repel = stream.ReadFloat();
    return true;
}

// Packet 9: a creature the host announces.
struct SentSpawn {
    int32_t networkId;
    int32_t owner;
    int32_t creatureType;
    float x, z, heading;
};
inline bool ReadSpawn(const Packet& packet, SentSpawn& spawn)
{
    BitStream stream = BitStream::Reader(nullptr, 0);
    if (!OpenPacket(packet, NetworkManager::SPAWN_CREATURE, stream))
        return false;
    spawn.networkId = int32_t(stream.ReadBits(16));
    spawn.owner = int32_t(stream.ReadUInt32());
    spawn.creatureType = int32_t(stream.ReadUInt32());
    spawn.x = stream.ReadFloat();
    spawn.z = stream.ReadFloat();
    spawn.heading = stream.ReadFloat();
    return true;
}

// Packet 20: a pickup the host drops; the packet holds the place on the ground plane only.
struct SentDrop {
    int32_t networkId;
    int32_t itemType;
    int32_t subType;
    int32_t amount;
    float x, z;
};
inline bool ReadDrop(const Packet& packet, SentDrop& drop)
{
    BitStream stream = BitStream::Reader(nullptr, 0);
    if (!OpenPacket(packet, NetworkManager::ITEM_DROP, stream))
        return false;
    drop.networkId = int32_t(stream.ReadBits(16));
    drop.itemType = int32_t(stream.ReadUInt32());
    drop.subType = int32_t(stream.ReadUInt32());
    drop.amount = int32_t(stream.ReadUInt32());
    drop.x = stream.ReadFloat();
    drop.z = stream.ReadFloat();
    return true;
}

// Packet 2: the host's creature batch; the count of creatures it carries.
inline bool ReadCreatureCount(const Packet& packet, uint32_t& count)
{
    BitStream stream = BitStream::Reader(nullptr, 0);
    if (!OpenPacket(packet, NetworkManager::CREATURE_STATES, stream))
        return false;
    count = stream.ReadUInt32();
    return true;
}

// Every packet of the list that `read` takes, read.
template <typename Record, typename Reader>
std::vector<Record> ReadAll(const std::vector<Packet>& packets, Reader read)
{
    std::vector<Record> records;
    Record record{};
    for (const Packet& packet : packets)
        if (read(packet, record))
            records.push_back(record);
    return records;
}

} // namespace TestSupport
