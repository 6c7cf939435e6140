// Hits on a character in a small scene tree with the game session, offline, attacked by creatures
// or by nobody: the damage formula by damage type and factor, the push, healing, the death kinds,
// body heat, and the hit messages' answers.
#include "SceneTestSupport.h"

#include "engine/physics/PhysicManager.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/actions/ActionWords.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/online/NetworkManager.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/render/BloodParticle.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/combat/WeaponInstance.h"
#include "game/render/MeshBullet.h"
#include "game/session/Game.h"
#include "game/world/Map.h"
#include "tests/game/online/NetworkPeer.h"
#include "tests/game/online/SentPackets.h"
#include "tests/game/world/SceneDecals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace Tessaly;
using Actions::FloatWord;
using Actions::HighHalf;
using Actions::LowHalf;

namespace {

// OnMessage answers an int32_t that holds the bit pattern of a float. It has to be reinterpreted,
// since a plain cast would turn the pattern itself into a huge number.
float Bits(int32_t answer)
{
    return Actions::WordFloat(uint32_t(answer));
}

// Physics whose ground-plane rays of one collision group all meet one wall, reported as the
// physics back end reports a planar hit: (x, z) in the x and y of the point and of the normal.
class WallWorld : public PhysicManager {
public:
    PluginNode* RaycastClosest2D(const Vector2&, const Vector2&, int rayGroup, int, RaycastResult* result,
                                 PluginNode*) override
    {
        // A ray of another group misses and leaves the result untouched, so a test picks by group
        // which of the character's rays meets the wall.
        if (rayGroup != group)
            return nullptr;
        if (result) {
            result->hit = true;
            result->point = {at.x, at.y, 0.0f};
            result->normal = {normal.x, normal.y, 0.0f};
        }
        return wall;
    }
    // Node reported as hit. Its type does not matter to the ray, so the tests use a Camera for it;
    // while it is null, a ray of the right group meets nothing either.
    PluginNode* wall = nullptr;
    int group = 0;
    // The hit's (x, z) and the wall's unit normal (x, z).
    Vector2 at{0.0f, 0.0f};
    Vector2 normal{0.0f, 0.0f};
};

// The forward axis (x, z) of a rotation.
Vector2 ForwardOf(const Quaternion& rotation)
{
    Matrix4 turn;
    Quaternion::ToMatrix(rotation, turn);
    Vector3 ahead;
    // The rotation is applied to +z and the height is dropped, which leaves a heading that can be
    // compared with a wall's (x, z) normal.
    Matrix4::TransformPoint(turn, {0.0f, 0.0f, 1.0f}, ahead);
    return {ahead.x, ahead.z};
}

// Base of the three suites named below. It builds the tree with the game session and one plain
// weapon of 20 damage, and offers Enter to place characters and Spray to hit them. Tests change
// the weapon field between hits, and Spray reads it anew on each call.
class DamageFixture : public SceneTest::SceneFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        RegisterPlugin<Game>(root);
        // Kept because the peer is built on this manager and some tests start a session with it.
        network = RegisterPlugin<NetworkManager>(root);
        RegisterPlugin<WeaponManager>(root);
        RegisterPlugin<Inventory>(root);
        RegisterPlugin<Character>(sceneNode);
        RegisterPlugin<Player>(sceneNode);
        RegisterPlugin<EffectEntity>(sceneNode);
        RegisterPlugin<BloodParticle>(sceneNode);
        RegisterPlugin<QuorlDecal>(sceneNode);
        RegisterPlugin<EffectEntityTemplate>(root);
        RegisterPlugin<EffectEntityTemplateInstance>(root);
    }
    void SetUp() override
    {
        SceneTest::SceneFixture::SetUp();
        scene->SetCamera(Make<Camera>("Eye"));
        weapon = Make<Weapon>("gun");
        weapon->Damage = 20.0f;
    }
    void TearDown() override
    {
        // The peer was built on the network manager, so it goes before the tree that holds the
        // manager. The power-up definitions are static and would otherwise carry over into the
        // next test.
        peer_.reset();
        PowerUp::ClearDefinitions();
        SceneTest::SceneFixture::TearDown();
    }
    // The other machine of a network session, made on first use.
    TestSupport::NetworkPeer& Peer()
    {
        if (!peer_)
            peer_ = std::make_unique<TestSupport::NetworkPeer>(*network);
        return *peer_;
    }
    // A character in the scene, taken in by one update, ready to be hit (hit factor 1).
    template <typename T = Character>
    T* Enter(const char* name, int32_t networkId, int32_t team, int32_t creatureType = 5)
    {
        T* character = Make<T>(name);
        character->NetworkID = networkId;
        character->TeamID = team;
        character->CreatureType = creatureType;
        scene->AddObject(character);
        manager->Update();
        // Set after the update, so that whatever the update leaves in the factor, a hit starts
        // from full strength. A factor of 0 would make each hit do nothing.
        character->m_actionSet.m_hitFactor = 1.0f;
        return character;
    }
    // A hit from a source entity (kind 4) by the owner's weapon; the damage answered.
    float Spray(Character& target, Character* owner)
    {
        ShootManager::Spray spray;
        // Without an owner the shooter is -1, the id that stands for nobody here.
        spray.shooter = owner ? owner->NetworkID : -1;
        spray.weapon = weapon;
        // The cast gives null when the owner carries no weapon instance; the damage is then taken
        // from the weapon field alone.
        spray.owner = owner ? dynamic_cast<WeaponInstance*>(owner->Weapon) : nullptr;
        return Bits(target.OnMessage(4, &spray, nullptr));
    }
    // The request words of the id, or {~0, ~0} when it is not queued.
    static std::pair<uint32_t, uint32_t> Words(Character& character, int32_t id)
    {
        // An action can be requested without words, and then this also answers {~0, ~0}. Use
        // IsRequested to tell the two apart.
        const uint32_t* words = character.m_actionSet.FindRequestParams(id);
        return words ? std::make_pair(words[0], words[1]) : std::make_pair(~0u, ~0u);
    }

    NetworkManager* network = nullptr;
    Weapon* weapon = nullptr;
    std::unique_ptr<TestSupport::NetworkPeer> peer_;
};

