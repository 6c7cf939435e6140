// The replication packets in the game session: the writers' packets as a peer receives them (their
// sizes and fields), and each reader's effect through the game's own operations on a client whose
// host is a test peer.
#include "tests/game/online/NetworkPlayFixture.h"

#include "game/ai/BehaviorRegistry.h"
#include "game/ai/IBehavior.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/mapobjects/MapActor.h"
#include "game/mapobjects/PickupeableActor.h"
#include "game/online/BitStream.h"
#include "game/online/PacketFields.h"
#include "game/render/BloodParticle.h"
#include "tests/game/online/SentPackets.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

namespace {

class Replication : public NetworkPlay {
protected:
    static uint32_t FloatBits(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
    }
    // The last packet of that id among those the peer has received.
    Packet Last(Online::Client* peer, uint8_t id)
    {
        Packet last;
        for (Packet& p : Received(peer)) {
            if (p[0] == id)
                last = p;
        }
        return last;
    }
};

// Packets of the host's writers as its client receives them: their sizes, and the fields the
// sizes do not show.
TEST_F(Replication, WritersPackTheirFieldsIntoPacketsOfTheExpectedSize)
{
    Online::Client* peer = nullptr;
    ASSERT_NO_FATAL_FAILURE(peer = HostAGameWithAPeer());
    Player* player = game->GetSlot(0).GetPlayer();
    ASSERT_NE(player, nullptr);
    const int32_t id = player->NetworkID;
    // The player enters the level's registry as it enters the scene.
    ASSERT_TRUE(Settle([&] { return Map::GetGameActor(id) != nullptr; }));
    Actions::ActionSet& set = player->GetActionSet();
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    struct Case {
        const char* what;
        uint8_t packet;
        std::function<void()> send;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"movement, not aiming (57 bits)", NetworkManager::ACTOR_MOVEMENT,
         [&] { network->SendActorMovement(id); }, 8},
        {"movement, aiming (65 bits)", NetworkManager::ACTOR_MOVEMENT,
         [&] {
             const uint64_t mask = set.m_runningMask;
             set.m_runningMask |= uint64_t(1) << 19;
             set.m_facingDirection = {1.0f, 0.0f};
             network->SendActorMovement(id);
             set.m_runningMask = mask;
         },
         9},
        {"action state, nothing running", NetworkManager::ACTION_STATE,
         [&] { network->SendActionState(id, set, 0); }, 11},
        {"action state, two actions without data", NetworkManager::ACTION_STATE,
         [&] { network->SendActionState(id, set, (uint64_t(1) << 40) | (uint64_t(1) << 50)); }, 12},
        {"health change", NetworkManager::HEALTH_CHANGE,
         [&] { network->SendHealthChange(id, 5, 270, -1, 12.5f, 30.0f); }, 17},
        {"damage", NetworkManager::DAMAGE, [&] { network->SendDamage(id, 7, 0.0f, 1.0f, 3.0f, 20.0f); }, 16},
        {"map actor hit", NetworkManager::MAP_ACTOR_HIT, [&] { network->SendMapActorHit(33, 9.0f, values); }, 23},
        {"spawn creature", NetworkManager::SPAWN_CREATURE,
         [&] { network->SendSpawnCreature(900, 12, 5, 1.0f, 2.0f, 90.0f); }, 23},
        {"pick item", NetworkManager::PICK_ITEM, [&] { network->SendPickItem(41, id, 7, 8); }, 13},
        {"item drop", NetworkManager::ITEM_DROP,
         [&] { network->SendItemDrop(901, 2, 0, 5, {3.0f, 4.0f, 5.0f}); }, 23},
        {"weapon object", NetworkManager::WEAPON_OBJECT,
         [&] { network->SendWeaponObjectSpawn(61, 0, 12.5f, 1.0f, 2.0f); }, 21},
        {"notice \"hi\"", NetworkManager::NOTICE, [&] { game->GetGUI()->ShowNotice("hi", 2.0f, true, 3); }, 8},
    };
    for (const Case& c : cases) {
        c.send();
        const Packet got = Last(peer, c.packet);
        EXPECT_EQ(got.size(), c.bytes) << c.what;
    }
    // Fields: the health change's first word holds the id, the character id and the damage
    // type's low byte; the weapon none is 0xFFFF; the floats follow as raw bits.
    network->SendHealthChange(id, 5, 270, -1, 12.5f, 30.0f);
    const Packet change = Last(peer, NetworkManager::HEALTH_CHANGE);
    ASSERT_EQ(change.size(), 17u);
    EXPECT_EQ(WordAt(change, 0), uint32_t(NetworkManager::HEALTH_CHANGE) | uint32_t(id) << 8 | 5u << 24);
    EXPECT_EQ(change[5] | change[6] << 8, 270);
    EXPECT_EQ(change[7] | change[8] << 8, 0xFFFF);
    EXPECT_EQ(WordAt(change, 9), FloatBits(12.5f));
    EXPECT_EQ(WordAt(change, 13), FloatBits(30.0f));
    // The damage's heading of (0, 1) is a quarter turn: 64 of 255 steps.
    network->SendDamage(id, 7, 0.0f, 1.0f, 3.0f, 20.0f);
    const Packet damage = Last(peer, NetworkManager::DAMAGE);
    ASSERT_EQ(damage.size(), 16u);
    EXPECT_EQ(damage[3], 64);
    EXPECT_EQ(WordAt(damage, 4), 7u);
    // A spawn names the creature, its spawner, its type and place.
    network->SendSpawnCreature(900, 12, 5, 1.0f, 2.0f, 90.0f);
    const Packet spawn = Last(peer, NetworkManager::SPAWN_CREATURE);
    ASSERT_EQ(spawn.size(), 23u);
    EXPECT_EQ(spawn[1] | spawn[2] << 8, 900);
    EXPECT_EQ(WordAt(spawn, 3), 12u);
    EXPECT_EQ(WordAt(spawn, 7), 5u);
    EXPECT_EQ(WordAt(spawn, 19), FloatBits(90.0f));
    // An actor that is not a character moves nothing.
    network->SendActorMovement(0x7FFF);
    EXPECT_TRUE(Last(peer, NetworkManager::ACTOR_MOVEMENT).empty());
}

