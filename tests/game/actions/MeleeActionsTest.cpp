// Melee strikes in the weapons' scene tree, frame by frame at 1/60 s, with recording skinned models
// of 1 s animations and a ground-plane physics world of round bodies: the cone's angle limit, the
// sped-up strike, the lunge and where its cone starts, table A's random strike animation, the
// boss's stagger suppression, invulnerable victims, a machine that does not drive the attacker, a
// map actor hit through the ray, and a victim that leaves the registry while the strike walks it.
#include "ActionDataSupport.h"
#include "HitFixture.h"

#include "engine/runtime/math/MathScalar.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionWords.h"
#include "game/actions/ActionsManager.h"
#include "game/mapobjects/MapActor.h"
#include "game/online/NetworkManager.h"
#include "game/world/Map.h"
#include "platform/Random15.h"

#include <cmath>
#include <memory>

using namespace Tessaly;
using namespace Actions;
using namespace WeaponTests;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A map actor that, when it is struck, takes another actor out of the registry and deletes it:
// a reaction that changes the registry in the middle of a strike.
class CollapsingActor : public MapActor {
    TESSALY_CLASS(CollapsingActor)

public:
    EffectEntity* SpawnImpactEffect(const Vector3&, const Quaternion&) override
    {
        ++struck;
        if (Character* gone = victim) {
            victim = nullptr;
            Map::UnregisterGameActor(gone);
            gone->Delete();
        }
        return nullptr;
    }
    Character* victim = nullptr;
    int struck = 0;
};

class MeleeActionsTest : public ActionTests::HitFixture<> {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        HitFixture::RegisterMore(sceneNode);
        RegisterPlugin<CollapsingActor>(sceneNode);
    }
    void SetUp() override
    {
        HitFixture::SetUp();
        blood = Template("blood");
        platform::SeedRandom15(11);
    }
    // Melee data (id 6 unless given) of the type: animations and parameters 0 to 5.
    ActionData* Melee(int32_t type, std::vector<int32_t> animations, std::vector<float> params,
                      int32_t id = ACTION_MELEE)
    {
        return ActionTests::RegisterData(*actions, type, id, animations, params, 5);
    }
    // A character of the type and team at `position` facing +z, in the registry, with a model of
    // 1 s animations, bleeding through the test's blood template, ready to be hit.
    Character* Fighter(const char* name, int32_t type, int32_t team, const Vector3& position)
    {
        Character* character = HitFixture::Fighter(name, type, team, position);
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(blood)), character, "BloodFX", 0);
        return character;
    }
    // A character of team 0 registered with the level but in no scene, ready to be hit.
    Character* Bystander(const char* name, const Vector3& position)
    {
        auto* character = Make<Character>(name);
        character->CreatureType = 5;
        character->NetworkID = ++lastNetworkId;
        character->Pos = position;
        character->Health = 100.0f;
        character->m_maxHealth = 100.0f;
        character->m_actionSet.m_hitFactor = 1.0f;
        Map::RegisterGameActor(character);
        // Held until the test ends, when it leaves the registry: no scene takes it out, and the
        // registry outlives the test (the next test's ids must not meet a freed bystander).
        character->AddRef();
        bystanders.push_back(character);
        return character;
    }
    void TearDown() override
    {
        for (Character* character : bystanders) {
            Map::UnregisterGameActor(character);
            character->Release();
        }
        HitFixture::TearDown();
    }
    std::vector<Character*> bystanders;
    // The attacker's strike with the heading (degrees) and lunge words.
    static void Strike(Character& attacker, float heading = 0.0f, float lunge = 0.0f, int32_t id = ACTION_MELEE)
    {
        const uint32_t words[2] = {FloatWord(heading), FloatWord(lunge)};
        attacker.GetActionSet().Request(id, words);
    }
    // Frames of 1/60 s for the attacker, keeping the victims' hit factor at 1.
    void Frames(Character& attacker, int count)
    {
        for (int i = 0; i < count; ++i)
            attacker.GetActionSet().Update(kFrame, true);
    }
    static int32_t StateOf(Character& character, int32_t id = ACTION_MELEE)
    {
        return HitFixture::StateOf(character, id);
    }
    // The scene's objects, volatile ones too, whose names start with `prefix`.
    int CountNamed(const char* prefix)
    {
        manager->Update();
        int count = 0;
        for (const auto& list : {scene->GetObjects(), scene->GetVolatileObjects()})
            for (Entity* entity : list)
                count += std::string(entity->GetName().c_str()).rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    int BloodOn(Character& character)
    {
        int count = 0;
        for (const Character::Attachment& attachment : character.GetAttachments())
            count += std::string(attachment.entity->GetName().c_str()).rfind("ZTempFX/BloodFX", 0) == 0 ? 1 : 0;
        return count;
    }
    static Vector3 At(float headingDegrees, float distance)
    {
        const float radians = headingDegrees * Math::kDegToRad;
        return {std::sin(radians) * distance, 0.0f, std::cos(radians) * distance};
    }
    EffectEntityTemplate* blood = nullptr;
};

