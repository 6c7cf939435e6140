// The script behaviour over the small AI tree with the Lua script manager and the game's AI
// library: the rows' opcodes, the wait rule, behaviours pushed and run in place, targets, loops and
// conditions, event handlers, the controller's script methods, and the compiler's rows for texts.
#include "BehaviorTestSupport.h"

#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptManagerLUA.h"
#include "engine/script/ScriptRegistrations.h"
#include "game/ai/MovementBehaviors.h"
#include "game/ai/ScriptBehavior.h"
#include "tests/support/LogCapture.h"

#include <fstream>
#include <sstream>

using namespace Tessaly;
using namespace AITest;
using Op = BehaviorFollowScript::Opcode;

namespace {

constexpr float kFrame = 0.125f;  // exact in binary, so that time comparisons fall where they should

// Parameters are text even where a row needs a number; the behaviour reads them when it runs the
// row.
AIScriptInstruction Row(int32_t opcode, std::vector<std::string> params = {})
{
    return {opcode, std::move(params)};
}

// The rows as "opcode{p0|p1}" joined by blanks.
std::string Dump(const std::vector<AIScriptInstruction>& rows)
{
    // Separators go only between items, so a row without parameters prints as "5{}". A row with
    // one empty parameter prints the same way, and a comparison of dumps can't tell the two apart.
    std::string text;
    for (const AIScriptInstruction& row : rows) {
        text += (text.empty() ? "" : " ") + std::to_string(row.opcode) + "{";
        for (std::size_t i = 0; i < row.params.size(); ++i)
            text += (i ? "|" : "") + row.params[i];
        text += "}";
    }
    return text;
}

// A behaviour that counts the instances alive, standing in for "Idle".
class Counted : public IBehavior {
public:
    explicit Counted(AIController* controller) : IBehavior(controller, "Idle") { ++Alive(); }
    ~Counted() override
    {
        --Alive();
        // The deletion goes into the same list as the recorders' callbacks, so a test can check
        // its place among them.
        Recorder::Events().push_back("Idle deleted");
    }
    void Update(float) override { ++Ticks(); }
    static int& Alive()
    {
        // The count is shared by all instances and outlives a test, so a test that relies on it
        // sets it to a known value first. The same holds for Ticks.
        static int alive = 0;
        return alive;
    }
    static int& Ticks()
    {
        static int ticks = 0;
        return ticks;
    }
};

IBehavior* MakeCounted(AIController* controller)
{
    return new Counted(controller);
}

// Runs scripts against a live Lua manager with the game's own AI library loaded. Run puts a script
// on a controller's stack and remembers that controller, Frame updates it, and Shown reads back
// what the dialogs and Lua rows wrote. Compile goes through the library alone, without running a
// row.
class ScriptBehaviors : public BehaviorFixture {
protected:
    void RegisterMore(PluginNode* sceneNode) override
    {
        // The base registers its own types first, then the script plugins join the same root;
        // SetUp expects the instance to be the Lua manager.
        BehaviorFixture::RegisterMore(sceneNode);
        StartupRegistration registration;
        AddScriptRegistrations(registration);
        registration.RegisterEnginePlugins(root);
    }
    void SetUp() override
    {
        BehaviorFixture::SetUp();
        scripts = dynamic_cast<ScriptManagerLUA*>(ScriptManager::Instance());
        ASSERT_NE(scripts, nullptr);
        // The manager goes through its whole start sequence before any Lua runs, since the library
        // and the helpers below are executed in it at once.
        scripts->PreInit();
        scripts->Start();
        scripts->onAllPluginsInit();
        std::ifstream file(TESSALY_SOURCE_DIR "/data/data/scripts/ai_library.script");
        std::stringstream library;
        library << file.rdbuf();
        // A file that can't be opened leaves the text empty, and the set-up stops here instead of
        // failing later in every test that needs the library.
        ASSERT_FALSE(library.str().empty());
        scripts->RunNow(library.str().c_str(), nullptr);
        // The dialog function is replaced by one that appends its text and a ';' to Shown, so a
        // test sees which dialogs ran and in what order. Texts holds the one key the tests look
        // up.
        scripts->RunNow("Texts = {T = 'told'}; Shown = ''\n"
                        "function ShowDialog(text, modal) Shown = Shown .. tostring(text) .. ';' end",
                        nullptr);
        ASSERT_EQ(scripts->Evaluate("type(AI.ParseScript)", nullptr).ToStdString(), "function");
    }
    void TearDown() override
    {
        // The manager stops before the base fixture takes down the tree it was registered in.
        scripts->Stop();
        scripts->Uninit();
        BehaviorFixture::TearDown();
    }
    // An owner at the origin running the rows as its script over an empty stack.
    BehaviorFollowScript* Run(std::vector<AIScriptInstruction> rows, Character* owner = nullptr)
    {
        // Without an owner given, each call makes a new character with a controller of its own, so
        // an earlier script stays on its own stack.
        if (!owner)
            owner = MakeCharacter("owner", 0.0f, 0.0f, 1);
        if (!owner->GetActionSet().GetOwner())
            owner->GetActionSet().SetOwner(owner);
        // A controller that is already there is kept with its stack, so a test can push a
        // behaviour first and have the script run above it.
        AIController* controller = owner->m_aiController ? owner->m_aiController : Controlled(owner);
        controller->GetTargets().mode = AIController::kModeActor;
        // The behaviour is pushed without text and the rows are set directly, so these tests don't
        // depend on the compiler.
        EXPECT_TRUE(controller->PushBehavior(nullptr, "FollowScript"));
        auto* script = dynamic_cast<BehaviorFollowScript*>(controller->GetTopBehavior());
        EXPECT_NE(script, nullptr);
        script->SetInstructions(std::move(rows));
        current = controller;
        return script;
    }
    // One frame of the controller of the last script run.
    void Frame(float dt = kFrame) { current->Update(dt); }
    std::string Shown() { return scripts->Evaluate("Shown", nullptr).ToStdString(); }
    // The rows the library makes of the text, through the behaviour's own compile.
    std::vector<AIScriptInstruction> Compile(const std::string& text)
    {
        // This behaviour never goes on a stack, so nothing else deletes it. The rows are copied
        // out before the delete below.
        auto* script = static_cast<BehaviorFollowScript*>(
            BehaviorRegistry::Create("FollowScript", Controlled(MakeCharacter("compiled"))));
        script->SetParams(text.c_str());
        std::vector<AIScriptInstruction> rows = script->GetInstructions();
        delete script;
        return rows;
    }

