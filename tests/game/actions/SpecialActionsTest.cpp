// The special moments on characters with recording skinned models: which tables hold them, the
// ultra's own duration and its statistic by driving machine, an ultra camera path accepted or
// refused, the cinematic's heading, duration, loop and camera kind, the camera pose's stages and
// effect time, the scripted attack's phases and the voice commands. A recording script manager
// keeps every text the actions run; camera path files lie in a temporary folder.
#include "ActionDataSupport.h"
#include "ActionTestSupport.h"
#include "RecordingScripts.h"

#include "ResourceTestSupport.h"
#include "engine/resource/FileSystem.h"
#include "game/actions/ActionWords.h"
#include "game/online/AchievementsManager.h"
#include "game/session/Game.h"
#include "game/world/CameraPath.h"
#include "game/world/GameCameras.h"
#include "tests/support/AchievementStats.h"

#include <cmath>
#include <string>

namespace ActionTests {
namespace {

using CallKind = TestSupport::RecordingSkinModel::CallKind;

// The tests here keep one order: Data registers an action for a character type, Ready follows, and
// then MakeCharacter or Local builds the character. A zero-length Step starts the requested action
// and steps of 0.125 s carry it on. Results are read from the running Action, the calls recorded
// by the skin model, the script texts and the instance on the ultra camera node.
class SpecialActionsTest : public ActionFixture {
protected:
    // The game and achievements pointers are set here, so this has to have run by the time SetUp
    // uses the game after the base SetUp.
    void RegisterMore() override
    {
        // The file system is rooted at the temporary folder, which is how the .cam files a test
        // writes with WriteLoose are found under their models/ paths.
        Tessaly::RegisterPluginObject(new Tessaly::FileSystem(tree.Base().c_str()), root);
        // The ultra camera node holds its owner as an Entity.
        Tessaly::RegisterPlugin<Tessaly::Entity>(root);
        Tessaly::RegisterPlugin<GameCamera>(root);
        Tessaly::RegisterPlugin<Tessaly::GameCameraNode>(root);
        Tessaly::RegisterPlugin<Tessaly::UltraCameraNode>(root);
        game = Tessaly::RegisterPlugin<Game>(root);
        achievements = Tessaly::RegisterPlugin<AchievementsManager>(root);
    }
    void SetUp() override
    {
        ActionFixture::SetUp();
        // The recorder has to exist before the game's start runs its texts. Those texts are then
        // dropped, so a test's counts begin at zero.
        scripts = new RecordingScripts();
        game->onAllPluginsInit();
        scripts->texts.clear();  // the game's start
    }
    void TearDown() override
    {
        ActionFixture::TearDown();
        // Released after the base teardown, so the recorder is still there for whatever that
        // teardown runs.
        scripts->Release();
    }
    // Answers the registered data so that a test can still set its Script before Ready.
    ActionData* Data(int32_t type, int32_t id, std::vector<int32_t> animations, std::vector<float> params)
    {
        return RegisterData(*manager, type, id, animations, params, 5);
    }
    // The meaning of the two words depends on the action: callers fill them with floats through
    // FloatWord, with two halves through PackHalves, or with plain integers.
    static void Request(Character* character, int32_t id, uint32_t word0, uint32_t word1)
    {
        const uint32_t words[2] = {word0, word1};
        character->GetActionSet().Request(id, words);
    }
    // One update of a non-player set of `dt` (0.125 s or more resolves each time).
    static void Step(Character* character, float dt) { character->GetActionSet().Update(dt, false); }
    // Steps of 0.125 s until the action leaves the main phase; answers the time it took.
    static float RunOut(Character* character, int32_t id)
    {
        // Time spent before the call is not counted, so callers allow for their own earlier steps.
        // Steps of 0.125 s add up without rounding error.
        float seconds = 0.0f;
        // The limit of 20 s keeps an action that stays active from hanging the run; the time check
        // of the caller then fails instead. A later phase such as STATE_ACTIVE + 1 also ends the
        // loop.
        while (StateOf(character->GetActionSet(), id) == STATE_ACTIVE && seconds < 20.0f) {
            Step(character, 0.125f);
            seconds += 0.125f;
        }
        return seconds;
    }
    static std::vector<TestSupport::RecordingSkinModel::Call> Calls(Character* character, CallKind kind)
    {
        return TestSupport::Recorded(character->GetSkinModel())->CallsOf(kind);
    }
    int32_t Stat(const char* name) const { return TestSupport::IntStat(*achievements, name); }
    // The character of the type drives its camera as this machine's player.
    Character* Local(int32_t type)
    {
        Character* character = MakeCharacter(type);
        // The flag is set by hand, with no session behind it. Tests that expect a character to
        // take the camera as the local player use this in place of MakeCharacter.
        character->GetActionSet().m_localPlayer = 1;
        return character;
    }