TEST_F(MeleeActionsTest, TheConeHitsWithinItsHalfAngleAndEverythingInReachWithoutALimit)
{
    struct Case {
        float halfAngle;
        float victimAt;
        bool hit;
    };
    const Case cases[] = {
        {0.0f, 180.0f, true}, {90.0f, 180.0f, true}, {45.0f, 30.0f, true}, {45.0f, -30.0f, true},
        {45.0f, 50.0f, false}, {45.0f, 180.0f, false}, {89.0f, 100.0f, true}, {88.0f, 100.0f, false},
        // Past the half-angle on the other side.
        {45.0f, -50.0f, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        Melee(5, {14}, {0.0f, 0.0f, c.halfAngle});
        Ready();
        const Vector3 base{10.0f * float(n), 0.0f, 0.0f};
        const std::string tag = std::to_string(n++);
        Character* attacker = Fighter(("attacker" + tag).c_str(), 5, 2, base);
        attacker->MeleeDamage = 10.0f;
        attacker->MeleeRange = 2.0f;
        Character* victim = Fighter(("victim" + tag).c_str(), 5, 0, base + At(c.victimAt, 1.5f));
        Strike(*attacker);
        Frames(*attacker, 3);
        EXPECT_EQ(victim->Health, c.hit ? 90.0f : 100.0f) << c.halfAngle << " " << c.victimAt;
        EXPECT_EQ(BloodOn(*victim), c.hit ? 1 : 0) << c.halfAngle << " " << c.victimAt;
        EXPECT_EQ(scripts->Count("LaunchActionFX(6, 'Bip01 Spine1', 2, 10.000000)"), n);
    }
}

TEST_F(MeleeActionsTest, ACharacterOfTheAttackersTeamOrOutOfReachIsNotTouchedAndTheScriptRunsBeforeTheHits)
{
    ActionData* data = Melee(5, {14}, {0.0f, 0.0f, 0.0f});
    data->Script = "strike";
    Ready();
    Character* attacker = Fighter("attacker", 5, 2, {0.0f, 0.0f, 0.0f});
    attacker->MeleeRange = 2.0f;
    Character* mate = Fighter("mate", 5, 2, {0.0f, 0.0f, -1.5f});
    Character* far = Fighter("far", 5, 0, {2.5f, 0.0f, 0.0f});
    Character* victim = Fighter("victim", 5, 0, {0.0f, 0.0f, 1.5f});
    Strike(*attacker);
    Frames(*attacker, 2);
    EXPECT_EQ(scripts->Count("strike"), 1);
    EXPECT_EQ(victim->Health, 90.0f);
    EXPECT_EQ(mate->Health, 100.0f);
    EXPECT_EQ(BloodOn(*mate), 0);
    EXPECT_EQ(far->Health, 100.0f);
    // The hit happens once per strike.
    Frames(*attacker, 90);
    EXPECT_EQ(victim->Health, 90.0f);
    EXPECT_EQ(scripts->Count("strike"), 1);
}

TEST_F(MeleeActionsTest, AStrikeWithAHitTimePlaysFasterAndHitsThatLongIntoTheStrike)
{
    Melee(5, {14}, {0.4f, 0.0f, 0.0f, 0.2f});
    Ready();
    Character* attacker = Fighter("attacker", 5, 2, {0.0f, 0.0f, 0.0f});
    Character* victim = Fighter("victim", 5, 0, {0.0f, 0.0f, 1.0f});
    auto* model = TestSupport::Recorded(attacker->GetSkinModel());
    Strike(*attacker);
    Frames(*attacker, 1);
    const Action* strike = attacker->GetActionSet().FindRunning(ACTION_MELEE);
    ASSERT_NE(strike, nullptr);
    EXPECT_EQ(strike->m_state, STATE_ACTIVE + 1);
    EXPECT_FLOAT_EQ(strike->m_duration, 0.5f);
    EXPECT_FLOAT_EQ(model->GetAnimationSpeed(14), 2.0f);
    Frames(*attacker, 11);  // 0.183 s into the strike
    EXPECT_EQ(victim->Health, 100.0f);
    Frames(*attacker, 2);  // 0.217 s
    EXPECT_EQ(victim->Health, 90.0f);
}

TEST_F(MeleeActionsTest, TheLungeCoversItsDefaultDistanceAndTheConeStartsWhereItBegan)
{
    // Half-angle 45: a victim 1.5 units behind the attacker's final place lies 1.5 units ahead of
    // where the lunge began; the hit comes 0.5 s in, after the 3 units.
    Melee(5, {14}, {0.5f, 3.0f, 45.0f});
    Ready();
    Character* attacker = Fighter("attacker", 5, 2, {0.0f, 0.0f, 0.0f});
    Character* victim = Fighter("victim", 5, 0, {0.0f, 0.0f, 1.5f});
    Strike(*attacker);
    ActionSet& set = attacker->GetActionSet();
    for (int frame = 0; frame < 28; ++frame) {
        set.Update(kFrame, true);
        // The character walks its move direction at 12 units a second.
        const Vector2 step{set.m_moveDirection.x * 12.0f * kFrame, set.m_moveDirection.y * 12.0f * kFrame};
        attacker->Pos = {attacker->Pos.x + step.x, 0.0f, attacker->Pos.z + step.y};
        attacker->m_frameDisplacement = step;
        if (WordFloat(set.FindRunning(ACTION_MELEE)->m_params[1]) <= 0.0f) {
            set.m_moveDirection = {0.0f, 0.0f};
            attacker->m_frameDisplacement = {0.0f, 0.0f};
        }
    }
    EXPECT_EQ(WordFloat(set.FindRunning(ACTION_MELEE)->m_params[1]), 0.0f);
    EXPECT_NEAR(attacker->Pos.z, 3.0f, 0.21f);
    EXPECT_EQ(victim->Health, 100.0f);
    victim->Pos = {0.0f, 0.0f, attacker->Pos.z - 1.5f};
    Frames(*attacker, 4);
    EXPECT_EQ(victim->Health, 90.0f);
}

TEST_F(MeleeActionsTest, TheBlockedMuzzlesStrikeDoesNotLungeAndItsConeStartsAtTheAttacker)
{
    // The strike a blocked muzzle asks for carries the lunge word -0.2: no lunge, whatever the
    // default distance, and a victim a tenth of a unit behind the attacker is out of the cone.
    int n = 0;
    for (float defaultLunge : {0.0f, 3.0f}) {
        Melee(5, {14}, {0.0f, defaultLunge, 45.0f}, ACTION_MELEE_2);
        Ready();
        const Vector3 base{10.0f * float(n), 0.0f, 20.0f};
        const std::string tag = std::to_string(n++);
        Character* attacker = Fighter(("blocked" + tag).c_str(), 5, 2, base);
        attacker->MeleeDamage = 10.0f;
        attacker->MeleeRange = 2.0f;
        Character* behind = Fighter(("behind" + tag).c_str(), 5, 0, base + At(180.0f, 0.1f));
        Character* ahead = Fighter(("ahead" + tag).c_str(), 5, 0, base + At(0.0f, 1.0f));
        Strike(*attacker, 0.0f, -0.2f, ACTION_MELEE_2);
        Frames(*attacker, 3);
        const ActionSet& set = attacker->GetActionSet();
        EXPECT_EQ(set.m_moveDirection.x, 0.0f) << defaultLunge;
        EXPECT_EQ(set.m_moveDirection.y, 0.0f) << defaultLunge;
        EXPECT_EQ(behind->Health, 100.0f) << defaultLunge;
        EXPECT_EQ(ahead->Health, 90.0f) << defaultLunge;
    }
}

TEST_F(MeleeActionsTest, FourAnimationsStrikeWithOneAtRandomAndNoRecovery)
{
    Melee(5, {14, 15, 16, 17}, {0.2f});
    Ready();
    for (uint32_t seed : {3u, 4u, 5u, 6u}) {
        Character* attacker = Fighter(("attacker" + std::to_string(seed)).c_str(), 5, 2, {20.0f * float(seed), 0.0f, 0.0f});
        auto* model = TestSupport::Recorded(attacker->GetSkinModel());
        platform::SeedRandom15(seed);
        const int32_t expected = 14 + platform::Random15() % 4;
        platform::SeedRandom15(seed);
        model->ClearCalls();
        Strike(*attacker);
        Frames(*attacker, 1);
        const auto plays = model->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play);
        ASSERT_FALSE(plays.empty()) << seed;
        EXPECT_EQ(plays.back().animation, expected) << seed;
        Frames(*attacker, 62);
        EXPECT_FALSE(attacker->GetActionSet().IsRunning(ACTION_MELEE)) << seed;
        EXPECT_TRUE(model->CallsOf(TestSupport::RecordingSkinModel::CallKind::Blend).empty()) << seed;
    }
}

