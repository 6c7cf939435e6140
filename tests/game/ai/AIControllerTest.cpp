// The AI controller over a small tree: the AIType table, the stack's order of calls, the player
// input switch, the frame, reselection and the script methods.
#include "AITestSupport.h"

#include "game/actions/ActionData.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"
#include "game/players/PlayerInput.h"

using namespace Tessaly;
using namespace AITest;
using Actions::ActionSet;

namespace {

using ControllerTest = AIFixture;

// The request of `id` as (heading word, parameter word); {0, 0} with false when not requested.
bool RequestOf(ActionSet& set, int32_t id, uint32_t& heading, uint32_t& parameter)
{
    // A request may come without parameters, in which case both words read as 0. The outputs are
    // written only when the action is requested, so callers initialise them first.
    const uint32_t* words = set.FindRequestParams(id);
    if (!set.IsRequested(id))
        return false;
    heading = words ? words[0] : 0;
    parameter = words ? words[1] : 0;
    return true;
}

} // namespace

TEST_F(ControllerTest, EachAITypeStartsItsBehaviourAndModeAndAttacksItsWay)
{
    // The recorders have to be in place before the first behaviour is created, since they stand in
    // for the real ones and are compared by name below.
    InstallRecorders();
    auto* weapon = Make<Weapon>("Gun");
    // A distinctive id: shooting passes the held weapon's network id as its parameter word, and 77
    // is looked for there.
    weapon->NetworkID = 77;
    struct Case {
        int32_t aiType;
        const char* start;  // "" for an empty stack
        int32_t mode;
        const char* attack;  // "" when none is pushed
        int32_t requested;  // -1: nothing
        bool armed;
    };
    // Holding a weapon does not by itself decide the attack: type 11 is armed yet uses melee, and
    // type 7 is ranged but requests nothing without a weapon. Type 18 sets the mode but leaves a
    // new controller's stack empty, and the turret type 16 is the one row that uses mode 4.
    const Case cases[] = {
        {0, "", 0, "", Actions::ACTION_MELEE, false},
        {1, "Idle", 8, "", Actions::ACTION_MELEE, false},
        {2, "Wandering", 8, "AttackMelee", Actions::ACTION_MELEE, false},
        {3, "Wandering", 8, "AttackMeleeRunning", Actions::ACTION_MELEE, false},
        {4, "Wandering", 8, "AttackEvadeing", Actions::ACTION_MELEE, false},
        {5, "Wandering", 8, "", Actions::ACTION_MELEE, false},
        {6, "Wandering", 8, "AttackRanged", Actions::ACTION_SHOOT, true},
        {7, "Wandering", 8, "AttackRanged", -1, false},
        {8, "Wandering", 8, "", Actions::ACTION_SHOOT, true},
        {9, "Wandering", 8, "AttackShielded", Actions::ACTION_SHOOT, true},
        {10, "Wandering", 8, "Attack", Actions::ACTION_SHOOT, true},
        {11, "Wandering", 8, "", Actions::ACTION_MELEE, true},
        {12, "Wandering", 8, "", Actions::ACTION_MELEE, false},
        {13, "Wandering", 8, "Kamikaze", Actions::ACTION_CHARGE, false},
        {14, "Wandering", 8, "HoldGround", -1, false},
        {15, "Wandering", 8, "", Actions::ACTION_MELEE, false},
        {16, "Wandering", 4, "Turret", Actions::ACTION_SHOOT, true},
        {17, "Wandering", 8, "FollowFriends", Actions::ACTION_SHIELD, false},
        {18, "", 8, "", Actions::ACTION_MELEE, false},
        {19, "Wandering", 8, "", Actions::ACTION_MELEE, false},
    };
    for (const Case& c : cases) {
        Character* owner = MakeCharacter("owner");
        AIController* controller = Controlled(owner);
        owner->AIType = uint32_t(c.aiType);
        owner->SetYaw(90.0f);
        // An empty value leaves the owner unarmed, so the same call covers both armed and unarmed
        // rows.
        const SValue held = c.armed ? SValue(static_cast<Scriptable*>(weapon)) : SValue();
        Scriptable::SetAttributeValue(held, owner, "Weapon", 0);
        controller->Setup(c.aiType, 5);
        IBehavior* top = controller->GetTopBehavior();
        EXPECT_EQ(top ? top->GetName() : "", c.start) << c.aiType;
        EXPECT_EQ(controller->GetTargets().mode, c.mode) << c.aiType;
        EXPECT_EQ(controller->GetLastAIType(), c.aiType);
        // Measured after Setup, so a pushed attack must sit on top of the starting behaviour, not
        // replace it.
        const std::size_t before = controller->GetStackSize();
        EXPECT_EQ(controller->PushAttackBehavior(), *c.attack != '\0') << c.aiType;
        if (*c.attack) {
            EXPECT_EQ(controller->GetTopBehavior()->GetName(), c.attack) << c.aiType;
            EXPECT_EQ(controller->GetStackSize(), before + 1) << c.aiType;
        }
        ActionSet& set = owner->GetActionSet();
        // Clears anything requested so far, so that the mask afterwards shows only what
        // AttackByAIType asked for.
        set.m_requestedMask = 0;
        EXPECT_EQ(controller->AttackByAIType(0), c.requested >= 0) << c.aiType;
        uint32_t heading = 0, parameter = 0;
        // The return value and the mask must agree here: a row that expects nothing gets false and
        // leaves the mask at zero.
        EXPECT_EQ(set.m_requestedMask != 0, c.requested >= 0) << c.aiType;
        if (c.requested >= 0) {
            ASSERT_TRUE(RequestOf(set, c.requested, heading, parameter)) << c.aiType;
            // The shield request is checked only for being present. The others carry the owner's
            // heading as float bits, plus the weapon's id for a shot or 0 for melee and charge.
            if (c.requested != Actions::ACTION_SHIELD) {
                EXPECT_EQ(heading, Actions::FloatWord(owner->GetHeading())) << c.aiType;
                EXPECT_EQ(parameter, c.requested == Actions::ACTION_SHOOT ? 77u : 0u) << c.aiType;
            }
        }
        // The one gun is shared by all rows, so each owner leaves the AI and lets go of it before
        // the next owner is made.
        owner->LeaveAI();
        Scriptable::SetAttributeValue(SValue(), owner, "Weapon", 0);
    }
}

