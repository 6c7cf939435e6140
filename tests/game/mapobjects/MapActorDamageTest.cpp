// A destroyable map actor taking damage: the five hit kinds, refused hits, the protected-target
// factor, the network authority and packet 6, the explosion notice's reach, the countdown, breaking
// in step with the health, the bullet decal, Restore and the setters.
#include "ObjectiveFixture.h"

#include "engine/model/MeshResource.h"
#include "engine/physics/PhysicRigidBody.h"
#include "engine/render/Material.h"
#include "game/render/MeshBullet.h"
#include "game/world/QuorlDecal.h"
#include "tests/game/online/SentPackets.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// Drives a MapActor's damage path from the outside: hand-filled shot records go into OnHit, or
// plain amounts into TakeDamage and ApplyDamageAndHit, and the outcome is read from the actor's
// health, its breakers, the scene's effects and the packets the peer received. Most checks follow
// the hit at once without a frame between, so objects a hit creates are looked for among the
// waiting ones as well. Reading the peer empties it, so a test that counts packets must drain what
// its own setup sent first. Weapons belong to the fixture until TearDown.
class Damage : public Objectives {
protected:
    // A destroyable actor of `health` at `position`, with the sample stack of ten boxes as its
    // first destroyable mesh when `mesh` is set.
    MapActor* Target(const char* name, float health = 1000.0f, const Vector3& position = {0.0f, 0.0f, 0.0f},
                     bool mesh = false, int32_t id = 640)
    {
        // The default id 640 suits one target a test; a test that enters more gives each its own
        // id.
        MapActor* actor = Enter(name, id);
        actor->SetPosition(position);
        actor->UpdateTransform();
        Set(actor, "Destroyable", SValue(true));
        Set(actor, "InitialHealth", SValue(health));
        if (mesh) {
            // The mesh arrives over several frames, so nothing may count pieces before it reports
            // LS_LOADED. The frame after that is only 1 ms long, which leaves game time almost
            // where it was.
            Run((std::string("gSceneManager['") + name + "'].DestroyableMesh[0] = gMeshResourceManager['props/parts10']").c_str());
            auto* instance = dynamic_cast<MeshResourceInstance*>(actor->DestroyableMesh[0]);
            EXPECT_NE(instance, nullptr);
            EXPECT_TRUE(FramesUntil([&] { return instance && instance->GetLoadingState() == LS_LOADED; }));
            Frame(0.001);
        }
        return actor;
    }
    void TearDown() override
    {
        // The guns go while the fixture's world still stands, so this must stay ahead of the
        // base's TearDown. No test may delete a weapon it got from Gun, or it would be deleted
        // twice.
        for (Weapon* gun : guns)
            gun->Delete();
        Objectives::TearDown();
    }
    // A weapon made for the test, deleted after it.
    Weapon* Gun(float damage = 30.0f, float range = 5.0f)
    {
        auto* weapon = Make<Weapon>("test gun");
        guns.push_back(weapon);
        weapon->Damage = damage;
        weapon->Range = range;
        weapon->RepelForce = 25.0f;
        return weapon;
    }
    // Everything in the current scene or waiting to enter it.
    static std::vector<Entity*> SceneObjects()
    {
        // The waiting list is appended last, so back() on a filtered result gives the newest
        // object that has not entered yet. The tests rely on this to pick the effect their latest
        // hit made.
        Scene* scene = SceneManager::Instance()->GetCurrentScene();
        std::vector<Entity*> objects = scene->GetObjects();
        for (const std::vector<Entity*>& more : {scene->GetVolatileObjects(), scene->GetWaitingObjects()})
            objects.insert(objects.end(), more.begin(), more.end());
        return objects;
    }
    // The effects whose names begin with `prefix`.
    static std::vector<EffectEntity*> Effects(const char* prefix)
    {
        // rfind with position 0 can match only at the very start of the name, so it is a prefix
        // test and not a search.
        std::vector<EffectEntity*> found;
        for (Entity* object : SceneObjects())
            if (auto* effect = dynamic_cast<EffectEntity*>(object);
                effect && std::string(effect->GetName().c_str()).rfind(prefix, 0) == 0)
                found.push_back(effect);
        return found;
    }
    // The manager hosts a started game: the hits it sends (packet 6) reach the peer. A map actor's
    // hit goes out alike from the host and an offline game, both of which decide it.
    static void HostAStartedGame()
    {
        // The last call throws away whatever hosting and starting sent, so the first Sent()
        // afterwards holds only what the test caused.
        Peer().Host();
        Network().StartGame();
        Peer().Received();
    }
    // The map actor hits the peer received since the last call.
    static std::vector<TestSupport::SentMapActorHit> Sent()
    {
        return TestSupport::ReadAll<TestSupport::SentMapActorHit>(Peer().Received(), TestSupport::ReadMapActorHit);
    }
    // Raw pointers owned here: Gun adds them, TearDown deletes them.
    std::vector<Weapon*> guns;
    static float Yaw(const Quaternion& q)
    {
        // The angle may come back negative, so it is moved into 0 to 360: a shot toward -x read as
        // -90 becomes 270 and can be compared with the table's value.
        float yaw = 0.0f;
        Quaternion::GetEulerAngles(q, nullptr, &yaw, nullptr);
        return yaw < 0.0f ? yaw + 360.0f : yaw;
    }
};