// A client whose host is a test peer, in play on "test", with the host's player in slot 1.
class ReplicationReaders : public Replication {
protected:
    void SetUp() override
    {
        Replication::SetUp();
        host = JoinPeerHost();
        PlayAsClient(host);
        // This machine's player, so that the session shows no spectator's notices.
        Player* local = Spawn(0, kLocalId, LocalId());
        ASSERT_NE(local, nullptr);
        game->SetLocalPlayer(kLocalId, 0);
        remote = Spawn(1, kRemoteId, Id(host));
        ASSERT_NE(remote, nullptr);
    }
    // A destroyable map actor of that health in the scene, entered by one frame.
    MapActor* Crate(const char* name, int32_t networkId, float health)
    {
        auto* actor = dynamic_cast<MapActor*>(Plugins::CreateByTypeKey(MapActor::StaticTypeKey()));
        if (!actor)
            return nullptr;
        actor->SetName(EngineString(name));
        actor->NetworkID = networkId;
        MainScene().AddObject(actor);
        Frame(0.25);
        Scriptable::SetAttributeValue(SValue(true), actor, "Destroyable", 0);
        actor->Health = health;
        return actor;
    }
    // Packet 9: a creature of the type at (3, 4), facing 0.
    static Packet CreatureSpawn(int32_t id, uint32_t type)
    {
        return Write(NetworkManager::SPAWN_CREATURE, [&](BitStream& s) {
            s.WriteBits(uint32_t(id), 16);
            s.WriteUInt32(0);
            s.WriteUInt32(type);
            s.WriteFloat(3.0f);
            s.WriteFloat(4.0f);
            s.WriteFloat(0.0f);
        });
    }
    static constexpr int32_t kLocalId = 400;
    static constexpr int32_t kRemoteId = 500;
    Online::Client* host = nullptr;
    Player* remote = nullptr;
};

TEST_F(ReplicationReaders, MovementMovesARemoteCharacterTowardTheReceivedPlace)
{
    const float heading = 1.0f;
    const float x = remote->Pos.x + 3.3f;
    const float z = remote->Pos.z - 2.6f;
    Deliver(host, Write(NetworkManager::ACTOR_MOVEMENT, [&](BitStream& s) {
                s.WriteBits(kRemoteId, 16);
                s.WriteAngle(heading);
                s.WriteZero();
                PacketFields::WritePosition(s, x);
                PacketFields::WritePosition(s, z);
            }));
    ASSERT_TRUE(remote->HasNetworkPosition());
    EXPECT_NEAR(remote->GetNetworkPosition().x, x, 0.25f);
    EXPECT_NEAR(remote->GetNetworkPosition().y, z, 0.25f);
    const Tessaly::Vector2 move = remote->GetActionSet().m_remoteMoveDirection;
    const float step = BitStream::kTwoPi / 255.0f;
    EXPECT_NEAR(move.x, std::cos(heading), step);
    EXPECT_NEAR(move.y, std::sin(heading), step);
    const auto gap = [&] { return std::hypot(remote->Pos.x - x, remote->Pos.z - z); };
    const float before = gap();
    for (int i = 0; i < 30; ++i)
        Frame(1.0 / 60.0);
    EXPECT_LT(gap(), before);
}