using CharacterDamage = DamageFixture;
using CharacterDeath = DamageFixture;
using CharacterHeat = DamageFixture;

} // namespace

TEST_F(CharacterDamage, TheFormulaByDamageTypeAndFactor)
{
    struct Case {
        const char* what;
        std::function<void(Character& target, Weapon& weapon)> setup;
        // Damage as answered by the hit, which may differ from what Health loses. While running
        // bit 12 is set, 150 is answered, yet Health stops at 1.
        float damage;
        // Health afterwards, from 100 unless the setup changes it. Healing by 30 from 90 would
        // give 120 and is cut to 100. A continuous trigger takes a quarter of 20, so 95 is left.
        float health;
    } cases[] = {
        {"plain", [](Character&, Weapon&) {}, 20.0f, 80.0f},
        {"the hostage from a creature", [](Character& t, Weapon&) { t.CreatureType = 4; }, 20.0f, 80.0f},
        {"fire", [](Character&, Weapon& w) { w.DamageType = 1; w.DamageTypeValue = 30.0f; }, 0.0f, 100.0f},
        {"fire on type 31",
         [](Character& t, Weapon& w) { t.CreatureType = 31; w.DamageType = 1; w.DamageTypeValue = 30.0f; }, 20.0f,
         80.0f},
        {"continuous trigger", [](Character&, Weapon& w) { w.TriggerType = 2; }, 5.0f, 95.0f},
        {"electric against a factor of 2",
         [](Character& t, Weapon& w) { w.DamageType = 3; t.DamageTypeFactors[3] = 2.0f; }, 40.0f, 60.0f},
        {"spawning", [](Character& t, Weapon& w) { w.Damage = 150.0f; t.m_actionSet.m_runningMask = 1u << 12; },
         150.0f, 1.0f},
        {"healing", [](Character& t, Weapon& w) { w.Damage = -30.0f; t.Health = 90.0f; }, -30.0f, 100.0f},
        {"hit factor 0.5", [](Character& t, Weapon&) { t.m_actionSet.m_hitFactor = 0.5f; }, 10.0f, 90.0f},
    };
    // Ids keep rising across the cases, so no two characters share a network id and the attacker
    // is looked up without doubt.
    int32_t id = 10;
    for (const Case& c : cases) {
        // The setups change the weapon, so each case gets a fresh one; otherwise the fire settings
        // would reach the cases after it.
        weapon = Make<Weapon>("gun");
        weapon->Damage = 20.0f;
        Character* attacker = Enter<Character>("attacker", id++, 2);
        Character* target = Enter<Character>("target", id++, 0);
        // Applied after Enter, because Enter sets the creature type and hit factor that some
        // setups replace.
        c.setup(*target, *weapon);
        EXPECT_FLOAT_EQ(Spray(*target, attacker), c.damage) << c.what;
        EXPECT_FLOAT_EQ(target->Health, c.health) << c.what;
        scene->RemoveObject(attacker);
        scene->RemoveObject(target);
        manager->Update();
    }
}

TEST_F(CharacterDamage, FireHeatsAtOnceAndRunsTheHeatActionWithTheAttacker)
{
    weapon->DamageType = 1;
    weapon->DamageTypeValue = 30.0f;
    Character* attacker = Enter("attacker", 21, 2);
    Character* target = Enter("target", 22, 0);
    ASSERT_EQ(target->m_baseBodyHeat, 100.0f);
    Spray(*target, attacker);
    // The heat rises by DamageTypeValue during the hit itself: 100 + 30. No update runs in
    // between.
    EXPECT_EQ(target->BodyHeat, 130.0f);
    // The request carries 20 as float bits, equal to the weapon's Damage and not to its
    // DamageTypeValue of 30, followed by the attacker's network id.
    EXPECT_EQ(Words(*target, Actions::ACTION_BODY_HEAT), std::make_pair(FloatWord(20.0f), 21u));
    // A freezing weapon lowers the heat, never below minus the base.
    weapon->DamageType = 2;
    weapon->DamageTypeValue = 500.0f;
    // Called directly with no damage, so that the heat alone changes: 130 - 500 would be -370 and
    // is held at -100.
    target->ApplyDamage(2, 0.0f, 0.0f, weapon, 0, false, false, false, 0.0f);
    EXPECT_EQ(target->BodyHeat, -100.0f);
}