TEST_F(ControllerTest, ATurretOfTheCraterTypeSeeksTheClosestEnemy)
{
    AIController* controller = Controlled(MakeCharacter("crater"));
    // The AI type is the same in both calls, and only the second argument differs: 26 seeks the
    // closest enemy and 25 an enemy in the cone. The second Setup also shows that the mode is
    // chosen anew each time.
    controller->Setup(16, 26);
    EXPECT_EQ(controller->GetTargets().mode, AIController::kModeClosestEnemy);
    controller->Setup(16, 25);
    EXPECT_EQ(controller->GetTargets().mode, AIController::kModeEnemyInCone);
}

TEST_F(ControllerTest, MeleeAndShotModesAndAnAIPlayerTopShoots)
{
    InstallRecorders();
    Character* owner = MakeCharacter("owner");
    AIController* controller = Controlled(owner);
    owner->AIType = 2;
    ActionSet& set = owner->GetActionSet();
    // A true result does not mean that something was requested: mode 2 returns true for an unarmed
    // owner with the mask still at zero, while mode 3 returns false.
    EXPECT_TRUE(controller->AttackByAIType(2));  // unarmed: nothing, yet true
    EXPECT_EQ(set.m_requestedMask, 0u);
    EXPECT_FALSE(controller->AttackByAIType(3));
    // With this behaviour on top, mode 0 no longer follows the AI type. Type 2 would request
    // melee, as in the table above, but now a shot is chosen, and without a weapon it requests
    // nothing.
    controller->PushBehavior(nullptr, "AIPlayer");
    EXPECT_TRUE(controller->AttackByAIType(0));
    EXPECT_EQ(set.m_requestedMask, 0u);  // a shot without a weapon, not a melee
}

