// Charges in the weapons' scene tree, frame by frame at 1/60 s, with recording skinned models of
// 1 s animations and a ground-plane physics world of round bodies that the charger passes through
// (the harness moves it along its move direction at Speed times the translation factor): the hit
// modes, the rays, the timing of the phases in both tables, the recovery's factors, authority,
// map actors, a refreshed rush, stopping from outside, victims that leave while a charge hits and
// the AI's charges.
#include "ActionDataSupport.h"
#include "HitFixture.h"

#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/MathScalar.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionWords.h"
#include "game/actions/ActionsManager.h"
#include "game/ai/AIController.h"
#include "game/ai/AIManager.h"
#include "game/ai/BehaviorRegistry.h"
#include "game/ai/PathRequest.h"
#include "game/mapobjects/MapActor.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using namespace Tessaly;
using namespace Actions;
using namespace WeaponTests;

// Named, so that its constants stay apart from the other tests of the unity batch.
namespace ChargeTests {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int32_t kRecovery = STATE_ACTIVE + 1;
constexpr int32_t kWindUp = STATE_ACTIVE + 3;

// The round bodies' world that also keeps every many-hit ray it is asked for and leaves the ignored
// object out of its answers, as the physics back end does.
class RayWorld : public ShotWorld {
public:
    struct Ray {
        Vector2 from;
        Vector2 to;
        int group;
        int mask;
    };
    std::vector<uint32_t> RaycastMulti2D(const Vector2& from, const Vector2& to, int group, int mask,
                                         PluginNode* ignore) override
    {
        rays.push_back({from, to, group, mask});
        std::vector<uint32_t> ids = ShotWorld::RaycastMulti2D(from, to, group, mask, ignore);
        if (ignore)
            ids.erase(std::remove(ids.begin(), ids.end(), ignore->GetSerial()), ids.end());
        return ids;
    }
    PluginNode* RaycastClosest2D(const Vector2& from, const Vector2& to, int group, int mask, RaycastResult* result,
                                 PluginNode* ignore) override
    {
        std::vector<Body> all = bodies;
        bodies.erase(std::remove_if(bodies.begin(), bodies.end(), [&](const Body& b) { return b.object == ignore; }),
                     bodies.end());
        PluginNode* found = ShotWorld::RaycastClosest2D(from, to, group, mask, result, ignore);
        bodies = std::move(all);
        return found;
    }
    std::vector<Ray> rays;
};

// A map actor that counts the impacts it takes and, on the first, takes a waiting character out of
// the level and its scene: a reaction that ends a victim the charge has not reached yet.
class CountingProp : public MapActor {
    TESSALY_CLASS(CountingProp)

public:
    EffectEntity* SpawnImpactEffect(const Vector3& position, const Quaternion&) override
    {
        ++struck;
        impactAt = position;
        if (Character* gone = waiting) {
            waiting = nullptr;
            Map::UnregisterGameActor(gone);
            SceneManager::Instance()->Remove(gone);
        }
        return nullptr;
    }
    Character* waiting = nullptr;
    int struck = 0;
    Vector3 impactAt{0.0f, 0.0f, 0.0f};
};

class ChargeActionsTest : public ActionTests::HitFixture<RayWorld> {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        HitFixture::RegisterMore(sceneNode);
        ai = RegisterPlugin<AIManager>(root);
        RegisterPlugin<CountingProp>(sceneNode);
    }
    void SetUp() override
    {
        HitFixture::SetUp();
        ai->Start();
        ai->Enabled = true;
    }
    void TearDown() override
    {
        ai->Uninit();
        BehaviorRegistry::Clear();
        HitFixture::TearDown();
    }
    // Charge data of the type: animations, parameters 0 to 3, the cooldown.
    ActionData* ChargeData(int32_t type, std::vector<int32_t> animations, std::vector<float> params,
                           float cooldown = 0.0f)
    {
        ActionData* data = ActionTests::RegisterData(*actions, type, ACTION_CHARGE, animations, params, 5);
        data->Cooldown = cooldown;
        return data;
    }
    // A character of the type and team at `position` facing +z, with Speed 6 and a round body of
    // radius 0.5, ready to be hit.
    Character* Fighter(const char* name, int32_t type, int32_t team, const Vector3& position)
    {
        Character* character = HitFixture::Fighter(name, type, team, position);
        character->Speed = 6.0f;
        physics->bodies.push_back({character, 0.5f, 2});
        return character;
    }
    // A map actor with a round body of radius 0.5 and 50 health.
    CountingProp* Prop(const char* name, const Vector3& position, bool destroyable)
    {
        auto* actor = HitFixture::Prop<CountingProp>(name, position);
        actor->Destroyable = destroyable;
        return actor;
    }
    static void Run(Character& charger, float heading = 0.0f)
    {
        const uint32_t words[2] = {FloatWord(heading), 0};
        charger.GetActionSet().Request(ACTION_CHARGE, words);
    }
    // Frames of 1/60 s: the charger's set, then its step along the move direction.
    static void Frames(Character& charger, int count)
    {
        for (int i = 0; i < count; ++i) {
            ActionSet& set = charger.GetActionSet();
            set.Update(kFrame, true);
            const float step = charger.Speed * std::max(set.m_translationFactor, 0.0f) * kFrame;
            charger.Pos = {charger.Pos.x + set.m_moveDirection.x * step, charger.Pos.y,
                           charger.Pos.z + set.m_moveDirection.y * step};
        }
    }
    static int32_t StateOf(Character& character) { return HitFixture::StateOf(character, ACTION_CHARGE); }
    // Frames until the charge leaves `state` (at most 10 s); the frames it took.
    static int FramesIn(Character& charger, int32_t state)
    {
        int frames = 0;
        while (StateOf(charger) == state && frames < 600) {
            Frames(charger, 1);
            ++frames;
        }
        return frames;
    }
    static TestSupport::RecordingSkinModel* ModelOf(Character& character)
    {
        return TestSupport::Recorded(character.GetSkinModel());
    }
    // Whether the character's set was asked for the id.
    static bool Asked(Character& character, int32_t id) { return character.GetActionSet().IsRequested(id); }
    AIManager* ai = nullptr;
};

