// The attack behaviours over the small AI tree, with every request the owner's action set sees
// recorded: strikes, charges, shots, evades, shields and warps by the geometry of owner and
// target, the phase cycles, the turret's cone and range, and the direction sectors.
#include "BehaviorTestSupport.h"

#include "game/actions/ActionData.h"
#include "game/ai/MeleeBehaviors.h"
#include "game/ai/RangedBehaviors.h"
#include "game/combat/WeaponInstance.h"

#include <cmath>

using namespace Tessaly;
using namespace AITest;
using Actions::ACTION_CHARGE;
using Actions::ACTION_EVADE;
using Actions::ACTION_MELEE;
using Actions::ACTION_SHIELD;
using Actions::ACTION_SHOOT;
using Actions::ACTION_WARP;

namespace {

constexpr int32_t kNone = -1;

class AttackBehaviors : public BehaviorFixture {
protected:
    // The owner at the origin facing +z, of the AI type, with its path record unusable so that
    // steering goes straight or to its ring slot.
    Character* Owner(int32_t aiType, int32_t networkId = 0)
    {
        Character* owner = MakeCharacter("owner", 0.0f, 0.0f, 1);
        owner->AIType = uint32_t(aiType);
        owner->NetworkID = networkId;
        // What entering a scene would do: run adaptors need the set's owner.
        owner->GetActionSet().SetOwner(owner);
        Controlled(owner)->GetPathRequest()->unusable = 1;
        return owner;
    }
    // Charge data for the creature type with the band [minimum, maximum].
    void ChargeBand(int32_t creatureType, float minimum, float maximum)
    {
        Actions::ActionData* charge = actions->RegisterAction(ACTION_CHARGE, creatureType);
        ASSERT_NE(charge, nullptr);
        charge->SetParam(4, minimum);
        charge->SetParam(5, maximum);
    }
    // The only non-move request of the last tick, or kNone; fails on more than one.
    static int32_t OnlyRequest()
    {
        const std::vector<int32_t> ids = Ids();
        EXPECT_LE(ids.size(), 1u);
        return ids.empty() ? kNone : ids.front();
    }
    static const Requested* Find(int32_t id)
    {
        for (const Requested& r : Log())
            if (r.id == id)
                return &r;
        return nullptr;
    }
    static Vector2 Move(Character* c) { return c->GetActionSet().m_moveDirection; }
    static Vector2 Aim(Character* c) { return c->GetActionSet().m_facingDirection; }
};

} // namespace

TEST_F(AttackBehaviors, AttackStrikesChargesShootsOrApproachesByDistanceAngleAndBand)
{
    Character* owner = Owner(10);
    ChargeBand(owner->CreatureType, 3.0f, 6.0f);
    Weapon* weapon = Arm(owner);
    Character* target = MakeCharacter("target", 0.0f, 0.0f, 2);
    IBehavior* attack = Pushed(owner, "Attack", target);
    struct Case {
        float x, z;
        bool armed, shotBlocked;
        int32_t expected;
    };
    const Case cases[] = {
        {0.0f, 1.7f, true, false, ACTION_MELEE},   // in reach (1.8) and ahead
        {1.2f, 1.2f, true, false, ACTION_MELEE},   // 45 degrees: within 60
        {1.5f, 0.8f, true, false, kNone},          // in reach but 62 degrees off
        {0.0f, 1.9f, true, false, ACTION_SHOOT},   // past the strike reach
        {0.9f, 4.0f, true, false, ACTION_CHARGE},  // in the band, |across| < 1
        {1.1f, 4.0f, true, false, ACTION_SHOOT},   // |across| 1.1: no charge, but within the 0.9 cosine
        {0.0f, 8.0f, false, false, kNone},         // unarmed
        {0.0f, 8.0f, true, true, kNone},           // the shot blocked
        {0.0f, 14.9f, true, false, ACTION_SHOOT},  // inside ShootRange 15
        {0.0f, 0.05f, true, false, kNone},         // too close to trust the direction
        {0.0f, 15.1f, true, false, kNone},
    };
    for (const Case& c : cases) {
        target->Pos = {c.x, 0.0f, c.z};
        Scriptable::SetAttributeValue(c.armed ? SValue(static_cast<Scriptable*>(weapon)) : SValue(), owner, "Weapon", 0);
        owner->GetActionSet().m_blockedMask = c.shotBlocked ? uint64_t(1) << ACTION_SHOOT : 0;
        Tick(owner->m_aiController);
        EXPECT_EQ(OnlyRequest(), c.expected) << c.x << ", " << c.z;
        if (const Requested* r = Find(c.expected)) {
            EXPECT_EQ(r->heading, HeadingWord(owner));
            EXPECT_EQ(r->parameter, c.expected == ACTION_SHOOT ? 77u : 0u);
        }
        EXPECT_FLOAT_EQ(Aim(owner).y, c.z);
    }
    // Out of range it walks at the target.
    EXPECT_GT(Move(owner).y, 14.0f);
    EXPECT_FALSE(attack->IsDone());
}