TEST_F(Damage, EachHitKindTakesTheWeaponsDamageAtItsPointAndShowsTheImpactFacingTheShot)
{
    HostAStartedGame();
    MapActor* actor = Target("barrel", 1000.0f, {2.0f, 0.0f, 3.0f});
    Set(actor, "ImpactEffect", SValue(static_cast<Scriptable*>(EffectEntity::FindTemplate("FX/ImpactFX"))));
    ASSERT_NE(actor->ImpactEffect, nullptr);
    Weapon* gun = Gun(30.0f, 5.0f);
    game->SetLocalPlayer(55, 0);  // the shots below are not this machine's player's

    // The third field is the shooter. With -1 it differs from local player 55, which is why this
    // notice is applied but not sent. It lies 3 units above the actor, well inside the weapon's
    // reach.
    ShootManager::ShotNotice notice{{2.0f, 3.0f, 3.0f}, gun, -1};
    ShootManager::Bullet bullet;
    bullet.position = {2.0f, 1.0f, 2.5f};
    bullet.direction = {1.0f, 0.0f, 0.0f};  // facing +x: yaw 90
    bullet.weapon = gun;
    ShootManager::Beam beam;
    beam.weapon = gun;
    beam.start = {2.0f, 1.0f, 10.0f};
    beam.end = {2.0f, 1.0f, 0.0f};  // toward -z: yaw 180
    // For kind 3 the flying object itself is the record, so it needs a weapon, a place and a
    // velocity; the impact's facing follows the velocity.
    MeshBullet* grenade = MeshBullet::NewFromPrototype();
    ASSERT_NE(grenade, nullptr);
    grenade->SetWeapon(gun);
    grenade->Pos = {1.5f, 0.5f, 3.0f};
    grenade->m_velocity = {-2.0f, 0.0f, 0.0f};  // toward -x: yaw 270
    ShootManager::Spray spray;
    spray.weapon = gun;

    // The two points of a row can differ. A beam's damage is reported at its start, (2, 1, 10),
    // while its impact appears at the actor's place, as no ground ray meets anything here. A spray
    // carries no point of its own, so its damage is reported at the actor's place and it shows no
    // impact.
    const struct {
        int32_t kind;
        void* record;
        bool sent;
        Vector3 at;      // the damage's point in packet 6
        float repel;
        bool impact;
        Vector3 impactAt;
        float yaw;
    } cases[] = {
        {0, &notice, false, {2.0f, 3.0f, 3.0f}, 125.0f, false, {}, 0.0f},
        {1, &bullet, true, {2.0f, 1.0f, 2.5f}, 25.0f, true, {2.0f, 1.0f, 2.5f}, 90.0f},
        {2, &beam, true, {2.0f, 1.0f, 10.0f}, 25.0f, true, {2.0f, 0.0f, 3.0f}, 180.0f},
        {3, grenade, true, {1.5f, 0.5f, 3.0f}, 25.0f, true, {1.5f, 0.5f, 3.0f}, 270.0f},
        {4, &spray, true, {2.0f, 0.0f, 3.0f}, 25.0f, false, {}, 0.0f},
    };
    // Runs along with the actor's health through the rows: 970 after the first hit, 850 after the
    // fifth. Such whole numbers are exact in a float, so plain equality works.
    float health = 1000.0f;
    Sent();
    for (const auto& c : cases) {
        // Impacts of earlier rows are still in the scene, as no frame runs between hits. Each row
        // therefore checks how much the count grew, not the count itself.
        const std::size_t impacts = Effects("ZTempImpact").size();
        EXPECT_EQ(actor->OnHit(c.kind, c.record, nullptr), 30.0f) << c.kind;
        health -= 30.0f;
        EXPECT_EQ(actor->Health, health) << c.kind;
        const std::vector<TestSupport::SentMapActorHit> sent = Sent();
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u) << c.kind;
        if (c.sent) {
            EXPECT_EQ(sent[0].networkId, 640);
            EXPECT_EQ(sent[0].damage, 30.0f);
            EXPECT_EQ(sent[0].position.x, c.at.x) << c.kind;
            EXPECT_EQ(sent[0].position.y, c.at.y) << c.kind;
            EXPECT_EQ(sent[0].position.z, c.at.z) << c.kind;
            EXPECT_EQ(sent[0].repel, c.repel) << c.kind;
        }
        const std::vector<EffectEntity*> shown = Effects("ZTempImpact");
        ASSERT_EQ(shown.size(), impacts + (c.impact ? 1 : 0)) << c.kind;
        if (!c.impact)
            continue;
        const EffectEntity* effect = shown.back();
        EXPECT_NEAR(effect->Pos.x, c.impactAt.x, 1e-5f) << c.kind;
        EXPECT_NEAR(effect->Pos.y, c.impactAt.y, 1e-5f) << c.kind;
        EXPECT_NEAR(effect->Pos.z, c.impactAt.z, 1e-5f) << c.kind;
        EXPECT_NEAR(Yaw(effect->Rot), c.yaw, 1e-3f) << c.kind;
        EXPECT_EQ(effect->MaxLifeTime, 1.0f);
    }
    // The shooter's own notice is sent: it is this machine's player's.
    game->SetLocalPlayer(77, 0);
    notice.shooter = 77;
    EXPECT_EQ(actor->OnHit(0, &notice, nullptr), 30.0f);
    EXPECT_EQ(Sent().size(), 1u);
    // The grenade lets go of the gun before it is deleted, because the gun is still in the
    // fixture's list and is deleted in TearDown.
    grenade->SetWeapon(nullptr);
    grenade->Delete();
}