    ScriptManagerLUA* scripts = nullptr;
    AIController* current = nullptr;
};

} // namespace

TEST_F(ScriptBehaviors, ASleepThenADialogThenTheEndRunOneRowATick)
{
    // The first frame only runs the SLEEP row, which sets the sleep and moves the pointer to 1.
    // The waiting starts with the next frame.
    BehaviorFollowScript* script =
        Run({Row(Op::AIOP_SLEEP, {"0.5"}), Row(Op::AIOP_SHOW_DIALOG, {"Texts['T']"}), Row(Op::AIOP_END)});
    AIController* controller = script->GetController();
    Frame();
    EXPECT_EQ(script->GetSleep(), 0.5f);
    // Four frames of 1/8 s reach exactly 0.5 s, which still sleeps.
    for (int i = 0; i < 4; ++i) {
        Frame();
        EXPECT_EQ(script->GetPointer(), 1u) << i;
    }
    EXPECT_EQ(Shown(), "");
    Frame();
    // The dialog's parameter is a Lua expression: Texts['T'] is evaluated to 'told' before
    // ShowDialog receives it.
    EXPECT_EQ(Shown(), "told;");
    // The END row needs a tick of its own, so the script is still on the stack after the dialog.
    ASSERT_EQ(controller->GetStackSize(), 1u);
    Frame();
    EXPECT_EQ(controller->GetStackSize(), 0u);
    EXPECT_FALSE(controller->IsScriptRunning());
}

TEST_F(ScriptBehaviors, JumpsAndLabelsMoveThePointerAndAMissingLabelEndsTheScript)
{
    struct Case {
        AIScriptInstruction first;
        uint32_t pointer;
    };
    const Case cases[] = {
        {Row(Op::AIOP_JUMP, {"0"}), 1},          // to itself: on by one
        {Row(Op::AIOP_JUMP, {"3"}), 3},
        {Row(Op::AIOP_GOTO_LABEL, {"b"}), 3},    // just after the first label "b"
        {Row(Op::AIOP_GOTO_LABEL, {"B"}), 5},    // the comparison is exact: past the end
        {Row(Op::AIOP_GOTO_LABEL, {"zz"}), 5},
    };
    for (const Case& c : cases) {
        // The rows have indices 0 to 4, so pointer 5 is past the end. The first "b" is row 2,
        // which makes 3 the row after it; the second "b" is not considered.
        BehaviorFollowScript* script =
            Run({c.first, Row(Op::AIOP_LABEL, {"a"}), Row(Op::AIOP_LABEL, {"b"}), Row(Op::AIOP_LABEL, {"b"}), Row(Op::AIOP_END)});
        AIController* controller = script->GetController();
        Frame();
        EXPECT_EQ(script->GetPointer(), c.pointer) << c.first.params[0];
        // Running off the end works like an END row: the next frame takes the script off the
        // stack.
        if (c.pointer == 5) {
            Frame();
            EXPECT_EQ(controller->GetStackSize(), 0u);
        }
        controller->GetOwner()->LeaveAI();
    }
}

TEST_F(ScriptBehaviors, TheWaitAfterAnActionSleepsItsSecondsAndBothActionFormsReachTheOwner)
{
    struct Case {
        AIScriptInstruction action;
        std::vector<AIScriptInstruction> after;
        float sleep;
        uint32_t pointer;
    };
    // RUN_ACTION takes its arguments as one comma-separated text, RUN_ACTION_INT as a parameter. A
    // WAIT right after the action is consumed in the same tick, which moves the pointer to 2, and
    // sleeps 1 second when it names no number.
    const Case cases[] = {
        {Row(Op::AIOP_RUN_ACTION, {"7"}), {Row(Op::AIOP_WAIT, {"2"})}, 2.0f, 2},
        {Row(Op::AIOP_RUN_ACTION, {"7", "1,2"}), {Row(Op::AIOP_WAIT)}, 1.0f, 2},
        {Row(Op::AIOP_RUN_ACTION_INT, {"7"}), {Row(Op::AIOP_LABEL)}, 0.0f, 1},
        {Row(Op::AIOP_RUN_ACTION_INT, {"7", "3"}), {}, 0.0f, 1},
    };
    for (const Case& c : cases) {
        // The closing label keeps a row behind the action in every case, so the script doesn't run
        // off its end in the frame being checked.
        std::vector<AIScriptInstruction> rows = {c.action};
        rows.insert(rows.end(), c.after.begin(), c.after.end());
        rows.push_back(Row(Op::AIOP_LABEL));
        BehaviorFollowScript* script = Run(rows);
        // Requests made while the owner and its script were set up must not count; after this one
        // frame exactly one shot is expected.
        Log().clear();
        Frame();
        EXPECT_EQ(Ids(), std::vector<int32_t>{Actions::ACTION_SHOOT}) << c.action.params.size();
        EXPECT_EQ(script->GetSleep(), c.sleep);
        EXPECT_EQ(script->GetPointer(), c.pointer);
        // The sleep starts the running time again from 0. Without one, the frame's 0.125 s has
        // been added.
        EXPECT_EQ(script->GetTimeRunning(), c.sleep > 0.0f ? 0.0f : kFrame);
        script->GetController()->GetOwner()->LeaveAI();
    }
}