TEST_F(MeleeActionsTest, ThreeAnimationsWindUpStrikeAndRecover)
{
    Melee(5, {14, 15, 16}, {0.3f});
    Ready();
    Character* attacker = Fighter("attacker", 5, 2, {0.0f, 0.0f, 0.0f});
    Character* victim = Fighter("victim", 5, 0, {0.0f, 0.0f, 1.0f});
    Strike(*attacker);
    Frames(*attacker, 2);
    EXPECT_EQ(StateOf(*attacker), STATE_ACTIVE);
    EXPECT_EQ(attacker->GetActionSet().m_translationFactor, 0.0f);
    Frames(*attacker, 60);  // the wind-up's second
    EXPECT_EQ(StateOf(*attacker), STATE_ACTIVE + 1);
    EXPECT_EQ(victim->Health, 100.0f);
    Frames(*attacker, 20);
    EXPECT_EQ(StateOf(*attacker), STATE_ACTIVE + 2);
    EXPECT_EQ(victim->Health, 90.0f);
    Frames(*attacker, 45);
    EXPECT_EQ(StateOf(*attacker), STATE_ACTIVE + 3);
    const auto blends = TestSupport::Recorded(attacker->GetSkinModel())->CallsOf(TestSupport::RecordingSkinModel::CallKind::Blend);
    ASSERT_EQ(blends.size(), 2u);
    EXPECT_EQ(blends[0].animation, 15);
    EXPECT_EQ(blends[1].animation, 16);
}