// Two separate reasons for refusal are covered with the same records: one actor was never made
// destroyable, the other is destroyable but invulnerable. The gun does 30 damage and the notice
// stands right at the guarded actor, so neither a weak weapon nor distance explains a zero.
TEST_F(Damage, AHitOnAnActorThatCannotBeHurtIsWorthNothing)
{
    TestSupport::LogCapture log;
    HostAStartedGame();
    MapActor* plain = Enter("plain", 641);
    MapActor* guarded = Target("guarded", 100.0f, {0.0f, 0.0f, 0.0f}, false, 642);
    guarded->Invulnerable = true;
    Weapon* gun = Gun();
    ShootManager::ShotNotice notice{{0.0f, 0.0f, 0.0f}, gun, -1};
    ShootManager::Bullet bullet;
    bullet.weapon = gun;
    ShootManager::Beam beam;
    beam.weapon = gun;
    ShootManager::Spray spray;
    spray.weapon = gun;
    // Indexed by hit kind. Slot 3 stays empty until the grenade exists and must be filled before
    // the loop.
    void* records[] = {&notice, &bullet, &beam, nullptr, &spray};
    MeshBullet* grenade = MeshBullet::NewFromPrototype();
    grenade->SetWeapon(gun);
    records[3] = grenade;
    for (int32_t kind = 0; kind < 5; ++kind) {
        EXPECT_EQ(plain->OnHit(kind, records[kind], nullptr), 0.0f) << kind;
        EXPECT_EQ(guarded->OnHit(kind, records[kind], nullptr), 0.0f) << kind;
    }
    // Called without OnHit, to show that the refusal also holds for damage that comes in directly.
    EXPECT_EQ(plain->TakeDamage(10.0f, 0, 0, 0, 0, 0, false, true), 0.0f);
    EXPECT_EQ(guarded->Health, 100.0f);
    EXPECT_TRUE(Sent().empty());
    // Damage that is not a finite, non-negative number is refused with a warning naming the actor.
    guarded->Invulnerable = false;
    // The actor can be hurt by now, so a zero here comes from the number alone. NaN is false in
    // every ordered comparison, so a bare test for less than zero would let it through. Clearing
    // the log in each round makes every value earn its own warning.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -5.0f}) {
        log.Clear();
        EXPECT_EQ(guarded->TakeDamage(bad, 0, 0, 0, 0, 0, true, false), 0.0f) << bad;
        EXPECT_EQ(guarded->Health, 100.0f) << bad;
        EXPECT_TRUE(log.Has("guarded")) << bad;
        EXPECT_TRUE(log.Has("Warning")) << bad;
    }
    grenade->SetWeapon(nullptr);
    grenade->Delete();
}