TEST_F(ControllerTest, TheScriptedTypeQueuesItsScriptOnlyWhenItWasNotScriptedBefore)
{
    InstallRecorders();
    AIController* controller = Controlled(MakeCharacter("scripted"));
    // Gives the controller a behaviour before it becomes scripted, so the test can see whether
    // Setup clears the stack.
    controller->SetBehavior("Wandering", nullptr);
    controller->Setup(18, 5);
    // The stack stays as it was for the script to replace.
    ASSERT_NE(controller->GetTopBehavior(), nullptr);
    EXPECT_EQ(controller->GetTopBehavior()->GetName(), "Wandering");
    // Leaving the scripted type starts the ordinary behaviour again, and the size of 1 shows that
    // it replaced the old stack and was not pushed on top of it.
    controller->Setup(2, 5);
    EXPECT_EQ(controller->GetTopBehavior()->GetName(), "Wandering");
    EXPECT_EQ(controller->GetStackSize(), 1u);
}

TEST_F(ControllerTest, PushCallsSetParamsThenOnEnterThenOnCoveredAndPopCallsOnExitThenOnResume)
{
    InstallRecorders();
    AIController* controller = Controlled(MakeCharacter("owner"));
    // Null parameters skip SetParams, so the first event is OnEnter, whose argument names the
    // behaviour below or none. The second push passes \"1,2\" and gets SetParams before it is
    // entered.
    ASSERT_TRUE(controller->PushBehavior(nullptr, "Wandering"));
    ASSERT_TRUE(controller->PushBehavior("1,2", "Goto"));
    controller->PopBehavior();
    // The new behaviour is entered before the one below hears that it is covered, and on a pop the
    // top exits before the one below resumes. Both OnCovered and OnResume name the other
    // behaviour.
    EXPECT_EQ(Recorder::Events(), (std::vector<std::string>{
                                      "Wandering.OnEnter(none)", "Goto.SetParams(1,2)", "Goto.OnEnter(Wandering)",
                                      "Wandering.OnCovered(Goto)", "Goto.OnExit", "Wandering.OnResume(Goto)"}));
    // An unknown name changes nothing; SetBehavior with one empties the stack.
    EXPECT_FALSE(controller->PushBehavior(nullptr, "LookAt"));
    EXPECT_EQ(controller->GetStackSize(), 1u);
    EXPECT_FALSE(controller->SetBehavior("LookAt", nullptr));
    EXPECT_EQ(controller->GetStackSize(), 0u);
}

TEST_F(ControllerTest, APlayerOwnerTakesInputExactlyWhileItsStackIsEmpty)
{
    InstallRecorders();
    Player* player = MakeCharacter<Player>("player");
    // The player needs an input object before the controller can switch it, and it starts out
    // enabled.
    player->CreateInput(kKeyboardDevice);
    AIController* controller = Controlled(player);
    PlayerInput& input = *player->GetInput();
    ASSERT_TRUE(input.enabled);
    controller->PushBehavior(nullptr, "AIPlayer");
    EXPECT_FALSE(input.enabled);
    controller->PushBehavior(nullptr, "Goto");
    // Going from two behaviours to one keeps the input off, since AIPlayer is still on the stack.
    // Only the pop that empties the stack turns it on again.
    controller->PopBehavior();
    EXPECT_FALSE(input.enabled);
    controller->PopBehavior();
    EXPECT_TRUE(input.enabled);
    EXPECT_TRUE(controller->SetBehavior("Idle", nullptr));
    EXPECT_FALSE(input.enabled);
    // A failed SetBehavior still empties the stack, so the player gets the input back although the
    // call returned false.
    EXPECT_FALSE(controller->SetBehavior("NoSuch", nullptr));
    EXPECT_TRUE(input.enabled);
    player->LeaveAI();
}