TEST_F(AttackBehaviors, AttackMeleeStrikesOnlyInsideTheWedgeAheadAndEndsOutsideAwareness)
{
    Character* owner = Owner(2);
    Character* target = MakeCharacter("target", 0.0f, 0.0f, 2);
    Pushed(owner, "AttackMelee", target);
    AIController* controller = owner->m_aiController;
    struct Case {
        float x, z;
        int32_t expected;
        bool moves;
    };
    const Case cases[] = {
        {0.0f, 2.0f, ACTION_MELEE, false},
        {1.5f, 1.6f, ACTION_MELEE, false},  // |across| < along
        {1.6f, 1.5f, kNone, false},         // in reach, outside the wedge: stands and faces
        {2.0f, 0.0f, kNone, false},         // level with the owner
        {0.0f, -2.0f, kNone, false},        // straight behind
        {0.0f, 10.0f, kNone, true},
    };
    for (const Case& c : cases) {
        target->Pos = {c.x, 0.0f, c.z};
        Tick(controller);
        EXPECT_EQ(OnlyRequest(), c.expected) << c.x << ", " << c.z;
        EXPECT_EQ(Move(owner).x != 0.0f || Move(owner).y != 0.0f, c.moves) << c.x << ", " << c.z;
        EXPECT_FLOAT_EQ(Aim(owner).x, c.x);
        EXPECT_FLOAT_EQ(Aim(owner).y, c.z);
    }
    // Far away and without a path: to ring slot 0, 0.75 x MeleeRange to the target's +x.
    EXPECT_FLOAT_EQ(Move(owner).x, 1.5f);
    EXPECT_FLOAT_EQ(Move(owner).y, 10.0f);
    // AwarenessRadius 50: aware up to 49.8.
    target->Pos = {0.0f, 0.0f, 49.79f};
    Tick(controller);
    EXPECT_EQ(controller->GetStackSize(), 1u);
    target->Pos = {0.0f, 0.0f, 49.81f};
    Tick(controller);
    EXPECT_EQ(controller->GetStackSize(), 0u);
}

TEST_F(AttackBehaviors, ChargeBandsComeFromTheChargeDataOrAreZero)
{
    Character* owner = Owner(3);
    Character* target = MakeCharacter("target", 0.0f, 0.0f, 2);
    Pushed(owner, "AttackMeleeRunning", target);
    struct Case {
        float x, z;
        int32_t expected;
    } cases[] = {{0.0f, 0.0f, ACTION_CHARGE}, {0.5f, 0.0f, ACTION_CHARGE}, {0.0f, 0.01f, kNone}, {0.0f, 5.0f, kNone}};
    // Without charge data the band is 0 to 0.
    for (const Case& c : cases) {
        target->Pos = {c.x, 0.0f, c.z};
        Tick(owner->m_aiController);
        EXPECT_EQ(OnlyRequest() == ACTION_CHARGE, c.expected == ACTION_CHARGE) << c.x << ", " << c.z;
    }
    // With it, the band is read again when the behaviour resumes.
    ChargeBand(owner->CreatureType, 4.0f, 6.0f);
    owner->m_aiController->PushBehavior(nullptr, "Idle");
    owner->m_aiController->PopBehavior();
    target->Pos = {0.0f, 0.0f, 5.0f};
    Tick(owner->m_aiController);
    EXPECT_EQ(OnlyRequest(), ACTION_CHARGE);
    EXPECT_FLOAT_EQ(Move(owner).y, 5.0f);
}

