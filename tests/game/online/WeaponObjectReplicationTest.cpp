// A weapon's area effect over the network (packet 21): the host makes it and sends its 21 bytes;
// a client makes none of its own and takes the host's copy, forced, at the host's start time; an
// unknown weapon, a value that is no number and a packet 21 from a client make nothing.
#include "NetworkPlayFixture.h"

#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/mapobjects/VolatileMapObject.h"
#include "game/online/BitStream.h"
#include "tests/support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// Test helpers on top of NetworkPlay. HeatGrenade prepares the weapon both tests use, WeaponObject
// builds the packet a peer sends, and WordAt with FloatAt reads one back. Objects reads the map's
// list, so the tests judge a spawn by how its size changes.
class WeaponObjectReplication : public NetworkPlay {
protected:
    // The sample grenade, given a heat effect for the test.
    static Weapon* HeatGrenade()
    {
        Weapon* frag = WeaponManager::Instance()->FindByNetworkID(kFragId);
        EXPECT_NE(frag, nullptr);
        if (frag) {
            // These values are written into the weapon the manager holds. The packet carries none
            // of them, so the client test's copy can get its effect, range, life time and heat
            // only from here.
            frag->Effect = 1;
            frag->EffectRange = 3.0f;
            frag->EffectLifeTime = 2.0f;
            frag->EffectBodyHeat = 40.0f;
        }
        return frag;
    }
    static std::vector<VolatileMapObject*> Objects() { return Map::GetVolatileMapObjects(); }
    static float FloatAt(const Packet& packet, std::size_t at)
    {
        const uint32_t bits = WordAt(packet, at);
        float value;
        // The four bytes are copied as they are; a cast from uint32_t would convert the integer's
        // value instead of reading its float bits.
        std::memcpy(&value, &bits, 4);
        return value;
    }
    static Packet WeaponObject(int32_t weapon, int32_t summoner, float start, float x, float z)
    {
        uint8_t buffer[64] = {};
        BitStream stream = BitStream::PacketWriter(NetworkManager::WEAPON_OBJECT, buffer, int32_t(sizeof buffer));
        stream.WriteUInt32(uint32_t(weapon));
        stream.WriteUInt32(uint32_t(summoner));
        stream.WriteFloat(start);
        stream.WriteFloat(x);
        stream.WriteFloat(z);
        stream.Flush();
        // One id byte and five 4-byte values make 21 bytes, so only that part of the 64-byte
        // buffer is returned.
        return Packet(buffer, buffer + stream.ByteCount());
    }
    static constexpr int32_t kFragId = 12;
};

} // namespace

TEST_F(WeaponObjectReplication, TheHostMakesTheObjectAndSendsItsTwentyOneBytesAndIgnoresAClientsPacket)
{
    Online::Client* peer = nullptr;
    ASSERT_NO_FATAL_FAILURE(peer = HostAGameWithAPeer());
    Weapon* frag = HeatGrenade();
    ASSERT_NE(frag, nullptr);
    // The result is dropped: whatever reached the peer before the shot must not count among the
    // packets checked below.
    Received(peer);
    const std::size_t before = Objects().size();
    const int64_t now = game->GetGameClock();
    VolatileMapObject* made = frag->SpawnVolatileMapObject({3.0f, 1.0f, -4.5f}, -1.0f, -1, false);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Objects().size(), before + 1);
    // The clock counts microseconds, so the object starts half a second after the shot.
    EXPECT_EQ(made->StartTime, now + 500000);
    std::vector<Packet> sent;
    for (const Packet& p : Received(peer))
        if (p[0] == NetworkManager::WEAPON_OBJECT)
            sent.push_back(p);
    ASSERT_EQ(sent.size(), 1u);
    const Packet& p = sent[0];
    ASSERT_EQ(p.size(), 21u);
    // The id is byte 0, then come the weapon at 1, the summoner at 5, the start at 9, x at 13 and
    // z at 17. The height of 1.0 given to the spawn is not sent.
    EXPECT_EQ(int32_t(WordAt(p, 1)), kFragId);
    EXPECT_EQ(int32_t(WordAt(p, 5)), -1);  // no summoner
    // The start travels as seconds in a float. The expected value is divided as a double and
    // narrowed last, so that it rounds to the same float.
    EXPECT_EQ(FloatAt(p, 9), float(double(now + 500000) / 1e6));
    EXPECT_EQ(FloatAt(p, 13), 3.0f);
    EXPECT_EQ(FloatAt(p, 17), -4.5f);
    // Only the host sends packet 21: one from a client is dropped with a Warning, never relayed.
    const std::size_t hostMade = Objects().size();
    TestSupport::LogCapture log;
    Deliver(peer, WeaponObject(kFragId, -1, 1.0f, 7.0f, 7.0f));
    EXPECT_EQ(Objects().size(), hostMade);
    EXPECT_EQ(network->GetFaults().Count(Id(peer), "packets from a machine that may not send them here"), 1u);
    EXPECT_EQ(log.CountContaining("may not send them here"), 1);
    for (const Packet& q : Received(peer))
        EXPECT_NE(q[0], NetworkManager::WEAPON_OBJECT);
}

TEST_F(WeaponObjectReplication, AClientMakesOnlyTheHostsObjectsAtTheHostsStartTime)
{
    Online::Client* host = JoinPeerHost();
    PlayAsClient(host);
    Weapon* frag = HeatGrenade();
    ASSERT_NE(frag, nullptr);
    const std::size_t before = Objects().size();
    // Its own shot leaves nothing: the host's packet brings the object.
    EXPECT_EQ(frag->SpawnVolatileMapObject({1.0f, 0.0f, 1.0f}, -1.0f, 5, false), nullptr);
    EXPECT_EQ(Objects().size(), before);
    struct Case {
        const char* what;
        int32_t weapon;
        float start, x, z;
        bool made;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Each refused case spoils a single field of the packet that succeeds. The good one stands
    // last, which also makes its object the one that back() returns below.
    const Case cases[] = {
        {"an unknown weapon", 4040, 12.5f, 2.0f, 3.0f, false},
        {"a start that is no number", kFragId, nan, 2.0f, 3.0f, false},
        {"an endless x", kFragId, 12.5f, infinity, 3.0f, false},
        {"a z that is no number", kFragId, 12.5f, 2.0f, nan, false},
        {"the grenade", kFragId, 12.5f, 2.0f, 3.0f, true},
    };
    for (const Case& c : cases) {
        const std::size_t count = Objects().size();
        Deliver(host, WeaponObject(c.weapon, 77, c.start, c.x, c.z));
        ASSERT_EQ(Objects().size(), count + (c.made ? 1 : 0)) << c.what;
    }
    VolatileMapObject* copy = Objects().back();
    // 12.5 seconds times 1e6: the start comes from the packet, not from the client's own clock
    // plus half a second.
    EXPECT_EQ(copy->StartTime, 12500000);
    EXPECT_EQ(copy->SummonerId, 77);
    EXPECT_EQ(copy->GameplayEffect, 1u);
    EXPECT_EQ(copy->Range, 3.0f);
    EXPECT_EQ(copy->LifeTime, 2.0f);
    EXPECT_EQ(copy->BodyHeat, 40.0f);
    EXPECT_EQ(copy->Pos.x, 2.0f);
    // The packet has no height, so the copy stands on the terrain at its x and z.
    EXPECT_EQ(copy->Pos.y, Map::GetTerrainHeight(Map::GetCurrentMap(), 2.0f, 3.0f));
    EXPECT_EQ(copy->Pos.z, 3.0f);
}