TEST_F(ChargeActionsTest, AModeTwoChargeThroughThreeCreaturesKnocksEachDownOnce)
{
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 2.0f, 10.0f});
    Ready();
    Character* bull = Fighter("bull", 5, 2, {0.0f, 0.0f, 0.0f});
    Character* victims[3] = {};
    for (int i = 0; i < 3; ++i) {
        victims[i] = Fighter(("victim" + std::to_string(i)).c_str(), 5, 0, {0.0f, 0.0f, 2.0f + 2.0f * float(i)});
        // Creatures the network never numbered: the charge tells them apart by their scene serials.
        Map::UnregisterGameActor(victims[i]);
        victims[i]->NetworkID = 0;
        Map::RegisterGameActor(victims[i]);
    }
    Run(*bull);
    Frames(*bull, 240);
    EXPECT_FALSE(bull->GetActionSet().IsRunning(ACTION_CHARGE));
    EXPECT_GT(bull->Pos.z, 8.0f);
    for (Character* victim : victims) {
        EXPECT_EQ(victim->Health, 90.0f) << victim->GetName().c_str();
        EXPECT_TRUE(Asked(*victim, ACTION_KNOCKDOWN)) << victim->GetName().c_str();
    }
}

TEST_F(ChargeActionsTest, TheModeOfParameterTwoDecidesTheDamageTypeAndWhetherTheRushStops)
{
    struct Case {
        float mode;
        float health;
        bool knockdown;
        bool stops;
    };
    const Case cases[] = {
        {-1.0f, 100.0f, false, false}, {0.0f, 100.0f, false, false}, {0.5f, 90.0f, false, true},
        {1.99f, 90.0f, false, true},   {2.0f, 90.0f, true, false},   {3.0f, 90.0f, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        ChargeData(5, {23, 24}, {3.0f, 1.0f, c.mode, 10.0f});
        Ready();
        const Vector3 base{10.0f * float(n), 0.0f, 0.0f};
        const std::string tag = std::to_string(n++);
        Character* bull = Fighter(("bull" + tag).c_str(), 5, 2, base);
        Character* victim = Fighter(("victim" + tag).c_str(), 5, 0, base + Vector3{0.0f, 0.0f, 0.6f});
        Run(*bull);
        Frames(*bull, 2);
        EXPECT_EQ(victim->Health, c.health) << c.mode;
        EXPECT_EQ(Asked(*victim, ACTION_KNOCKDOWN), c.knockdown) << c.mode;
        EXPECT_EQ(Asked(*victim, ACTION_GET_HIT), c.health < 100.0f) << c.mode;
        EXPECT_EQ(StateOf(*bull), c.stops ? kRecovery : STATE_ACTIVE) << c.mode;
    }
}

TEST_F(ChargeActionsTest, AModeOneChargeEndsItsRushInTheUpdateOfTheFirstHitAndRecovers)
{
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 1.0f, 10.0f});
    Ready();
    Character* bull = Fighter("bull", 5, 2, {0.0f, 0.0f, 0.0f});
    Character* dummy = Fighter("dummy", 5, 0, {0.0f, 0.0f, 3.0f});
    Character* far = Fighter("far", 5, 0, {0.0f, 0.0f, 8.0f});
    Run(*bull);
    int frames = 0;
    while (dummy->Health == 100.0f && frames < 200) {
        EXPECT_EQ(StateOf(*bull), frames == 0 ? -1 : STATE_ACTIVE) << frames;
        Frames(*bull, 1);
        ++frames;
    }
    EXPECT_EQ(dummy->Health, 90.0f);
    EXPECT_EQ(StateOf(*bull), kRecovery);
    const auto blends = ModelOf(*bull)->CallsOf(TestSupport::RecordingSkinModel::CallKind::Blend);
    ASSERT_FALSE(blends.empty());
    EXPECT_EQ(blends.back().animation, 24);
    EXPECT_FALSE(blends.back().looped);
    Frames(*bull, 120);
    EXPECT_EQ(far->Health, 100.0f);
    EXPECT_EQ(dummy->Health, 90.0f);
}