TEST_F(AttackBehaviors, AttackEvadeingEvadesByTheSideTableWhileTheTargetFacesIt)
{
    Character* owner = Owner(4);
    ChargeBand(owner->CreatureType, 3.0f, 6.0f);
    Character* target = MakeCharacter("target", 0.0f, 4.0f, 2);
    target->NetworkID = 5;
    target->SetYaw(180.0f);  // facing the owner
    Pushed(owner, "AttackEvadeing", target);
    std::vector<uint32_t> sides;
    for (int i = 0; i < 5; ++i) {
        Tick(owner->m_aiController);
        ASSERT_NE(Find(ACTION_EVADE), nullptr) << i;
        EXPECT_NE(Find(ACTION_CHARGE), nullptr);
        EXPECT_EQ(Find(ACTION_EVADE)->heading, HeadingWord(owner));
        sides.push_back(Find(ACTION_EVADE)->parameter);
    }
    EXPECT_EQ(sides, (std::vector<uint32_t>{0, 0, 1, 1, 0}));
    // A running evade is not asked again.
    owner->GetActionSet().m_blockedMask = uint64_t(1) << ACTION_EVADE;
    Tick(owner->m_aiController);
    EXPECT_EQ(Find(ACTION_EVADE), nullptr);
    owner->GetActionSet().m_blockedMask = 0;
    // Facing away: no evade.
    target->SetYaw(0.0f);
    Tick(owner->m_aiController);
    EXPECT_EQ(Find(ACTION_EVADE), nullptr);
    EXPECT_NE(Find(ACTION_CHARGE), nullptr);
    // A negative id reads the row of its low two bits (-3 & 3 = 1) and the counter restarts at resume.
    target->SetYaw(180.0f);
    target->NetworkID = -3;
    owner->m_aiController->PushBehavior(nullptr, "Idle");
    owner->m_aiController->PopBehavior();
    EXPECT_EQ(static_cast<BehaviorAttackEvadeing*>(owner->m_aiController->GetTopBehavior())->GetEvadeCounter(), -1);
    Tick(owner->m_aiController);
    ASSERT_NE(Find(ACTION_EVADE), nullptr);
    EXPECT_EQ(Find(ACTION_EVADE)->parameter, 0u);
}

TEST_F(AttackBehaviors, KamikazeBehindAWallWalksItsPathAndBlowsUpOnlyNearlyInLine)
{
    auto* ray = new RayDouble();
    Character* owner = Owner(13);
    Character* target = MakeCharacter("target", 0.0f, 10.0f, 2);
    Character* wall = MakeCharacter("wall", 0.0f, 5.0f, 3);
    Pushed(owner, "Kamikaze", target);
    AIController* controller = owner->m_aiController;
    // A usable path that first leads along +x.
    PathRequest& path = *controller->GetPathRequest();
    path = PathRequest{};
    path.stepCount = 3;
    path.steps[0] = path.steps[1] = 2;
    path.steps[2] = 1;
    path.cellSize = 1.0f;
    path.length = 3.4f;
    path.startX = 0.5f;
    path.startZ = 0.5f;
    path.endX = 3.5f;
    path.endZ = 1.5f;
    path.solveTime = ai->GetClock();
    struct Case {
        bool hits;
        PluginNode* first;
        bool walksPath;
    };
    const Case cases[] = {{false, nullptr, false}, {true, target, false}, {true, wall, true}, {true, nullptr, true}};
    for (const Case& c : cases) {
        ray->hits = c.hits;
        ray->wall = c.first;
        path.unusable = 0;
        Tick(controller);
        EXPECT_EQ(ray->lastGroup, 32);
        EXPECT_EQ(ray->lastMask, 39);
        EXPECT_EQ(ray->lastIgnore, owner);
        EXPECT_EQ(Move(owner).x > 0.1f, c.walksPath) << c.hits;
        EXPECT_EQ(Move(owner).x == 0.0f && Move(owner).y == 10.0f, !c.walksPath) << c.hits;
    }
    // A wall deleted since counts as none: something was still hit.
    ray->wall = wall;
    wall->Delete();
    Tick(controller);
    EXPECT_GT(Move(owner).x, 0.1f);
    // The blast needs reach and |across| < CharSize.x (0.5), on either side.
    ray->hits = false;
    struct Blast {
        float x, z;
        bool charges;
    } blasts[] = {{0.4f, 2.0f, true}, {-0.4f, 2.0f, true}, {2.0f, 1.0f, false}, {-2.0f, 1.0f, false}, {0.0f, 2.5f, false}};
    for (const Blast& b : blasts) {
        target->Pos = {b.x, 0.0f, b.z};
        Tick(controller);
        EXPECT_EQ(OnlyRequest() == ACTION_CHARGE, b.charges) << b.x << ", " << b.z;
    }
    controller->SetBehavior(nullptr, nullptr);
    delete ray;
}