TEST_F(MeleeActionsTest, ABossStrikeKeepsStaggersOutUntilItsRecoveryBegins)
{
    Melee(30, {14, 15}, {0.5f});
    ActionData* stagger = actions->RegisterAction(ACTION_GET_HIT, 30);
    stagger->Priority = 6;
    stagger->AddAnimation(16);
    Ready();
    Character* boss = Fighter("boss", 30, 2, {0.0f, 0.0f, 0.0f});
    ActionSet& set = boss->GetActionSet();
    Strike(*boss);
    Frames(*boss, 2);
    EXPECT_EQ(StateOf(*boss), STATE_ACTIVE + 1);
    EXPECT_TRUE(ActionMask::Has(set.m_suppressedMask, ACTION_GET_HIT));
    EXPECT_TRUE(ActionMask::Has(set.m_suppressedMask, ACTION_KNOCKDOWN));
    set.Request(ACTION_GET_HIT);
    Frames(*boss, 1);
    EXPECT_FALSE(set.IsRunning(ACTION_GET_HIT));
    Frames(*boss, 59);  // the strike's second is over: the recovery
    EXPECT_EQ(StateOf(*boss), STATE_ACTIVE + 3);
    Frames(*boss, 1);
    EXPECT_FALSE(ActionMask::Has(set.m_suppressedMask, ACTION_GET_HIT));
    set.Request(ACTION_GET_HIT);
    Frames(*boss, 1);
    EXPECT_TRUE(set.IsRunning(ACTION_GET_HIT));
}