TEST_F(ScriptBehaviors, ACinematicReadsItsSecondParameterFromItsSecondCharacter)
{
    // Of "x2.5" the first character is dropped and 2.5 remains. The second row has no parameters,
    // and both values become 0.
    BehaviorFollowScript* script = Run({Row(Op::AIOP_CINEMATIC, {"3", "x2.5"}), Row(Op::AIOP_CINEMATIC), Row(Op::AIOP_END)});
    Character* owner = script->GetController()->GetOwner();
    std::vector<Requested> seen;
    for (int i = 0; i < 2; ++i) {
        Log().clear();
        Frame();
        for (const Requested& r : Log())
            if (r.id == Actions::ACTION_CINEMATIC)
                seen.push_back(r);
    }
    // What the character's own call makes of the same values.
    Log().clear();
    owner->RunAction(Actions::ACTION_CINEMATIC, {3.0, 2.5});
    owner->RunAction(Actions::ACTION_CINEMATIC, {0.0, 0.0});
    // Comparing with the owner's own call keeps the test independent of how the action stores its
    // values in the log.
    EXPECT_EQ(seen, Log());
    EXPECT_EQ(seen.size(), 2u);
    // The two requests must differ, or the comparison above would also pass if the parameters were
    // ignored.
    EXPECT_NE(seen[0], seen[1]);
}

TEST_F(ScriptBehaviors, ATargetRowTargetsSceneObjectsByKindAndTheClosestSelectorsByMode)
{
    Character* actor = MakeCharacter("Actor", 4.0f, 5.0f, 2);
    // The row finds its target by name in the scene, so the named objects have to be added to it.
    scene->AddObject(actor);
    auto* spawner = Make<CreatureSpawner>("Spawner");
    scene->AddObject(spawner);
    auto* marker = Make<Entity>("Marker");
    // The height of 1 is dropped: the target's position is (7, 8), taken from x and z.
    marker->Pos = {7.0f, 1.0f, 8.0f};
    scene->AddObject(marker);
    // This one is not added to the scene. It is the target each case starts from, so a row that
    // changes nothing can be told from one that clears the actor.
    Character* first = MakeCharacter("first", 0.0f, 1.0f, 2);
    struct Case {
        const char* name;
        int32_t mode;
        GameActor* current;
    };
    // An actor and a spawner become the current actor, a plain entity only gives a point. The
    // "Closest ..." names set a mode and leave no current actor yet. A name that matches nothing
    // keeps the earlier target and mode.
    const Case cases[] = {
        {"Actor", AIController::kModeActor, actor},
        {"Spawner", AIController::kModeSpawner, spawner},
        {"Marker", AIController::kModePoint, nullptr},
        {"Closest enemy", AIController::kModeClosestEnemy, nullptr},
        {"Closest friend", AIController::kModeClosestFriend, nullptr},
        {"Closest player", AIController::kModeClosestPlayer, nullptr},
        {"Nobody", AIController::kModeActor, first},
    };
    for (const Case& c : cases) {
        BehaviorFollowScript* script = Run({Row(Op::AIOP_TARGET, {c.name}), Row(Op::AIOP_LABEL)});
        AIController* controller = script->GetController();
        // Set after Run and before the frame, so the row has an existing target to replace.
        controller->SetTargetActor(first, AIController::kModeActor);
        Frame();
        EXPECT_EQ(script->GetPointer(), 1u);
        EXPECT_EQ(controller->GetTargets().mode, c.mode) << c.name;
        EXPECT_EQ(controller->GetTargets().GetCurrentActor(), c.current) << c.name;
        if (c.mode == AIController::kModePoint) {
            ASSERT_NE(controller->GetCurrentTarget(), nullptr);
            EXPECT_EQ(controller->GetCurrentTarget()->GetLastPosition().x, 7.0f);
            EXPECT_EQ(controller->GetCurrentTarget()->GetLastPosition().y, 8.0f);
        }
        controller->GetOwner()->LeaveAI();
    }
}

TEST_F(ScriptBehaviors, ABehaviourWithUntilRunsOnTheStackUntilItsConditionAndTheScriptGoesOnAfterIt)
{
    struct Case {
        std::vector<AIScriptInstruction> conditions;
        int frames;  // of 1/8 s while the pushed behaviour runs
    };
    // 24 frames of 0.125 s make 3 s and 8 make 1 s. The conditions are alternatives: with both
    // present, the one met first ends the behaviour.
    const Case cases[] = {
        {{Row(Op::AIOP_UNTIL, {"TimeRunningIsHigherThan", "3"})}, 24},
        {{Row(Op::AIOP_UNTIL, {"TimeRunningIsHigherThan", "3"}), Row(Op::AIOP_ALSO, {"TimeRunningIsHigherThan", "1"})}, 8},
    };
    for (const Case& c : cases) {
        std::vector<AIScriptInstruction> rows = {Row(Op::AIOP_BEHAVIOR, {"Idle"})};
        rows.insert(rows.end(), c.conditions.begin(), c.conditions.end());
        rows.push_back(Row(Op::AIOP_LABEL));
        rows.push_back(Row(Op::AIOP_END));
        BehaviorFollowScript* script = Run(rows);
        AIController* controller = script->GetController();
        Frame();
        // The behaviour row and its condition rows are consumed in one step, so the pointer
        // already stands on the label: 2 with one condition, 3 with two.
        const uint32_t after = uint32_t(c.conditions.size() + 1);
        EXPECT_EQ(script->GetPointer(), after);
        int frames = 0;
        // The bound of 100 frames makes a behaviour that never ends fail the count below instead
        // of hanging the test.
        while (controller->GetStackSize() == 2 && frames < 100) {
            EXPECT_EQ(controller->GetTopBehavior()->GetName(), "Idle");
            Frame();
            ++frames;
        }
        EXPECT_EQ(frames, c.frames);
        // The frame that ends the pushed behaviour does not step the script as well; it is on top
        // again with its pointer unchanged, and its label runs in the next frame.
        ASSERT_EQ(controller->GetTopBehavior(), script);
        EXPECT_EQ(script->GetPointer(), after);
        Frame();
        EXPECT_EQ(script->GetPointer(), after + 1);
        Frame();
        EXPECT_EQ(controller->GetStackSize(), 0u);
    }
}