TEST_F(ChargeActionsTest, ARefreshedModeOneRushEndsAgainAtACreatureItHasHitWithoutHittingItTwice)
{
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 1.0f, 10.0f})->Refreshable = true;
    Ready();
    Character* bull = Fighter("bull", 5, 2, {0.0f, 0.0f, 0.0f});
    Character* dummy = Fighter("dummy", 5, 0, {0.0f, 0.0f, 0.6f});
    Run(*bull);
    Frames(*bull, 2);
    ASSERT_EQ(StateOf(*bull), kRecovery);
    EXPECT_EQ(dummy->Health, 90.0f);
    // Asked again past half the recovery, the same record rushes again from the start.
    Frames(*bull, 20);
    bull->Pos = {0.0f, 0.0f, 0.0f};
    Run(*bull);
    Frames(*bull, 1);
    ASSERT_EQ(StateOf(*bull), STATE_ACTIVE);
    Frames(*bull, 1);
    EXPECT_NE(StateOf(*bull), STATE_ACTIVE);
    EXPECT_EQ(dummy->Health, 90.0f);
}

TEST_F(ChargeActionsTest, ACreatureUnderTheThreeRaysIsDamagedOnceFromTheChargersSide)
{
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 2.0f, 10.0f});
    Ready();
    Character* bull = Fighter("bull", 5, 2, {0.0f, 0.0f, 0.0f});
    bull->CharSize = {2.0f, 2.0f};
    // The rays' common end (0, 2) lies inside its body, and the middle ray passes 0.3 from it.
    Character* victim = Fighter("victim", 5, 0, {0.3f, 0.0f, 1.8f});
    Run(*bull);
    // The start, then the first update of the rush.
    Frames(*bull, 2);
    ASSERT_EQ(physics->rays.size(), 3u);
    EXPECT_EQ(victim->Health, 90.0f);
    // The hit's heading points from the victim toward the charger.
    const uint32_t* words = victim->GetActionSet().FindRequestParams(ACTION_KNOCKDOWN);
    ASSERT_NE(words, nullptr);
    EXPECT_NEAR(WordFloat(words[0]), std::atan2(-0.3f, -1.8f) * Math::kRadToDeg + 360.0f, 1e-3f);
    Frames(*bull, 30);
    EXPECT_EQ(victim->Health, 90.0f);
}

TEST_F(ChargeActionsTest, TheRaysStartAtTheCharacterAndItsSidesWhenWideAndEndCharSizeAhead)
{
    struct Case {
        float width;
        float heading;
    };
    const Case cases[] = {{1.0f, 0.0f}, {1.0f, 90.0f}, {1.5f, 0.0f}, {1.5f, 90.0f}};
    int n = 0;
    for (const Case& c : cases) {
        ChargeData(5, {23, 24}, {3.0f, 1.0f, 2.0f, 10.0f});
        Ready();
        Character* bull = Fighter(("bull" + std::to_string(n++)).c_str(), 5, 2, {0.0f, 0.0f, 0.0f});
        bull->CharSize = {c.width, 2.0f};
        physics->rays.clear();
        Run(*bull, c.heading);
        Frames(*bull, 2);
        const Vector2 f{std::sin(c.heading * Math::kDegToRad), std::cos(c.heading * Math::kDegToRad)};
        // The first rush update casts from where the start left the character.
        const Vector2 end{f.x * c.width, f.y * c.width};
        const Vector2 side{f.y * c.width * 0.5f, -f.x * c.width * 0.5f};
        std::vector<Vector2> starts{{0.0f, 0.0f}};
        if (c.width > 1.0f)
            starts = {{0.0f, 0.0f}, side, {-side.x, -side.y}};
        ASSERT_EQ(physics->rays.size(), starts.size()) << c.width << " " << c.heading;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const RayWorld::Ray& ray = physics->rays[i];
            EXPECT_NEAR(ray.from.x, starts[i].x, 1e-4f) << c.width << " " << c.heading << " " << i;
            EXPECT_NEAR(ray.from.y, starts[i].y, 1e-4f) << c.width << " " << c.heading << " " << i;
            EXPECT_NEAR(ray.to.x, end.x, 1e-4f) << c.width << " " << c.heading << " " << i;
            EXPECT_NEAR(ray.to.y, end.y, 1e-4f) << c.width << " " << c.heading << " " << i;
            EXPECT_EQ(ray.group, 32);
            EXPECT_EQ(ray.mask, 0xffff);
        }
        EXPECT_NEAR(bull->GetHeading(), c.heading, 1e-3f);
        bull->GetActionSet().Reset();
    }
}