TEST_F(CharacterDamage, ElectricDamageMarksTheElectrifiedActionOnly)
{
    weapon->DamageType = 3;
    Character* target = Enter("target", 22, 0);
    Spray(*target, Enter("attacker", 21, 2));
    EXPECT_TRUE(target->m_actionSet.IsRequested(Actions::ACTION_ELECTRIFIED));
    // Electrified is a bare request with no words, unlike the heat action, so its parameters must
    // be read with a null check.
    EXPECT_EQ(target->m_actionSet.FindRequestParams(Actions::ACTION_ELECTRIFIED), nullptr);
}

TEST_F(CharacterDamage, TeamMatesTakeTheFriendlyFireFactorOnlyWhenTheWeaponHitsEverybody)
{
    weapon->FriendlyFireFactor = 0.5f;
    // Both characters are on team 0, which makes this a hit between team mates.
    Character* attacker = Enter("attacker", 21, 0);
    Character* target = Enter("target", 22, 0);
    struct Case {
        int32_t configuration;
        float damage;
    } cases[] = {{1, 10.0f}, {0, 0.0f}, {2, 10.0f}};
    // Configurations 1 and 2 let the hit through at 20 * 0.5 = 10, while configuration 0 spares
    // team mates whatever the factor is.
    for (const Case& c : cases) {
        weapon->FireConfiguration = c.configuration;
        target->Health = 100.0f;
        EXPECT_FLOAT_EQ(Spray(*target, attacker), c.damage) << c.configuration;
    }
}

TEST_F(CharacterDamage, APlayerTargetsDefenceFactorDividesTheDamage)
{
    StructTable table;
    StructTable entry;
    entry.Set("1", SValue("ARMOR"));
    entry.Set("2", SValue(int32_t(9)));
    entry.Set("3", SValue(2.0f));
    entry.Set("4", SValue(10.0f));
    // The sole entry sits under key "1" but is added below as power-up 0: table keys count from
    // one, AddPowerUp from zero.
    table.Set("1", SValue(entry));
    PowerUp::SetDefinitions(table);
    Player* target = Enter<Player>("player", 22, 1, 96);
    ASSERT_TRUE(target->AddPowerUp(0));
    // The 2 under key "3" is the divisor: 20 / 2 = 10.
    EXPECT_FLOAT_EQ(Spray(*target, Enter("attacker", 21, 0)), 10.0f);
}