TEST_F(ReplicationReaders, ActionStateRequestsEachSetActionWithItsData)
{
    const uint64_t mask = (uint64_t(1) << Actions::ACTION_SHOOT) | (uint64_t(1) << Actions::ACTION_GET_HIT);
    Actions::ActionSet& set = remote->GetActionSet();
    set.Reset();
    // The requests as the set is told of them (a frame may resolve them at once).
    static std::vector<std::tuple<const Actions::ActionSet*, int32_t, uint32_t, uint32_t>> requests;
    requests.clear();
    Actions::ActionSet::SetRequestListener([](const Actions::ActionSet& made, int32_t id, const uint32_t* words) {
        requests.emplace_back(&made, id, words ? words[0] : 0u, words ? words[1] : 0u);
    });
    Deliver(host, Write(NetworkManager::ACTION_STATE, [&](BitStream& s) {
                s.WriteBits(kRemoteId, 16);
                s.WriteUInt64(mask);
                s.WriteOne();  // the shot's data
                s.WriteUInt32(11);
                s.WriteUInt32(22);
                s.WriteZero();  // the hit's: none
            }));
    Actions::ActionSet::SetRequestListener(nullptr);
    EXPECT_EQ(set.m_remoteMask, mask);
    // The set's own requests of the frames aside, the packet's in order with their words.
    std::vector<std::tuple<const Actions::ActionSet*, int32_t, uint32_t, uint32_t>> mine;
    for (const auto& request : requests)
        if (std::get<0>(request) == &set && (mask >> std::get<1>(request) & 1u) != 0)
            mine.push_back(request);
    const std::vector<std::tuple<const Actions::ActionSet*, int32_t, uint32_t, uint32_t>> expected = {
        {&set, Actions::ACTION_SHOOT, 11u, 22u}, {&set, Actions::ACTION_GET_HIT, 0u, 0u}};
    EXPECT_EQ(mine, expected);
}

TEST_F(ReplicationReaders, HealthChangeAndDamageEndWithTheSendersHealth)
{
    remote->Health = 100.0f;
    const auto change = [&](uint32_t type, float health) {
        return Write(NetworkManager::HEALTH_CHANGE, [&](BitStream& s) {
            s.WriteBits(kRemoteId, 16);
            s.WriteBits(type, 16);
            s.WriteBits(90, 16);
            s.WriteBits(0xFFFF, 16);
            s.WriteFloat(10.0f);
            s.WriteFloat(health);
        });
    };
    Deliver(host, change(0, 37.0f));
    EXPECT_EQ(remote->Health, 37.0f);
    {
        // A damage type outside the game's kinds is dropped.
        TestSupport::LogCapture log;
        Deliver(host, change(Character::kDamageTypes, 20.0f));
        EXPECT_EQ(remote->Health, 37.0f);
        EXPECT_EQ(log.CountContaining("Warning"), 1);
    }
    remote->GetActionSet().Reset();
    static std::vector<int32_t> hits;
    hits.clear();
    Actions::ActionSet::SetRequestListener([](const Actions::ActionSet&, int32_t id, const uint32_t*) {
        if (id == Actions::ACTION_GET_HIT)
            hits.push_back(id);
    });
    Deliver(host, Write(NetworkManager::DAMAGE, [&](BitStream& s) {
                s.WriteBits(kRemoteId, 16);
                s.WriteAngle(0.0f);
                s.WriteUInt32(0xFFFFFFFFu);
                s.WriteFloat(5.0f);
                s.WriteFloat(32.0f);
            }));
    Actions::ActionSet::SetRequestListener(nullptr);
    EXPECT_EQ(remote->Health, 32.0f);
    // The hit reaction.
    EXPECT_EQ(hits.size(), 1u);
}