TEST_F(ChargeActionsTest, WithParameterTwoZeroNothingIsHitAndTheRushRunsItsLength)
{
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 0.0f, 10.0f});
    Ready();
    Character* bull = Fighter("bull", 5, 2, {0.0f, 0.0f, 0.0f});
    Character* victim = Fighter("victim", 5, 0, {0.0f, 0.0f, 2.0f});
    Run(*bull);
    Frames(*bull, 1);
    EXPECT_NEAR(FramesIn(*bull, STATE_ACTIVE), 120, 1);
    EXPECT_EQ(victim->Health, 100.0f);
    EXPECT_TRUE(physics->rays.empty());
}

TEST_F(ChargeActionsTest, TheRushLastsItsLengthTimesKInTableAAndOverKInTableB)
{
    struct Case {
        int32_t type;
        float speed;
        int frames;
    };
    // k = Speed / 3: table A rushes for 2 s at k 2 and table B for 0.5 s; a k of 0 ends table A's
    // rush at once and leaves table B's its plain second.
    const Case cases[] = {{5, 6.0f, 120}, {30, 6.0f, 30}, {30, 0.0f, 60}, {5, 0.0f, 1}};
    int n = 0;
    for (const Case& c : cases) {
        ChargeData(c.type, {23, 24}, {3.0f, 1.0f, 0.0f, 10.0f});
        Ready();
        Character* bull = Fighter(("bull" + std::to_string(n++)).c_str(), c.type, 2, {10.0f * float(n), 0.0f, 0.0f});
        bull->Speed = c.speed;
        Run(*bull);
        Frames(*bull, 1);
        EXPECT_NEAR(FramesIn(*bull, STATE_ACTIVE), c.frames, 1) << c.type << " " << c.speed;
        EXPECT_FLOAT_EQ(ModelOf(*bull)->GetAnimationSpeed(23), c.speed / 3.0f) << c.type << " " << c.speed;
    }
}

TEST_F(ChargeActionsTest, TheBossWindUpLastsItsLengthOverKStandingStillThenLaunchesTheEffect)
{
    struct Case {
        float speed;
        int frames;
    };
    // k 2 halves the wind-up; a k of 0 leaves it its plain second instead of never ending.
    const Case cases[] = {{6.0f, 30}, {0.0f, 60}};
    int n = 0;
    for (const Case& c : cases) {
        ChargeData(30, {25, 26, 27}, {3.0f, 1.0f, 2.0f, 20.0f});
        Ready();
        Character* boss = Fighter(("boss" + std::to_string(n++)).c_str(), 30, 2, {10.0f * float(n), 0.0f, 0.0f});
        boss->Speed = c.speed;
        scripts->texts.clear();
        Run(*boss);
        Frames(*boss, 1);
        EXPECT_EQ(StateOf(*boss), kWindUp);
        EXPECT_EQ(scripts->Count("LaunchActionFX(5, 'Bip01 Spine1', -1, 10.000000)"), 0);
        Frames(*boss, c.frames - 2);
        EXPECT_EQ(StateOf(*boss), kWindUp) << c.speed;
        EXPECT_EQ(boss->GetActionSet().m_translationFactor, 0.0f);
        Frames(*boss, 3);
        EXPECT_EQ(StateOf(*boss), STATE_ACTIVE) << c.speed;
        EXPECT_EQ(scripts->Count("LaunchActionFX(5, 'Bip01 Spine1', -1, 10.000000)"), 1) << c.speed;
        const auto blends = ModelOf(*boss)->CallsOf(TestSupport::RecordingSkinModel::CallKind::Blend);
        ASSERT_EQ(blends.size(), 1u);
        EXPECT_EQ(blends[0].animation, 26);
        EXPECT_FLOAT_EQ(blends[0].blendSeconds, 0.2f);
        boss->GetActionSet().Reset();
    }
}

