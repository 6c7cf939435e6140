// The idle, turning and walking handlers on characters with recording skinned models: when an idle
// turns by animation or asks for ACTION_TURN, how long a turn lasts, stage idles, the walk
// animation of a direction, the turn a walk asks for, the exploding type's contact, the player
// types' walks and their blocked-muzzle overlay.
#include "ActionTestSupport.h"

#include "engine/physics/PhysicManager.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionWords.h"
#include "game/ai/AIController.h"
#include "tests/support/LogCapture.h"

#include <cmath>

namespace ActionTests {
namespace {

using Call = TestSupport::RecordingSkinModel::Call;
using CallKind = TestSupport::RecordingSkinModel::CallKind;

// Physics whose rays hit something only across the front (the first ray of the contact check),
// and which remembers what the rays were told to ignore.
class WallAcrossTheFront : public Tessaly::PhysicManager {
public:
    // Decides a hit by the ray's width in x alone: a ray from x -0.4 to 0.4 spans 0.8 and hits,
    // while one running straight ahead spans 0 and passes. It returns no node even on a hit, so
    // the contact can be seen only in result->hit.
    PluginNode* RaycastClosest(const Tessaly::Vector3& from, const Tessaly::Vector3& to, int group, int mask,
                               RaycastResult* result, PluginNode* ignore) override
    {
        ignored = ignore;
        // The shift binds tighter than the |, so the group stays in the low eight bits with the
        // mask above it: group 16 with mask 0xFFFF is kept as 0xFFFF10.
        groups.push_back(group | mask << 8);
        result->hit = std::fabs(from.x - to.x) > 0.5f;
        return nullptr;
    }
    PluginNode* ignored = nullptr;
    std::vector<int> groups;
};

// Answers every 2D ray with `blocker` (a hit when there is one), as a wall or a character in
// front of a weapon's muzzle would.
class MuzzleBlocker : public Tessaly::PhysicManager {
public:
    PluginNode* RaycastClosest2D(const Tessaly::Vector2&, const Tessaly::Vector2&, int, int, RaycastResult* result,
                                 PluginNode*) override
    {
        // Unlike the wall across the front, a hit here comes with its node, because the overlay
        // depends on what kind of thing blocks the muzzle.
        result->hit = blocker != nullptr;
        return blocker;
    }
    PluginNode* blocker = nullptr;
};

class MotionActionsTest : public ActionFixture {
protected:
    // Register's third argument differs by action: 2 for a turn, 1 for a move, 0 for the rest.
    // Animations and parameters are stored in list order, so a parameter's index is its place in
    // `params`; those past the end of the list are not touched here.
    ActionData* RegisterWith(int32_t type, int32_t id, std::vector<int32_t> animations, std::vector<float> params)
    {
        ActionData* data = Register(type, id, id == ACTION_TURN ? 2 : id == ACTION_MOVE ? 1 : 0);
        for (int32_t animation : animations)
            data->AddAnimation(animation);
        for (std::size_t i = 0; i < params.size(); ++i)
            data->SetParam(int32_t(i), params[i]);
        return data;
    }
    // Gives -1 when the model recorded no blend, so a missing blend fails the caller's comparison
    // instead of reading the back of an empty list.
    static int32_t LastBlend(Character* character)
    {
        auto calls = TestSupport::Recorded(character->GetSkinModel())->CallsOf(CallKind::Blend);
        return calls.empty() ? -1 : calls.back().animation;
    }
    // A character of the type whose model has `count` animations of 1 s.
    Character* With(int32_t type, int32_t count = 40)
    {
        return MakeCharacter(type, std::vector<float>(std::size_t(count), 1.0f));
    }
};

TEST_F(MotionActionsTest, AnIdleFacingAwayTurnsByAnimationOrAsksForATurnByItsAnimationCount)
{
    struct Case {
        std::vector<int32_t> animations;
        bool asksForTurn;
        int32_t blended;
    };
    // The wanted heading of 60 is 50 degrees from the yaw of 10, beyond the idle's first parameter
    // of 30, so both rows need a turn. With a single animation the idle has to request
    // ACTION_TURN; with three it blends to animation 1 and turns by itself.
    const Case cases[] = {{{0}, true, 0}, {{0, 1, 2}, false, 1}};
    for (const Case& c : cases) {
        RegisterWith(5, ACTION_IDLE, c.animations, {30.0f, 2.0f});
        Ready();
        Character* creature = With(5);
        creature->SetYaw(10.0f);
        ActionSet& set = creature->GetActionSet();
        set.m_facingDirection = HeadingDirection(60.0f);
        set.Update(0.1f, true);
        set.Update(0.1f, true);
        EXPECT_EQ(set.IsRequested(ACTION_TURN), c.asksForTurn);
        EXPECT_EQ(LastBlend(creature), c.blended);
        if (c.asksForTurn) {
            const uint32_t* words = set.FindRequestParams(ACTION_TURN);
            ASSERT_NE(words, nullptr);
            // The request packs whole degrees, the wanted heading in the low half and the present
            // yaw in the high half; the tolerance of 1 covers the rounding on the way through a
            // direction vector.
            EXPECT_NEAR(LowHalf(words[0]), 60, 1);
            EXPECT_NEAR(HighHalf(words[0]), 10, 1);
        } else {
            EXPECT_FLOAT_EQ(TestSupport::Recorded(creature->GetSkinModel())->GetAnimationSpeed(1), 90.0f);  // TurnRate / 2
        }
    }
}

TEST_F(MotionActionsTest, ALimitedTurnTurnsItsLargestStepAtTheTurnRateInDegreesAndEnds)
{
    RegisterWith(5, ACTION_TURN, {10, 11}, {90.0f});
    Ready();
    Character* creature = With(5);
    ActionSet& set = creature->GetActionSet();
    // 120 degrees exceeds the turn's only parameter, 90, so this action turns 90 and the rest is
    // left unturned.
    const uint32_t words[2] = {PackHalves(120, 0), 0};
    set.Request(ACTION_TURN, words);
    set.Update(0.125f, true);
    Action* turn = set.FindRunning(ACTION_TURN);
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(LowHalf(turn->m_params[0]), 90);
    EXPECT_FLOAT_EQ(turn->m_duration, 0.5f);  // 90 degrees at 180 degrees a second
    ASSERT_EQ(TestSupport::Recorded(creature->GetSkinModel())->CallsOf(CallKind::Play).size(), 1u);
    EXPECT_EQ(TestSupport::Recorded(creature->GetSkinModel())->CallsOf(CallKind::Play)[0].animation, 10);
    // The update that starts the turn does not count towards its 0.5 s: these three reach 0.375 s
    // and leave it active, and the one after them reaches 0.5 s and ends it. Steps of 0.125 add up
    // exactly in floats, so rounding cannot move that edge.
    for (int frame = 0; frame < 3; ++frame)
        set.Update(0.125f, true);
    EXPECT_EQ(StateOf(set, ACTION_TURN), STATE_ACTIVE);
    set.Update(0.125f, true);
    EXPECT_EQ(StateOf(set, ACTION_TURN), STATE_ENDING);
    // Headings are measured from +z towards +x, so 90 degrees is the direction (1, 0).
    EXPECT_NEAR(set.m_facingDirection.x, 1.0f, 1e-5f);
    EXPECT_NEAR(set.m_facingDirection.y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(TestSupport::Recorded(creature->GetSkinModel())->GetAnimationSpeed(10), 2.0f);  // 1 s of animation in 0.5 s
}

TEST_F(MotionActionsTest, ATurnWithoutASkinnedModelTurnsAndSetsNoSpeed)
{
    RegisterWith(5, ACTION_TURN, {10, 11}, {});
    Ready();
    Character* creature = With(5);
    // A plain node stands in for a model that cannot play animations. The turn must still keep its
    // time, reach its heading and log no error.
    Tessaly::PluginNode* plain = new Tessaly::PluginNode();
    creature->Model = plain;
    ActionSet& set = creature->GetActionSet();
    const uint32_t words[2] = {PackHalves(-90, 0), 0};
    TestSupport::LogCapture log;
    set.Request(ACTION_TURN, words);
    // One update to start and four of 0.125 s, the time 90 degrees take at 180 degrees a second;
    // without a limit parameter the whole -90 is turned at once.
    for (int frame = 0; frame < 5; ++frame)
        set.Update(0.125f, true);
    EXPECT_EQ(StateOf(set, ACTION_TURN), STATE_ENDING);
    EXPECT_NEAR(set.m_facingDirection.x, -1.0f, 1e-5f);
    EXPECT_FALSE(log.Has("ERROR"));
    // The order matters: the set is reset while its model still exists, the character then lets go
    // of the node, and only then is the node deleted.
    set.Reset();
    creature->Model = nullptr;
    plain->Delete();
}

TEST_F(MotionActionsTest, ABossShowsTheIdleOfItsStageWithinItsStages)
{
    struct Case {
        int32_t stage;
        int32_t index;
    };
    // The stage is held to 0 to 2 although five animations are registered: stage 5 shows index 2
    // (animation 6), stage -1 shows index 0 (animation 4).
    for (const Case& c : {Case{5, 2}, Case{-1, 0}, Case{1, 1}}) {
        RegisterWith(30, ACTION_IDLE, {4, 5, 6, 7, 8}, {3.0f, 40.0f, 90.0f});
        Ready();
        Character* boss = With(30);
        boss->Stage = c.stage;
        boss->GetActionSet().Update(0.1f, true);
        EXPECT_EQ(LastBlend(boss), 4 + c.index) << c.stage;
    }
}

TEST_F(MotionActionsTest, AWalkPicksTheAnimationOfItsDirectionWithSidesWinningTies)
{
    struct Case {
        Tessaly::Vector2 move;
        int32_t index;
    };
    // The square root of a half makes a unit diagonal with equal parts forward and to the right,
    // the tie that must go to the side walk, index 2.
    const float d = std::sqrt(0.5f);
    for (const Case& c : {Case{{d, d}, 2}, Case{{0.0f, 1.0f}, 0}, Case{{0.0f, -1.0f}, 1}, Case{{-1.0f, 0.1f}, 3}}) {
        RegisterWith(5, ACTION_MOVE, {1, 2, 3, 4}, {2.5f, 45.0f});
        Ready();
        Character* creature = With(5);
        ActionSet& set = creature->GetActionSet();
        set.m_moveDirection = c.move;
        set.Request(ACTION_MOVE);
        set.Update(0.1f, true);
        ASSERT_NE(set.FindRunning(ACTION_MOVE), nullptr);
        EXPECT_EQ(set.FindRunning(ACTION_MOVE)->m_animIndex, c.index) << c.move.x << " " << c.move.y;
        // The registered animations run from 1 to 4, so the blended number is one above the index.
        EXPECT_EQ(LastBlend(creature), 1 + c.index);
    }
}

TEST_F(MotionActionsTest, AWalkThatNeedsATurnAsksForItInEveryUpdateFromItsSecondAndStandsStill)
{
    // Moving along +x is 90 degrees off the facing, twice the second parameter of 45, and the list
    // holds three walks instead of the four of the test above.
    RegisterWith(5, ACTION_MOVE, {1, 2, 3}, {2.5f, 45.0f, 0.0f})->Continuous = true;
    Ready();
    Character* creature = With(5);
    ActionSet& set = creature->GetActionSet();
    for (int frame = 0; frame < 4; ++frame) {
        // The direction and the request are renewed before each update, which keeps the continuous
        // walk running through all four frames.
        set.m_moveDirection = {1.0f, 0.0f};
        set.Request(ACTION_MOVE);
        set.Update(0.1f, true);
        ASSERT_TRUE(set.IsRunning(ACTION_MOVE)) << frame;
        EXPECT_EQ(set.IsRequested(ACTION_TURN), frame > 0) << frame;
        EXPECT_EQ(set.m_translationFactor, 0.0f) << frame;
        if (frame > 0) {
            // 450 is the 90-degree heading of +x plus a full circle of 360, so code reading this
            // word cannot expect a value between 0 and 360.
            EXPECT_NEAR(LowHalf(set.FindRequestParams(ACTION_TURN)[0]), 450, 1) << frame;
        }
    }
}

TEST_F(MotionActionsTest, AnExplodingCreatureDiesWithItsTargetInsideMeleeRange)
{
    struct Case {
        float distance;
        bool dies;
    };
    // The two distances lie on either side of the melee range, so only the nearer target sets the
    // creature off.
    for (const Case& c : {Case{1.5f, true}, Case{2.5f, false}}) {
        RegisterWith(13, ACTION_MOVE, {1, 2, 3, 4}, {2.5f});
        Ready();
        Character* creature = With(13);
        Character* target = With(96);
        target->SetPosition({0.0f, 0.0f, c.distance});
        auto* controller = new AIController();
        controller->SetOwner(creature);
        controller->SetTargetActor(target, AIController::kModeActor);
        creature->m_aiController = controller;
        ActionSet& set = creature->GetActionSet();
        for (int frame = 0; frame < 2; ++frame) {
            set.Request(ACTION_MOVE);
            set.Update(0.1f, true);
        }
        EXPECT_EQ(set.IsRequested(ACTION_DIE), c.dies) << c.distance;
        // The controller is detached before it is deleted, so the creature keeps no pointer to it.
        creature->m_aiController = nullptr;
        controller->Delete();
    }
    // Out of reach of its target, it dies on running into something across its front.
    auto* physics = new WallAcrossTheFront();
    // This creature is given no controller, so only the ray's hit can make it die. The physics is
    // created after the distance cases, which keeps its hits out of them.
    Character* creature = With(13);
    ActionSet& set = creature->GetActionSet();
    for (int frame = 0; frame < 2; ++frame) {
        set.Request(ACTION_MOVE);
        set.Update(0.1f, true);
    }
    EXPECT_TRUE(set.IsRequested(ACTION_DIE));
    EXPECT_EQ(physics->ignored, creature);
    // The list must hold exactly one entry: the two updates together cast a single ray, with group
    // 16 and mask 0xFFFF.
    EXPECT_EQ(physics->groups, std::vector<int>{16 | 0xFFFF << 8});
    physics->Delete();
}

TEST_F(MotionActionsTest, APlayerTypeWalksSlowerBackwardAndShowsTheOverlayOnlyForAWall)
{
    struct Case {
        Tessaly::Vector2 move;
        float factor;
        int32_t walk;
        bool wall;
        int32_t overlay;
    };
    const Case cases[] = {
        {{0.0f, 1.0f}, 1.0f, 20, true, 23},
        {{0.0f, -1.0f}, 0.7f, 21, false, -1},
        {{1.0f, 0.0f}, 0.85f, 23, false, -1},
    };
    auto* physics = new MuzzleBlocker();
    for (const Case& c : cases) {
        RegisterWith(96, ACTION_MOVE, {20, 24, 28, 23}, {4.0f})->Continuous = true;
        Ready();
        Character* player = With(96);
        Character* other = With(5);
        Tessaly::PluginNode wallNode;
        player->WeaponModel = player->GetSkinModel();  // the muzzle is tested only with a weapon model
        // A bare node counts as a wall, while the other character must not bring up the overlay
        // even though it blocks the muzzle just the same.
        physics->blocker = c.wall ? static_cast<Tessaly::PluginNode*>(&wallNode) : other;
        ActionSet& set = player->GetActionSet();
        set.m_facingDirection = {0.0f, 1.0f};
        for (int frame = 0; frame < 2; ++frame) {
            set.m_moveDirection = c.move;
            set.Request(ACTION_MOVE);
            set.Update(0.1f, true);
            EXPECT_NEAR(set.m_translationFactor, c.factor, 1e-6f) << frame;
        }
        // Channel 0 carries the walk and channel 2 the overlay. The number 23 appears in both
        // roles in the table, so the channel is what tells them apart; -1 means that nothing plays
        // there.
        EXPECT_EQ(player->GetChannelAnimation(0), c.walk);
        EXPECT_EQ(player->GetChannelAnimation(2), c.overlay);
        // The field only borrowed the player's own skin model, so it is emptied before the player
        // is torn down.
        player->WeaponModel = nullptr;
    }
    physics->Delete();
}

} // namespace
} // namespace ActionTests
