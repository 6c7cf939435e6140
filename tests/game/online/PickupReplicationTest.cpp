// Pickups over the network: the host's take (packet 14), power-up (packet 19), box (packet 18) and
// game events 2 and 3 as its client receives them, field by field; and a client that takes a
// pickup and makes a box's pickups only from the host's packets.
#include "NetworkPlayFixture.h"

#include "game/mapobjects/PickupeableActor.h"
#include "game/mapobjects/PickupsBox.h"
#include "game/online/BitStream.h"

#include <functional>

namespace {

// Adds two halves to the network play fixture: reading back what the host sent to a peer, and
// placing a pickup that packets can name by its network id.
class PickupReplication : public NetworkPlay {
protected:
    // The packets of that id among those the peer has received, without their id byte.
    std::vector<Packet> Of(Online::Client* peer, uint8_t id)
    {
        // Received(peer) hands over the whole batch, so packets of other ids in it are not kept
        // for a later call. The emptiness test must come before p[0] is read.
        std::vector<Packet> found;
        for (const Packet& p : Received(peer))
            if (!p.empty() && p[0] == id)
                found.emplace_back(p.begin() + 1, p.end());
        return found;
    }
    static BitStream Reading(const Packet& bytes) { return BitStream::Reader(bytes.data(), int32_t(bytes.size())); }
    // A pickup of the item type far from the players, in the scene.
    PickupeableActor* Place(const char* name, const char* type, int32_t id)
    {
        auto* pickup = dynamic_cast<PickupeableActor*>(Plugins::CreateByTypeKey("PickupeableActor"));
        pickup->SetName(EngineString(name));
        pickup->NetworkID = id;
        Scriptable::SetAttributeValue(SValue(type), pickup, "ItemType", 0);
        pickup->SetPosition({200.0f, 0.0f, 200.0f});
        SceneManager::Instance()->GetCurrentScene()->AddObject(pickup);
        // Packets and events name a pickup by network id, so the test goes on only once the map
        // finds it under that id.
        EXPECT_TRUE(Settle([&] { return Map::GetGameActor(id) != nullptr; }));
        return pickup;
    }
};

} // namespace