TEST_F(ControllerTest, UpdateRunsOnlyWhenBothSwitchesAreOnAndClearsTheDirectionsBeforeTheTop)
{
    InstallRecorders();
    Character* owner = MakeCharacter("owner");
    AIController* controller = Controlled(owner);
    controller->GetTargets().mode = AIController::kModeActor;  // no reselection in the way
    controller->PushBehavior(nullptr, "Wandering");
    // The cast holds because the installed recorders are what PushBehavior creates in this test.
    auto* top = static_cast<Recorder*>(controller->GetTopBehavior());
    ActionSet& set = owner->GetActionSet();
    struct Case {
        bool manager, controller;
        uint64_t clock;
    } cases[] = {{false, true, 0}, {true, false, 0}, {true, true, 100000}};
    // With either switch off, neither the clock nor the behaviour's running time moves. Only the
    // last row runs, and 0.1 s adds 100,000 microseconds to the clock.
    for (const Case& c : cases) {
        ai->Enabled = c.manager;
        controller->Enabled = c.controller;
        // Set to nonzero values before every update, so that the zeros the behaviour sees can only
        // come from the controller clearing them first.
        set.m_moveDirection = {1.0f, 2.0f};
        set.m_facingDirection = {3.0f, 4.0f};
        controller->Update(0.1f);
        EXPECT_EQ(controller->GetClock(), c.clock);
        EXPECT_EQ(top->GetTimeRunning() > 0.0f, c.clock > 0);
    }
    EXPECT_EQ(top->seenMove.x, 0.0f);
    EXPECT_EQ(top->seenMove.y, 0.0f);
    EXPECT_EQ(top->seenAim.x, 0.0f);
    EXPECT_EQ(top->seenAim.y, 0.0f);
    // A done top is popped; an empty stack holds the clock at 0.
    top->finishOnUpdate = true;
    controller->Update(0.1f);
    EXPECT_EQ(controller->GetStackSize(), 0u);
    controller->Update(0.1f);
    EXPECT_EQ(controller->GetClock(), 0u);
}

TEST_F(ControllerTest, ReselectionWaitsForMoreThanHalfASecondAndNeverRunsOnANetworkClient)
{
    InstallRecorders();
    Character* owner = MakeCharacter("owner", 0.0f, 0.0f, 0);
    AIController* controller = Controlled(owner);
    controller->PushBehavior(nullptr, "Wandering");
    controller->GetTargets().mode = AIController::kModeClosestEnemy;
    Player* player = SlotPlayer(0, "Player0", 0.0f, 5.0f, 1);
    // The period counts from when a reselection was due (500,000 µs), not from the frame that saw
    // it (500,010): the second comes 499,999 µs after the first.
    struct Case {
        // Each row is one frame. The first lands on the limit and does not reselect, because the
        // wait must be longer than half a second; the tiny second frame passes it. The last two
        // rows repeat this for the following period, which is why their sum must reach just past
        // one million on the clock.
        float dt;
        bool reselects;
    } cases[] = {{0.5f, false}, {0.00001f, true}, {0.49999f, false}, {0.00001f, true}};
    for (const Case& c : cases) {
        // With the targets cleared before each frame, a current actor afterwards means that this
        // very frame reselected. The mode is set after the clearing, so the clearing cannot affect
        // it.
        controller->ClearTargets();
        controller->GetTargets().mode = AIController::kModeClosestEnemy;
        controller->Update(c.dt);
        EXPECT_EQ(controller->GetTargets().GetCurrentActor() == player, c.reselects) << controller->GetClock();
    }
    EXPECT_TRUE(log.Has("AI owner: target Player0 (mode 8)"));
    // A network client: no reselection however long it waits; its host reselects.
    game->GameType = GAME_NETWORK;
    // A full second is longer than the period, so on the client only its role can hold the
    // reselection back. The same frame with the host role finds the player.
    for (bool host : {false, true}) {
        Peer().SetRole(host, true);
        controller->ClearTargets();
        controller->GetTargets().mode = AIController::kModeClosestEnemy;
        controller->Update(1.0f);
        EXPECT_EQ(controller->GetTargets().GetCurrentActor() == player, host);
    }
    // Game type and role are put back, so that nothing after this point runs as a network game.
    game->GameType = GAME_OFFLINE;
    Peer().SetRole(false, false);
}