TEST_F(ScriptBehaviors, AnInlineBehaviourRunsInPlaceEveryTickAndIsDeletedWhenTheScriptExits)
{
    // The recorder below the script notes when it resumes, and the counted "Idle" notes its
    // deletion in the same list.
    BehaviorRegistry::SetFactory("Wandering", &MakeRecorder<1>);
    BehaviorRegistry::SetFactory("Idle", &MakeCounted);
    Counted::Alive() = 0;
    {
        Character* owner = MakeCharacter("owner", 0.0f, 0.0f, 1);
        AIController* controller = Controlled(owner);
        controller->PushBehavior(nullptr, "Wandering");
        // No UNTIL follows the behaviour row, so "Idle" is not pushed: the script updates it
        // itself and stays on row 0, never reaching END.
        BehaviorFollowScript* script = Run({Row(Op::AIOP_BEHAVIOR, {"Idle"}), Row(Op::AIOP_END)}, owner);
        for (int i = 0; i < 3; ++i)
            Frame();
        EXPECT_EQ(script->GetPointer(), 0u);
        // After three ticks there is still one instance: it is made on the first tick and used
        // again on the later ones. The stack of 2 below is "Wandering" and the script, without
        // "Idle".
        EXPECT_EQ(script->GetInlineCount(), 1u);
        EXPECT_EQ(Counted::Alive(), 1);
        EXPECT_EQ(controller->GetStackSize(), 2u);
        EXPECT_TRUE(controller->IsScriptRunning());
        // Only the events of the pop itself are compared, so the earlier ones are dropped.
        Recorder::Events().clear();
        controller->PopBehavior();
        EXPECT_FALSE(controller->IsScriptRunning());
        EXPECT_EQ(Counted::Alive(), 0);
        // Deleted as the script exits, before the behaviour below takes over.
        const std::vector<std::string> order = {"Idle deleted", "Wandering.OnResume(FollowScript)"};
        EXPECT_EQ(Recorder::Events(), order);
    }
    // An unknown name does nothing, every tick, and holds the pointer.
    BehaviorFollowScript* script = Run({Row(Op::AIOP_BEHAVIOR, {"Bogus"}), Row(Op::AIOP_END)});
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(script->GetPointer(), 0u);
    EXPECT_EQ(script->GetInlineCount(), 0u);
}

TEST_F(ScriptBehaviors, APushTakesItsParametersSubBehavioursAndEndConditionsAndAReplaceEndsTheScript)
{
    // The rows after PUSH belong to it as long as they are AND, UNTIL or ALSO. One step consumes
    // rows 0 to 5, even the unknown name and the empty AND, which add no sub-behaviour.
    BehaviorFollowScript* script = Run({
        Row(Op::AIOP_PUSH_BEHAVIOR, {"Goto", "3,4"}),
        Row(Op::AIOP_AND, {"LookAtTarget", "0,3,0"}),
        Row(Op::AIOP_AND, {"Bogus"}),
        Row(Op::AIOP_AND),
        Row(Op::AIOP_UNTIL, {"TimeRunningIsHigherThan", "2"}),
        Row(Op::AIOP_ALSO, {"TimeRunningIsHigherThan", "1"}),
        Row(Op::AIOP_REPLACE_BEHAVIOR, {"Idle"}),
        Row(Op::AIOP_END),
    });
    AIController* controller = script->GetController();
    Frame();
    ASSERT_EQ(controller->GetStackSize(), 2u);
    auto* pushed = dynamic_cast<BehaviorGoto*>(controller->GetTopBehavior());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->GetGoal().x, 3.0f);
    EXPECT_EQ(pushed->GetGoal().y, 4.0f);
    ASSERT_EQ(pushed->GetSubBehaviors().size(), 1u);
    // The row names it "LookAtTarget", while the behaviour it creates calls itself "LookAt".
    EXPECT_EQ(pushed->GetSubBehaviors()[0]->GetName(), "LookAt");
    EXPECT_EQ(pushed->GetEndConditionCount(), 2u);
    EXPECT_EQ(script->GetPointer(), 6u);
    // The replace row: everything ends, this script too, and the new behaviour runs on top.
    controller->PopBehavior();
    // The Goto was popped by hand, so this frame runs the REPLACE row without the owner walking to
    // the goal.
    Frame();
    // Replacing marks the script as done but does not delete it within this frame, which is why
    // its pointer can still be read below.
    EXPECT_TRUE(script->IsDone());
    EXPECT_EQ(controller->GetTopBehavior()->GetName(), "Idle");
    EXPECT_EQ(script->GetPointer(), 7u);
}