TEST_F(PickupReplication, TheHostSendsTakesPowerUpsBoxesAndTheItemEvents)
{
    Online::Client* peer = nullptr;
    // A fatal assertion inside a helper ends only that helper; this wrapper stops the test too,
    // before the null peer could be used.
    ASSERT_NO_FATAL_FAILURE(peer = HostAGameWithAPeer());
    Player* player = game->GetSlot(0).GetPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(Settle([&] { return Map::GetGameActor(player->NetworkID) != nullptr; }));
    PickupeableActor* pickup = Place("sent", "Money", 0x4321);
    // The result is dropped on purpose: what was sent during setup must not mix with the events
    // checked next.
    Received(peer);
    // Events 2 and 3: the id in the low word, the type and weapon, or the switch, in the high one.
    Scriptable::SetAttributeValue(SValue(int32_t(12)), pickup, "WeaponType", 0);
    // The weapon type is set first, while the item is still money, so the one event 2 expected
    // comes from this change and carries both values.
    Scriptable::SetAttributeValue(SValue("Weapon"), pickup, "ItemType", 0);
    Scriptable::SetAttributeValue(SValue(false), pickup, "Enabled", 0);
    std::vector<uint64_t> events[2];
    for (const Packet& p : Of(peer, NetworkManager::GAME_EVENT)) {
        BitStream stream = Reading(p);
        // The kind is read as 32 bits and the 64-bit value only for kinds 2 and 3, which land in
        // events[0] and events[1]. Other game events are passed over.
        const uint32_t kind = stream.ReadUInt32();
        if (kind == 2 || kind == 3)
            events[kind - 2].push_back(stream.ReadUInt64());
    }
    // Weapon type 12 above item type 7 makes 0xC0007 in the high word, so the whole value is
    // 0x000C000700004321.
    EXPECT_EQ(events[0], (std::vector<uint64_t>{(uint64_t(12u << 16 | 7) << 32) | 0x4321}));
    // Switching off puts 0 in the high word, which leaves the bare id.
    EXPECT_EQ(events[1], (std::vector<uint64_t>{0x4321}));
    // Packet 14: the pickup, the player, the item and the slot used.
    Scriptable::SetAttributeValue(SValue("Money"), pickup, "ItemType", 0);
    Received(peer);
    EXPECT_TRUE(PickupeableActor::PickItem(6, false, pickup, player, -1));
    std::vector<Packet> taken = Of(peer, NetworkManager::PICK_ITEM);
    ASSERT_EQ(taken.size(), 1u);
    BitStream take = Reading(taken[0]);
    EXPECT_EQ(take.ReadBits(16), 0x4321u);
    EXPECT_EQ(take.ReadBits(16), uint32_t(player->NetworkID));
    EXPECT_EQ(take.ReadUInt32(), 6u);
    EXPECT_EQ(take.ReadUInt32(), uint32_t(-1));
    // Packet 19: the power-up type and the mask of the slots that got it.
    Scriptable::SetAttributeValue(SValue("PowerUp"), pickup, "ItemType", 0);
    Scriptable::SetAttributeValue(SValue("ARMOR"), pickup, "PowerUpType", 0);
    // The expected mask is worked out from the positions before the pick: a player less than 10
    // units away (squared distance under 100) sets the bit of its slot. Players near enough in
    // slots 0 and 2 would give 5. Empty slots add nothing.
    uint32_t reached = 0;
    for (int slot = 0; slot < Game::kPlayerSlots; ++slot)
        if (Player* other = game->GetSlot(slot).GetPlayer()) {
            const Vector3 d = other->Pos - player->Pos;
            reached |= d.x * d.x + d.y * d.y + d.z * d.z < 100.0f ? 1u << slot : 0u;
        }
    EXPECT_TRUE(PickupeableActor::PickItem(8, false, pickup, player, -1));
    std::vector<Packet> powers = Of(peer, NetworkManager::POWER_UP);
    ASSERT_EQ(powers.size(), 1u);
    BitStream power = Reading(powers[0]);
    EXPECT_EQ(power.ReadUInt32(), 8u);
    EXPECT_EQ(power.ReadBits(8), reached);
    // The taker is at distance 0 from itself, so its own bit must be set; this keeps the
    // comparison above from passing on an empty mask.
    EXPECT_NE(reached & (1u << game->GetPlayerSlotIndex(player)), 0u);
    // Packet 18: the box, the count, then each pickup as it was made here.
    auto* box = dynamic_cast<PickupsBox*>(Plugins::CreateByTypeKey("PickupsBox"));
    box->SetName(EngineString("crate"));
    box->NetworkID = 0x2BC;
    box->SetPosition({150.0f, 0.0f, 150.0f});
    Scriptable::SetAttributeValue(SValue("Grenade"), box, "ItemType", 0);
    Scriptable::SetAttributeValue(SValue(int32_t(3)), box, "GrenadeType", 0);
    // The amount becomes the number of pickups spawned, hence the count of 3 read from the packet.
    box->Amount = 3.0f;
    SceneManager::Instance()->GetCurrentScene()->AddObject(box);
    ASSERT_TRUE(Settle([&] { return Map::GetGameActor(0x2BC) != nullptr; }));
    Received(peer);
    box->SpawnPickups();
    std::vector<Packet> boxes = Of(peer, NetworkManager::PICKUPS_BOX);
    ASSERT_EQ(boxes.size(), 1u);
    BitStream stream = Reading(boxes[0]);
    EXPECT_EQ(stream.ReadBits(16), 0x2BCu);
    ASSERT_EQ(stream.ReadBits(8), 3u);
    // GetSpawned lists scene object ids, not network ids. The stream is read in step with it, so
    // the packet's entries must follow the same order.
    for (uint32_t serial : box->GetSpawned()) {
        auto* made = dynamic_cast<PickupeableActor*>(SceneManager::Instance()->GetCurrentScene()->FindObjectById(serial));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(stream.ReadBits(16), uint32_t(made->NetworkID));
        EXPECT_EQ(stream.ReadBits(8), 9u);
        EXPECT_EQ(stream.ReadBits(8), 3u);
        // Positions travel as offsets from the box, x before z, in 8 bits each, a step of about
        // 0.03. Agreement to 0.0001 therefore holds only if the host places its own pickup at the
        // rounded offset it sends.
        EXPECT_NEAR(150.0f + stream.ReadRangedFloat(-4.0f, 4.0f, 8), made->Pos.x, 1e-4f);
        EXPECT_NEAR(150.0f + stream.ReadRangedFloat(-4.0f, 4.0f, 8), made->Pos.z, 1e-4f);
    }
    EXPECT_FALSE(stream.Failed());
}