TEST_F(ChargeActionsTest, ALengthMultiplierAboveOneLoopsTheBossRushAndLengthensIt)
{
    struct Case {
        float length;
        bool looped;
        int frames;
    };
    const Case cases[] = {{1.0f, false, 30}, {1.5f, true, 45}};
    int n = 0;
    for (const Case& c : cases) {
        ChargeData(30, {25, 26, 27}, {3.0f, c.length, 0.0f, 20.0f});
        Ready();
        Character* boss = Fighter(("boss" + std::to_string(n++)).c_str(), 30, 2, {10.0f * float(n), 0.0f, 0.0f});
        Run(*boss);
        Frames(*boss, 1);
        FramesIn(*boss, kWindUp);
        const auto blends = ModelOf(*boss)->CallsOf(TestSupport::RecordingSkinModel::CallKind::Blend);
        ASSERT_EQ(blends.size(), 1u);
        EXPECT_EQ(blends[0].looped, c.looped) << c.length;
        EXPECT_NEAR(FramesIn(*boss, STATE_ACTIVE), c.frames, 1) << c.length;
        EXPECT_EQ(StateOf(*boss), kRecovery);
    }
}

TEST_F(ChargeActionsTest, TableARecoverySlowsLinearlyToAStop)
{
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 0.0f, 10.0f});
    Ready();
    Character* bull = Fighter("bull", 5, 2, {0.0f, 0.0f, 0.0f});
    ActionSet& set = bull->GetActionSet();
    Run(*bull);
    Frames(*bull, 1);
    FramesIn(*bull, STATE_ACTIVE);
    ASSERT_EQ(StateOf(*bull), kRecovery);
    // The recovery lasts its length over k: 0.5 s.
    for (int frame = 1; frame < 30; ++frame) {
        Frames(*bull, 1);
        ASSERT_EQ(StateOf(*bull), kRecovery) << frame;
        EXPECT_NEAR(set.m_translationFactor, 1.0f - float(frame) / 30.0f, 1e-3f) << frame;
    }
    Frames(*bull, 2);
    EXPECT_NE(StateOf(*bull), kRecovery);
    EXPECT_EQ(set.m_moveDirection.x, 0.0f);
    EXPECT_EQ(set.m_moveDirection.y, 0.0f);
}

TEST_F(ChargeActionsTest, ABossWithoutCouplesStandsStillThroughItsRecoveryAndOneWithACoupleMayBeSteered)
{
    struct Case {
        bool couple;
        float factor;
    };
    const Case cases[] = {{false, 0.0f}, {true, 1.0f}};
    int n = 0;
    for (const Case& c : cases) {
        ActionData* data = ChargeData(30, {25, 26}, {3.0f, 1.0f, 0.0f, 20.0f});
        data->SetCouples(c.couple ? ActionMask::Bit(ACTION_MOVE) : 0);
        Ready();
        Character* boss = Fighter(("boss" + std::to_string(n++)).c_str(), 30, 2, {10.0f * float(n), 0.0f, 0.0f});
        ActionSet& set = boss->GetActionSet();
        Run(*boss);
        Frames(*boss, 1);
        FramesIn(*boss, STATE_ACTIVE);
        for (int frame = 0; frame < 20; ++frame) {
            Frames(*boss, 1);
            ASSERT_EQ(StateOf(*boss), kRecovery) << c.couple << " " << frame;
            EXPECT_EQ(set.m_translationFactor, c.factor) << c.couple << " " << frame;
            EXPECT_EQ(set.m_rotationFactor, c.factor) << c.couple << " " << frame;
        }
        set.Reset();
    }
}

TEST_F(ChargeActionsTest, TheChargeEndsInCooldownWithAPositiveCooldownAndEndsOtherwise)
{
    struct Case {
        std::vector<int32_t> animations;
        float cooldown;
        int32_t state;
    };
    const Case cases[] = {
        {{23}, 0.0f, STATE_ENDING}, {{23}, 1.0f, STATE_COOLDOWN},
        {{23, 24}, 0.0f, STATE_ENDING}, {{23, 24}, 1.0f, STATE_COOLDOWN},
    };
    int n = 0;
    for (const Case& c : cases) {
        ChargeData(5, c.animations, {6.0f, 1.0f, 0.0f, 10.0f}, c.cooldown);
        Ready();
        Character* bull = Fighter(("bull" + std::to_string(n++)).c_str(), 5, 2, {10.0f * float(n), 0.0f, 0.0f});
        Run(*bull);
        Frames(*bull, 1);
        FramesIn(*bull, STATE_ACTIVE);
        FramesIn(*bull, kRecovery);
        EXPECT_EQ(StateOf(*bull), c.state) << c.animations.size() << " " << c.cooldown;
        Frames(*bull, 1);
        EXPECT_FALSE(bull->GetActionSet().IsRunning(ACTION_CHARGE));
    }
}