TEST_F(ScriptBehaviors, ConditionsEvaluateEveryAndRowAndSkipOrEnterTheirBlock)
{
    struct Case {
        const char* second;  // the AND row's health bound
        std::string shown;
    };
    // The owner's health lies between the two bounds: 60 lets the AND row pass and the block run,
    // while 150 fails it and jumps to row 7, the 'after' dialog.
    const Case cases[] = {{"60", "in;after;"}, {"150", "after;"}};
    for (const Case& c : cases) {
        // Created before the script runs, so that it catches the missing-rule messages of the
        // first frame.
        TestSupport::LogCapture log;
        Run({
            Row(Op::AIOP_IF, {"NoSuchRule"}),
            Row(Op::AIOP_AND, {"AnotherMissingRule"}),
            Row(Op::AIOP_BLOCK, {"3"}),
            Row(Op::AIOP_IF, {"HealthIsHigherThan", "50"}),
            Row(Op::AIOP_AND, {"HealthIsHigherThan", c.second}),
            Row(Op::AIOP_BLOCK, {"7"}),
            Row(Op::AIOP_SHOW_DIALOG, {"'in'"}),
            Row(Op::AIOP_SHOW_DIALOG, {"'after'"}),
            Row(Op::AIOP_IF, {"True"}),
            Row(Op::AIOP_SHOW_DIALOG, {"'never'"}),
        });
        // Shown is a Lua global and keeps the text of the previous case.
        scripts->RunNow("Shown = ''", nullptr);
        // The longer case needs five ticks: two conditions, two dialogs and the broken IF. The
        // remaining frames let the finished script leave the stack.
        for (int i = 0; i < 8; ++i)
            Frame();
        // The false first condition still ran its AND row.
        EXPECT_TRUE(log.Has("Missing rule 'NoSuchRule'"));
        EXPECT_TRUE(log.Has("Missing rule 'AnotherMissingRule'"));
        EXPECT_EQ(Shown(), c.shown) << c.second;
        // An IF not followed by its block marker ends the script.
        EXPECT_EQ(current->GetStackSize(), 0u);
    }
}

TEST_F(ScriptBehaviors, AWhileLoopsBackToItsConditionAndABreakLeavesJustAfterTheLoop)
{
    // 0 WHILE, 1 (extra row), 2 BLOCK -> 7, 3 IF, 4 BLOCK -> 6, 5 BREAK or a label, 6 LOOP, 7 END,
    // 8 another WHILE after the loop
    struct Case {
        int32_t fifth;
        const char* loopParam;
        std::vector<uint32_t> pointers;
    };
    // The loop's parameter is the row from which to search backwards for the loop's condition,
    // normally its block marker. From row 2 the search meets the WHILE at 0. A parameter that
    // can't be used makes it start at the loop row, where it meets the IF at 3 first; that is no
    // WHILE, so the script moves on to 7.
    const Case cases[] = {
        {Op::AIOP_LABEL, "2", {3, 5, 6, 0, 3}},   // the loop row goes back to its while
        {Op::AIOP_BREAK, "2", {3, 5, 7}},         // the break leaves past the while's block
        {Op::AIOP_LABEL, "x", {3, 5, 6, 7}},      // no number: from here, the nearer IF: on
        {Op::AIOP_LABEL, "99", {3, 5, 6, 7}},     // past the end: from here
        {Op::AIOP_LABEL, "10", {3, 5, 6, 7}},     // past this row: from here, not from the later WHILE
        {Op::AIOP_LABEL, "1", {3, 5, 6, 7}},      // before the first row: from here
    };
    for (const Case& c : cases) {
        // One frame takes the whole condition: the WHILE passes over its extra row and marker to
        // 3, and the IF goes to 5. The library puts the same kind of extra WAIT row before a
        // WHILE's marker.
        BehaviorFollowScript* script = Run({
            Row(Op::AIOP_WHILE, {"HealthIsHigherThan", "50"}),
            Row(Op::AIOP_WAIT),
            Row(Op::AIOP_BLOCK, {"7"}),
            Row(Op::AIOP_IF, {"True"}),
            Row(Op::AIOP_BLOCK, {"6"}),
            Row(c.fifth),
            Row(Op::AIOP_LOOP, {c.loopParam}),
            Row(Op::AIOP_END),
            Row(Op::AIOP_WHILE, {"True"}),
        });
        // With a maximum of 100, the health of 40 set below is under the bound of 50 both as
        // points and as a percentage.
        script->GetController()->GetOwner()->m_maxHealth = 100.0f;
        std::vector<uint32_t> seen;
        for (std::size_t i = 0; i < c.pointers.size(); ++i) {
            Frame();
            seen.push_back(script->GetPointer());
        }
        EXPECT_EQ(seen, c.pointers) << c.fifth << " " << c.loopParam;
        // The loop's condition fails: past its block.
        script->SetPointer(0);
        // No case has run the END row yet, so the script is still on its stack and can be set back
        // to the WHILE. This time the condition is false, and the marker's 7 becomes the pointer.
        script->GetController()->GetOwner()->Health = 40.0f;
        Frame();
        EXPECT_EQ(script->GetPointer(), 7u);
        script->GetController()->GetOwner()->LeaveAI();
    }
}