// The factor belongs to the machine that decides the hit. The local player's 100 becomes 100 *
// 0.25 = 25, but the same hit from the network is applied as it comes, since scaling it again
// would shrink it twice. A creature's hit is not scaled at all. The tower goes 1000, 975, 875,
// 775.
TEST_F(Damage, APlayersHitOnAProtectedActorIsScaledOnceAndOnlyHere)
{
    MapActor* tower = Target("Tower", 1000.0f);
    Player* player = EnterPlayer(0, 301, {40.0f, 0.0f, 40.0f});
    ASSERT_NE(player, nullptr);
    game->SetLocalPlayer(301, 0);  // a player's hit is applied by its own machine
    auto* creature = Enter<Character>("grunt", 302);
    creature->CreatureType = 5;
    Objective* objective = EnterObjective("Guard", 710);
    Set(objective, "ObjectiveType", SValue("Protect"));
    Set(objective, "MapActors", SValue(static_cast<Scriptable*>(tower)), 0);
    Choose({objective});
    objective->SetState("Enabled", true);
    // Without an active objective the actor would not count as protected, and the scaled case
    // would fail for the wrong reason.
    ASSERT_GT(System().GetActiveObjectiveCount(), 0);
    game->MapActorProtectFriendlyFire = 0.25f;
    const struct {
        int32_t attacker;
        bool fromNetwork;
        float applied;
    } cases[] = {{301, false, 25.0f}, {301, true, 100.0f}, {302, false, 100.0f}};
    for (const auto& c : cases) {
        const float before = tower->Health;
        // Set back to 0 in each round, so that the 1 read below comes from this hit and not from
        // the one before.
        tower->DamageFlash = 0.0f;
        EXPECT_EQ(tower->TakeDamage(100.0f, 0, 0, 0, 0, c.attacker, c.fromNetwork, false), c.applied) << c.attacker;
        EXPECT_EQ(tower->Health, before - c.applied) << c.attacker;
        EXPECT_EQ(tower->DamageFlash, 1.0f);  // the first active objective covers it
    }
}

// The host (and alike an offline game) applies and sends a hit by a creature or an unknown
// attacker; a client's share is in the replication tests.
TEST_F(Damage, OnlyTheHostOrAnOfflineGameAppliesACreaturesHitAndAPlayerAppliesItsOwn)
{
    HostAStartedGame();
    MapActor* actor = Target("crate", 1000.0f);
    Player* player = EnterPlayer(0, 311, {40.0f, 0.0f, 40.0f});
    ASSERT_NE(player, nullptr);
    auto* creature = Enter<Character>("grunt", 312);
    creature->CreatureType = 5;
    game->SetLocalPlayer(311, 0);
    // No character with id 399 was entered, which makes it the unknown attacker. The local
    // player's hit passes because this machine is also that player's own.
    const struct {
        const char* what;
        int32_t attacker;
    } cases[] = {{"a creature", 312}, {"an unknown attacker", 399}, {"the local player", 311}};
    Sent();
    for (const auto& c : cases) {
        const float before = actor->Health;
        // The last argument asks for the hit to be sent; together with the host's role it gives
        // exactly one packet a call.
        EXPECT_EQ(actor->TakeDamage(10.0f, 1, 2, 3, 4, c.attacker, false, true), 10.0f) << c.what;
        EXPECT_EQ(actor->Health, before - 10.0f) << c.what;
        EXPECT_EQ(Sent().size(), 1u) << c.what;
    }
    Peer().SetRole(false, false);
}