TEST_F(ChargeActionsTest, ARefreshedChargeRushesAgainFromItsFirstAnimationAndItsCooldownStopsTheEffectOnce)
{
    // k = 6 / 3 = 2: a rush of 0.5 s, then a recovery of 0.5 s and a cooldown of 0.5 s.
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 0.0f, 10.0f}, 0.5f)->Refreshable = true;
    Ready();
    Character* bull = Fighter("bull", 5, 2, {0.0f, 0.0f, 0.0f});
    Run(*bull);
    Frames(*bull, 1);
    FramesIn(*bull, STATE_ACTIVE);
    ASSERT_EQ(StateOf(*bull), kRecovery);
    Frames(*bull, 20);
    ASSERT_EQ(StateOf(*bull), kRecovery);
    ModelOf(*bull)->ClearCalls();
    // Asked again past half the recovery: the rush's animation from its start.
    Run(*bull);
    Frames(*bull, 1);
    const Action* charge = bull->GetActionSet().FindRunning(ACTION_CHARGE);
    ASSERT_NE(charge, nullptr);
    EXPECT_EQ(charge->m_state, STATE_ACTIVE);
    EXPECT_EQ(charge->m_animIndex, 0);
    EXPECT_LE(charge->m_elapsed, kFrame + 1e-6f);
    const auto played = ModelOf(*bull)->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].animation, 23);
    // The restart stopped the first run's effect; the cooldown stops the second's, once.
    EXPECT_EQ(scripts->Count("StopActionFX(5, -1, 0.00)"), 1);
    FramesIn(*bull, STATE_ACTIVE);
    FramesIn(*bull, kRecovery);
    ASSERT_EQ(StateOf(*bull), STATE_COOLDOWN);
    FramesIn(*bull, STATE_COOLDOWN);
    Frames(*bull, 2);
    EXPECT_FALSE(bull->GetActionSet().IsRunning(ACTION_CHARGE));
    EXPECT_EQ(scripts->Count("StopActionFX(5, -1, 0.00)"), 2);
}

TEST_F(ChargeActionsTest, OnlyTheMachineThatDecidesTheChargersDamageHits)
{
    struct Case {
        const char* what;
        int32_t type;
        bool localPlayer;
        int role;  // 0 offline, 1 host, 2 client
        int struck;
    };
    const Case cases[] = {
        {"offline", 5, false, 0, 1},       {"host", 5, false, 1, 1},
        {"client", 5, false, 2, 0},        {"local player on a client", 96, true, 2, 1},
        {"remote player on the host", 96, false, 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        ChargeData(c.type, {23, 24}, {3.0f, 1.0f, 1.0f, 10.0f});
        Ready();
        Peer().SetRole(c.role == 1, c.role == 2);
        const Vector3 base{10.0f * float(n), 0.0f, 0.0f};
        const std::string tag = std::to_string(n++);
        Character* bull = Fighter(("bull" + tag).c_str(), c.type, 2, base);
        bull->GetActionSet().m_localPlayer = c.localPlayer ? 1 : 0;
        CountingProp* post = Prop(("post" + tag).c_str(), base + Vector3{0.0f, 0.0f, 0.6f}, true);
        Run(*bull);
        Frames(*bull, 2);
        EXPECT_EQ(post->struck, c.struck) << c.what;
        // Every machine stops a mode 1 rush at the hit.
        EXPECT_EQ(StateOf(*bull), kRecovery) << c.what;
        bull->GetActionSet().Reset();
    }
    Peer().Offline();
}

TEST_F(ChargeActionsTest, AnInvulnerableVictimIsPassedWithoutDamageAndNotHitAgain)
{
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 2.0f, 10.0f});
    Ready();
    Character* bull = Fighter("bull", 5, 2, {0.0f, 0.0f, 0.0f});
    Character* guard = Fighter("guard", 5, 0, {0.0f, 0.0f, 1.0f});
    guard->Invulnerable = true;
    Run(*bull);
    Frames(*bull, 3);
    EXPECT_EQ(guard->Health, 100.0f);
    EXPECT_FALSE(Asked(*guard, ACTION_GET_HIT));
    // Once in the set it stays out of the charge even when it can be hurt again.
    guard->Invulnerable = false;
    Frames(*bull, 30);
    EXPECT_EQ(guard->Health, 100.0f);
}