// A client decides only its own player's hits: their damage goes to the host (packet 5 alone), a
// creature's hit is worth nothing there and sends nothing, and a replay the host forces sets the
// health it carries and sends nothing.
TEST_F(ReplicationReaders, AClientSendsOnlyItsOwnPlayersHitsAndNothingForAForcedReplay)
{
    const auto creature = [&](const char* name, int32_t id, int32_t team) {
        auto* made = static_cast<Character*>(Plugins::CreateByTypeKey("Character"));
        made->SetName(EngineString(name));
        made->CreatureType = 5;
        made->TeamID = team;
        GameActor::SetNetworkIDFromValue(made, id);
        MainScene().AddObject(made);
        EXPECT_TRUE(PlayUntil([id] { return Map::GetGameActor(id) != nullptr; }, 0.001));
        return made;
    };
    Character* attacker = creature("attacker", 610, 2);
    Character* target = creature("target", 611, 0);
    Weapon* frag = WeaponManager::Instance()->FindWeaponByName("Frag");
    ASSERT_NE(frag, nullptr);
    const auto ready = [&] {
        target->Health = 100.0f;
        target->m_dead = false;
        target->m_actionSet.m_hitFactor = 1.0f;
    };
    const auto packets = [&] {
        std::vector<int32_t> ids;
        for (const TestSupport::SentHit& hit : TestSupport::ReadAll<TestSupport::SentHit>(Received(host), TestSupport::ReadHit))
            ids.push_back(hit.packet);
        return ids;
    };
    const struct {
        const char* what;
        int32_t attackerId;
        float damage;
        std::vector<int32_t> packets;
    } cases[] = {
        {"a creature", attacker->NetworkID, 0.0f, {}},
        {"the local player", kLocalId, 40.0f, {NetworkManager::DAMAGE}},
    };
    for (const auto& c : cases) {
        Received(host);
        ready();
        ShootManager::Spray spray;
        spray.shooter = c.attackerId;
        spray.weapon = frag;
        EXPECT_EQ(Actions::WordFloat(uint32_t(target->OnMessage(4, &spray, nullptr))), c.damage) << c.what;
        EXPECT_EQ(target->Health, 100.0f - c.damage) << c.what;
        EXPECT_EQ(packets(), c.packets) << c.what;
    }
    ready();
    EXPECT_EQ(target->Hit(0.0f, nullptr, {1.0f, 0.0f, 0.0f}, attacker->NetworkID, true, 40.0f, 55.0f), 40.0f);
    EXPECT_EQ(target->Health, 55.0f);
    EXPECT_TRUE(packets().empty());
}

// A damage packet pushes the character along the hit (by the weapon's push force, a quarter of it
// for a continuous weapon, or with push value 10 when the force is nearly none), hits it and bleeds
// for plain and bleeding damage only.
TEST_F(ReplicationReaders, DamagePushesAndBleedsForPlainAndBleedingDamageOnly)
{
    ::Weapon* weapon = nullptr;
    for (::Weapon* sample : WeaponManager::Instance()->GetWeapons())
        if (!weapon && sample->NetworkID != -1 && !sample->DamageFX)
            weapon = sample;
    ASSERT_NE(weapon, nullptr);
    const int32_t keptType = weapon->DamageType;
    const float keptRepel = weapon->RepelForce;
    const int32_t keptTrigger = weapon->TriggerType;
    struct Case {
        const char* what;
        int32_t damageType;
        float repel;
        int32_t trigger;
        Tessaly::Vector2 push;
        float pushTime;
        bool bleeds;
    } cases[] = {
        {"plain, no force", 0, 0.05f, 0, {1.0f, 0.0f}, 10.0f, true},
        {"bleeding, force 8", 5, 8.0f, 0, {8.0f, 0.0f}, 0.0f, true},
        {"bleeding, continuous", 5, 8.0f, ::Weapon::kContinuousTrigger, {2.0f, 0.0f}, 0.0f, true},
        {"electric", 3, 8.0f, 0, {8.0f, 0.0f}, 0.0f, false},
        {"radioactive", 6, 0.0f, 0, {1.0f, 0.0f}, 10.0f, false},
    };
    float health = 100.0f;
    for (const Case& c : cases) {
        weapon->DamageType = c.damageType;
        weapon->RepelForce = c.repel;
        weapon->TriggerType = c.trigger;
        remote->m_knockBack = {0.0f, 0.0f};
        remote->m_knockBackTime = -1.0f;
        const std::size_t before = BloodParticle::InScene(&MainScene()).size();
        health -= 5.0f;
        Deliver(host, Write(NetworkManager::DAMAGE, [&](BitStream& s) {
                    s.WriteBits(kRemoteId, 16);
                    s.WriteAngle(0.0f);
                    s.WriteUInt32(uint32_t(weapon->NetworkID));
                    s.WriteFloat(5.0f);
                    s.WriteFloat(health);
                }));
        // The scene takes the blood in with its next frame.
        Frame(0.0);
        EXPECT_EQ(remote->Health, health) << c.what;
        EXPECT_NEAR(remote->m_knockBack.x, c.push.x, 1e-5f) << c.what;
        EXPECT_NEAR(remote->m_knockBack.y, c.push.y, 1e-5f) << c.what;
        EXPECT_EQ(remote->m_knockBackTime, c.pushTime) << c.what;
        EXPECT_EQ(BloodParticle::InScene(&MainScene()).size(), before + (c.bleeds ? 1u : 0u)) << c.what;
    }
    weapon->DamageType = keptType;
    weapon->RepelForce = keptRepel;
    weapon->TriggerType = keptTrigger;
}