TEST_F(CharacterDamage, ThePushFollowsTheRepelForce)
{
    Character* target = Enter("target", 22, 0);
    struct Case {
        float repel;
        int32_t trigger;
        // Expected push in (x, z), so its y is the world's z. A force of 25 gives a push of 25 and
        // a continuous trigger a quarter of it, 6.25. A negative force pulls toward the attacker.
        Vector2 knockBack;
        // A tiny force of 0.05 is not used as the strength: the push becomes a unit vector and
        // gets a time of 10. The larger forces leave the time at 0.
        float time;
    } cases[] = {{25.0f, 0, {25.0f, 0.0f}, 0.0f}, {25.0f, 2, {6.25f, 0.0f}, 0.0f}, {0.05f, 0, {1.0f, 0.0f}, 10.0f},
                 {-25.0f, 0, {-25.0f, 0.0f}, 0.0f}};
    for (const Case& c : cases) {
        weapon->RepelForce = c.repel;
        weapon->TriggerType = c.trigger;
        target->Health = 100.0f;
        target->Hit(1.0f, weapon, {1.0f, 0.0f, 0.0f}, 0, false, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(target->m_knockBack.x, c.knockBack.x) << c.repel;
        EXPECT_FLOAT_EQ(target->m_knockBack.y, c.knockBack.y) << c.repel;
        EXPECT_EQ(target->m_knockBackTime, c.time) << c.repel;
    }
}

TEST_F(CharacterDamage, OfflineACreaturesHitSendsTheHealthChangeInWholeDegreesAndTheDamage)
{
    weapon->NetworkID = 7;
    Character* target = Enter("target", 22, 0);
    // What is sent is seen by a client of a started session; the game itself plays offline.
    Peer().Host();
    network->StartGame();
    // Set after StartGame, so the session stays open for the client to listen while the hit
    // follows the offline path.
    Game::Instance()->GameType = GAME_OFFLINE;
    // Reads away the packets that starting the session sent, so that the count of two below holds
    // for the hit alone.
    Peer().Received();
    const auto hits = [this] {
        return TestSupport::ReadAll<TestSupport::SentHit>(Peer().Received(), TestSupport::ReadHit);
    };
    // From -z the push points along +z: 90 degrees.
    target->Hit(1.0f, weapon, {0.0f, 0.0f, 1.0f}, 0, false, 0.0f, 0.0f);
    const std::vector<TestSupport::SentHit> sent = hits();
    // One hit sends two packets in a fixed order: the health change with its whole-degree angle,
    // then the damage with its coarser heading.
    ASSERT_EQ(sent.size(), 2u);
    const TestSupport::SentHit& change = sent[0];
    EXPECT_EQ(change.packet, 4);
    EXPECT_EQ(change.actorId, 22);
    EXPECT_EQ(change.angle, 90);
    EXPECT_EQ(change.weaponId, 7);
    EXPECT_EQ(change.damage, 20.0f);
    EXPECT_EQ(change.health, 80.0f);
    const TestSupport::SentHit& damage = sent[1];
    EXPECT_EQ(damage.packet, 5);
    EXPECT_EQ(damage.kind, 7);
    // The direction (0, 1) goes as its heading, a quarter turn, in steps of 1/255 of a turn.
    EXPECT_NEAR(damage.heading, PacketFields::Heading(0.0f, 1.0f), BitStream::kTwoPi / 255.0f);
    EXPECT_EQ(damage.health, 80.0f);
    // The action's words are the push direction's x and z as floats, here (0, 1).
    EXPECT_EQ(Words(*target, Actions::ACTION_GET_HIT), std::make_pair(FloatWord(0.0f), FloatWord(1.0f)));
    // From +x toward -x: 180 degrees; a push along -z: 270.
    struct Case {
        Vector3 direction;
        uint16_t angle;
    } cases[] = {{{-1.0f, 0.0f, 0.0f}, 180}, {{0.0f, 0.0f, -1.0f}, 270}, {{1.0f, 0.0f, 0.0f}, 0}};
    // Angles count from +x toward +z, so -z comes out as 270 and not -90. With the hit above this
    // makes four hits of 20, which leave the target alive at 20.
    for (const Case& c : cases) {
        target->Hit(1.0f, weapon, c.direction, 0, false, 0.0f, 0.0f);
        const std::vector<TestSupport::SentHit> each = hits();
        ASSERT_FALSE(each.empty());
        EXPECT_EQ(each[0].angle, c.angle);
    }
}

TEST_F(CharacterDamage, HitsThatDoNothing)
{
    Character* target = Enter("target", 22, 0);
    Character* attacker = Enter("attacker", 21, 2);
    struct Case {
        const char* what;
        std::function<void()> setup;
    } cases[] = {
        {"invulnerable", [&] { target->Invulnerable = true; }},
        {"no hit factor", [&] { target->m_actionSet.m_hitFactor = 0.0f; }},
        {"creature type 128", [&] { target->CreatureType = 128; }},
        {"no weapon", [&] { weapon = nullptr; }},
    };
    Weapon* gun = weapon;
    for (const Case& c : cases) {
        // Each case begins by undoing what the one before may have set. Without this, an
        // invulnerable target would hide whether the later conditions work.
        weapon = gun;
        target->Invulnerable = false;
        target->m_actionSet.m_hitFactor = 1.0f;
        target->CreatureType = 5;
        c.setup();
        EXPECT_EQ(Spray(*target, attacker), 0.0f) << c.what;
        EXPECT_EQ(target->Health, 100.0f) << c.what;
    }
    // A hit without an attacker counts as one from the creatures' side: it spares a creature.
    weapon = gun;
    target->CreatureType = 5;
    // The same target took part in the cases above with an attacker of team 2; with no shooter,
    // the full-strength weapon answers 0.
    EXPECT_EQ(Spray(*target, nullptr), 0.0f);
    // Kind 5 answers the radius.
    EXPECT_EQ(Bits(target->OnMessage(5, nullptr, nullptr)), 0.25f);
}

TEST_F(CharacterDamage, AnExplosionReachesATenthPastItsRangeAndAtItsCentreHasNoDirection)
{
    // The reach is 5 * 1.1 = 5.5, so 5.4 is hit in full and 5.6 is missed. Damage does not fall
    // off with distance.
    weapon->Range = 5.0f;
    Character* attacker = Enter("attacker", 21, 2);
    Character* target = Enter("target", 22, 0);
    struct Case {
        float distance;
        float damage;
    } cases[] = {{5.4f, 20.0f}, {5.6f, 0.0f}, {0.1f, 20.0f}};
    for (const Case& c : cases) {
        target->Health = 100.0f;
        // The blast is placed on the -x side of the target, at the same height, so the distance is
        // exactly the offset in x.
        ShootManager::ShotNotice shot{{target->Pos.x - c.distance, target->Pos.y, target->Pos.z}, weapon,
                                      attacker->NetworkID};
        EXPECT_FLOAT_EQ(Bits(target->OnMessage(0, &shot, nullptr)), c.damage) << c.distance;
    }
    // At 0.1 units the squared distance is below 0.05: no direction, so the push has none either.
    EXPECT_EQ(target->m_knockBack.x, 0.0f);
    EXPECT_EQ(target->m_knockBack.y, 0.0f);
}

TEST_F(CharacterDamage, ABulletPlacesTwoBloodDecalsOnlyWhenItsRayMeetsSomething)
{
    Character* attacker = Enter("attacker", 21, 2);
    Character* target = Enter("target", 22, 0);
    // The decals take their material from this template, as the master checked below shows.
    target->SplatMaterial = Make<EffectEntityTemplate>("blood");
    ShootManager::Bullet bullet;
    // One unit before the target at height 1, flying toward +x, so the flight line passes through
    // the character.
    bullet.position = {target->Pos.x - 1.0f, 1.0f, target->Pos.z};
    bullet.direction = {1.0f, 0.0f, 0.0f};
    bullet.weapon = weapon;
    bullet.shooter = attacker->NetworkID;
    EXPECT_FLOAT_EQ(Bits(target->OnMessage(1, &bullet, nullptr)), 20.0f);
    // No physics in this tree: the ray meets nothing, so only the decal on the character.
    std::vector<QuorlDecal*> decals = SceneDecals(*scene);
    ASSERT_EQ(decals.size(), 1u);
    const QuorlDecal& decal = *decals[0];
    ASSERT_NE(decal.Material, nullptr);
    EXPECT_EQ(decal.Material->GetMaster(), target->SplatMaterial);
    EXPECT_TRUE(decal.m_volatile);
    EXPECT_EQ(decal.GetParent(), target);
    EXPECT_EQ(decal.Radius, 1.0f);
    EXPECT_EQ(decal.GetRemainingLife(), 10.0f);
    // The total is half a second more than the remaining 10, so a new decal already counts as
    // partly through its life.
    EXPECT_EQ(decal.GetTotalLife(), 10.5f);
    EXPECT_TRUE(decal.IsAttached());
    // The decal lies 0.2 further along the flight than the bullet, and it is a child of the
    // character.
    EXPECT_FLOAT_EQ(decal.Pos.x, bullet.position.x + 0.2f);
    // The height is checked as a range, within 0.5 of the bullet's height of 1, because it is not
    // a fixed value.
    EXPECT_GE(decal.Pos.y, 0.5f);
    EXPECT_LE(decal.Pos.y, 1.5f);
    // A wall behind: the second decal sits where the ray met it, at the bullet's height.
    WallWorld walls;
    walls.wall = Make<Camera>("wall");
    walls.group = 288;
    // Given as (x, z): the 0.75 comes back as the decal's z, while its y is taken from the bullet,
    // as the ray runs in the ground plane.
    walls.at = {2.5f, 0.75f};
    target->OnMessage(1, &bullet, nullptr);
    decals = SceneDecals(*scene);
    // One decal from the first hit and two from the second. The one on the wall is added last,
    // hence index 2.
    ASSERT_EQ(decals.size(), 3u);
    const QuorlDecal& behind = *decals[2];
    // The decal hangs on the node the ray met and not on the character, so it does not move with
    // the target.
    EXPECT_EQ(behind.GetParent(), walls.wall);
    EXPECT_EQ(behind.Pos.x, 2.5f);
    EXPECT_EQ(behind.Pos.y, bullet.position.y);
    EXPECT_EQ(behind.Pos.z, 0.75f);
    EXPECT_TRUE(behind.IsAttached());
}

TEST_F(CharacterDamage, ABeamsImpactStandsWhereTheRayBackFromTheCharacterMeetsAWallFacingAlongItsNormal)
{
    Character* attacker = Enter("attacker", 21, 2);
    Character* target = Enter("target", 22, 0);
    auto* sparks = Make<EffectEntityTemplate>("sparks");
    sparks->LifeTime = 5.0f;
    // Set by attribute name, as a script would, and emptied at the end of the test while the
    // template still exists.
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(sparks)), target, "ImpactEffect", 0);
    WallWorld walls;
    walls.wall = Make<Camera>("wall");
    walls.group = 32;
    walls.at = {0.3f, -0.4f};
    walls.normal = {0.0f, -1.0f};  // facing the beam's origin at -z
    ShootManager::Beam beam;
    beam.start = {0.0f, 1.0f, -5.0f};
    beam.end = {0.0f, 1.0f, 5.0f};
    beam.weapon = weapon;
    beam.shooter = attacker->NetworkID;
    target->OnMessage(2, &beam, nullptr);
    beam.weapon = nullptr;
    // The impact is added to the scene during the message; this update lets the scene take it in
    // before the search.
    manager->Update();
    EffectEntity* impact = nullptr;
    // The search covers both lists and goes by name prefix, since the rest of the name is not
    // fixed. rfind with position 0 matches at the start alone.
    for (const auto& list : {scene->GetObjects(), scene->GetVolatileObjects()})
        for (Entity* object : list)
            if (std::string(object->GetName().c_str()).rfind("ZTempImpact/", 0) == 0)
                impact = dynamic_cast<EffectEntity*>(object);
    ASSERT_NE(impact, nullptr);
    EXPECT_EQ(impact->Pos.x, 0.3f);
    // The wall supplies x and z, but the height comes from the character's position plus 1.
    EXPECT_EQ(impact->Pos.y, target->Pos.y + 1.0f);
    EXPECT_EQ(impact->Pos.z, -0.4f);
    const Vector2 ahead = ForwardOf(impact->Rot);
    // The effect's forward axis equals the wall's normal (0, -1), so it points away from the wall,
    // back toward the beam's start.
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.y, -1.0f, 1e-5f);
    Scriptable::SetAttributeValue(SValue(), target, "ImpactEffect", 0);
}