TEST_F(MeleeActionsTest, AnInvulnerableVictimOnlyBleedsAndABossShowsBloodOnlyForDamageThatLanded)
{
    Melee(5, {14}, {});
    Melee(30, {14}, {});
    Ready();
    struct Case {
        int32_t type;
        bool invulnerable;
        // The victim's hit factor: 0 lets no damage land.
        float hitFactor;
        float health;
        int blood;
    };
    const Case cases[] = {
        {5, true, 1.0f, 100.0f, 1}, {30, true, 1.0f, 100.0f, 1}, {5, false, 0.0f, 100.0f, 1},
        {30, false, 0.0f, 100.0f, 0}, {30, false, 1.0f, 90.0f, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const Vector3 base{10.0f * float(n++), 0.0f, 0.0f};
        Character* attacker = Fighter(("attacker" + std::to_string(n)).c_str(), c.type, 2, base);
        Character* victim = Fighter(("victim" + std::to_string(n)).c_str(), 5, 0, base + At(0.0f, 1.0f));
        victim->Invulnerable = c.invulnerable;
        victim->m_actionSet.m_hitFactor = c.hitFactor;
        Strike(*attacker);
        Frames(*attacker, 2);
        EXPECT_EQ(victim->Health, c.health) << n;
        EXPECT_EQ(BloodOn(*victim), c.blood) << n;
    }
}

TEST_F(MeleeActionsTest, OnAMachineThatDoesNotDriveTheAttackerTableAShowsBloodAndImpactsAndTableBNothing)
{
    Melee(5, {14}, {})->Script = "strike";
    Melee(30, {14}, {})->Script = "boss strike";
    Ready();
    Character* victims[2] = {};
    Character* attackers[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Vector3 base{10.0f * float(i), 0.0f, 0.0f};
        attackers[i] = Fighter(("attacker" + std::to_string(i)).c_str(), i == 0 ? 5 : 30, 2, base);
        victims[i] = Fighter(("victim" + std::to_string(i)).c_str(), 5, 0, base + At(45.0f, 1.0f));
    }
    MapActor* post = Prop("post", {0.0f, 0.0f, 1.5f});
    Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(Template("impact"))), post, "ImpactEffect", 0);
    Peer().Client();
    ASSERT_FALSE(network->HasAuthority());
    for (Character* attacker : attackers) {
        Strike(*attacker);
        Frames(*attacker, 2);
    }
    EXPECT_EQ(victims[0]->Health, 100.0f);
    EXPECT_EQ(BloodOn(*victims[0]), 1);
    EXPECT_EQ(CountNamed("ZTempImpact"), 1);
    EXPECT_EQ(post->Health, 50.0f);
    EXPECT_EQ(victims[1]->Health, 100.0f);
    EXPECT_EQ(BloodOn(*victims[1]), 0);
    // Table A's hit test runs (with its Script) on every machine; table B's only where it decides.
    EXPECT_EQ(scripts->Count("strike"), 1);
    EXPECT_EQ(scripts->Count("boss strike"), 0);
}

TEST_F(MeleeActionsTest, AMapActorInFrontTakesTheStrikeThroughTheRayAndOneBesideItDoesNot)
{
    Melee(5, {14}, {0.0f, 0.0f, 0.0f});
    Ready();
    Character* attacker = Fighter("attacker", 5, 2, {0.0f, 0.0f, 0.0f});
    attacker->MeleeDamage = 12.0f;
    MapActor* front = Prop("front", {0.0f, 0.0f, 1.5f});
    MapActor* beside = Prop("beside", {1.5f, 0.0f, 0.0f});
    Strike(*attacker);
    Frames(*attacker, 2);
    EXPECT_EQ(front->Health, 38.0f);
    EXPECT_EQ(beside->Health, 50.0f);
}

TEST_F(MeleeActionsTest, AVictimTakenOutOfTheRegistryDuringTheStrikeIsSkippedAndTheWalkGoesOn)
{
    Melee(5, {14}, {0.0f, 0.0f, 0.0f});
    Ready();
    Character* attacker = Fighter("attacker", 5, 2, {0.0f, 0.0f, 0.0f});
    auto* rubble = Prop<CollapsingActor>("rubble", {0.0f, 0.0f, 1.5f});
    // Registered after the rubble (and outside the scene, so that a deletion ends them at once):
    // the walk meets them after it.
    Character* gone = Bystander("gone", {-1.0f, 0.0f, 0.0f});
    Character* last = Bystander("last", {1.0f, 0.0f, 0.0f});
    last->Health = 5.0f;  // dies of the strike
    gone->AddRef();  // the test looks at it after its deletion
    rubble->victim = gone;
    Strike(*attacker);
    Frames(*attacker, 2);
    EXPECT_EQ(rubble->struck, 1);
    EXPECT_TRUE(gone->IsDeleted());
    EXPECT_EQ(gone->Health, 100.0f);
    gone->Release();
    EXPECT_LE(last->Health, 0.0f);
    EXPECT_TRUE(last->GetActionSet().IsRequested(ACTION_DIE) || last->m_dead);
}

} // namespace