// A hit on a map actor decided on another machine: applied with its values, not sent again.
TEST_F(ReplicationReaders, AMapActorHitTakesTheSendersDamageAndIsNotSentBack)
{
    MapActor* actor = Crate("hit crate", 620, 100.0f);
    ASSERT_NE(actor, nullptr);
    const auto hit = [&](int32_t id, float amount) {
        return Write(NetworkManager::MAP_ACTOR_HIT, [&](BitStream& s) {
            s.WriteBits(uint32_t(id), 16);
            s.WriteFloat(amount);
            for (float value : {1.0f, 0.0f, 2.0f, 0.0f})
                s.WriteFloat(value);
        });
    };
    Received(host);  // what the host had before
    Deliver(host, hit(620, 25.0f));
    EXPECT_EQ(actor->Health, 75.0f);
    // An id that names no map actor (the remote player's) changes nothing.
    const float remoteHealth = remote->Health;
    Deliver(host, hit(kRemoteId, 25.0f));
    EXPECT_EQ(remote->Health, remoteHealth);
    EXPECT_EQ(actor->Health, 75.0f);
    for (int i = 0; i < 3; ++i)
        Frame(1.0 / 60.0);
    for (const Packet& p : Received(host))
        EXPECT_NE(p[0], NetworkManager::MAP_ACTOR_HIT);
}

// A client applies a map actor's hit by a creature only as the host sends it, and applies and sends
// its own player's.
TEST_F(ReplicationReaders, AClientAppliesOnlyItsOwnPlayersMapActorHitsAndTheHosts)
{
    MapActor* actor = Crate("client crate", 621, 1000.0f);
    ASSERT_NE(actor, nullptr);
    const struct {
        const char* what;
        int32_t attacker;
        bool fromNetwork;
        float applied;
        bool sent;
    } cases[] = {
        {"a creature", 612, false, 0.0f, false},
        {"a creature, from the host", 612, true, 10.0f, false},
        {"the local player", kLocalId, false, 10.0f, true},
    };
    for (const auto& c : cases) {
        Received(host);
        const float before = actor->Health;
        EXPECT_EQ(actor->TakeDamage(10.0f, 1, 2, 3, 4, c.attacker, c.fromNetwork, true), c.applied) << c.what;
        EXPECT_EQ(actor->Health, before - c.applied) << c.what;
        const auto sent = TestSupport::ReadAll<TestSupport::SentMapActorHit>(Received(host), TestSupport::ReadMapActorHit);
        EXPECT_EQ(sent.size(), c.sent ? 1u : 0u) << c.what;
    }
}

TEST_F(ReplicationReaders, SpawnsAndDropsMakeTheirActorsWithTheGivenNetworkIds)
{
    const auto drop = [&](int32_t id, uint32_t item) {
        return Write(NetworkManager::ITEM_DROP, [&](BitStream& s) {
            s.WriteBits(uint32_t(id), 16);
            s.WriteUInt32(item);
            s.WriteUInt32(0);
            s.WriteUInt32(5);
            s.WriteFloat(1.0f);
            s.WriteFloat(2.0f);
        });
    };
    Deliver(host, CreatureSpawn(700, 5));
    // The new actor enters the level's registry as it enters the scene.
    Settle([] { return Map::GetGameActor(700) != nullptr; });
    auto* creature = dynamic_cast<Character*>(Map::GetGameActor(700));
    ASSERT_NE(creature, nullptr);
    EXPECT_EQ(creature->CreatureType, 5);
    EXPECT_EQ(creature->Pos.x, 3.0f);
    Deliver(host, drop(710, 2));
    // The drop joins the session's items as it enters the scene.
    const auto item = [&](int32_t id) {
        PickupeableActor* found = nullptr;
        for (Entity* entry : game->GetItems())
            if (auto* drop = dynamic_cast<PickupeableActor*>(entry); drop && drop->NetworkID == id)
                found = drop;
        return found;
    };
    Settle([&] { return item(710) != nullptr; });
    PickupeableActor* pickup = item(710);
    ASSERT_NE(pickup, nullptr);
    EXPECT_EQ(pickup->ItemType, 2u);
    EXPECT_EQ(pickup->Amount, 5u);
    // Types outside their tables are dropped with a Warning.
    TestSupport::LogCapture log;
    Deliver(host, CreatureSpawn(701, 128));
    Deliver(host, drop(711, 15));
    EXPECT_EQ(Map::GetGameActor(701), nullptr);
    EXPECT_EQ(item(711), nullptr);
    EXPECT_EQ(log.CountContaining("Warning"), 2);
}

