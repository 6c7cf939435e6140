// Mesh bullets: flight, hits (bounce, impacts, stop, stick, shields), the end of life and packet 22.
#include "EffectFixture.h"

#include "engine/resource/Scene.h"
#include "game/online/BitStream.h"
#include "game/world/Map.h"
#include "tests/game/online/NetworkPeer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

using namespace Tessaly;
using namespace EffectTest;

namespace {

// Steps mesh bullets through a small scene and checks what they do in flight, on hits and on
// packets. Tests launch bullets of one test weapon, then either run frames or call the bullet's
// static hit and packet functions directly with a chosen contact or sender, and read the bullet's
// state. Acceleration and impact count are copied from the weapon at launch, so a test sets them
// first. Hits and packets may only leave a request on the bullet, which a later frame carries out.
// A connected peer collects what the game sends, so outgoing packets can be compared as well.
class MeshBullets : public EffectFixture {
protected:
    void SetUp() override
    {
        EffectFixture::SetUp();
        weapon = MakeWeapon("thrower");
        // Long enough that the short frames of these tests don't end a bullet by age; the
        // end-of-life test lowers it.
        weapon->MeshLifeTime = 10.0f;
        weapon->MeshDieOnCollision = 0;
        // The packets go to the host's client once the game has started.
        client = std::make_unique<TestSupport::NetworkPeer>(*network);
        client->Host();
        network->StartGame();
    }
    void TearDown() override
    {
        // The peer was built on the fixture's network, so it goes before the base tears down. The
        // bullet registry is reached through static calls and is emptied here so that no entry
        // carries over into the next test.
        client.reset();
        Map::ClearMeshBullets();
        EffectFixture::TearDown();
    }
    // A bullet of the test weapon flying at `velocity` from `position`, in the scene.
    MeshBullet* Launch(const Vector3& position, const Vector3& velocity, uint32_t id = 0)
    {
        MeshBullet* bullet = GetPlugin<MeshBullet>();
        bullet->SetPosition(position);
        bullet->SetWeapon(weapon);
        bullet->Launch(velocity, 0.0f);
        // Copied by hand from the weapon, so a later change of the weapon's value doesn't reach
        // this bullet's copy.
        bullet->m_acceleration = weapon->MeshAccel;
        bullet->m_impactsLeft = weapon->MeshImpactsResistance;
        // Set before registering, because the map finds bullets by id. Bullets launched without an
        // id share 0.
        bullet->m_bulletId = id;
        Map::RegisterMeshBullet(bullet);
        Enter(bullet);
        return bullet;
    }
    // The network id is what a stick packet names as its target and what a bullet keeps as its
    // shooter id.
    Character* Creature(const char* name, int32_t networkId)
    {
        auto* character = Make<Character>(name);
        character->NetworkID = networkId;
        scene->AddObject(character);
        // A frame of zero seconds lets the scene update with the new object while bullets already
        // in flight cover no distance.
        Frames(1, 0.0);
        return character;
    }
    // A plain actor that is no Character, so hits on it take the bullet's other branch: bounce or
    // stop instead of using up an impact.
    GameActor* Wall()
    {
        auto* wall = Make<GameActor>("wall");
        scene->AddObject(wall);
        Frames(1, 0.0);
        return wall;
    }
    // The packets 22 the client received since the last look, each as (kind, bullet id, target id
    // or 0).
    std::vector<std::array<uint32_t, 3>> Packets22()
    {
        std::vector<std::array<uint32_t, 3>> packets;
        // Reading empties the peer's list, so packets of other kinds skipped here are gone too.
        for (const std::vector<uint8_t>& sent : client->Received()) {
            if (sent[0] != MeshBullet::kPacketId)
                continue;
            BitStream reader = BitStream::Reader(sent.data(), int32_t(sent.size()));
            // Steps over the packet id byte already compared above.
            reader.ReadBits(8);
            const uint32_t kind = reader.ReadBits(8);
            // Kind and id go into locals first, as each read moves the reader on. Only kind 1 has
            // a third field, so the target is read for that kind alone.
            const uint32_t id = reader.ReadUInt32();
            packets.push_back({kind, id, kind == 1 ? reader.ReadUInt32() : 0u});
        }
        return packets;
    }
    // Builds the body that OnPacket and TakePacket expect, without the leading packet id byte that
    // received packets carry. Kind 1 takes 1 + 4 + 4 = 9 bytes, other kinds 5, so the buffer of 16
    // is enough.
    static std::vector<uint8_t> Packet(uint32_t kind, uint32_t id, uint32_t target)
    {
        uint8_t buffer[16] = {};
        BitStream writer = BitStream::Writer(buffer, int32_t(sizeof(buffer)));
        writer.WriteBits(kind, 8);
        writer.WriteUInt32(id);
        if (kind == 1)
            writer.WriteUInt32(target);
        // Pushes out pending bits before the bytes are counted and copied.
        writer.Flush();
        return std::vector<uint8_t>(buffer, buffer + writer.ByteCount());
    }