TEST_F(AttackBehaviors, AttackRangedShootsForASecondStrafesToItsSideThenAimsAgainAndBacksOffWhenClose)
{
    for (int32_t id : {3, 4}) {
        Character* owner = Owner(6, id);
        owner->ShootRange = 8.0f;
        Arm(owner);
        Character* target = MakeCharacter("target", 0.0f, 7.0f, 2);
        auto* ranged = static_cast<BehaviorAttackRanged*>(Pushed(owner, "AttackRanged", target));
        std::string phases;
        int shots = 0;
        for (int tick = 0; tick < 30; ++tick) {
            Tick(owner->m_aiController);
            phases += char('0' + ranged->GetPhase());
            shots += Find(ACTION_SHOOT) ? 1 : 0;
            if (ranged->GetPhase() == 3 && Find(ACTION_SHOOT) == nullptr) {
                EXPECT_FLOAT_EQ(Move(owner).x, id % 2 ? 5.0f : -5.0f) << tick;
            }
        }
        // Aim, ten shots of a tenth of a second, 1.6 s of strafing, then aiming again.
        EXPECT_EQ(phases, "111111111133333333333333330111") << id;
        EXPECT_EQ(shots, 10 + 2);
        // Inside 0.75 x ShootRange squared it backs off, whatever the phase.
        target->Pos = {0.0f, 0.0f, 6.9f};
        for (int tick = 0; tick < 20; ++tick) {
            Tick(owner->m_aiController);
            EXPECT_FLOAT_EQ(Move(owner).y, -6.9f) << tick;
        }
        owner->LeaveAI();
    }
}

// The approach ends where the frame's physics step takes the owner (its controller's step still to
// come), so that it stops within one step of ShootRange at every frame rate: a target half a step
// inside the range once that step is taken is no longer approached, one half a step outside still
// is; the back-off judges 0.75 x ShootRange squared from there too. A walk of 4 units a second at
// 144, 60 and 30 frames a second.
TEST_F(AttackBehaviors, AttackRangedJudgesItsRangeWhereTheFramesStepTakesTheOwner)
{
    const float backOff = 8.0f * std::sqrt(0.75f);
    struct Case {
        // The target's distance from where the step ends: the mark plus this many steps.
        float mark;
        float steps;
        bool approaches;
        bool backsOff;
    };
    const Case cases[] = {{8.0f, 0.5f, true, false},
                          {8.0f, -0.5f, false, false},
                          {backOff, 0.5f, false, false},
                          {backOff, -0.5f, false, true}};
    for (const float dt : {1.0f / 144.0f, 1.0f / 60.0f, 1.0f / 30.0f}) {
        const float step = 4.0f * dt;
        for (const Case& c : cases) {
            Character* owner = Owner(6, 3);
            owner->ShootRange = 8.0f;
            Arm(owner);
            owner->m_stepAhead = {0.0f, step};
            Character* target = MakeCharacter("target", 0.0f, step + c.mark + c.steps * step, 2);
            Pushed(owner, "AttackRanged", target);
            Tick(owner->m_aiController, dt);
            const std::string label = std::to_string(dt) + " " + std::to_string(c.mark) + " " + std::to_string(c.steps);
            EXPECT_EQ(Move(owner).y > 0.0f, c.approaches) << label;
            EXPECT_EQ(Move(owner).y < 0.0f, c.backsOff) << label;
            owner->LeaveAI();
        }
    }
}