TEST_F(ScriptBehaviors, EventHandlersRunWholeOnTheirEventAndReturnToTheMainFlowInTheSameStep)
{
    struct Case {
        std::vector<std::string> events;
        float health;
        int32_t stage;
        bool fires;
    };
    // A handler answers only to the kinds it names: a new stage doesn't fire a damage handler, nor
    // damage a stage handler. An unknown name is passed over and the next still counts. Two kinds
    // fit, and a repeated one takes up a place, so in the last case the stage change goes unheard.
    const Case cases[] = {
        {{"OnTakenDamage"}, 90.0f, 0, true},
        {{"OnTakenDamage"}, 105.0f, 0, true},  // a heal counts
        {{"OnTakenDamage"}, 100.0f, 1, false},
        {{"OnStageChanged"}, 100.0f, 2, true},
        {{"OnStageChanged"}, 80.0f, 0, false},
        {{"Bogus", "OnStageChanged"}, 100.0f, 1, true},
        {{"OnTakenDamage", "OnTakenDamage", "OnStageChanged"}, 100.0f, 1, false},  // a third kind is ignored
    };
    BehaviorRegistry::SetFactory("Idle", &MakeCounted);
    for (const Case& c : cases) {
        std::vector<AIScriptInstruction> rows = {Row(Op::AIOP_ON_EVENT, {c.events[0]})};
        for (std::size_t i = 1; i < c.events.size(); ++i)
            rows.push_back(Row(Op::AIOP_ALSO, {c.events[i]}));
        // The marker's row comes after all event rows. With one event it is row 1, the dialogs are
        // 2 and 3, END_EVENT is 4, and the main flow begins at 5, the number written into the
        // marker.
        const uint32_t marker = uint32_t(rows.size());
        const std::string after = std::to_string(marker + 4);
        rows.push_back(Row(Op::AIOP_BLOCK, {after}));
        rows.push_back(Row(Op::AIOP_SHOW_DIALOG, {"'hurt'"}));
        rows.push_back(Row(Op::AIOP_SHOW_DIALOG, {"'again'"}));
        rows.push_back(Row(Op::AIOP_END_EVENT));
        rows.push_back(Row(Op::AIOP_BEHAVIOR, {"Idle"}));
        rows.push_back(Row(Op::AIOP_END));
        BehaviorFollowScript* script = Run(rows);
        Character* owner = script->GetController()->GetOwner();
        scripts->RunNow("Shown = ''", nullptr);
        // This frame defines the handler and jumps past its body without running it. The next one
        // starts "Idle" in place, which then holds the pointer at the main flow.
        Frame();
        const uint32_t main = marker + 4;
        EXPECT_EQ(script->GetPointer(), main);
        Frame();
        EXPECT_EQ(script->GetInlineCount(), 1u);
        // The event comes from comparing these values with those seen before, so they are changed
        // between two frames.
        owner->Health = c.health;
        owner->Stage = c.stage;
        Counted::Ticks() = 0;
        // The handler runs to its END_EVENT within this one frame, while the main flow takes one
        // row a tick.
        Frame();
        EXPECT_EQ(Shown(), c.fires ? "hurt;again;" : "") << c.events.size() << " " << c.health;
        EXPECT_EQ(script->GetPointer(), main);
        // The row at the resume pointer ran in the same step as the handler.
        EXPECT_EQ(Counted::Ticks(), 1);
        // Once handled, the same values fire nothing more.
        Frame();
        EXPECT_EQ(Shown(), c.fires ? "hurt;again;" : "");
        owner->LeaveAI();
    }
}

TEST_F(ScriptBehaviors, AHandlerThatLoopsInsideItselfYieldsAfterItsLimitWithOneWarning)
{
    TestSupport::LogCapture log;
    // Rows 2 and 3 jump to each other and never reach END_EVENT, so a handler that has to finish
    // in one step would never return. The main flow at 5 and 6 is a loop too, but it yields after
    // each row.
    BehaviorFollowScript* script = Run({
        Row(Op::AIOP_ON_EVENT, {"OnTakenDamage"}),
        Row(Op::AIOP_BLOCK, {"5"}),
        Row(Op::AIOP_LABEL, {"a"}),
        Row(Op::AIOP_GOTO_LABEL, {"a"}),
        Row(Op::AIOP_END_EVENT),
        Row(Op::AIOP_LABEL, {"main"}),
        Row(Op::AIOP_GOTO_LABEL, {"main"}),
    });
    Character* owner = script->GetController()->GetOwner();
    Frame();
    owner->Health = 50.0f;
    Frame();
    Frame();
    // The handler hits its limit in both frames, yet the warning is written once. It names the
    // owner, so that the script can be found.
    EXPECT_EQ(log.CountContaining("Warning"), 1);
    EXPECT_TRUE(log.Has("'owner'"));
    // The handler was interrupted, not ended: the pointer stays on its rows, and the next tick
    // goes on from there.
    EXPECT_GE(script->GetPointer(), 2u);
    EXPECT_LE(script->GetPointer(), 3u);
}

TEST_F(ScriptBehaviors, AHandlerMarkerThatDoesNotPointPastItselfDefinesNoHandler)
{
    // The marker is row 1, so its target would have to be 2 or more to enclose a body. With 0
    // there is no body to skip, and the first frame only steps on to the marker.
    BehaviorFollowScript* script = Run({
        Row(Op::AIOP_ON_EVENT, {"OnTakenDamage"}),
        Row(Op::AIOP_BLOCK, {"0"}),
        Row(Op::AIOP_SHOW_DIALOG, {"'body'"}),
        Row(Op::AIOP_LABEL),
        Row(Op::AIOP_LABEL),
    });
    Character* owner = script->GetController()->GetOwner();
    Frame();
    EXPECT_EQ(script->GetPointer(), 1u);
    // The damage must not start anything. The two frames run the marker and then the dialog as
    // ordinary rows, so 'body' is shown once.
    owner->Health = 50.0f;
    Frame();
    Frame();
    EXPECT_EQ(script->GetPointer(), 3u);  // the main flow walks through it one row a tick
    EXPECT_EQ(Shown(), "body;");
}