    ResourceTest::TempTree tree;
    RecordingScripts* scripts = nullptr;
    Game* game = nullptr;
    AchievementsManager* achievements = nullptr;
};

TEST_F(SpecialActionsTest, BothTablesHoldTheSpecialHandlersAndTableBHasNoVoice)
{
    const struct {
        int32_t id;
        ActionHandler a;
        ActionHandler b;
    } rows[] = {{ACTION_ULTRA, &UltraAction, &UltraAction},
                {ACTION_ULTRA_2, &UltraAction, &UltraAction},
                {ACTION_CINEMATIC, &CinematicAction, &CinematicAction},
                {ACTION_WARP, &WarpAction, &WarpAction},
                {ACTION_CAMERA_POSE, &CameraPoseAction, &CameraPoseAction},
                {ACTION_SCRIPTED_ATTACK, &ScriptedAttackAction, &ScriptedAttackAction},
                {ACTION_SAY, &SayAction, nullptr}};
    for (const auto& row : rows) {
        EXPECT_EQ(GetHandler(HandlerTable::A, row.id), row.a) << row.id;
        EXPECT_EQ(GetHandler(HandlerTable::B, row.id), row.b) << row.id;
    }
}

TEST_F(SpecialActionsTest, AnUltraWithoutDurationOrCameraPathLastsFourSecondsAndCountsOnTheDrivingMachineOnly)
{
    // A remote ultra plays in full, with the same effects and length, yet leaves the statistic at
    // 0, as the machine that drives the character does the counting.
    const struct {
        bool remote;
        int32_t counted;
    } cases[] = {{false, 1}, {true, 0}};
    for (const auto& c : cases) {
        // Set back to 0 in each round, or the local round's count of 1 would show up in the remote
        // one.
        TestSupport::MakeAchievement(*achievements, "Stat/UltrasLaunched")->SetIntStat(0);
        // Parameter 0 is 0 and no camera path file is written, so neither can give a duration and
        // the ultra falls back to its own 4 s.
        Data(5, ACTION_ULTRA, {1}, {0.0f})->Script = EngineString("Boom()");
        Ready();
        Character* character = MakeCharacter(5);
        ActionSet& set = character->GetActionSet();
        // The remote round makes no request: the action's bit in the remote mask is enough for the
        // next update to start it.
        if (c.remote) {
            set.m_remoteDriven = 1;
            set.m_remoteMask = ActionMask::Bit(ACTION_ULTRA);
        } else {
            Request(character, ACTION_ULTRA, FloatWord(1.0f), FloatWord(2.0f));
        }
        // A step of no time starts the action with nothing elapsed, so the steps counted below add
        // up to exact times.
        Step(character, 0.0f);
        ASSERT_EQ(StateOf(set, ACTION_ULTRA), STATE_ACTIVE) << c.remote;
        EXPECT_EQ(scripts->Count("Boom()"), 1);
        EXPECT_EQ(scripts->Count("LaunchActionFX(23, 'Bip01 Spine1', 5, 10.000000)"), 1);
        // Word 1 of the handler's words holds the id of the camera path instance; 0 here means
        // that none was made.
        EXPECT_EQ(set.FindRunning(ACTION_ULTRA)->m_handlerWords[1], 0u);
        // Over in the update its elapsed time reaches 4 s.
        for (int i = 0; i < 31; ++i)
            Step(character, 0.125f);
        // 31 steps of 0.125 s make 3.875 s, still short of 4 s; the 32nd step below reaches it.
        EXPECT_EQ(StateOf(set, ACTION_ULTRA), STATE_ACTIVE) << c.remote;
        Step(character, 0.125f);
        EXPECT_NE(StateOf(set, ACTION_ULTRA), STATE_ACTIVE) << c.remote;
        EXPECT_EQ(Stat("Stat/UltrasLaunched"), c.counted) << c.remote;
        EXPECT_EQ(scripts->Count("StopActionFX(23, -1, 0.00)"), 1);
        set.Reset();
        // Cleared after the reset, so texts that the reset may run do not count in the next round.
        scripts->texts.clear();
    }
}

TEST_F(SpecialActionsTest, AnAcceptedUltraCameraPathSetsTheDurationARefusedOneKeepsTheActionsOwn)
{
    // A path of 2 frames a second lasts half its frame count in seconds: 6 frames give the
    // accepted ultra 3 s. The 8 frames of the other path would give 4 s, so a duration of 1.5 s
    // below can only be the action's own.
    tree.WriteLoose("models/americano/Attack_power_A_Cam.cam", TwoFpsPath(6));
    tree.WriteLoose("models/comunista/Attack_power_A_Cam.cam", TwoFpsPath(8));
    Data(97, ACTION_ULTRA, {1}, {1.5f});
    Data(96, ACTION_ULTRA, {1}, {1.5f});
    Ready();
    Character* owner = Local(97);
    owner->GetActionSet().Request(ACTION_ULTRA);
    Step(owner, 0.0f);
    Action* accepted = owner->GetActionSet().FindRunning(ACTION_ULTRA);
    ASSERT_NE(accepted, nullptr);
    EXPECT_FLOAT_EQ(accepted->m_duration, 3.0f);
    // The id is copied because the action is gone by the time the last check looks the instance up
    // again.
    const uint32_t acceptedId = accepted->m_handlerWords[1];
    CameraPathInstance* running = CameraPath::FindInstance(acceptedId);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(game->GetUltraCameraNode()->instance, running);
    // A lower creature type cannot take the camera: its ultra keeps parameter 0's 1.5 s, and its
    // instance plays on its own and goes with the action.
    Character* refused = Local(96);
    refused->GetActionSet().Request(ACTION_ULTRA);
    Step(refused, 0.0f);
    Action* ultra = refused->GetActionSet().FindRunning(ACTION_ULTRA);
    ASSERT_NE(ultra, nullptr);
    EXPECT_FLOAT_EQ(ultra->m_duration, 1.5f);
    const uint32_t own = ultra->m_handlerWords[1];
    ASSERT_NE(CameraPath::FindInstance(own), nullptr);
    Step(refused, 0.125f);
    // The instance is looked up by id each time instead of through a kept pointer, since it goes
    // away together with its action.
    EXPECT_GT(CameraPath::FindInstance(own)->time, 0.0f);
    // One step has already passed, so about 1.375 s remain; the tolerance covers that one step of
    // difference.
    EXPECT_NEAR(RunOut(refused, ACTION_ULTRA), 1.5f, 0.126f);
    EXPECT_EQ(CameraPath::FindInstance(own), nullptr);
    // The end of the refused ultra must leave the node alone: the instance on it belongs to the
    // other character.
    EXPECT_EQ(game->GetUltraCameraNode()->instance, running);
    // The accepted one hands the camera back when it is over.
    RunOut(owner, ACTION_ULTRA);
    EXPECT_EQ(game->GetUltraCameraNode()->instance, nullptr);
    EXPECT_EQ(CameraPath::FindInstance(acceptedId), nullptr);
}

TEST_F(SpecialActionsTest, ACinematicFacesItsHeadingCodeLastsItsTenthsOrItsAnimationAndLoopsAShorterOne)
{
    // The fields code, index and tenths go into the request; duration, played and looped are what
    // must come of them.
    struct Case {
        const char* what;
        std::vector<int32_t> animations;
        int32_t code, index, tenths;
        float duration;
        int32_t played;  // -1: none
        bool looped;
    };
    // With 25 tenths the cinematic lasts 2.5 s, longer than the 1 s animation, which therefore
    // loops. Without tenths the animation's own length counts and it plays once. An index past a
    // list that has entries gives 0 s and not parameter 0, which serves an empty list.
    const Case cases[] = {
        {"code 127, 25 tenths", {3}, 127, 0, 25, 2.5f, 3, true},
        {"the animation's length", {3}, 0, 0, 0, 1.0f, 3, false},
        {"an index past the animations", {3}, 0, 1, 0, 0.0f, -1, false},
        {"no animations: parameter 0", {}, 0, 0, 0, 1.5f, -1, false},
    };
    for (const Case& c : cases) {
        Data(5, ACTION_CINEMATIC, c.animations, {1.5f});
        Ready();
        // The lengths are indexed by animation number, so four entries are needed for animation 3
        // to exist.
        Character* character = MakeCharacter(5, {1.0f, 1.0f, 1.0f, 1.0f});
        ActionSet& set = character->GetActionSet();
        // Word 0 packs the heading code with the animation index. Word 1 packs the camera switch,
        // here off, with the duration in tenths of a second.
        Request(character, ACTION_CINEMATIC, PackHalves(c.code, c.index), PackHalves(0, c.tenths));
        Step(character, 0.0f);
        const Action* action = set.FindRunning(ACTION_CINEMATIC);
        ASSERT_NE(action, nullptr) << c.what;
        EXPECT_FLOAT_EQ(action->m_duration, c.duration) << c.what;
        // Both request words read 0 once the action has started, even in the first case, which
        // sent values in each of them.
        EXPECT_EQ(action->m_params[0], 0u) << c.what;
        EXPECT_EQ(action->m_params[1], 0u) << c.what;
        // 127 units are a whole turn: the same facing as 0.
        EXPECT_NEAR(std::remainder(character->GetHeading(), 360.0f), 0.0f, 1e-3f) << c.what;
        // Heading 0 looks along +y; a heading of 90 looks along +x, as the scripted attack below
        // shows.
        EXPECT_NEAR(set.m_facingDirection.y, 1.0f, 1e-5f) << c.what;
        const auto plays = Calls(character, CallKind::Play);
        if (c.played < 0) {
            EXPECT_TRUE(plays.empty()) << c.what;
        } else {
            ASSERT_FALSE(plays.empty()) << c.what;
            EXPECT_EQ(plays.back().animation, c.played) << c.what;
            EXPECT_EQ(plays.back().looped, c.looped) << c.what;
        }
        // This step is not counted by RunOut and makes up for the one that passing the duration
        // costs: 1 s is exceeded at 1.125 s, which is 8 counted steps or 1 s. A duration of 0 is
        // over within this step, so RunOut answers 0.
        Step(character, 0.125f);
        EXPECT_EQ(set.m_rotationFactor, 0.0f) << c.what;
        // Over once its elapsed time exceeds the duration (steps of 0.125 s from 0.125 s).
        EXPECT_NEAR(RunOut(character, ACTION_CINEMATIC), c.duration, 1e-4f) << c.what;
        set.Reset();
    }
}

TEST_F(SpecialActionsTest, ACinematicWithTheCameraTakesTheMissionEndPathForAPlayerTypesAnimationTwo)
{
    // The two paths differ in length so that the duration tells which was taken: 4 frames give 2 s
    // and 6 frames give 3 s.
    tree.WriteLoose("models/comunista/MissionFail.cam", TwoFpsPath(4));
    tree.WriteLoose("models/comunista/MissionEnd.cam", TwoFpsPath(6));
    // Type 96 takes the fail path for index 0 and the end path for index 2. Type 5 has no path
    // with the same index 2, so its duration stays at parameter 0's 0.5 s.
    const struct {
        int32_t type, index;
        float duration;
    } cases[] = {{96, 0, 2.0f}, {96, 2, 3.0f}, {5, 2, 0.5f}};
    for (const auto& c : cases) {
        Data(c.type, ACTION_CINEMATIC, {}, {0.5f});
        Ready();
        Character* character = Local(c.type);
        // The first half of word 1 is 1 here, which asks for the camera; no tenths are sent, so
        // they cannot hide the path's length.
        Request(character, ACTION_CINEMATIC, PackHalves(0, c.index), PackHalves(1, 0));
        Step(character, 0.0f);
        const Action* action = character->GetActionSet().FindRunning(ACTION_CINEMATIC);
        ASSERT_NE(action, nullptr);
        EXPECT_FLOAT_EQ(action->m_duration, c.duration) << c.type << " " << c.index;
        const uint32_t id = action->m_handlerWords[1];
        CameraPathInstance* instance = CameraPath::FindInstance(id);
        // This holds for type 5 too, where both sides are null; the next check tells the two
        // situations apart.
        EXPECT_EQ(game->GetUltraCameraNode()->instance, instance);
        EXPECT_EQ(instance != nullptr, c.type == 96);
        // Stopping from outside, well before the duration is over, must free the camera and the
        // instance just as a normal end does.
        character->GetActionSet().StopAction(ACTION_CINEMATIC);
        EXPECT_EQ(game->GetUltraCameraNode()->instance, nullptr);
        EXPECT_EQ(CameraPath::FindInstance(id), nullptr);
        character->GetActionSet().Reset();
    }
}

TEST_F(SpecialActionsTest, ACameraPoseByStageLoopsShortAnimationsLaunchesItsEffectOnceAtItsTime)
{
    struct Case {
        int32_t stage;
        float duration;
        int32_t played;  // -1: none
        bool looped;
    };
    // Animations 10 (0.3 s) and 11 (2 s); stage 2 is past them.
    const Case cases[] = {{0, 0.5f, 10, true}, {1, 2.0f, 11, false}, {2, 0.5f, -1, false}};
    for (const Case& c : cases) {
        ActionData* data = Data(5, ACTION_CAMERA_POSE, {10, 11}, {0.0f, 0.25f, 0.25f, 0.25f});
        data->Script = EngineString("Pose()");
        Ready();
        // Twelve entries make animations 10 and 11 valid; the two that matter get lengths on
        // either side of the 0.5 s minimum.
        std::vector<float> lengths(12, 1.0f);
        lengths[10] = 0.3f;
        lengths[11] = 2.0f;
        Character* character = MakeCharacter(5, lengths);
        ActionSet& set = character->GetActionSet();
        // Word 1 carries the stage, which picks the animation and the effect time and is also
        // stored on the character.
        Request(character, ACTION_CAMERA_POSE, 0, uint32_t(c.stage));
        Step(character, 0.0f);
        const Action* action = set.FindRunning(ACTION_CAMERA_POSE);
        ASSERT_NE(action, nullptr) << c.stage;
        // A pose lasts at least 0.5 s. The 0.3 s animation is looped to fill that, the 2 s
        // animation plays once at full length, and a stage with no animation lasts the minimum.
        EXPECT_FLOAT_EQ(action->m_duration, c.duration) << c.stage;
        EXPECT_EQ(character->Stage, c.stage);
        const auto plays = Calls(character, CallKind::Play);
        if (c.played < 0) {
            EXPECT_TRUE(plays.empty()) << c.stage;
        } else {
            ASSERT_FALSE(plays.empty()) << c.stage;
            EXPECT_EQ(plays.back().animation, c.played) << c.stage;
            EXPECT_EQ(plays.back().looped, c.looped) << c.stage;
        }
        const std::string launch = "LaunchActionFX(49, 'Bip01 Spine1', " + std::to_string(c.stage) + ", 10.000000)";
        // Parameter s + 1 (0.25 s) is the effect's time: not yet at 0.125 s, once past it.
        Step(character, 0.125f);
        EXPECT_EQ(scripts->Count(launch), 0) << c.stage;
        EXPECT_EQ(scripts->Count("Pose()"), 0) << c.stage;
        // Elapsed time goes from 0.125 s to 0.375 s and so passes 0.25 s; the effect and the
        // data's script both run in this step.
        Step(character, 0.25f);
        EXPECT_EQ(scripts->Count(launch), 1) << c.stage;
        EXPECT_EQ(scripts->Count("Pose()"), 1) << c.stage;
        // The 0.375 s stepped above is added because RunOut counts just its own time.
        EXPECT_NEAR(RunOut(character, ACTION_CAMERA_POSE) + 0.375f, c.duration, 0.126f) << c.stage;
        EXPECT_EQ(scripts->Count(launch), 1) << c.stage;
        Step(character, 0.125f);
        // At least one stop is asked for instead of exactly one, so sending it again at a later
        // step is allowed.
        EXPECT_GE(scripts->Count("StopActionFX(49, " + std::to_string(c.stage) + ", 0.00)"), 1) << c.stage;
        set.Reset();
        scripts->texts.clear();
    }
}

TEST_F(SpecialActionsTest, ABossOfAnotherMachinePlaysItsStagesCameraPathHereAndHandsTheCameraBack)
{
    tree.WriteLoose("models/Boss_Marte/spawn.cam", TwoFpsPath(3));
    Data(28, ACTION_CAMERA_POSE, {10, 11}, {1.0f});
    Ready();
    // Made without the local player flag: the boss takes the camera although this machine does not
    // drive it.
    Character* boss = MakeCharacter(28, std::vector<float>(12, 0.25f));
    ActionSet& set = boss->GetActionSet();
    set.m_remoteDriven = 1;
    set.m_remoteMask = ActionMask::Bit(ACTION_CAMERA_POSE);
    Step(boss, 0.0f);
    const Action* pose = set.FindRunning(ACTION_CAMERA_POSE);
    ASSERT_NE(pose, nullptr);
    // The path of 3 frames would last 1.5 s, yet the pose keeps its 0.5 s minimum over the 0.25 s
    // animation. Unlike an ultra, a pose does not take its duration from the path.
    EXPECT_FLOAT_EQ(pose->m_duration, 0.5f);
    // Stage 0's path plays on the ultra camera of this machine too, and leaves it with the pose.
    const uint32_t id = pose->m_handlerWords[1];
    ASSERT_NE(CameraPath::FindInstance(id), nullptr);
    EXPECT_EQ(game->GetUltraCameraNode()->instance, CameraPath::FindInstance(id));
    // Clearing the bit stands for the driving machine no longer reporting the pose. The camera is
    // checked after RunOut has seen the main phase end.
    set.m_remoteMask = 0;
    RunOut(boss, ACTION_CAMERA_POSE);
    EXPECT_EQ(game->GetUltraCameraNode()->instance, nullptr);
    EXPECT_EQ(CameraPath::FindInstance(id), nullptr);
}

TEST_F(SpecialActionsTest, AScriptedAttackTellsItsPhasesZeroTwentyOneTwentyTwoAndTwentyTwoAgainAtItsEnd)
{
    ActionData* data = Data(5, ACTION_SCRIPTED_ATTACK, {4, 5, 6}, {2.0f, 0.0f, 0.0f, 0.5f, 0.0f});
    data->Script = EngineString("Phase()");
    Ready();
    // Animations 4, 5 and 6 last 0.5 s, 0.5 s and 0.25 s. They belong to the three phases in that
    // order.
    Character* character = MakeCharacter(5, {1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.25f});
    ActionSet& set = character->GetActionSet();
    // Word 0 is the heading in degrees as a float, not a packed code as in the cinematic.
    Request(character, ACTION_SCRIPTED_ATTACK, FloatWord(90.0f), 0);
    Step(character, 0.0f);
    // The phase number is put in front of the data's script as a local variable, so one script can
    // tell the phases apart.
    EXPECT_EQ(scripts->texts.front(), "local state = 0;Phase()");
    EXPECT_EQ(StateOf(set, ACTION_SCRIPTED_ATTACK), STATE_ACTIVE);
    EXPECT_NEAR(character->GetHeading(), 90.0f, 1e-3f);
    // Parameter 4 of 0: the character walks where it faces.
    Step(character, 0.125f);
    EXPECT_NEAR(set.m_moveDirection.x, 1.0f, 1e-4f);
    // The time is how long the phase before lasts; the state, animation and loop flag describe the
    // phase entered after it.
    struct Phase {
        float seconds;
        int32_t state;
        int32_t animation;
        bool looped;
    };
    // The second phase lasts at least parameter 0 (2 s) and loops its shorter animation.
    const Phase phases[] = {{0.5f, STATE_ACTIVE + 1, 5, true}, {2.0f, STATE_ACTIVE + 2, 6, false}};
    // Starts at one step because the walking check above has already used 0.125 s of the first
    // phase.
    float inPhase = 0.125f;
    for (const Phase& phase : phases) {
        // Three more steps finish the first phase of 0.5 s; the second takes 16 steps for its 2 s.
        while (inPhase < phase.seconds) {
            Step(character, 0.125f);
            inPhase += 0.125f;
        }
        EXPECT_EQ(StateOf(set, ACTION_SCRIPTED_ATTACK), phase.state);
        // The later phases blend into their animations, so Blend calls are read here and not Play
        // calls.
        const auto blends = Calls(character, CallKind::Blend);
        ASSERT_FALSE(blends.empty());
        EXPECT_EQ(blends.back().animation, phase.animation);
        EXPECT_EQ(blends.back().looped, phase.looped);
        EXPECT_EQ(scripts->texts.back(), "local state = " + std::to_string(phase.state) + ";Phase()");
        inPhase = 0.0f;
    }
    EXPECT_EQ(scripts->Count("StopActionFX(48, -1, 0.00)"), 1);  // the last animation began
    // The last animation lasts 0.25 s, so this one step ends the attack. It tells phase 22 a
    // second time and stops the effect once more.
    Step(character, 0.25f);
    EXPECT_EQ(scripts->Count("local state = 22;Phase()"), 2);
    EXPECT_EQ(scripts->Count("StopActionFX(48, -1, 0.00)"), 2);
    EXPECT_NE(StateOf(set, ACTION_SCRIPTED_ATTACK), STATE_ACTIVE + 2);
    EXPECT_EQ(scripts->Count("local state = 0;Phase()"), 1);
    EXPECT_EQ(scripts->Count("local state = 21;Phase()"), 1);
}

TEST_F(SpecialActionsTest, AScriptedAttackWithoutAnimationsEndsAtOnce)
{
    // The 2 s minimum of the second phase does not keep the attack alive when there is no
    // animation to play.
    Data(5, ACTION_SCRIPTED_ATTACK, {}, {2.0f})->Script = EngineString("Phase()");
    Ready();
    Character* character = MakeCharacter(5);
    character->GetActionSet().Request(ACTION_SCRIPTED_ATTACK);
    Step(character, 0.0f);
    EXPECT_NE(StateOf(character->GetActionSet(), ACTION_SCRIPTED_ATTACK), STATE_ACTIVE);
    // Not even the opening phase is told, so a script never sees a start without an end.
    EXPECT_EQ(scripts->Count("local state = 0;Phase()"), 0);
}

TEST_F(SpecialActionsTest, TheVoiceCommandPlaysThePhraseOfWordZerosTwoLowBitsForASecond)
{
    // The two low bits pick the phrase: 6 is binary 110 and gives 2, need_backup; 7 is 111 and
    // gives 3, join. Higher bits are ignored.
    const struct {
        uint32_t word;
        const char* phrase;
    } cases[] = {{0, "regroup"}, {1, "need_health"}, {6, "need_backup"}, {7, "join"}};
    // The data has neither animations nor parameters, so the one second comes from the handler
    // itself.
    Data(96, ACTION_SAY, {}, {});
    Ready();
    for (const auto& c : cases) {
        Character* character = MakeCharacter(96);
        Request(character, ACTION_SAY, c.word, 0);
        Step(character, 0.0f);
        // The whole list is compared, so a second phrase or any other text in the same step would
        // fail too.
        EXPECT_EQ(scripts->texts, std::vector<std::string>{std::string("this._L.Play3D('") + c.phrase + "')"});
        EXPECT_NEAR(RunOut(character, ACTION_SAY), 1.0f, 0.001f) << c.word;
        character->GetActionSet().Reset();
        scripts->texts.clear();
    }
    // A boss has no voice: its table declines the request.
    Data(30, ACTION_SAY, {}, {});
    Ready();
    // Data for the action is registered for this type as well, so the silence comes from the
    // table's empty entry and not from missing data.
    Character* boss = MakeCharacter(30);
    Request(boss, ACTION_SAY, 2, 0);
    Step(boss, 0.0f);
    EXPECT_TRUE(scripts->texts.empty());
}

} // namespace
} // namespace ActionTests