TEST_F(PickupReplication, AClientTakesAndMakesPickupsFromTheHostsPacketsOnly)
{
    Online::Client* host = JoinPeerHost();
    PlayAsClient(host);
    Player* local = Spawn(0, 400, LocalId());
    ASSERT_NE(local, nullptr);
    game->SetLocalPlayer(400, 0);
    local->GetActionSet().m_localPlayer = 1;
    ASSERT_TRUE(Settle([&] { return Map::GetGameActor(400) != nullptr; }));
    PickupeableActor* pickup = Place("mirrored", "Money", 0x611);
    const int32_t score = game->GetSlot(0).score;
    // The player stands on the pickup for three frames and it stays enabled: touching it is not
    // enough on a client.
    local->SetPosition(pickup->Pos);
    for (int i = 0; i < 3; ++i)
        Frame(1.0 / 60.0);
    EXPECT_TRUE(pickup->Enabled);
    // Same layout as the host's packet 14: pickup and player in 16 bits each, then item and slot
    // in 32 bits each, with -1 for the slot.
    Deliver(host, Write(NetworkManager::PICK_ITEM, [](BitStream& s) {
        s.WriteBits(0x611, 16);
        s.WriteBits(400, 16);
        s.WriteUInt32(6);
        s.WriteUInt32(uint32_t(-1));
    }));
    EXPECT_FALSE(pickup->Enabled);
    EXPECT_TRUE(pickup->Taken);
    // Money is worth 1000 points here, and the score moves only with the packet.
    EXPECT_EQ(game->GetSlot(0).score, score + 1000);
    // The box's pickups come with the host's ids; a type outside 1-14 makes none.
    auto* box = dynamic_cast<PickupsBox*>(Plugins::CreateByTypeKey("PickupsBox"));
    box->SetName(EngineString("mirror"));
    box->NetworkID = 0x2BD;
    box->SetPosition({-150.0f, 0.0f, 0.0f});
    SceneManager::Instance()->GetCurrentScene()->AddObject(box);
    ASSERT_TRUE(Settle([&] { return Map::GetGameActor(0x2BD) != nullptr; }));
    TestSupport::LogCapture log;
    Deliver(host, Write(NetworkManager::PICKUPS_BOX, [](BitStream& s) {
        s.WriteBits(0x2BD, 16);
        s.WriteBits(2, 8);
        s.WriteBits(0x620, 16);
        // An entry of type 0 has no subtype byte, unlike the type 8 entry below. The reader must
        // still consume both of its offsets, or the second entry would be read from the wrong bit.
        s.WriteBits(0, 8);
        s.WriteRangedFloat(1.0f, -4.0f, 4.0f, 8);
        s.WriteRangedFloat(1.0f, -4.0f, 4.0f, 8);
        s.WriteBits(0x621, 16);
        s.WriteBits(8, 8);
        s.WriteBits(5, 8);
        s.WriteRangedFloat(-3.0f, -4.0f, 4.0f, 8);
        s.WriteRangedFloat(2.0f, -4.0f, 4.0f, 8);
    }));
    EXPECT_EQ(log.CountContaining("item type 0"), 1);
    EXPECT_EQ(network->GetFaults().Count(Id(host), "pickups box entries outside the item table"), 1u);
    // Two entries were announced, but the refused one leaves no trace in the box's list.
    ASSERT_EQ(box->GetSpawned().size(), 1u);
    ASSERT_TRUE(Settle([] { return Map::GetGameActor(0x621) != nullptr; }));
    auto* made = dynamic_cast<PickupeableActor*>(Map::GetGameActor(0x621));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ItemType, 8u);
    EXPECT_EQ(made->PowerUpType, 5u);
    // The box stands at x -150 and z 0, so offsets -3 and 2 give -153 and 2. The tolerance of 0.02
    // covers the rounding to 8 bits, at most half a step or about 0.016.
    EXPECT_NEAR(made->Pos.x, -153.0f, 0.02f);
    EXPECT_NEAR(made->Pos.z, 2.0f, 0.02f);
}