// A spawn, drop or board naming a network id an actor already holds would take the id from it: each
// is refused as the host's fault, the actor keeps its id, and the registry logs no duplicate.
TEST_F(ReplicationReaders, ASpawnDropOrBoardNamingAnIdInUseIsRefused)
{
    Deliver(host, CreatureSpawn(700, 5));
    Settle([] { return Map::GetGameActor(700) != nullptr; });
    GameActor* creature = Map::GetGameActor(700);
    ASSERT_NE(creature, nullptr);
    const auto faults = [&](const char* kind) { return network->GetFaults().Count(Id(host), kind); };
    TestSupport::LogCapture log;
    for (const int32_t id : {700, kRemoteId}) {
        Deliver(host, CreatureSpawn(id, 6));
        Deliver(host, Write(NetworkManager::ITEM_DROP, [&](BitStream& s) {
                    s.WriteBits(uint32_t(id), 16);
                    s.WriteUInt32(2);
                    s.WriteUInt32(0);
                    s.WriteUInt32(5);
                    s.WriteFloat(1.0f);
                    s.WriteFloat(2.0f);
                }));
        Deliver(host, Write(NetworkManager::PLAYER_BOARD, [&](BitStream& s) {
                    s.WriteUInt32(uint32_t(id));
                    s.WriteUInt64(Id(host));
                    s.WriteBits(uint32_t(kFirstPlayerType), 8);
                    s.WriteBits(1, 8);
                    s.WriteBits(0, 8);
                    for (int i = 0; i < 3; ++i)
                        s.WriteFloat(1.0f);
                    s.WriteUInt32(3);
                    s.WriteUInt32(2);
                }));
    }
    for (int i = 0; i < 3; ++i)
        Frame(1.0 / 60.0);
    EXPECT_EQ(faults("creature spawns naming a network id in use"), 2u);
    EXPECT_EQ(faults("drops naming a network id in use"), 2u);
    EXPECT_EQ(faults("player boards naming a network id in use"), 2u);
    EXPECT_EQ(Map::GetGameActor(700), creature);
    EXPECT_EQ(Map::GetGameActor(kRemoteId), remote);
    EXPECT_EQ(game->GetSlot(2).GetPlayer(), nullptr);
    EXPECT_EQ(log.CountContaining("Duplicated network id"), 0);
}

TEST_F(ReplicationReaders, NoticeShowsForFiveSecondsInItsColour)
{
    Deliver(host, Write(NetworkManager::NOTICE, [&](BitStream& s) {
                s.WriteString("hello");
                s.WriteBits(4, 8);
            }));
    const GameGUI::Notice& notice = game->GetGUI()->GetShownNotice();
    EXPECT_EQ(notice.text, "hello");
    EXPECT_EQ(notice.seconds, 5.0f);
    EXPECT_EQ(notice.kind, 4);
}

TEST_F(ReplicationReaders, APowerUpGoesToTheMaskedSlotsAfterEveryPlayerLostHisAndAnUnknownTypeChangesNothing)
{
    Player* other = Spawn(2, 501, 77);
    ASSERT_NE(other, nullptr);
    const auto powerUp = [&](uint32_t type, uint32_t mask) {
        return Write(NetworkManager::POWER_UP, [&](BitStream& s) {
            s.WriteUInt32(type);
            s.WriteBits(mask, 8);
        });
    };
    struct Case {
        uint32_t type, mask;
        uint32_t remote, other;
        int warnings;
    };
    const Case cases[] = {
        {3, 0, 0, 0, 0},
        {3, 1u << 2, 0, 1u << 3, 0},
        {5, (1u << 1) | (1u << 2), 1u << 5, 1u << 5, 0},
        // A type without a table entry is refused whole: every player keeps his own.
        {12, (1u << 1) | (1u << 2), (1u << 5) | (1u << 0), (1u << 5) | (1u << 1), 1},
    };
    for (const Case& c : cases) {
        remote->AddPowerUp(0);
        other->AddPowerUp(1);
        TestSupport::LogCapture log;
        Deliver(host, powerUp(c.type, c.mask));
        EXPECT_EQ(remote->GetPowerUpMask(), c.remote) << c.type << " " << c.mask;
        EXPECT_EQ(other->GetPowerUpMask(), c.other) << c.type << " " << c.mask;
        EXPECT_EQ(log.CountContaining("Warning"), c.warnings) << c.type;
    }
}