    Weapon* weapon = nullptr;
    std::unique_ptr<TestSupport::NetworkPeer> client;
};

// A tolerance of 0 demands equal values, and a NaN component fails at any tolerance.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

TEST_F(MeshBullets, ABulletFallsAcceleratesForwardAndHomesEverySixtiethOfASecond)
{
    weapon->MeshAccel = {0.0f, -9.8f, 2.0f};
    MeshBullet* bullet = Launch({0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 4.0f});
    // The position moves first, with the old velocity: z gains 4 x 0.25 = 1 and y stays at 10.
    // Then the velocity changes: y by -9.8 x 0.25 = -2.45, z by 2 x 0.25 to 4.5.
    Frames(1, 0.25);
    ExpectNear(bullet->Pos, {0.0f, 10.0f, 1.0f}, 1e-5f, "moved by the old velocity");
    ExpectNear(bullet->m_velocity, {0.0f, -2.45f, 4.5f}, 1e-5f, "gravity and forward push");

    // Cleared before the launch copies it, so only homing can change the next bullet's velocity.
    weapon->MeshAccel = {0.0f, 0.0f, 0.0f};
    MeshBullet* homing = Launch({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 6.0f});
    homing->m_homingTarget = {10.0f, 0.0f, 0.0f};
    homing->m_homingFactor = 1.0f;
    // Starts the accumulated homing time at zero, so the two frames of 1/120 s add up to one step
    // of 1/60 s.
    homing->m_homingStep = 0.0f;
    Frames(1, 1.0 / 120.0);  // half a step: no turn yet
    ExpectNear(homing->m_velocity, {0.0f, 0.0f, 6.0f}, 1e-5f, "before a whole step");
    Frames(1, 1.0 / 120.0);
    const Vector3 toward = homing->m_velocity;
    // Homing turns the velocity but keeps its length of 6. With factor 1 a single step turns fully
    // toward the target, and since the bullet has moved at most 0.1 along z, nearly all the speed
    // lies on x.
    EXPECT_NEAR(std::sqrt(toward.x * toward.x + toward.z * toward.z), 6.0f, 1e-4f);
    EXPECT_GT(toward.x, 5.9f);
    // A bullet that stands still neither homes nor takes a direction from nothing.
    MeshBullet* still = Launch({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    still->m_homingTarget = {10.0f, 0.0f, 0.0f};
    still->m_homingFactor = 1.0f;
    // 0.2 s spans about twelve homing steps, so a turn would have shown. Normalising the zero
    // velocity would give NaN.
    Frames(2, 0.1);
    ExpectNear(still->m_velocity, {0.0f, 0.0f, 0.0f}, 0.0f, "still");
}

TEST_F(MeshBullets, ABouncingBulletReflectsAtHalfSpeedAndAStillOneStays)
{
    // With -1 the bullet bounces off walls; a count of 2, as in the next test, makes a wall stop
    // it.
    weapon->MeshImpactsResistance = -1;
    MeshBullet* bullet = Launch({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 4.0f});
    GameActor* wall = Wall();
    // OnHit answers true when the hit ends the bullet. Here (0, 0, 4) mirrored on the normal is
    // (0, 0, -4), then halved to -2.
    EXPECT_FALSE(MeshBullet::OnHit({wall, {0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}}, bullet));
    ExpectNear(bullet->m_velocity, {0.0f, 0.0f, -2.0f}, 1e-5f, "head-on reverses");
    bullet->m_velocity = {3.0f, 0.0f, 3.0f};
    // Only the part along the normal flips: (3, 0, 3) becomes (-3, 0, 3), halved to (-1.5, 0,
    // 1.5).
    EXPECT_FALSE(MeshBullet::OnHit({wall, {0.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}}, bullet));
    ExpectNear(bullet->m_velocity, {-1.5f, 0.0f, 1.5f}, 1e-5f, "glancing");
    bullet->m_velocity = {0.0f, 0.0f, 0.0f};
    EXPECT_FALSE(MeshBullet::OnHit({wall, {0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}}, bullet));
    EXPECT_TRUE(std::isfinite(bullet->m_velocity.x));
    EXPECT_FALSE(bullet->IsStuck());
}

TEST_F(MeshBullets, ImpactsAreUsedOnCharactersAndAWallStopsTheBullet)
{
    weapon->MeshImpactsResistance = 2;
    MeshBullet* bullet = Launch({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 4.0f});
    Character* first = Creature("first", 31);
    Character* second = Creature("second", 32);
    // The first character uses one of the two impacts and the bullet flies on; the second uses the
    // last and ends it.
    EXPECT_FALSE(MeshBullet::OnHit({first, first->Pos, {0.0f, 0.0f, 1.0f}}, bullet));
    EXPECT_TRUE(MeshBullet::OnHit({second, second->Pos, {0.0f, 0.0f, 1.0f}}, bullet));

    MeshBullet* stopped = Launch({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 4.0f}, 7);
    // The wall stops the bullet though it has both impacts left, and the answer stays false
    // because a stuck bullet lives on.
    EXPECT_FALSE(MeshBullet::OnHit({Wall(), {0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}}, stopped));
    EXPECT_TRUE(stopped->IsStuck());
    ExpectNear(stopped->m_velocity, {0.0f, 0.0f, 0.0f}, 0.0f, "stopped");
    const Vector3 at = stopped->Pos;
    Frames(2, 0.25);
    ExpectNear(stopped->Pos, at, 0.0f, "a stuck bullet does not move");
    const auto packets = Packets22();
    ASSERT_EQ(packets.size(), 1u);
    // A stop against a wall goes out as the stick kind with target 0.
    EXPECT_EQ(packets[0], (std::array<uint32_t, 3>{1u, 7u, 0u}));
}

TEST_F(MeshBullets, DyingOnCollisionEndsOnEveryHitOrOnlyOnWhatIsNoCharacter)
{
    Character* creature = Creature("creature", 33);
    GameActor* wall = Wall();
    struct Case {
        int32_t die;
        bool onWall, onCharacter;
    };
    // Value 1 ends the bullet on either hit, value 2 on the wall only.
    for (const Case& c : {Case{1, true, true}, Case{2, true, false}}) {
        weapon->MeshDieOnCollision = c.die;
        // Unlimited impacts leave the collision setting as the only reason to end. The same bullet
        // can take both hits, as OnHit gives its answer without removing it.
        weapon->MeshImpactsResistance = -1;
        MeshBullet* bullet = Launch({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 4.0f});
        EXPECT_EQ(MeshBullet::OnHit({wall, {0.0f, 1.0f, 1.0f}, {0.0f, 0.0f, -1.0f}}, bullet), c.onWall) << c.die;
        EXPECT_EQ(MeshBullet::OnHit({creature, creature->Pos, {0.0f, 0.0f, 1.0f}}, bullet), c.onCharacter) << c.die;
    }
}

TEST_F(MeshBullets, AnAttachingBulletSticksIntoACharacterAndFollowsIt)
{
    weapon->MeshAttachOnCollision = true;
    Character* creature = Creature("creature", 34);
    MeshBullet* bullet = Launch({0.0f, 1.0f, -0.5f}, {0.0f, 0.0f, 4.0f}, 9);
    EXPECT_FALSE(MeshBullet::OnHit({creature, creature->Pos, {0.0f, 0.0f, 1.0f}}, bullet));
    EXPECT_TRUE(bullet->IsStuck());
    EXPECT_FLOAT_EQ(bullet->LifeTime, 10.0f);
    ASSERT_EQ(creature->GetAttachments().size(), 1u);
    EXPECT_EQ(creature->GetAttachments()[0].entity, bullet);
    // The bullet flew along z with x at 0, so reaching x = 5 can only come from following the
    // creature.
    creature->SetPosition({5.0f, 0.0f, 0.0f});
    Frames(1, 0.1);
    EXPECT_NEAR(bullet->Pos.x, 5.0f, 1e-4f);
    const auto packets = Packets22();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (std::array<uint32_t, 3>{1u, 9u, 34u}));
}

TEST_F(MeshBullets, TheEndOfLifeVanishesSilentlyOrEndsWithTheEndShotAndTheSummonedObject)
{
    weapon->MeshLifeTime = 0.5f;
    weapon->Effect = 3;
    for (bool dies : {false, true}) {
        // Both cases share one map, so new objects are counted from here.
        const std::size_t objectsBefore = Map::GetVolatileMapObjects().size();
        client->Received();  // what came before this case
        weapon->MeshDieOnLifeEnds = dies;
        MeshBullet* bullet = Launch({0.0f, 5.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 11);
        bullet->m_shooterId = 4;
        Frames(2, 0.25);
        // Two frames bring the age exactly to the life of 0.5 s, which doesn't end the bullet yet;
        // the third frame does.
        EXPECT_FALSE(bullet->HasEnded()) << dies;
        Frames(1, 0.25);
        EXPECT_TRUE(bullet->HasEnded()) << dies;
        EXPECT_EQ(bullet->GetWeapon(), nullptr) << dies;
        // The summoned object: the weapon's effect where the bullet ended, credited to its shooter.
        const std::vector<VolatileMapObject*> objects = Map::GetVolatileMapObjects();
        ASSERT_EQ(objects.size(), objectsBefore + (dies ? 1u : 0u)) << dies;
        if (dies) {
            EXPECT_EQ(objects.back()->GameplayEffect, 3u);
            EXPECT_EQ(objects.back()->SummonerId, 4);
            ExpectNear(objects.back()->Pos, bullet->Pos, 0.0f, "at the bullet");
        }
        const auto packets = Packets22();
        // Only the end with an end shot is announced, as kind 0 with the bullet's id; the silent
        // end sends nothing.
        ASSERT_EQ(packets.size(), dies ? 1u : 0u) << dies;
        if (dies) {
            EXPECT_EQ(packets[0], (std::array<uint32_t, 3>{0u, 11u, 0u}));
        }
    }
}

TEST_F(MeshBullets, AReleasedWeaponRemovesTheBulletAndAShieldAbsorbsIt)
{
    MeshBullet* released = Launch({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    // A bullet without a weapon is removed by its next update.
    released->SetWeapon(nullptr);
    Frames(1, 0.1);
    EXPECT_TRUE(released->HasEnded());

    weapon->ShieldCollisionFX = Template("shield");
    EffectEntity* shield = Enter(NewEffect());
    MeshBullet* bullet = Launch({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    const std::size_t volatileBefore = scene->GetWaitingObjects().size();
    // False even though the bullet is finished: absorption only sets the request, and the frame
    // below carries it out.
    EXPECT_TRUE(MeshBullet::OnHit({shield, shield->Pos, {0.0f, 0.0f, 1.0f}}, bullet) == false);
    EXPECT_TRUE(bullet->m_absorbed);
    EXPECT_TRUE(bullet->m_finishRequested);
    EXPECT_TRUE(bullet->m_noEndShot);
    // The shield's collision effect was spawned (capped at 5 s); no impact effect was.
    ASSERT_EQ(scene->GetWaitingObjects().size(), volatileBefore + 1);
    auto* spawned = dynamic_cast<EffectEntity*>(scene->GetWaitingObjects().back());
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->MaxLifeTime, 5.0f);
    Frames(1, 0.1);
    EXPECT_TRUE(bullet->HasEnded());
    // m_noEndShot kept the finish from leaving a summoned object.
    EXPECT_TRUE(Map::GetVolatileMapObjects().empty());
}

TEST_F(MeshBullets, PacketsActOnlyFromTheOwnerAndAnUnknownStickTargetStops)
{
    // A bullet id holds its owner in the bits from 27 up and a number below. Owner 8 is the host,
    // whose packets arrive from sender slot 0.
    const uint32_t slot2 = (2u << 27) | 5u;
    const uint32_t host = (8u << 27) | 6u;
    MeshBullet* owned = Launch({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, slot2);
    MeshBullet* hosted = Launch({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, host);
    auto finish = Packet(0, slot2, 0);
    MeshBullet::OnPacket(3, finish.data(), int32_t(finish.size()));
    EXPECT_FALSE(owned->m_finishRequested);
    EXPECT_TRUE(Logged("Warning"));
    MeshBullet::OnPacket(2, finish.data(), int32_t(finish.size()));
    EXPECT_TRUE(owned->m_finishRequested);

    // No object here has network id 999. The owner's request is still taken, and the next frame
    // stops the bullet where it is.
    auto stick = Packet(1, host, 999);
    MeshBullet::OnPacket(2, stick.data(), int32_t(stick.size()));
    EXPECT_FALSE(hosted->m_stickRequested);
    MeshBullet::OnPacket(0, stick.data(), int32_t(stick.size()));
    EXPECT_TRUE(hosted->m_stickRequested);
    Frames(1, 0.1);
    EXPECT_TRUE(hosted->IsStuck());
    ExpectNear(hosted->m_velocity, {0.0f, 0.0f, 0.0f}, 0.0f, "stopped in place");
    // Short or unknown packets do nothing.
    MeshBullet::OnPacket(2, finish.data(), 3);
    auto unknown = Packet(0, 12345u, 0);
    MeshBullet::OnPacket(0, unknown.data(), int32_t(unknown.size()));
}

// What the network counts as the sender's fault: a packet about a bullet another machine owns, or
// of an unknown kind. A packet taken, or one naming no bullet, answers null.
TEST_F(MeshBullets, TakePacketAnswersWhyAPeersPacketIsIgnored)
{
    const uint32_t slot2 = (2u << 27) | 5u;
    MeshBullet* owned = Launch({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, slot2);
    const struct {
        int32_t senderSlot;
        std::vector<uint8_t> packet;
        const char* refusal;
        // The owned bullet's end is asked for once the case is read.
        bool finished;
    } cases[] = {
        {3, Packet(0, slot2, 0), "mesh bullet packets from a machine that does not own the bullet", false},
        {2, Packet(7, slot2, 0), "mesh bullet packets of an unknown kind", false},
        {2, Packet(0, 12345u, 0), nullptr, false},
        {2, Packet(0, slot2, 0), nullptr, true},
    };
    // The cases share one bullet and its finish request stays set, so the accepted packet has to
    // come last. EXPECT_STREQ matches a null refusal only with null.
    for (const auto& c : cases) {
        const char* refusal = MeshBullet::TakePacket(c.senderSlot, c.packet.data(), int32_t(c.packet.size()));
        EXPECT_STREQ(refusal, c.refusal) << c.senderSlot << " " << int(c.packet[0]);
        EXPECT_EQ(owned->m_finishRequested, c.finished) << c.senderSlot << " " << int(c.packet[0]);
    }
}

TEST_F(MeshBullets, RegisteringKeepsTheShooterIdOnlyForCharacters)
{
    Character* shooter = Creature("shooter", 35);
    MeshBullet* bullet = Launch({0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    MeshBullet::Register(bullet, shooter, 77);
    EXPECT_EQ(bullet->m_shooterId, 35);
    EXPECT_EQ(Map::GetMeshBullet(77), bullet);
    // Registering again under a new id replaces the earlier shooter 35 with -1, since a wall is no
    // character.
    MeshBullet::Register(bullet, Wall(), 78);
    EXPECT_EQ(bullet->m_shooterId, -1);
}

} // namespace