TEST_F(Damage, ANoticeReachesOneTenthBeyondTheRangeAndNotWhileCountingDown)
{
    MapActor* actor = Target("keg", 1000.0f);
    Weapon* gun = Gun(20.0f, 5.0f);
    // The reach is 5 * 1.1 = 5.5 with the edge included, so 5.5001 is already outside. Damage does
    // not fall off with distance: 20 at the edge as at the centre.
    const struct {
        float distance;
        float damage;
    } cases[] = {{5.5f, 20.0f}, {5.5001f, 0.0f}, {0.0f, 20.0f}};
    for (const auto& c : cases) {
        ShootManager::ShotNotice notice{{0.0f, 0.0f, c.distance}, gun, -1};
        EXPECT_EQ(actor->OnHit(0, &notice, nullptr), c.damage) << c.distance;
    }
    // Without a weapon: 100 within 11 units.
    ShootManager::ShotNotice bare{{0.0f, 11.0f, 0.0f}, nullptr, -1};
    EXPECT_EQ(actor->OnHit(0, &bare, nullptr), 100.0f);
    // Zero already counts as counting down here: the same notice that was just worth 100 is now
    // worth nothing.
    actor->ExplodeCountdown = 0.0f;
    EXPECT_EQ(actor->OnHit(0, &bare, nullptr), 0.0f);
}

TEST_F(Damage, AnExplodableActorCountsDownThenExplodesBreakingEverything)
{
    MapActor* keg = Target("keg", 10.0f, {0.0f, 0.0f, 0.0f}, true);
    keg->Explodable = true;
    keg->ExplodeDelay = 0.0f;
    // The full 15 is returned though only 10 health was left, so the result is the damage applied
    // and not the health lost. A delay of 0 is armed as 0.001, because a countdown of exactly 0 is
    // the cancelled state seen further down and would never go off.
    EXPECT_EQ(keg->TakeDamage(15.0f, 0, 0, 0, 0, 0, false, false), 15.0f);
    EXPECT_FLOAT_EQ(keg->ExplodeCountdown, 0.001f);
    EXPECT_EQ(keg->GetBreaker(0).GetBrokenCount(), 0);  // nothing breaks before the explosion
    // A second hit while counting down changes nothing more.
    EXPECT_EQ(keg->TakeDamage(5.0f, 0, 0, 0, 0, 0, false, false), 5.0f);
    EXPECT_FLOAT_EQ(keg->ExplodeCountdown, 0.001f);
    // One frame is enough to use up the 0.001 s. Afterwards the countdown rests at -1.
    Frame(1.0 / 60.0);
    EXPECT_TRUE(keg->Exploded);
    EXPECT_EQ(keg->ExplodeCountdown, -1.0f);
    EXPECT_EQ(keg->GetBreaker(0).GetBrokenCount(), 10);
    // Restore brings it back whole.
    keg->Restore();
    EXPECT_FALSE(keg->Exploded);
    EXPECT_EQ(keg->Health, 10.0f);
    EXPECT_EQ(keg->GetBreaker(0).GetBrokenCount(), 0);
    // An invulnerable actor's armed countdown is cancelled on the next tick and stays so.
    keg->ExplodeDelay = 2.0f;
    keg->TakeDamage(50.0f, 0, 0, 0, 0, 0, false, false);
    EXPECT_EQ(keg->ExplodeCountdown, 2.0f);
    keg->Invulnerable = true;
    Frame(1.0 / 60.0);
    EXPECT_EQ(keg->ExplodeCountdown, 0.0f);
    keg->Invulnerable = false;
    // 180 frames are 3 s, longer than the 2 s delay, so a countdown that had survived would have
    // run out by now.
    for (int i = 0; i < 180; ++i)
        Frame(1.0 / 60.0);
    EXPECT_FALSE(keg->Exploded);
}