// Game events 2, 3, 12 and 13 from the host: each changes the actor its low word names, and a
// value outside its table, an actor of another class or one without "Enabled" takes nothing.
TEST_F(ReplicationReaders, ActorEventsChangeTheNamedActor)
{
    auto* pickup = dynamic_cast<PickupeableActor*>(Plugins::CreateByTypeKey("PickupeableActor"));
    pickup->SetName(EngineString("evented"));
    pickup->NetworkID = 0x612;
    Scriptable::SetAttributeValue(SValue("Money"), pickup, "ItemType", 0);
    pickup->SetPosition({200.0f, 0.0f, 200.0f});
    auto* teleporter = dynamic_cast<MapActor*>(Plugins::CreateByTypeKey("Teleporter"));
    teleporter->SetName(EngineString("gate"));
    teleporter->NetworkID = 0x613;
    teleporter->SetPosition({-200.0f, 0.0f, 200.0f});
    for (MapActor* actor : {static_cast<MapActor*>(pickup), teleporter})
        SceneManager::Instance()->GetCurrentScene()->AddObject(actor);
    ASSERT_TRUE(Settle([] { return Map::GetGameActor(0x612) && Map::GetGameActor(0x613); }));
    const auto event = [&](uint32_t kind, int32_t actor, uint32_t high) {
        Deliver(host, Write(NetworkManager::GAME_EVENT, [&](BitStream& s) {
                    s.WriteUInt32(kind);
                    s.WriteUInt64(uint64_t(high) << 32 | uint32_t(actor));
                }));
    };
    const auto enabled = [](const Scriptable* actor) {
        return Scriptable::GetAttributeValue(actor, "Enabled", 0).ToBool();
    };
    TestSupport::LogCapture log;
    // A pickup's type: the item in bits 32-47, the weapon in bits 48-63.
    event(NetworkManager::PICKUP_TYPE, 0x612, 12u << 16 | PickupeableActor::ITEM_WEAPON);
    EXPECT_EQ(pickup->ItemType, uint32_t(PickupeableActor::ITEM_WEAPON));
    EXPECT_EQ(pickup->WeaponType, 12u);
    event(NetworkManager::PICKUP_TYPE, 0x612, 3u << 16 | PickupeableActor::kItemTypeCount);
    event(NetworkManager::PICKUP_TYPE, 0x612, uint32_t(PickupeableActor::kWeaponTypeCount) << 16 | 1u);
    EXPECT_EQ(pickup->ItemType, uint32_t(PickupeableActor::ITEM_WEAPON));
    EXPECT_EQ(pickup->WeaponType, 12u);
    // Each refusal is counted for the host; the repeated kind writes no second line.
    EXPECT_EQ(network->GetFaults().Count(Id(host), "pickup types outside the item or weapon tables"), 2u);
    EXPECT_EQ(log.CountContaining("Warning"), 1);
    // "Enabled" follows the high half, zero or not.
    for (const MapActor* actor : {static_cast<MapActor*>(pickup), teleporter}) {
        event(NetworkManager::SET_ENABLED, actor->NetworkID, 0);
        EXPECT_FALSE(enabled(actor)) << actor->GetTypeName();
        event(NetworkManager::SET_ENABLED, actor->NetworkID, 7);
        EXPECT_TRUE(enabled(actor)) << actor->GetTypeName();
    }
    // A character has no "Enabled" and is no pickup: both events pass it by.
    event(NetworkManager::SET_ENABLED, kRemoteId, 0);
    event(NetworkManager::PICKUP_TYPE, kRemoteId, PickupeableActor::ITEM_MONEY);
    // Body heat: set, not added, and held to the character's range; not a number is dropped.
    const float base = remote->BodyHeat;
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    remote->BodyHeat = base * 0.9f;
    event(NetworkManager::BODY_HEAT, kRemoteId, bits(base * 0.25f));
    EXPECT_FLOAT_EQ(remote->BodyHeat, base * 0.25f);
    event(NetworkManager::BODY_HEAT, kRemoteId, bits(base * 5.0f));
    EXPECT_FLOAT_EQ(remote->BodyHeat, base * 2.0f);
    event(NetworkManager::BODY_HEAT, kRemoteId, bits(std::nanf("")));
    EXPECT_FLOAT_EQ(remote->BodyHeat, base * 2.0f);
    EXPECT_EQ(network->GetFaults().Count(Id(host), "body heats that are no number"), 1u);
    EXPECT_EQ(log.CountContaining("Warning"), 2);
    // The action mask: the announced restarts, in the set's low half. The set's next resolution
    // uses and clears them, so the set is locked (it resolves nothing) while the event comes.
    remote->GetActionSet().Lock(1000.0f);
    event(NetworkManager::ACTION_MASK, kRemoteId, 0x80000005u);
    EXPECT_EQ(remote->GetActionSet().m_remoteRestartMask, 0x80000005u);
}