TEST_F(AttackBehaviors, AttackShieldedRaisesItsShieldAgainstAnAimAndShootsAheadAndHoldsInRange)
{
    Character* owner = Owner(9);
    owner->ShootRange = 8.0f;
    Weapon* weapon = Arm(owner);
    Character* target = MakeCharacter("target", 0.0f, 5.0f, 2);
    Pushed(owner, "AttackShielded", target);
    struct Case {
        float x, z, yaw;
        int32_t expected;
        bool holds;
    };
    const Case cases[] = {
        {0.0f, 5.0f, 180.0f, ACTION_SHIELD, true},    // aimed at: shield, no shot, hold
        {0.0f, 5.0f, 194.0f, ACTION_SHIELD, true},    // 14 degrees off
        {0.0f, 5.0f, 196.0f, ACTION_SHOOT, false},    // 16 degrees off: shoot
        {3.5f, 3.5f, 0.0f, ACTION_SHOOT, false},      // sector 1
        {-3.5f, 3.5f, 0.0f, ACTION_SHOOT, false},     // sector 7
        {5.0f, 0.0f, 0.0f, kNone, true},              // sector 2 at 5: hold
        {-4.5f, -4.5f, 0.0f, kNone, true},            // sector 5
        {2.3f, 0.0f, 0.0f, ACTION_MELEE, false},      // inside half range, in reach
    };
    for (const Case& c : cases) {
        target->Pos = {c.x, 0.0f, c.z};
        target->SetYaw(c.yaw);
        // A move requested earlier in the frame: holding stops it, the other answers leave it.
        Tick(owner->m_aiController, 0.1f, uint64_t(1) << Actions::ACTION_MOVE);
        EXPECT_EQ(OnlyRequest(), c.expected) << c.x << ", " << c.z << ", " << c.yaw;
        EXPECT_EQ(owner->GetActionSet().IsRequested(Actions::ACTION_MOVE), !c.holds) << c.x << ", " << c.z;
    }
    // Beyond range it walks toward the target.
    target->Pos = {0.0f, 0.0f, 9.0f};
    target->SetYaw(0.0f);
    Tick(owner->m_aiController);
    EXPECT_EQ(OnlyRequest(), kNone);
    EXPECT_TRUE(owner->GetActionSet().IsRequested(Actions::ACTION_MOVE));
    // A projectile speed of 0 gives no lead: the aim stays finite.
    weapon->WeaponType = Weapon::kBulletWeapon;
    weapon->BulletSpeed = 0.0f;
    target->GetActionSet().m_moveDirection = {1.0f, 0.0f};
    Tick(owner->m_aiController);
    EXPECT_TRUE(std::isfinite(Aim(owner).x));
    EXPECT_FLOAT_EQ(Aim(owner).x, 0.0f);
    // With a speed the aim takes half the lead.
    weapon->BulletSpeed = 9.0f;
    target->Speed = 4.0f;
    Tick(owner->m_aiController);
    EXPECT_NEAR(Aim(owner).x, 0.5f * 4.0f * (9.0f / 9.0f), 1e-4f);
}

TEST_F(AttackBehaviors, ATurretOfTheCraterTypeShootsBehindItAndAnyOtherOnlyWithinSixtyDegreesAndRange)
{
    struct Case {
        int32_t creatureType;
        float x, z;
        bool armed;
        bool shoots;
    };
    const Case cases[] = {
        {26, 0.0f, -3.0f, true, true},
        {5, 0.0f, -3.0f, true, false},
        {5, 2.5f, 4.4f, true, true},    // 29.6 degrees off
        {5, 4.4f, 2.5f, true, false},   // 60.4 degrees off
        {5, 0.0f, 6.4f, true, true},    // range min(8, 6) + radius + margin = 6.45
        {5, 0.0f, 6.5f, true, false},
        {5, 0.0f, 3.0f, false, false},  // unarmed: nothing to shoot
    };
    for (const Case& c : cases) {
        Character* owner = Owner(16);
        owner->CreatureType = c.creatureType;
        owner->ShootRange = 8.0f;
        if (c.armed)
            Arm(owner, 77, 6.0f);
        Character* target = MakeCharacter("target", c.x, c.z, 2);
        Pushed(owner, "Turret", target);
        Tick(owner->m_aiController);
        EXPECT_EQ(OnlyRequest() == ACTION_SHOOT, c.shoots) << c.creatureType << " " << c.x << ", " << c.z;
        EXPECT_FLOAT_EQ(Aim(owner).y, c.z);
        owner->LeaveAI();
    }
    Character* owner = Owner(16);
    owner->ShootRange = 8.0f;
    EXPECT_FLOAT_EQ(BehaviorTurret::RangeOf(*owner), 8.0f);
    Arm(owner, 77, 12.0f);
    EXPECT_FLOAT_EQ(BehaviorTurret::RangeOf(*owner), 8.0f);
}