TEST_F(ChargeActionsTest, ADestroyableMapActorLosesTheDamageOnceAndAnotherOnlyStopsAModeOneRush)
{
    struct Case {
        bool destroyable;
        float mode;
        float health;
        int32_t state;
    };
    const Case cases[] = {
        {true, 2.0f, 40.0f, STATE_ACTIVE}, {true, 1.0f, 40.0f, kRecovery},
        {false, 2.0f, 50.0f, STATE_ACTIVE}, {false, 1.0f, 50.0f, kRecovery},
    };
    int n = 0;
    for (const Case& c : cases) {
        ChargeData(5, {23, 24}, {3.0f, 1.0f, c.mode, 10.0f});
        Ready();
        const Vector3 base{10.0f * float(n), 0.0f, 0.0f};
        const std::string tag = std::to_string(n++);
        Character* bull = Fighter(("bull" + tag).c_str(), 5, 2, base);
        bull->MeleeRange = 1.0f;
        CountingProp* post = Prop(("post" + tag).c_str(), base + Vector3{0.0f, 0.0f, 0.6f}, c.destroyable);
        Run(*bull);
        Frames(*bull, 2);
        EXPECT_EQ(StateOf(*bull), c.state) << c.destroyable << " " << c.mode;
        Frames(*bull, 20);
        EXPECT_EQ(post->Health, c.health) << c.destroyable << " " << c.mode;
        EXPECT_EQ(post->struck, c.destroyable ? 1 : 0) << c.destroyable << " " << c.mode;
        if (c.destroyable) {
            // Where the forward ray met the body, raised 1 above the charger's feet.
            EXPECT_NEAR(post->impactAt.x, base.x, 1e-3f);
            EXPECT_NEAR(post->impactAt.y, 1.0f, 1e-3f);
            EXPECT_NEAR(post->impactAt.z, 0.1f, 1e-3f);
        }
        bull->GetActionSet().Reset();
    }
}

TEST_F(ChargeActionsTest, AVictimEndedByAnEarlierHitsReactionIsSkipped)
{
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 2.0f, 10.0f});
    Ready();
    Character* bull = Fighter("bull", 5, 2, {0.0f, 0.0f, 0.0f});
    bull->CharSize = {2.0f, 2.0f};
    CountingProp* rubble = Prop("rubble", {0.0f, 0.0f, 1.0f}, true);
    rubble->Health = 5.0f;
    // Outside the fixture's list: the test ends it.
    auto* waiting = Enter<Character>("waiting", 5, {0.0f, 0.0f, 1.5f});
    waiting->Health = 100.0f;
    waiting->m_actionSet.m_hitFactor = 1.0f;
    Map::RegisterGameActor(waiting);
    physics->bodies.push_back({waiting, 0.5f, 2});
    rubble->waiting = waiting;
    Run(*bull);
    Frames(*bull, 2);
    EXPECT_EQ(rubble->struck, 1);
    EXPECT_TRUE(waiting->m_removedFromScene);
    EXPECT_EQ(waiting->Health, 100.0f);
    // The scene lets it go at its next update.
    physics->bodies.pop_back();
    manager->Update();
    Frames(*bull, 10);
    EXPECT_EQ(rubble->struck, 1);
}

TEST_F(ChargeActionsTest, AChargeStoppedMidRushStandsStillStopsItsEffectOnceAndAnotherAfterTheCooldownHitsAgain)
{
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 2.0f, 10.0f}, 0.5f);
    Ready();
    Character* bull = Fighter("bull", 5, 2, {0.0f, 0.0f, 0.0f});
    Character* victim = Fighter("victim", 5, 0, {0.0f, 0.0f, 1.0f});
    ActionSet& set = bull->GetActionSet();
    Run(*bull);
    Frames(*bull, 3);
    EXPECT_EQ(victim->Health, 90.0f);
    ASSERT_EQ(StateOf(*bull), STATE_ACTIVE);
    set.StopAction(ACTION_CHARGE);
    EXPECT_EQ(set.m_moveDirection.x, 0.0f);
    EXPECT_EQ(set.m_moveDirection.y, 0.0f);
    Frames(*bull, 3);
    EXPECT_EQ(scripts->Count("StopActionFX(5, -1, 0.00)"), 1);
    EXPECT_EQ(set.FindRunning(ACTION_CHARGE), nullptr);
    // Back where the victim is, a new charge hits it again.
    bull->Pos = {0.0f, 0.0f, 0.0f};
    Run(*bull);
    Frames(*bull, 3);
    EXPECT_EQ(victim->Health, 80.0f);
    FramesIn(*bull, STATE_ACTIVE);
    FramesIn(*bull, kRecovery);
    ASSERT_EQ(StateOf(*bull), STATE_COOLDOWN);
    FramesIn(*bull, STATE_COOLDOWN);
    bull->Pos = {0.0f, 0.0f, 0.0f};
    Run(*bull);
    Frames(*bull, 3);
    EXPECT_EQ(victim->Health, 70.0f);
}