// With 100 health and ten boxes, a piece is due for every 10 health lost. The pieces due but not
// yet broken must exceed one before the whole part of them breaks. After 35 lost, 3 break; at 40,
// 4.0 - 3 = 1.0 is not enough; at 41, 1.1 breaks one; at 99, 9.9 - 4 = 5.9 breaks five. The last
// box would again be only 1.0 due, but health at zero breaks whatever remains.
TEST_F(Damage, PiecesBreakInStepWithTheLostHealthOnceMoreThanOneIsDue)
{
    MapActor* barrel = Target("barrel", 100.0f, {0.0f, 0.0f, 0.0f}, true);
    const struct {
        float damage;
        int32_t broken;
    } steps[] = {{35.0f, 3}, {5.0f, 3}, {1.0f, 4}, {58.0f, 9}, {1.0f, 10}};  // n 3.5, 1.0, 1.1, 5.9, all
    for (const auto& s : steps) {
        barrel->TakeDamage(s.damage, 0, 0, 0, 0, 0, false, false);
        EXPECT_EQ(barrel->GetBreaker(0).GetBrokenCount(), s.broken) << barrel->Health;
    }
    // The breaker's flag speaks for one mesh. The actor's own flag stays false here, so code must
    // not take one for the other.
    EXPECT_TRUE(barrel->GetBreaker(0).AllBroken);
    EXPECT_FALSE(barrel->AllBroken);  // without a body
}

TEST_F(Damage, TheBodysCollisionsGoOffOnceEveryMeshIsBroken)
{
    MapActor* box = Target("box", 50.0f, {0.0f, 0.0f, 0.0f}, true);
    Run("gSceneManager['box'].DestroyablePhysicBody = gPhysicManager['Adaptables/Body/Box']");
    ASSERT_NE(box->DestroyablePhysicBody, nullptr);
    EXPECT_EQ(Get(box->DestroyablePhysicBody, "ColGroup").ToInt(), 4);
    // 20 of 50 health remain, so some boxes still stand and the body keeps its group. The second
    // 30 takes more than is left, which breaks the rest and sets the group to 0.
    box->TakeDamage(30.0f, 0, 0, 0, 0, 0, false, false);
    EXPECT_EQ(Get(box->DestroyablePhysicBody, "ColGroup").ToInt(), 4);
    box->TakeDamage(30.0f, 0, 0, 0, 0, 0, false, false);
    EXPECT_TRUE(box->AllBroken);
    EXPECT_EQ(Get(box->DestroyablePhysicBody, "ColGroup").ToInt(), 0);
    // Setting the property to true acts as a command: the actor is whole again as soon as the call
    // returns. The body gets its group back and the breaker's collision mask matches the body's.
    Set(box, "Restore", SValue(true));
    EXPECT_FALSE(box->AllBroken);
    EXPECT_EQ(Get(box->DestroyablePhysicBody, "ColGroup").ToInt(), 4);
    EXPECT_EQ(box->GetBreaker(0).GetBrokenCount(), 0);
    EXPECT_EQ(box->GetBreaker(0).CoreCollisionMask, Get(box->DestroyablePhysicBody, "ColMask").ToInt());
}