TEST_F(AttackBehaviors, HoldGroundShootsAndWarpsThroughTheEightDirectionsAtTheGuardRadius)
{
    Character* owner = Owner(14);
    Arm(owner);
    owner->m_spawnPoint = {1.0f, -1.0f};
    owner->Pos = {1.0f, 0.0f, -1.0f};
    Character* target = MakeCharacter("target", 1.0f, 9.0f, 2);
    auto* hold = static_cast<BehaviorHoldGround*>(Pushed(owner, "HoldGround", target));
    EXPECT_FLOAT_EQ(hold->GetGuardRadius(), 2.0f);
    std::vector<Requested> warps;
    std::string phases;
    int shots = 0;
    for (int tick = 0; tick < 9 * 64; ++tick) {
        Tick(owner->m_aiController);
        if (const Requested* warp = Find(ACTION_WARP))
            warps.push_back(*warp);
        shots += Find(ACTION_SHOOT) ? 1 : 0;
        if (tick < 66)
            phases += char('0' + hold->GetPhase());
    }
    // Settle 2.1 s, engage 2.1 s, shoot 2.1 s, warp.
    EXPECT_EQ(phases, std::string(21, '3') + std::string(21, '0') + std::string(21, '1') + "333");
    ASSERT_GE(warps.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        const Vector2& direction = BehaviorHoldGround::kRepositionDirections[i % 8];
        EXPECT_FLOAT_EQ(Actions::WordFloat(warps[i].heading), 1.0f + direction.x * 2.0f) << i;
        EXPECT_FLOAT_EQ(Actions::WordFloat(warps[i].parameter), -1.0f + direction.y * 2.0f) << i;
    }
    EXPECT_GE(shots, 9 * 21);
}

TEST_F(AttackBehaviors, HoldGroundWarpsWhenItStraysResumesByWalkingHomeAndNeedsACharacter)
{
    Character* owner = Owner(14);
    Character* target = MakeCharacter("target", 0.0f, 2.0f, 2);
    auto* hold = static_cast<BehaviorHoldGround*>(Pushed(owner, "HoldGround", target));
    AIController* controller = owner->m_aiController;
    for (int tick = 0; tick < 22; ++tick)
        Tick(controller);
    ASSERT_EQ(hold->GetPhase(), BehaviorHoldGround::kEngage);
    // Engaging in reach: a strike; past 1.3 guard radii from home: a warp at once.
    owner->Pos = {0.0f, 0.0f, -2.59f};
    target->Pos = {0.0f, 0.0f, -0.6f};
    Tick(controller);
    EXPECT_NE(Find(ACTION_MELEE), nullptr);
    EXPECT_EQ(Find(ACTION_WARP), nullptr);
    owner->Pos = {0.0f, 0.0f, -2.61f};
    target->Pos = {0.0f, 0.0f, -0.7f};
    Tick(controller);
    EXPECT_NE(Find(ACTION_WARP), nullptr);
    EXPECT_EQ(hold->GetPhase(), BehaviorHoldGround::kSettle);
    owner->Pos = {0.0f, 0.0f, 0.0f};  // where the warp would put it
    // A moving target with an owner of Speed 0: no lead, nothing non-finite.
    owner->Speed = 0.0f;
    target->GetActionSet().m_moveDirection = {1.0f, 0.0f};
    for (int tick = 0; tick < 22; ++tick)
        Tick(controller);
    ASSERT_EQ(hold->GetPhase(), BehaviorHoldGround::kEngage);
    EXPECT_TRUE(std::isfinite(Move(owner).x));
    // Resumed: walks home and strikes what is within reach.
    controller->PushBehavior(nullptr, "Idle");
    controller->PopBehavior();
    EXPECT_EQ(hold->GetPhase(), BehaviorHoldGround::kReturn);
    owner->Pos = {3.0f, 0.0f, 0.0f};
    target->Pos = {3.0f, 0.0f, 1.0f};
    Tick(controller);
    EXPECT_FLOAT_EQ(Move(owner).x, -3.0f);
    EXPECT_NE(Find(ACTION_MELEE), nullptr);
    // A target that is no Character ends it.
    auto* post = Make<CreatureSpawner>("post");
    controller->SetTargetActor(post, AIController::kModeActor);
    Tick(controller);
    EXPECT_EQ(controller->GetStackSize(), 0u);
}