TEST_F(ScriptBehaviors, UnknownOpcodesGoToTheLuaLibraryAndHoldTheScriptWhileItAnswersFalse)
{
    // 30 and 31 have no entry in the library's handler table, so its answer is false and the same
    // row is tried again every tick.
    BehaviorFollowScript* script = Run({Row(30), Row(Op::AIOP_UNTIL), Row(31), Row(Op::AIOP_END)});
    for (int i = 0; i < 3; ++i) {
        Frame();
        EXPECT_EQ(script->GetPointer(), 0u) << i;
    }
    // The table is looked up at each try, so a handler added while the script is waiting takes
    // effect on the next frame. Its true answer lets the script go on, and it receives the owner.
    scripts->RunNow("AI.Handlers[30] = function(owner) SeenOwner = owner ~= nil; return true end", nullptr);
    Frame();
    EXPECT_EQ(script->GetPointer(), 1u);
    EXPECT_TRUE(scripts->Evaluate("SeenOwner", nullptr).ToBool());
    Frame();
    EXPECT_EQ(script->GetPointer(), 2u);  // a stray UNTIL is stepped over
    // Row 31 still has no handler, so the script is held again, now at 2.
    Frame();
    EXPECT_EQ(script->GetPointer(), 2u);
}

TEST_F(ScriptBehaviors, TheScriptMethodsEndAndSleepTheScriptAndOnlyTheOwnersMachineStepsIt)
{
    // Label rows do nothing but move the pointer, so it shows exactly how many steps the script
    // has made.
    std::vector<AIScriptInstruction> labels(40, Row(Op::AIOP_LABEL));
    BehaviorFollowScript* script = Run(labels);
    AIController* controller = script->GetController();
    Frame();
    EXPECT_EQ(script->GetPointer(), 1u);
    SValue seconds(2.0f);
    Scriptable::CallMethod(controller, "SleepScript", 1, &seconds);
    EXPECT_EQ(script->GetSleep(), 2.0f);
    // 16 frames make exactly 2 s, and the sleep has to be exceeded; the 17th frame runs the next
    // row.
    for (int i = 0; i < 16; ++i)
        Frame();
    EXPECT_EQ(script->GetPointer(), 1u);
    Frame();
    EXPECT_EQ(script->GetPointer(), 2u);
    // A character driven from another machine: the script holds.
    Actions::ActionSet& set = controller->GetOwner()->GetActionSet();
    // The remote flag alone holds the script. When the character is also the local player, set
    // further down, this machine steps it again.
    set.m_remoteDriven = 1;
    set.m_localPlayer = 0;
    Frame();
    EXPECT_EQ(script->GetPointer(), 2u);
    set.m_localPlayer = 1;
    Frame();
    EXPECT_EQ(script->GetPointer(), 3u);
    // The method only ends the script; the next update takes it off the stack.
    Scriptable::CallMethod(controller, "EndScript", 0, nullptr);
    Frame();
    EXPECT_EQ(controller->GetStackSize(), 0u);
}

TEST_F(ScriptBehaviors, RunScriptCompilesTheTextAndAnswersOneWhenTheScriptWasPushed)
{
    AIController* controller = Controlled(MakeCharacter("owner"));
    SValue text("SLEEP,0.25\nDIALOG,T\nEND");
    EXPECT_EQ(Scriptable::CallMethod(controller, "RunScript", 1, &text).ToInt(), 1);
    auto* script = dynamic_cast<BehaviorFollowScript*>(controller->GetTopBehavior());
    ASSERT_NE(script, nullptr);
    // The compiler turns the dialog's key T into the Lua lookup that the row evaluates when it
    // runs.
    EXPECT_EQ(Dump(script->GetInstructions()), "1{0.25} 6{Texts['T']} 5{}");
    EXPECT_TRUE(controller->IsScriptRunning());
    // The empty text ends at once.
    SValue empty("");
    Scriptable::CallMethod(controller, "RunScript", 1, &empty);
    // No frame has run since the call: a script without rows is done as soon as it is set.
    EXPECT_TRUE(controller->GetTopBehavior()->IsDone());
}

TEST_F(ScriptBehaviors, TheLibraryCompilesEachKeywordToItsRows)
{
    struct Case {
        const char* text;
        const char* rows;
    };
    // Keywords match in any case, blanks around the parts are dropped, and a line break or ';'
    // ends an instruction. Markers hold the index of the first row after their block: in "IF,R"
    // the body is row 2, so the marker says 3, and ENDIF leaves no row. A LOOP holds the index of
    // its WHILE's marker. Blocks still open at the end are closed there, so "ONEVENT,X" gets its
    // END_EVENT.
    const Case cases[] = {
        {"SLEEP,0.5\nDIALOG,BOSS_TAUNT\nEND", "1{0.5} 6{Texts['BOSS_TAUNT']} 5{}"},
        {"sleep , 2 ; Jump,0", "1{2} 2{0}"},
        {"-- a note\n\n  \nLABEL,a -- a comment; END\r\nGOTOLABEL,a", "4{a} 3{a}"},
        {"ACTION,7\nACTION,7,1, 2\nACTIONINT,3,4", "7{7} 7{7|1,2} 25{3|4}"},
        {"WAIT\nWAIT,2\nCINEMATIC,1,x2\nTARGET,Closest enemy", "8{} 8{2} 11{1|x2} 12{Closest enemy}"},
        {"BEHAVIOR,Idle\nPUSH,Goto,1,2\nREPLACE,Idle\nUNTIL,Time,3\nAND,A\nALSO,B,1",
         "9{Idle} 14{Goto|1,2} 13{Idle} 10{Time|3} 19{A} 20{B|1}"},
        {"WHILE,R,1\nAND,S\nBREAK\nENDWHILE\nEND", "15{R|1} 19{S} 8{} 17{6} 16{} 18{3} 5{}"},
        {"IF,R\nEND\nENDIF\nEND", "21{R} 17{3} 5{} 5{}"},
        {"ONEVENT,OnTakenDamage\nALSO,OnStageChanged\nLUA,x()\nENDEVENT\nEND",
         "22{OnTakenDamage} 20{OnStageChanged} 17{5} 24{x()} 23{} 5{}"},
        {"WHILE,R\nIF,S\nLABEL,a", "15{R} 8{} 17{7} 21{S} 17{6} 4{a} 18{2}"},  // open blocks close at the end
        {"ONEVENT,X", "22{X} 17{3} 23{}"},
        {"GOTO,4,5\nGOTO,1,2,7", "14{Goto|4,5,0,60} 14{Goto|1,2,0,7}"},
        {"LUA,a = 1; b = ']]' -- c\nLUA,\nLUA", "24{a = 1; b = ']]' -- c} 24{} 24{}"},
        {"SLEEP,1; LUA,x = \"]]\"; y()", "1{1} 24{x = \"]]\"; y()}"},
        {"ENDIF\nFLY,1\nDIALOG,no key\nEND", "5{}"},
    };
    // LUA takes the rest of its line as it stands, with any ';' or '--' in it. GOTO becomes a push
    // of "Goto" with four values: the third is 0, and the fourth is the given number or else 60.
    // An ENDIF without an IF, an unknown keyword and a dialog key with a blank in it leave no row.
    for (const Case& c : cases)
        EXPECT_EQ(Dump(Compile(c.text)), c.rows) << c.text;
}