TEST_F(ChargeActionsTest, WithoutASkinnedModelOrAnAnimationTheChargeEndsAtItsStart)
{
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 2.0f, 10.0f})->Script = "charge";
    ChargeData(13, {}, {3.0f, 1.0f, 2.0f, 10.0f})->Script = "charge";
    Ready();
    Character* bare = Fighter("bare", 5, 2, {0.0f, 0.0f, 0.0f});
    // A model that is not skinned stands in for the recording one until the test ends.
    PluginNode* skinned = bare->Model;
    bare->Model = Make<Camera>("plain");
    ASSERT_EQ(bare->GetSkinModel(), nullptr);
    Character* still = Fighter("still", 13, 2, {10.0f, 0.0f, 0.0f});
    Fighter("victim", 5, 0, {0.0f, 0.0f, 1.0f});
    Fighter("victim2", 5, 0, {10.0f, 0.0f, 1.0f});
    for (Character* bull : {bare, still}) {
        Run(*bull);
        // Ended in the update of its start, it is gone in the next.
        Frames(*bull, 2);
        EXPECT_FALSE(bull->GetActionSet().IsRunning(ACTION_CHARGE)) << bull->GetName().c_str();
        Frames(*bull, 30);
    }
    EXPECT_EQ(scripts->Count("charge"), 0);
    EXPECT_TRUE(physics->rays.empty());
    EXPECT_EQ(characters[2]->Health, 100.0f);
    EXPECT_EQ(characters[3]->Health, 100.0f);
    bare->Model = skinned;
}

TEST_F(ChargeActionsTest, TheAIsChargeRequestsRunAndHitTheTarget)
{
    // The charge band is parameters 4 and 5: 1 to 8 units ahead.
    ChargeData(5, {23, 24}, {3.0f, 1.0f, 1.0f, 10.0f, 1.0f, 8.0f});
    Ready();
    struct Case {
        int32_t aiType;
        // The attack behaviour that charges, or none for the attack by AI type.
        const char* behaviour;
    };
    const Case cases[] = {{3, "AttackMeleeRunning"}, {4, "AttackEvadeing"}, {10, "Attack"}, {13, nullptr}};
    int n = 0;
    for (const Case& c : cases) {
        const Vector3 base{10.0f * float(n), 0.0f, 0.0f};
        const std::string tag = std::to_string(n++);
        Character* bull = Fighter(("bull" + tag).c_str(), 5, 2, base);
        bull->AIType = uint32_t(c.aiType);
        bull->MeleeRange = 0.5f;
        Character* target = Fighter(("target" + tag).c_str(), 5, 0, base + Vector3{0.0f, 0.0f, 3.0f});
        // Entering the scene gave it its controller.
        AIController* controller = bull->m_aiController;
        ASSERT_NE(controller, nullptr);
        if (PathRequest* path = controller->GetPathRequest())
            path->unusable = 1;
        controller->GetTargets().mode = AIController::kModeActor;
        controller->SetTargetActor(target, AIController::kModeActor);
        if (c.behaviour)
            ASSERT_TRUE(controller->PushBehavior(nullptr, c.behaviour)) << c.behaviour;
        else
            ASSERT_TRUE(controller->AttackByAIType(0));
        for (int frame = 0; frame < 60 && target->Health == 100.0f; ++frame) {
            if (c.behaviour)
                controller->Update(kFrame);
            Frames(*bull, 1);
        }
        EXPECT_EQ(target->Health, 90.0f) << c.aiType;
        EXPECT_TRUE(bull->GetActionSet().IsRunning(ACTION_CHARGE)) << c.aiType;
        bull->GetActionSet().Reset();
    }
}

TEST_F(ChargeActionsTest, BothTablesRunTheChargesAtBothIds)
{
    for (int32_t id : {ACTION_CHARGE, ACTION_CHARGE_2}) {
        EXPECT_EQ(HandlerFor(5, id), &ChargeAction) << id;
        EXPECT_EQ(HandlerFor(96, id), &ChargeAction) << id;
        for (int32_t boss : {28, 30, 33, 34, 35})
            EXPECT_EQ(HandlerFor(boss, id), &BossChargeAction) << boss << " " << id;
    }
}

} // namespace ChargeTests