TEST_F(Damage, ABulletOfAWeaponWithADecalLeavesAFadingDecalOnTheActor)
{
    MapActor* wall = Target("wall", 1000.0f, {5.0f, 0.0f, 5.0f}, true);
    Weapon* gun = Gun();
    auto* materials = dynamic_cast<ResourceManager*>(Plugins::FindRegistered("MaterialManager"));
    Set(gun, "Decal", SValue(static_cast<Scriptable*>(materials->FindResource("FX/Decals/Test"))));
    ASSERT_NE(gun->Decal, nullptr);
    gun->DecalRadius = 0.4f;
    ShootManager::Bullet bullet;
    bullet.position = {5.0f, 1.0f, 4.5f};
    bullet.direction = {0.0f, 0.0f, 1.0f};
    bullet.weapon = gun;
    // Looks through waiting objects too, since the decal is counted straight after the hit, before
    // any frame lets it enter.
    auto decals = [&] {
        std::vector<QuorlDecal*> found;
        for (Entity* object : SceneObjects())
            if (auto* decal = dynamic_cast<QuorlDecal*>(object))
                found.push_back(decal);
        return found;
    };
    const std::size_t before = decals().size();
    wall->OnHit(1, &bullet, nullptr);
    const std::vector<QuorlDecal*> made = decals();
    ASSERT_EQ(made.size(), before + 1);
    const QuorlDecal* decal = made.back();
    EXPECT_EQ(std::string(decal->GetName().c_str()).rfind("ZTemp/_decal/", 0), 0u);
    // No frame has run since the hit, so the remaining life is still the full 5 s.
    EXPECT_EQ(decal->GetRemainingLife(), 5.0f);
    EXPECT_EQ(decal->GetTotalLife(), 5.5f);
    EXPECT_EQ(decal->Radius, 0.4f);
    EXPECT_EQ(decal->GetParent(), wall);
    ASSERT_NE(decal->Material, nullptr);
    // The decal holds an instance whose master is the weapon's material, so its look can change
    // without touching the shared resource.
    EXPECT_EQ(decal->Material->GetMaster(), materials->FindResource("FX/Decals/Test"));
    // Only bounds around the bullet's point are checked, wider in height than sideways, so an
    // exact match must not be expected.
    EXPECT_LE(std::fabs(decal->Pos.x - 5.0f), 0.1f);
    EXPECT_LE(std::fabs(decal->Pos.y - 1.0f), 0.3f);
    EXPECT_LE(std::fabs(decal->Pos.z - 4.5f), 0.1f);
}

TEST_F(Damage, ABeamsImpactIsWhereAGroundRayMeetsTheActorOrItsPlaceWithoutOne)
{
    MapActor* pillar = Target("pillar", 1000.0f, {0.0f, 0.0f, 0.0f});
    Set(pillar, "ImpactEffect", SValue(static_cast<Scriptable*>(EffectEntity::FindTemplate("FX/ImpactFX"))));
    PhysicManager* physics = PhysicManager::Instance();
    // The physics manager is shared, so its state is kept here and put back at the end.
    const bool enabled = physics->IsEnabled();
    physics->SetEnabled(true);
    auto* wall = dynamic_cast<PhysicRigidBody*>(Plugins::CreateByTypeKey("PhysicRigidBody"));
    ASSERT_NE(wall, nullptr);
    // The size is the full extent around the centre: half of 1 added to z = 1 gives the face at
    // 1.5. The beam runs at height 1, inside the wall's span of -2 to 2, and so meets it at (0, 1,
    // 1.5).
    wall->size = {4.0f, 4.0f, 1.0f};
    wall->SetGroup(int32_t(CollisionGroupRegistry::BitOf("Static")));
    wall->SetMask(0xFFFF);
    wall->SetPosition({0.0f, 0.0f, 1.0f});  // its near face at z = 1.5, facing the beam
    physics->AddBody(wall);
    Weapon* gun = Gun();
    ShootManager::Beam beam;
    beam.weapon = gun;
    beam.start = {0.0f, 1.0f, 20.0f};
    beam.end = {0.0f, 1.0f, 0.0f};
    const struct {
        bool extra;
        Vector3 at;
    } cases[] = {{false, {0.0f, 1.0f, 1.5f}}, {true, {0.0f, 0.0f, 0.0f}}};
    int dummy = 0;
    for (const auto& c : cases) {
        // A non-null third argument puts the impact at the actor's place although the wall still
        // stands in the beam's way. Only the pointer being set matters to this case, not the
        // number behind it.
        pillar->OnHit(2, &beam, c.extra ? &dummy : nullptr);
        const EffectEntity* effect = Effects("ZTempImpact").back();
        EXPECT_NEAR(effect->Pos.x, c.at.x, 1e-4f) << c.extra;
        EXPECT_NEAR(effect->Pos.y, c.at.y, 1e-4f) << c.extra;
        EXPECT_NEAR(effect->Pos.z, c.at.z, 1e-4f) << c.extra;
    }
    // The body leaves the physics world before it is deleted, so the manager does not keep a
    // pointer to a dead object.
    physics->RemoveBody(wall);
    wall->Delete();
    physics->SetEnabled(enabled);
}