TEST_F(ScriptBehaviors, TheLibraryReportsWhatItLeavesOutOnlyWhenAsked)
{
    testing::internal::CaptureStderr();
    // The message quotes the keyword as written and counts lines from 1.
    Compile("END\n  fly,1 ;END");
    // The last argument switches the reports off. The comparison below covers everything written,
    // so this call must add nothing.
    scripts->RunNow("AI.ParseScript(1, 'FLY', false)", nullptr);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "AI script: unknown instruction 'fly' in line 2\n");
}

TEST_F(ScriptBehaviors, DamageTakenWhileAPushedBehaviourCoversTheScriptRunsTheHandlerWhenItResumes)
{
    Character* owner = MakeCharacter("boss", 0.0f, 0.0f, 1);
    AIController* controller = Controlled(owner);
    current = controller;
    // Here the text is pushed as the behaviour's parameters, so compiling and running are tested
    // together. The handler is defined only when the script reaches its row, after the dialog.
    ASSERT_TRUE(controller->PushBehavior("SLEEP,0.5\nDIALOG,T\nONEVENT,OnTakenDamage\nLUA,Shown = Shown .. 'hurt ' .. Health .. ';'\n"
                                         "ENDEVENT\nBEHAVIOR,Idle\nUNTIL,TimeRunningIsHigherThan,3\n"
                                         "LUA,Shown = Shown .. 'held;'\nEND",
                                         "FollowScript"));
    // The sleep takes five frames, and the dialog, the handler's definition and the push one each.
    // "Idle" is therefore on top from the eighth frame and still far from its 3 s.
    for (int i = 0; i < 12; ++i)
        Frame();
    EXPECT_EQ(controller->GetStackSize(), 2u);
    // The script isn't updated while "Idle" covers it, so it can only notice the change once it is
    // on top again.
    owner->Health = 90.0f;
    // The bound ends the test if the script should never finish.
    for (int i = 0; i < 40 && controller->GetStackSize() > 0; ++i)
        Frame();
    // On resuming, the handler runs before the row that was next, so 'hurt' comes before 'held'.
    // The handler's Lua reads Health as the owner's value, 90.
    EXPECT_EQ(Shown(), "told;hurt 90;held;");
}

// Scripts of the same rows share one compiled program; rows that differ only in how their text is
// split into parameters, or in an opcode, do not.
TEST_F(ScriptBehaviors, ScriptsOfTheSameRowsShareTheirRowsAndNoOthersDo)
{
    using Op = BehaviorFollowScript::Opcode;
    // The split and joined variants below hold the same characters in the same order, so a lookup
    // that merely joined the texts would confuse them.
    const std::vector<AIScriptInstruction> rows = {{Op::AIOP_LABEL, {"ab"}}, {Op::AIOP_GOTO_LABEL, {"ab"}}};
    const BehaviorFollowScript* first = Run(rows);
    const struct {
        const char* what;
        std::vector<AIScriptInstruction> rows;
        bool shared;
    } cases[] = {{"the same rows", rows, true},
                 {"the label split in two", {{Op::AIOP_LABEL, {"a", "b"}}, {Op::AIOP_GOTO_LABEL, {"ab"}}}, false},
                 {"the label joined to the next row's",
                  {{Op::AIOP_LABEL, {}}, {Op::AIOP_GOTO_LABEL, {"ab", "ab"}}},
                  false},
                 {"another opcode", {{Op::AIOP_LABEL, {"ab"}}, {Op::AIOP_JUMP, {"ab"}}}, false}};
    for (const auto& c : cases) {
        const BehaviorFollowScript* other = Run(c.rows);
        // The addresses are compared, not the contents: shared means one and the same vector.
        EXPECT_EQ(&other->GetInstructions() == &first->GetInstructions(), c.shared) << c.what;
        // Whether shared or not, each script must still have exactly the rows it was given.
        ASSERT_EQ(other->GetInstructions().size(), c.rows.size()) << c.what;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(other->GetInstructions()[i].opcode, c.rows[i].opcode) << c.what;
            EXPECT_EQ(other->GetInstructions()[i].params, c.rows[i].params) << c.what;
        }
    }
}