TEST_F(ReplicationReaders, ObjectiveSelectionCountsMustFitThePacket)
{
    TestSupport::LogCapture log;
    Deliver(host, Write(NetworkManager::OBJECTIVE_SELECTION, [&](BitStream& s) {
                s.WriteUInt32(1000);
                s.WriteBits(5, 16);
            }));
    EXPECT_EQ(log.CountContaining("runs past the packet"), 1);
    Deliver(host, Write(NetworkManager::OBJECTIVE_SELECTION, [&](BitStream& s) {
                s.WriteUInt32(1);
                s.WriteBits(5, 16);
            }));
    EXPECT_EQ(log.CountContaining("Warning"), 1);
}

TEST_F(ReplicationReaders, CreatureStatesSetPlaceTargetAndBehaviourAndDropATooLargeCount)
{
    Deliver(host, CreatureSpawn(700, 5));
    Settle([] { return Map::GetGameActor(700) != nullptr; });
    auto* creature = dynamic_cast<Character*>(Map::GetGameActor(700));
    ASSERT_NE(creature, nullptr);
    AIController* controller = creature->GetAIController();
    ASSERT_NE(controller, nullptr);
    const int32_t idle = BehaviorRegistry::IndexOf("Idle");
    ASSERT_GE(idle, 0);
    const auto entry = [&](BitStream& s, float x, uint32_t state, uint32_t behaviour) {
        s.WriteBits(700, 16);
        PacketFields::WritePosition(s, x);
        PacketFields::WritePosition(s, 6.0f);
        s.WriteUInt32(state);
        if (state & (1u << 30))
            s.WriteBits(kRemoteId, 16);
        s.WriteUInt32(behaviour);
        s.WriteUInt32(0);
    };
    {
        // Two entries counted, one written: nothing is applied.
        TestSupport::LogCapture log;
        Deliver(host, Write(NetworkManager::CREATURE_STATES, [&](BitStream& s) {
                    s.WriteUInt32(2);
                    entry(s, 9.0f, AIController::kModeClosestPlayer | 1u << 30, uint32_t(idle));
                }));
        EXPECT_EQ(log.CountContaining("runs past the packet"), 1);
        EXPECT_FALSE(creature->HasNetworkPosition() && std::fabs(creature->GetNetworkPosition().x - 9.0f) < 0.3f);
    }
    Deliver(host, Write(NetworkManager::CREATURE_STATES, [&](BitStream& s) {
                s.WriteUInt32(1);
                entry(s, 9.0f, AIController::kModeClosestPlayer | 1u << 30, uint32_t(idle));
            }));
    ASSERT_TRUE(creature->HasNetworkPosition());
    EXPECT_NEAR(creature->GetNetworkPosition().x, 9.0f, 0.25f);
    EXPECT_NEAR(creature->GetNetworkPosition().y, 6.0f, 0.25f);
    EXPECT_EQ(controller->GetTargets().mode, AIController::kModeClosestPlayer);
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), remote);
    ASSERT_NE(controller->GetTopBehavior(), nullptr);
    EXPECT_EQ(controller->GetTopBehavior()->GetRegistryIndex(), idle);
    // Without target data the targets are cleared and the mode kept; an unknown behaviour id
    // leaves the stack.
    Deliver(host, Write(NetworkManager::CREATURE_STATES, [&](BitStream& s) {
                s.WriteUInt32(1);
                entry(s, 9.0f, AIController::kModeClosestEnemy, 99);
            }));
    EXPECT_EQ(controller->GetTargets().mode, AIController::kModeClosestEnemy);
    EXPECT_EQ(controller->GetTargets().GetCurrentActor(), nullptr);
    ASSERT_NE(controller->GetTopBehavior(), nullptr);
    EXPECT_EQ(controller->GetTopBehavior()->GetRegistryIndex(), idle);
}

} // namespace