// Reselections fall every half second on average at every frame step: by the first frame past
// five seconds of clock, ten have run at each step.
TEST_F(ControllerTest, ReselectionsFallEveryHalfSecondAtEveryFrameStep)
{
    InstallRecorders();
    SlotPlayer(0, "Player0", 0.0f, 5.0f, 1);
    // At 1/30 s, 15 frames give about 499,995 microseconds, so the first reselection comes on the
    // 16th. If each period began at the frame that reselected, all would take 16 frames and only
    // nine would fit into the 151 frames run here. Counting from the due time gives ten.
    for (const double dt : {1.0 / 144.0, 1.0 / 60.0, 1.0 / 30.0}) {
        AIController* controller = Controlled(MakeCharacter("owner", 0.0f, 0.0f, 0));
        controller->PushBehavior(nullptr, "Wandering");
        controller->SetClock(0);
        int reselections = 0;
        // The tenth reselection is due at 5,000,000, so the loop has to include the frame that
        // first goes past it.
        while (controller->GetClock() <= 5000000u) {
            controller->ClearTargets();
            controller->GetTargets().mode = AIController::kModeClosestEnemy;
            controller->Update(float(dt));
            // The targets were cleared before the update, so an actor here counts exactly one
            // reselection.
            reselections += controller->GetTargets().GetCurrentActor() ? 1 : 0;
        }
        EXPECT_EQ(reselections, 10) << dt;
    }
}