TEST_F(Damage, AMeleeHitShowsItsImpactThereAndHurtsAtTheActorsPlace)
{
    HostAStartedGame();
    MapActor* post = Target("post", 100.0f, {3.0f, 0.0f, -1.0f});
    Set(post, "ImpactEffect", SValue(static_cast<Scriptable*>(EffectEntity::FindTemplate("FX/ImpactFX"))));
    Quaternion turned;
    Quaternion::FromEuler(45.0f, 0.0f, 0.0f, turned);
    // Point and rotation serve the effect alone. The damage is reported at the actor's place with
    // no repel, so the packet says x = 3 where the effect stands at 3.5.
    EXPECT_EQ(post->ApplyDamageAndHit({3.5f, 1.2f, -1.0f}, turned, 12.0f, 0), 12.0f);
    EXPECT_EQ(post->Health, 88.0f);
    const EffectEntity* effect = Effects("ZTempImpact").back();
    EXPECT_NEAR(effect->Pos.x, 3.5f, 1e-5f);
    EXPECT_NEAR(effect->Pos.y, 1.2f, 1e-5f);
    EXPECT_NEAR(Yaw(effect->Rot), 45.0f, 1e-3f);
    const std::vector<TestSupport::SentMapActorHit> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].position.x, 3.0f);
    EXPECT_EQ(sent[0].position.z, -1.0f);
    EXPECT_EQ(sent[0].repel, 0.0f);
}

TEST_F(Damage, TheDestroyableSettersRefuseForeignObjectsAndRebindTheBase)
{
    TestSupport::LogCapture log;
    MapActor* actor = Target("setters", 100.0f, {0.0f, 0.0f, 0.0f}, true);
    MapActor* other = Enter("other");
    // The other actor is a scriptable object but not a resource, so the setter logs an error
    // naming the actor being set. The match covers the entire text, including the number in
    // brackets, so a change of that wording must be made here too.
    Set(actor, "DestroyablePhysicBody", SValue(static_cast<Scriptable*>(other)));
    EXPECT_TRUE(log.Contains(
        "MapActor::SetDestroyablePhysicBodyCB(1213)->ERROR: Trying to set a non EntityResource to an Entity (setters)"));
    Set(actor, "DestroyableMesh", SValue(static_cast<Scriptable*>(other)), 1);
    EXPECT_TRUE(log.Contains(
        "MapActor::SetDestroyableMeshCB(1250)->ERROR: Trying to set a non EntityResource to an Entity (setters)"));
    EXPECT_EQ(actor->DestroyableMesh[1], nullptr);
    // A mesh given as a body, or a body as a mesh, is ignored without a word.
    log.Clear();
    // These are real resources of the wrong kind, a different path from the foreign object above.
    // The log was cleared first, or the earlier errors would still be found.
    Run("gSceneManager['setters'].DestroyablePhysicBody = gMeshResourceManager['props/parts4']");
    Run("gSceneManager['setters'].DestroyableMesh[2] = gPhysicManager['Adaptables/Body/Box']");
    EXPECT_EQ(actor->DestroyablePhysicBody, nullptr);
    EXPECT_EQ(actor->DestroyableMesh[2], nullptr);
    EXPECT_FALSE(log.Has("ERROR"));
    // An index of 4 is ignored.
    actor->SetDestroyableMeshCB(SValue(static_cast<Scriptable*>(actor->DestroyableMesh[0])), 4);
    // KeepBase makes part 0 of every bound mesh its base, and back.
    EXPECT_EQ(actor->GetBreaker(0).CorePart, -1);
    // -1 means that no part serves as base. The switch takes effect at once on meshes already
    // bound, and a slot without a mesh stays at -1.
    Set(actor, "KeepBase", SValue(true));
    EXPECT_EQ(actor->GetBreaker(0).CorePart, 0);
    EXPECT_EQ(actor->GetBreaker(1).CorePart, -1);  // no mesh there
    Set(actor, "KeepBase", SValue(false));
    EXPECT_EQ(actor->GetBreaker(0).CorePart, -1);
    // Binding a body restores the actor.
    actor->Health = 3.0f;
    // Health was lowered by hand, without damage, so its return to the initial 100 can only come
    // from binding the body.
    Run("gSceneManager['setters'].DestroyablePhysicBody = gPhysicManager['Adaptables/Body/Box']");
    EXPECT_EQ(actor->Health, 100.0f);
}

} // namespace