TEST_F(CharacterDamage, AHitThatHurtsBleedsWhenPlainOrBleedingAndTheWeaponShowsNoEffectOfItsOwn)
{
    Character* attacker = Enter("attacker", 21, 2);
    attacker->SetPosition({-3.0f, 0.0f, 0.0f});
    struct Case {
        const char* what;
        int32_t damageType;
        bool damageEffect;
        float damage;
        // Damage types 0 and 5 bleed. A type with another effect, a weapon with its own DamageFX,
        // or a hit that heals leaves no blood.
        bool bleeds;
    } cases[] = {
        {"plain", 0, false, 20.0f, true},
        {"bleeding", 5, false, 20.0f, true},
        {"electric", 3, false, 20.0f, false},
        {"radioactive", 6, false, 20.0f, false},
        {"the weapon's own damage effect", 0, true, 20.0f, false},
        {"healing", 0, false, -10.0f, false},
    };
    int32_t id = 30;
    for (const Case& c : cases) {
        // Blood from earlier cases may still be in the scene, so each case compares with the count
        // before its hit and not with zero.
        const std::size_t before = BloodParticle::InScene(scene).size();
        weapon = Make<Weapon>("gun");
        weapon->Damage = c.damage;
        weapon->DamageType = c.damageType;
        if (c.damageEffect)
            weapon->DamageFX = Make<EffectEntityTemplate>("sparks");
        Character* target = Enter("target", id++, 0);
        // Below full, so the healing case has room: -10 raises 90 to exactly 100.
        target->Health = 90.0f;
        EXPECT_FLOAT_EQ(Spray(*target, attacker), c.damage) << c.what;
        // The blood joins as a volatile object, and this update takes it into the scene so that
        // InScene can list it.
        manager->Update();
        const std::vector<BloodParticle*> bleeding = BloodParticle::InScene(scene);
        ASSERT_EQ(bleeding.size(), before + (c.bleeds ? 1u : 0u)) << c.what;
        if (c.bleeds) {
            // The newest particle is the last in the list, so this is the one from the current
            // hit.
            const BloodParticle& blood = *bleeding.back();
            EXPECT_EQ(blood.GetTarget(), target) << c.what;
            // The blood starts 0.9 above the target's position and follows the target from there.
            EXPECT_FLOAT_EQ(blood.Pos.y, target->Pos.y + 0.9f) << c.what;
        }
        scene->RemoveObject(target);
    }
}