TEST_F(ControllerTest, ScriptMethodsNameTheTopSetTargetsAndReportMissingRules)
{
    InstallRecorders();
    Character* owner = MakeCharacter("owner");
    AIController* controller = Controlled(owner);
    // The name scripts get while the stack is empty.
    EXPECT_EQ(Scriptable::CallMethod(controller, "GetBehaviorName", 0, nullptr).ToStdString(), "<DUMB>");
    SValue name("LookAtTarget");
    Scriptable::CallMethod(controller, "PushBehavior", 1, &name);
    EXPECT_EQ(Scriptable::CallMethod(controller, "GetBehaviorName", 0, nullptr).ToStdString(), "LookAtTarget");
    SValue none[2] = {SValue("Idle"), SValue("")};
    // The argument count decides, not the array: with 0 arguments the call only empties the stack,
    // although the array holds a name. With 2, the same array installs Idle.
    Scriptable::CallMethod(controller, "SetBehavior", 0, none);
    EXPECT_EQ(controller->GetStackSize(), 0u);
    Scriptable::CallMethod(controller, "SetBehavior", 2, none);
    EXPECT_EQ(controller->GetStackSize(), 1u);
    Scriptable::CallMethod(controller, "PopBehavior", 0, nullptr);
    EXPECT_EQ(controller->GetStackSize(), 0u);
    SValue script("Sleep(1)");
    EXPECT_EQ(Scriptable::CallMethod(controller, "RunScript", 1, &script).ToInt(), 1);  // the recorder stands in
    // Running a script pushes the behaviour that follows it, entered on an empty stack.
    EXPECT_EQ(Recorder::Events().back(), "FollowScript.OnEnter(none)");
    // Ending the script only marks its behaviour as done. It is still on top here, because no
    // update has run to pop it.
    Scriptable::CallMethod(controller, "EndScript", 0, nullptr);
    EXPECT_TRUE(controller->GetTopBehavior()->IsDone());

    // SetTarget: a scene object's name, a game actor, an entity, a Vector2 and a Vector3.
    Character* actor = MakeCharacter("actor", 4.0f, 5.0f);
    scene->AddObject(actor);
    auto* marker = Make<Entity>("marker");
    marker->Pos = {7.0f, 1.0f, 8.0f};
    scene->AddObject(marker);
    // Runs after the objects are added and before they are looked up by name, and again after they
    // are removed at the end.
    manager->Update();
    struct Case {
        SValue value;
        int32_t mode;
        GameActor* actor;
        Vector2 point;
    } cases[] = {
        {SValue("actor"), 1, actor, {4.0f, 5.0f}},
        {SValue("marker"), 9, nullptr, {7.0f, 8.0f}},
        {SValue(static_cast<Scriptable*>(actor)), 1, actor, {4.0f, 5.0f}},
        {SValue(static_cast<Scriptable*>(marker)), 9, nullptr, {7.0f, 8.0f}},
        {SValue(Vector2{2.0f, 3.0f}), 9, nullptr, {2.0f, 3.0f}},
        {SValue(Vector3{2.0f, 6.0f, 3.0f}), 9, nullptr, {2.0f, 3.0f}},
    };
    // Anything that is a game actor gives mode 1 and a current actor, while a plain entity or a
    // vector gives mode 9 and only a point. The point is the ground position x and z, so the
    // marker at (7, 1, 8) gives (7, 8) and the vector (2, 6, 3) gives (2, 3).
    for (Case& c : cases) {
        controller->ClearTargets();
        Scriptable::CallMethod(controller, "SetTarget", 1, &c.value);
        AITargetList& targets = controller->GetTargets();
        EXPECT_EQ(targets.mode, c.mode) << c.value.ToStdString();
        EXPECT_EQ(targets.GetCurrentActor(), c.actor) << c.value.ToStdString();
        EXPECT_EQ(targets.GetCurrentPosition().x, c.point.x) << c.value.ToStdString();
        EXPECT_EQ(targets.GetCurrentPosition().y, c.point.y) << c.value.ToStdString();
    }
    // A name no object has, or another kind of value, changes nothing.
    for (SValue value : {SValue("nobody"), SValue(3)}) {
        Scriptable::CallMethod(controller, "SetTarget", 1, &value);
        // Nothing is cleared in this loop, so mode 9 and x = 2 are what the last row of the table
        // left behind. That row has to stay a position target with this x.
        EXPECT_EQ(controller->GetTargets().mode, 9);
        EXPECT_EQ(controller->GetTargets().GetCurrentPosition().x, 2.0f);
    }
    // An unknown rule counts as not fulfilled and writes a warning, so a misspelt name in a script
    // shows up in the log.
    EXPECT_FALSE(controller->CheckRule("NoSuchRule", "1"));
    EXPECT_TRUE(log.Has("Warning: Missing rule 'NoSuchRule'"));
    EXPECT_TRUE(controller->CheckRule("True", ""));
    scene->RemoveObject(actor);
    scene->RemoveObject(marker);
    manager->Update();
}

TEST_F(ControllerTest, TheCharacterHandsOutItsControllerToScripts)
{
    Character* owner = MakeCharacter("owner");
    // Before a controller is attached, scripts get an empty value, which they can test for.
    // Afterwards they get the very controller object, not a copy.
    EXPECT_TRUE(Scriptable::CallMethod(owner, "GetAI", 0, nullptr).IsVoid());
    AIController* controller = Controlled(owner);
    EXPECT_EQ(Scriptable::CallMethod(owner, "GetAI", 0, nullptr).GetObject(), controller);
    owner->LeaveAI();
}

TEST_F(ControllerTest, MeleeReachAddsTheMeleeDataParameterWhenThereIsOne)
{
    Character* owner = MakeCharacter("owner");
    // The type selects the melee data, so it must equal the type the action is registered for
    // below.
    owner->CreatureType = 7;
    owner->MeleeRange = 2.0f;
    AIController* controller = Controlled(owner);
    // Without melee data for the type, the reach is the character's own range alone.
    EXPECT_EQ(controller->GetMeleeReach(), 2.0f);
    // Parameter 1 of the melee data is added to the range: 2.0 + 0.75 = 2.75. The data is
    // registered after the first call, so the second result also shows that the reach is worked
    // out at each call.
    actions->RegisterAction(Actions::ACTION_MELEE, 7)->SetParam(1, 0.75f);
    EXPECT_EQ(controller->GetMeleeReach(), 2.75f);
}