TEST_F(AttackBehaviors, TheGuardRadiusComesFromTheSurvivalMarkTheSpawnerOrTwo)
{
    auto* spawner = Make<CreatureSpawner>("spawner");
    spawner->SpawnRadius = 3.0f;
    spawner->AreaSize = 16.0f;
    struct Case {
        bool survival, spawned;
        int32_t distribution;
        float radius;
    } cases[] = {{true, true, 0, 5.0f}, {false, true, 0, 3.0f}, {false, true, 1, 4.0f}, {false, true, 2, 0.0f},
                 {false, false, 0, 2.0f}};
    Character* owner = MakeCharacter("owner");
    for (const Case& c : cases) {
        owner->m_survivalCreature = c.survival;
        owner->m_spawner = c.spawned ? spawner : nullptr;
        spawner->DistributionType = c.distribution;
        EXPECT_FLOAT_EQ(BehaviorHoldGround::GuardRadiusOf(*owner), c.radius);
    }
    owner->m_spawner = nullptr;
}

TEST_F(AttackBehaviors, DirectionSectorsOverTheEightSectorsAndTheLevelRule)
{
    struct Case {
        Vector2 direction, forward;
        int32_t sector;
    };
    const Vector2 north{0.0f, 1.0f};
    const Case cases[] = {
        {{0.0f, 1.0f}, north, 0},   {{1.0f, 1.0f}, north, 1},   {{1.0f, 0.0f}, north, 2},
        {{1.0f, -1.0f}, north, 3},  {{0.0f, -1.0f}, north, 4},  {{-1.0f, -1.0f}, north, 5},
        {{-1.0f, 0.0f}, north, 6},  {{-1.0f, 1.0f}, north, 7},  {{0.0f, 0.0f}, north, 0},
        {{0.1f, -1.0f}, north, 4},  // |cross| = 0.1 exactly: behind
        {{0.12f, -1.0f}, north, 4}, {{0.0f, -0.5f}, north, 4},  // normalised first
        {{1.0f, 2.5f}, north, 0},   {{1.0f, 2.3f}, north, 1},   {{1.0f, 0.43f}, north, 1},
        {{1.0f, 0.4f}, north, 2},   {{-1.0f, -0.43f}, north, 5}, {{0.0f, 1.0f}, {1.0f, 0.0f}, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DirectionSector(c.direction, c.forward), c.sector) << c.direction.x << ", " << c.direction.y;
}

TEST_F(AttackBehaviors, AMapActorIsReachedWhenTheForwardRayMeetsItAndADestroyableOneKeepsTheAimHeight)
{
    auto* ray = new RayDouble();
    Character* source = MakeCharacter("source");
    source->m_forward = {0.0f, 1.0f};
    Character* other = MakeCharacter("other", 0.0f, 1.0f);
    auto* actor = Make<MapActor>("crate");
    actor->Pos = {0.0f, 0.0f, 0.5f};
    struct Case {
        bool hits;
        PluginNode* first;
        bool reached;
    } cases[] = {{true, actor, true}, {true, other, false}, {false, nullptr, false}};
    for (const Case& c : cases) {
        ray->hits = c.hits;
        ray->wall = c.first;
        EXPECT_EQ(Character::IsInReach(actor, *source, 2.0f), c.reached) << c.hits;
        EXPECT_EQ(ray->lastGroup, 32);
        EXPECT_EQ(ray->lastMask, 0xffff);
        EXPECT_EQ(ray->lastIgnore, source);
        EXPECT_FLOAT_EQ(ray->lastTo2D.y, source->GetRadius() + 2.0f);
    }
    // The aim ahead: a destroyable actor in the way keeps the height, anything else sets it.
    ray->hits = true;
    ray->wall = actor;
    ray->point = {0.0f, 3.0f, 50.0f};
    const struct {
        bool destroyable;
        float height;
    } aims[] = {{true, 1.0f}, {false, 1.0f + 3.0f}};
    for (const auto& a : aims) {
        actor->Destroyable = a.destroyable;
        EXPECT_FLOAT_EQ(Character::GetAimPoint(*source, nullptr, {0.0f, 1.0f, 0.0f}).y, a.height) << a.destroyable;
    }
    delete ray;
}