TEST_F(CharacterDeath, DeathRunsOnceWithItsKind)
{
    struct Case {
        const char* what;
        std::function<void(Character&)> setup;
        // Kind of death, sent in the low half of the first request word. Frozen is 3, burnt 2,
        // electrocuted 4, and a plain push gives 1.
        int16_t kind;
        // Direction of the push relative to m_forward, sent in the low half of the second word: 0
        // when pushed against it, 4 when pushed along it. The other kinds leave it 0.
        int16_t sector;
    } cases[] = {
        {"frozen", [](Character& c) { c.BodyHeat = 10.0f; }, 3, 0},
        {"burnt, barely pushed", [](Character& c) { c.BodyHeat = 150.0f; }, 2, 0},
        {"electrocuted", [](Character& c) { c.m_actionSet.m_runningMask = uint64_t(1) << 20; }, 4, 0},
        {"pushed backwards", [](Character& c) { c.m_forward = {0.0f, 1.0f}; }, 1, 0},
        {"pushed forwards", [](Character& c) { c.m_forward = {0.0f, -1.0f}; }, 1, 4},
    };
    int32_t id = 30;
    for (const Case& c : cases) {
        Character* target = Enter("target", id++, 0);
        c.setup(*target);
        // The push runs along -z as a unit vector (RepelForce 0.05); burnt and electrocuted deaths
        // need the push below 0.04, so they are hit without a direction.
        const bool still = c.kind == 2 || c.kind == 4;
        weapon->RepelForce = still ? 0.0f : 0.05f;
        // More than the full health of 100, so one hit kills. The frozen case is pushed as well
        // and still dies as kind 3, so cold outranks the push.
        weapon->Damage = 150.0f;
        target->Hit(1.0f, weapon, still ? Vector3{0.0f, 0.0f, 0.0f} : Vector3{0.0f, 0.0f, -1.0f}, 0, false, 0.0f,
                    0.0f);
        EXPECT_TRUE(target->m_dead) << c.what;
        const auto [word0, word1] = Words(*target, Actions::ACTION_DIE);
        EXPECT_EQ(LowHalf(word0), c.kind) << c.what;
        EXPECT_EQ(HighHalf(word0), 0) << c.what;
        EXPECT_EQ(LowHalf(word1), c.sector) << c.what;
        // Further damage lowers Health but asks for no second death; healing does not revive.
        target->m_actionSet.m_requestedMask = 0;
        target->Hit(1.0f, weapon, {0.0f, 0.0f, -1.0f}, 0, false, 0.0f, 0.0f);
        EXPECT_FALSE(target->m_actionSet.IsRequested(Actions::ACTION_DIE)) << c.what;
        // A negative damage of 500 heals, yet m_dead stays set, so health above zero alone does
        // not mean alive.
        target->ApplyDamage(0, -500.0f, 0.0f, nullptr, 0, false, false, false, 0.0f);
        EXPECT_TRUE(target->m_dead) << c.what;
        scene->RemoveObject(target);
        manager->Update();
    }
}

// Death comes at no health left: a hit leaving exactly 0 kills, one leaving any health does not.
TEST_F(CharacterDeath, AHitLeavingExactlyNoHealthKills)
{
    // Half a point either side of the full 100 shows that the limit includes zero. Health may go
    // below it, to -0.5, and is not cut at 0.
    const struct {
        float damage;
        float health;
        bool dead;
    } cases[] = {{99.5f, 0.5f, false}, {100.0f, 0.0f, true}, {100.5f, -0.5f, true}};
    int32_t id = 40;
    for (const auto& c : cases) {
        Character* target = Enter("target", id++, 0);
        // No force and no direction, so the push plays no part in whether the hit kills.
        weapon->RepelForce = 0.0f;
        weapon->Damage = c.damage;
        target->Hit(1.0f, weapon, {0.0f, 0.0f, 0.0f}, 0, false, 0.0f, 0.0f);
        EXPECT_FLOAT_EQ(target->Health, c.health) << c.damage;
        EXPECT_EQ(target->m_dead, c.dead) << c.damage;
        EXPECT_EQ(target->m_actionSet.IsRequested(Actions::ACTION_DIE), c.dead) << c.damage;
        scene->RemoveObject(target);
        manager->Update();
    }
}

TEST_F(CharacterDeath, APushIntoAWallTurnsTheDeathSectorOffTheWall)
{
    // Pushed backwards (along -z, facing +z) into a wall that faces +z: the push bounces forwards.
    WallWorld walls;
    walls.wall = Make<Camera>("wall");
    walls.group = 5;
    walls.at = {0.0f, -1.5f};
    // The push (0, -1) mirrored at the normal (0, 1) becomes (0, 1), which equals m_forward, hence
    // sector 4. Without the wall the same hit gives sector 0.
    walls.normal = {0.0f, 1.0f};
    Character* target = Enter("target", 22, 0);
    target->m_forward = {0.0f, 1.0f};
    weapon->RepelForce = 0.05f;
    weapon->Damage = 150.0f;
    target->Hit(1.0f, weapon, {0.0f, 0.0f, -1.0f}, 0, false, 0.0f, 0.0f);
    ASSERT_TRUE(target->m_dead);
    const auto [word0, word1] = Words(*target, Actions::ACTION_DIE);
    EXPECT_EQ(LowHalf(word0), 1);
    EXPECT_EQ(LowHalf(word1), 4);  // as if pushed forwards
}

TEST_F(CharacterDeath, SpecialAndScriptedDeaths)
{
    Character* target = Enter("target", 22, 0);
    // Die can be called without a hit. This form still sends words: 13 packed with 1, then 0.
    target->Die(false, true, true);
    EXPECT_EQ(Words(*target, Actions::ACTION_DIE), std::make_pair(Actions::PackHalves(13, 1), 0u));
    Character* scripted = Enter("scripted", 23, 0);
    // With the first argument set, the request has no words, but the character is dead at once,
    // without waiting for an update.
    scripted->Die(true, false, false);
    EXPECT_TRUE(scripted->m_actionSet.IsRequested(Actions::ACTION_DIE));
    EXPECT_EQ(scripted->m_actionSet.FindRequestParams(Actions::ACTION_DIE), nullptr);
    EXPECT_TRUE(scripted->m_dead);
}

TEST_F(CharacterHeat, HeatStaysWithinItsBoundsAndPendingHeatWaitsForTheTimer)
{
    Character* target = Enter("target", 22, 0);
    struct Case {
        float amount;
        float heat;
    } cases[] = {{50.0f, 150.0f}, {100.0f, 200.0f}, {-400.0f, -100.0f}};
    for (const Case& c : cases) {
        // True applies the amount at once. From 100, adding 50 gives 150; a further 100 would give
        // 250 and stops at 200; then -400 would give -200 and stops at -100.
        target->AddBodyHeat(c.amount, true);
        EXPECT_EQ(target->BodyHeat, c.heat) << c.amount;
    }
    target->ResetBodyHeat();
    EXPECT_EQ(target->BodyHeat, 100.0f);
    // The host tells its client.
    Peer().Host();
    // False gathers the amount in m_pendingHeat and leaves BodyHeat alone until ApplyPendingHeat.
    target->AddBodyHeat(40.0f, false);
    EXPECT_EQ(target->BodyHeat, 100.0f);
    // Moves the gathered 40 into the heat, empties the store and sets the timer to 0.25, the wait
    // before the next gathered amount.
    target->ApplyPendingHeat();
    EXPECT_EQ(target->BodyHeat, 140.0f);
    EXPECT_EQ(target->m_heatTimer, 0.25f);
    EXPECT_EQ(target->m_pendingHeat, 0.0f);
    const std::vector<TestSupport::NetworkPeer::Event> events = Peer().ReceivedEvents();
    // One event in all: it comes from applying the heat, as gathering it sends nothing.
    ASSERT_EQ(events.size(), 1u);
    const TestSupport::NetworkPeer::Event& event = events[0];
    EXPECT_EQ(event.kind, 12u);
    // The 64-bit argument packs two values: the character's network id in the low half and the new
    // heat, as float bits, in the high half.
    EXPECT_EQ(uint32_t(event.argument), 22u);
    EXPECT_EQ(uint32_t(event.argument >> 32), FloatWord(140.0f));
    // The attribute sets the heat and drops what was gathered.
    target->AddBodyHeat(10.0f, false);
    Scriptable::SetAttributeValue(SValue(70.0f), target, "BodyHeat", 0);
    EXPECT_EQ(target->BodyHeat, 70.0f);
    EXPECT_EQ(target->m_pendingHeat, 0.0f);
}

TEST_F(CharacterHeat, OnAClientOnlyPlayersGatherHeatAndTellThePeers)
{
    Peer().Client();
    Character* creature = Enter("creature", 22, 0);
    Player* player = Enter<Player>("player", 23, 1, 96);
    creature->AddBodyHeat(40.0f, false);
    player->AddBodyHeat(40.0f, false);
    // On a client the creature's 40 is discarded, not stored for later, while the player's is
    // kept.
    EXPECT_EQ(creature->m_pendingHeat, 0.0f);
    EXPECT_EQ(player->m_pendingHeat, 40.0f);
    // Clears earlier traffic, so the one event counted below must come from the two calls that
    // follow.
    Peer().Received();
    // With nothing gathered this sends no event, which is why the single one carries the player's
    // id, 23.
    creature->ApplyPendingHeat();
    player->ApplyPendingHeat();
    const std::vector<TestSupport::NetworkPeer::Event> events = Peer().ReceivedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(uint32_t(events[0].argument), 23u);
}

TEST_F(CharacterDamage, TheDamageEffectIsAttachedOnceUnlessItAccumulatesAndABeamKeepsItsOwn)
{
    Character* attacker = Enter("attacker", 21, 2);
    Character* target = Enter("target", 22, 0);
    weapon->DamageFX = Make<EffectEntityTemplate>("sparks");
    weapon->AccumDamageFX = false;
    MeshBullet bullet;
    bullet.m_bulletId = 1;
    bullet.SetWeapon(weapon);
    bullet.m_shooterId = attacker->NetworkID;
    bullet.Pos = {target->Pos.x - 0.3f, 1.0f, target->Pos.z};
    bullet.m_velocity = {1.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(Bits(target->OnMessage(3, &bullet, nullptr)), 20.0f);
    // The same bullet hits again, and the effect already attached is kept, so the count stays at
    // one.
    target->OnMessage(3, &bullet, nullptr);
    ASSERT_EQ(target->GetAttachments().size(), 1u);
    auto* effect = dynamic_cast<EffectEntity*>(target->GetAttachments()[0].entity);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->TotalLifeTime, 20.0f);
    weapon->AccumDamageFX = true;
    // With accumulation on, each further hit attaches another effect beside the first.
    target->OnMessage(3, &bullet, nullptr);
    EXPECT_EQ(target->GetAttachments().size(), 2u);
    // A continuous beam's effect lives as long as the beam hits: the beam holds it.
    weapon->TriggerType = 2;
    ShootManager::Beam beam;
    beam.weapon = weapon;
    beam.shooter = attacker->NetworkID;
    beam.start = {target->Pos.x - 5.0f, 1.0f, target->Pos.z};
    beam.end = {target->Pos.x - 0.3f, 1.0f, target->Pos.z};
    target->OnMessage(2, &beam, nullptr);
    ASSERT_EQ(beam.damageEffects.size(), 1u);
    EXPECT_EQ(beam.damageEffects[0].target, target);
    // A negative total life means the effect has no time limit of its own; it ends when the beam
    // lets go of it.
    EXPECT_LT(beam.damageEffects[0].effect->TotalLifeTime, 0.0f);
    // While the hit reaction runs, a continuous beam adds no further effect.
    target->m_actionSet.m_runningMask |= uint64_t(1) << Actions::ACTION_GET_HIT;
    target->OnMessage(2, &beam, nullptr);
    EXPECT_EQ(beam.damageEffects.size(), 1u);
    // The beam holds the effect, so it is released here while the target and the scene still
    // exist.
    beam.ReleaseEffects();
}

TEST_F(CharacterDamage, InANetworkGameAnotherMachinesPlayerIsDrivenByItsPeerAndACreatureByTheHost)
{
    // This machine becomes the host, the side that drives creatures. The player with id 23 was not
    // made its own, so it counts as another machine's.
    Peer().Host();
    Game::Instance()->GameType = GAME_NETWORK;
    Character* creature = Enter("creature", 22, 0);
    Player* remote = Enter<Player>("player", 23, 1, 96);
    EXPECT_TRUE(creature->m_actionSet.IsLocallyControlled());
    EXPECT_FALSE(remote->m_actionSet.IsLocallyControlled());
}
