// Hit reactions, death, spawn and fade-out on characters with recording skinned models: the hit
// script's position and rotation, the knock-down's slide, the death animation by kind and
// direction, the corpse's stay and fade, the drop, a boss's death with its camera path, the
// appearance and the fade-out. A recording script manager keeps every text the actions run.
#include "ActionTestSupport.h"
#include "RecordingScripts.h"

#include "ResourceTestSupport.h"
#include "engine/model/SkinModel.h"
#include "engine/render/Material.h"
#include "engine/resource/FileSystem.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionWords.h"
#include "game/render/QuorlMaterial.h"
#include "game/session/Game.h"
#include "game/world/GameCameras.h"
#include "platform/Random15.h"

#include <string>

namespace ActionTests {
namespace {

// Counts how often a death is carried through to OnDie and still calls Character::OnDie, so the
// ordinary handling runs as well. The tests compare the count with exactly 1, which catches a
// death that ends twice as well as one that never ends.
class CountingCharacter : public Character {
    TESSALY_CLASS(CountingCharacter)

public:
    void OnDie() override
    {
        ++dies;
        Character::OnDie();
    }
    int dies = 0;
};

// Characters on one shared skin master, driven by hand. Make() ties a character's model to that
// master, Request() asks for an action with its two words, and Step() moves the set on. The
// outcome is then read from the recorded texts, the model's calls, the material's alpha and the
// count of deaths.
class LifeActionsTest : public ActionFixture {
protected:
    // SetUp() later asks GetPlugin for the SkinModel and the QuorlMaterial registered here, so
    // both have to be in this list.
    void RegisterMore() override
    {
        Tessaly::RegisterPlugin<CountingCharacter>(root);
        // The file system is rooted in the temporary tree, so a camera path that a test writes
        // with WriteLoose is found under its relative name.
        Tessaly::RegisterPluginObject(new Tessaly::FileSystem(tree.Base().c_str()), root);
        // The ultra camera node holds its owner as an Entity.
        Tessaly::RegisterPlugin<Tessaly::Entity>(root);
        Tessaly::RegisterPlugin<GameCamera>(root);
        Tessaly::RegisterPlugin<Tessaly::GameCameraNode>(root);
        Tessaly::RegisterPlugin<Tessaly::UltraCameraNode>(root);
        game = Tessaly::RegisterPlugin<Game>(root);
        Tessaly::RegisterPlugin<Tessaly::SkinModel>(root);
        Tessaly::RegisterPlugin<Tessaly::QuorlMaterial>(root);
    }
    void SetUp() override
    {
        ActionFixture::SetUp();
        scripts = new RecordingScripts();
        // A fixed seed makes the random animation choices repeat from run to run. The tests still
        // avoid relying on a particular pick.
        platform::SeedRandom15(1);
        // The models' master holds the game's surface material; each model makes its own copy.
        skinMaster = Tessaly::GetPlugin<Tessaly::SkinModel>();
        auto* material = Tessaly::GetPlugin<Tessaly::QuorlMaterial>();
        skinMaster->SetMaterialCB(Tessaly::SValue(static_cast<Tessaly::Scriptable*>(material)), 0);
        // Gives up the fixture's own reference to the material once the master has been handed it.
        // The reference to skinMaster is kept until TearDown().
        material->Release();
    }
    // The order matters: the models let go of the master before its reference is released, and the
    // script manager goes last, so it is still there while the base fixture takes the characters
    // down.
    void TearDown() override
    {
        for (TestSupport::RecordingSkinModel* model : models)
            model->SetMaster(nullptr);
        skinMaster->Release();
        ActionFixture::TearDown();
        scripts->Release();
    }
    // Positions carry the meaning here: animations are added in list order, which is the order the
    // handlers index them by, and params[i] becomes parameter i. For example {2.0f, 0.5f} sets
    // parameter 0 to 2 and parameter 1 to 0.5, and leaves the others as Register() made them.
    ActionData* RegisterWith(int32_t type, int32_t id, std::vector<int32_t> animations, std::vector<float> params,
                             int32_t priority = 5)
    {
        ActionData* data = Register(type, id, priority);
        for (int32_t animation : animations)
            data->AddAnimation(animation);
        for (std::size_t i = 0; i < params.size(); ++i)
            data->SetParam(int32_t(i), params[i]);
        return data;
    }
    // `animations` holds lengths in seconds indexed by animation number, so a test that plays
    // animation 10 has to pass at least 11 entries.
    CountingCharacter* Make(int32_t type, std::vector<float> animations)
    {
        CountingCharacter* character = MakeCharacter<CountingCharacter>(type, std::move(animations));
        character->GetSkinModel()->SetMaster(skinMaster);
        return character;
    }
    // The two words are raw 32-bit values whose reading depends on the action: the hit and the
    // knock-down take floats through FloatWord, the death takes pairs of halves through
    // PackHalves.
    static void Request(Character* character, int32_t id, uint32_t word0, uint32_t word1)
    {
        const uint32_t words[2] = {word0, word1};
        character->GetActionSet().Request(id, words);
    }
    // One update of a non-player set of `dt` (0.125 s or more resolves each time).
    static void Step(Character* character, float dt) { character->GetActionSet().Update(dt, false); }
    // A model without a material instance counts as fully opaque, so a check for 1 holds whether
    // or not a fade has created one.
    static float Alpha(Character* character)
    {
        const Tessaly::MaterialInstance* material = character->GetSkinModel()->GetMaterialInstance();
        return material ? material->Alpha : 1.0f;
    }
    // Looks at Play calls alone and gives -1 when there were none. An animation started by a blend
    // does not show here, which is why the spawn test reads the Blend calls instead.
    static int32_t LastPlayed(Character* character)
    {
        auto calls = TestSupport::Recorded(character->GetSkinModel())->CallsOf(TestSupport::RecordingSkinModel::CallKind::Play);
        return calls.empty() ? -1 : calls.back().animation;
    }

    RecordingScripts* scripts = nullptr;
    Tessaly::SkinModel* skinMaster = nullptr;
    ResourceTest::TempTree tree;
    Game* game = nullptr;
};

TEST_F(LifeActionsTest, BothTablesHoldTheHitSpawnFadeAndDeathHandlersWithTheBossDeathInTableB)
{
    const struct {
        int32_t id;
        ActionHandler a;
        ActionHandler b;
    } rows[] = {{ACTION_GET_HIT, &GetHitAction, &GetHitAction},  {ACTION_KNOCKDOWN, &KnockdownAction, &KnockdownAction},
                {ACTION_SPAWN, &SpawnAction, &SpawnAction},      {ACTION_FADE_OUT, &FadeOutAction, &FadeOutAction},
                {ACTION_DIE, &DieAction, &BossDieAction}};
    for (const auto& row : rows) {
        EXPECT_EQ(GetHandler(HandlerTable::A, row.id), row.a) << row.id;
        EXPECT_EQ(GetHandler(HandlerTable::B, row.id), row.b) << row.id;
    }
}

TEST_F(LifeActionsTest, AHitFromTheSideRunsTheScriptHalfTheWidthBehindTurnedToTheHitAndLaunchesItsEffect)
{
    // Animations 2 and 3 both last 0.5 s, so the duration checked at the end is the same whichever
    // of them is picked.
    ActionData* data = RegisterWith(5, ACTION_GET_HIT, {2, 3}, {});
    data->Script = EngineString("Splash()");
    Ready();
    Character* character = Make(5, {1.0f, 1.0f, 0.5f, 0.5f});
    character->CharSize = {1.2f, 1.8f};
    character->Pos = {2.0f, 0.0f, 3.0f};
    Request(character, ACTION_GET_HIT, FloatWord(1.0f), FloatWord(0.0f));
    Step(character, 0.0f);
    // The two words are the hit's direction, here (1, 0). Half the width of 1.2 is 0.6, taken off
    // along that direction: x = 2 - 0.6 = 1.4, with z staying 3. The rotation is a quarter turn
    // about y, whose sine and cosine of 45 degrees are both 0.707107. The locals are put in front
    // of the data's Script in a single text, so the whole string has to match.
    EXPECT_EQ(scripts->Count("local _pos=Vector3(1.4,0,3);local _rot=Quaternion(0,0.707107,0,0.707107);Splash()"), 1)
        << (scripts->texts.empty() ? "" : scripts->texts[0]);
    EXPECT_EQ(scripts->Count("LaunchActionFX(11, 'Bip01 Spine1', -1, 10.000000)"), 1);
    EXPECT_EQ(StateOf(character->GetActionSet(), ACTION_GET_HIT), STATE_ACTIVE);
    EXPECT_FLOAT_EQ(character->GetActionSet().FindRunning(ACTION_GET_HIT)->m_duration, 0.5f);
}

TEST_F(LifeActionsTest, AHitWithoutAnimationsLaunchesItsEffectAndIsFinishedByItsFirstUpdate)
{
    RegisterWith(5, ACTION_GET_HIT, {}, {});
    Ready();
    Character* character = Make(5, {});
    Request(character, ACTION_GET_HIT, FloatWord(0.0f), FloatWord(1.0f));
    Step(character, 0.0f);
    EXPECT_EQ(scripts->Count("LaunchActionFX(11, 'Bip01 Spine1', -1, 10.000000)"), 1);
    // Finished by its start, it has its last update in the same pass and leaves the list.
    EXPECT_EQ(character->GetActionSet().FindRunning(ACTION_GET_HIT), nullptr);
    EXPECT_FALSE(character->GetActionSet().IsRunning(ACTION_GET_HIT));
}

TEST_F(LifeActionsTest, AKnockDownSlidesBackwardsTowardItsFactorAndGetsUpWithoutMovingOrTurning)
{
    struct Case {
        float param;
        float factors[4];
    };
    // The fall lasts 1 s and the factor goes from 1 to the parameter p with the square of the
    // time: 1 + (p - 1) * t * t. For p = 3 at t = 0.25 that is 1 + 2 * 0.0625 = 1.125, and at t =
    // 0.75 it is 2.125. For p = 0 at t = 0.5 it is 1 - 0.25 = 0.75.
    const Case cases[] = {{3.0f, {1.125f, 1.5f, 2.125f, 3.0f}}, {0.0f, {0.9375f, 0.75f, 0.4375f, 0.0f}}};
    for (const Case& c : cases) {
        RegisterWith(5, ACTION_KNOCKDOWN, {0, 1}, {c.param});
        Ready();
        Character* character = Make(5, {1.0f, 0.5f});
        ActionSet& set = character->GetActionSet();
        // The first word is a heading in degrees. At 90 the character faces +x, so sliding
        // backwards means a move direction of -1 in x.
        Request(character, ACTION_KNOCKDOWN, FloatWord(90.0f), 0);
        Step(character, 0.0f);
        EXPECT_NEAR(character->GetHeading(), 90.0f, 1e-3f);
        for (float factor : c.factors) {
            Step(character, 0.25f);
            EXPECT_NEAR(set.m_translationFactor, factor, 1e-4f) << c.param;
            EXPECT_EQ(set.m_rotationFactor, 0.0f);
            EXPECT_NEAR(set.m_moveDirection.x, -1.0f, 1e-4f);
        }
        // The fourth step completes the 1 s fall: the state has moved on to getting up, while the
        // factor still holds the fall's last value. The next update brings it to 0.
        EXPECT_EQ(StateOf(set, ACTION_KNOCKDOWN), STATE_ACTIVE + 1);
        EXPECT_EQ(LastPlayed(character), 1);
        Step(character, 0.25f);
        EXPECT_EQ(set.m_translationFactor, 0.0f);
        EXPECT_EQ(set.m_rotationFactor, 0.0f);
        // Ends the get-up before the next case registers data for the same type and id.
        set.Reset();
    }
}

// With a length of 0 there is no fraction of the fall to compute, so the factor has to be the full
// parameter after the first update that follows the start.
TEST_F(LifeActionsTest, AZeroLengthFallReachesItsFactorAtOnce)
{
    RegisterWith(5, ACTION_KNOCKDOWN, {0}, {3.0f});
    Ready();
    Character* character = Make(5, {0.0f});
    Request(character, ACTION_KNOCKDOWN, FloatWord(0.0f), 0);
    Step(character, 0.0f);
    Step(character, 0.125f);
    EXPECT_FLOAT_EQ(character->GetActionSet().m_translationFactor, 3.0f);
}

TEST_F(LifeActionsTest, TheDeathAnimationFollowsTheKindAndTheBlowsDirection)
{
    struct Case {
        int32_t type;
        int32_t kind;
        int32_t direction;
        int32_t count;
        int32_t played;
    };
    // Columns are type, kind, direction code, number of animations and expected index. Kind 1 with
    // eight animations picks by direction: 4 gives 4, 2 gives 5 and 6 gives 3. With five
    // animations, with kind 0, or for types 31 and 96, it falls back to index 0. Kind 5 gives
    // index 1 for type 22 and index 0 for type 5.
    const Case cases[] = {
        {5, 1, 4, 8, 4}, {5, 1, 2, 8, 5}, {5, 1, 6, 8, 3}, {5, 1, 4, 5, 0}, {5, 0, 4, 8, 0},
        {31, 1, 4, 8, 0}, {96, 1, 4, 8, 0}, {22, 5, 0, 8, 1}, {5, 5, 0, 8, 0},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> animations;
        for (int32_t i = 0; i < c.count; ++i)
            animations.push_back(10 + i);
        // Animation numbers start at 10, so the number played is 10 plus the index. This keeps an
        // index from being mistaken for an animation number.
        RegisterWith(c.type, ACTION_DIE, animations, {1.0f, 0.5f});
        Ready();
        Character* character = Make(c.type, std::vector<float>(20, 1.0f));
        Request(character, ACTION_DIE, PackHalves(c.kind, 0), PackHalves(c.direction, 0));
        Step(character, 0.0f);
        EXPECT_EQ(LastPlayed(character), 10 + c.played) << c.type << " kind " << c.kind << " code " << c.direction;
        character->GetActionSet().Reset();
    }
}

TEST_F(LifeActionsTest, AShatteredBodyVanishesInTheFirstUpdateAndTheCharacterIsRemoved)
{
    RegisterWith(5, ACTION_DIE, {10, 11, 12}, {1.0f, 0.5f});
    Ready();
    CountingCharacter* character = Make(5, {1.0f});
    // Kind 3 is the shattering death. No animation is played, and the 1 s stay in parameter 0 is
    // passed over: the start alone removes nothing, and the first update with time in it does.
    Request(character, ACTION_DIE, PackHalves(3, 0), 0);
    Step(character, 0.0f);
    EXPECT_EQ(LastPlayed(character), -1);
    EXPECT_EQ(character->dies, 0);
    Step(character, 0.125f);
    EXPECT_EQ(Alpha(character), 0.0f);
    EXPECT_EQ(character->dies, 1);
}

TEST_F(LifeActionsTest, TheCorpseStaysItsTimeThenFadesAndTheLootDropsOnceAtTheEarlierOfItsTimeAndTheAnimationsEnd)
{
    struct Case {
        float dropAt;
        float droppedBy;
    };
    // Parameter 0 is the stay, parameter 1 the drop's time. The animation lasts 1 s, so a drop set
    // for 0.5 comes at 0.5, while one set for 5 is brought forward to the animation's end at 1.
    for (const Case& c : {Case{0.5f, 0.5f}, Case{5.0f, 1.0f}}) {
        RegisterWith(5, ACTION_DIE, {10}, {2.0f, c.dropAt});
        Ready();
        CountingCharacter* character = Make(5, std::vector<float>(11, 1.0f));
        // The second half of the first word, 7, comes back as the second argument of the Drop
        // text.
        Request(character, ACTION_DIE, PackHalves(1, 7), 0);
        Step(character, 0.0f);
        const std::string drop = "Drop(0,7)";
        float t = 0.0f;
        // The check comes before the step, so the drop is proven absent at each quarter second up
        // to the expected one. The 0.01 margin keeps the loop from running once more at the
        // expected time itself.
        while (t < c.droppedBy - 0.01f) {
            EXPECT_EQ(scripts->Count(drop), 0) << t;
            Step(character, 0.25f);
            t += 0.25f;
        }
        EXPECT_EQ(scripts->Count(drop), 1) << c.dropAt;
        // The animation's 1 s plus the stay of 2 s keep the body opaque up to and including t = 3.
        while (t < 2.99f) {
            Step(character, 0.25f);
            t += 0.25f;
            EXPECT_EQ(Alpha(character), 1.0f) << t;
        }
        EXPECT_EQ(TestSupport::Recorded(character->GetSkinModel())->TimeFactor, 0.0f);
        // The fade takes as long as the stay, 2 s here: at t = 4 half of it is done and alpha is
        // 0.5, at t = 5 it is 0 and the character is removed.
        Step(character, 1.0f);
        EXPECT_NEAR(Alpha(character), 0.5f, 1e-4f);
        EXPECT_EQ(character->dies, 0);
        Step(character, 1.0f);
        EXPECT_EQ(Alpha(character), 0.0f);
        EXPECT_EQ(character->dies, 1);
        EXPECT_EQ(scripts->Count(drop), 1);
        // Without this the first case's Drop text would still be counted, and the second case's
        // checks for 0 would fail.
        scripts->texts.clear();
        character->GetActionSet().Reset();
    }
}

TEST_F(LifeActionsTest, ACorpseWithoutAStayIsGoneInItsFirstUpdateWithoutADivision)
{
    RegisterWith(5, ACTION_DIE, {10}, {0.0f, 0.5f});
    Ready();
    CountingCharacter* character = Make(5, std::vector<float>(11, 1.0f));
    Request(character, ACTION_DIE, PackHalves(1, 0), 0);
    Step(character, 0.0f);
    // The step is exactly the animation's length, so the corpse's time starts at 0. A longer one
    // would miss the case this test is for.
    Step(character, 1.0f);
    EXPECT_EQ(StateOf(character->GetActionSet(), ACTION_DIE), STATE_ACTIVE + 1);
    // No time past the animation: the formula would divide 0 by 0.
    Step(character, 0.0f);
    EXPECT_EQ(Alpha(character), 0.0f);
    EXPECT_EQ(character->dies, 1);
}

TEST_F(LifeActionsTest, ABossDeathLastsAnAcceptedCameraPathAndTheAnimationWhenRefused)
{
    // The two lengths tell the outcomes apart. The first path lasts 3 s against an animation of 2
    // s, so a duration of 3 shows that the path was accepted. The second path is longer still, so
    // a duration of 2 for the other boss shows that its path was not used.
    tree.WriteLoose("models/Boss_Cemetery/Death_Cam.cam", TwoFpsPath(6));
    tree.WriteLoose("models/Boss_Marte/death.cam", TwoFpsPath(10));
    RegisterWith(30, ACTION_DIE, {10}, {});
    RegisterWith(28, ACTION_DIE, {10}, {});
    Ready();
    game->onAllPluginsInit();
    CountingCharacter* boss = Make(30, std::vector<float>(11, 2.0f));
    boss->GetActionSet().Request(ACTION_DIE);
    Step(boss, 0.0f);
    Action* death = boss->GetActionSet().FindRunning(ACTION_DIE);
    ASSERT_NE(death, nullptr);
    EXPECT_FLOAT_EQ(death->m_duration, 3.0f);
    // The death keeps the id of its camera path instance in handler word 1, not a pointer.
    // FindInstance gives null once that instance is gone, so the id can be looked up at any time.
    CameraPathInstance* running = CameraPath::FindInstance(death->m_handlerWords[1]);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(game->GetUltraCameraNode()->instance, running);
    Step(boss, 0.25f);
    // The path stands at 0.01 after this update, not at the 0.25 s the action was stepped by.
    EXPECT_FLOAT_EQ(running->time, 0.01f);
    // The boss of the higher creature type holds the camera: a lower one's death keeps its animation.
    CountingCharacter* refused = Make(28, std::vector<float>(11, 2.0f));
    refused->GetActionSet().Request(ACTION_DIE);
    Step(refused, 0.0f);
    EXPECT_FLOAT_EQ(refused->GetActionSet().FindRunning(ACTION_DIE)->m_duration, 2.0f);
    EXPECT_EQ(game->GetUltraCameraNode()->instance, running);
    // The refused instance does not outlive the death.
    const uint32_t refusedPath = refused->GetActionSet().FindRunning(ACTION_DIE)->m_handlerWords[1];
    // The id was copied out while the death was still running, since the action can no longer be
    // found in the set once it has ended. The instance exists until then even though the camera
    // refused it.
    EXPECT_NE(CameraPath::FindInstance(refusedPath), nullptr);
    // 2.5 s runs past the 2 s animation, so this one step ends the refused death. The first boss
    // is not stepped, and its path has to keep the camera.
    Step(refused, 2.5f);
    EXPECT_EQ(refused->dies, 1);
    EXPECT_EQ(CameraPath::FindInstance(refusedPath), nullptr);
    EXPECT_EQ(game->GetUltraCameraNode()->instance, running);
}

TEST_F(LifeActionsTest, ADyingBossOnAnotherMachineTurnsToTheFacingItsDrivingMachineSent)
{
    RegisterWith(30, ACTION_DIE, {10}, {});
    Ready();
    Character* boss = Make(30, std::vector<float>(11, 2.0f));
    ActionSet& set = boss->GetActionSet();
    // Nothing is requested here: the death starts from its bit in the remote mask, as it would for
    // a character driven elsewhere. The sent facing (1, 0) is +x, which is a heading of 90
    // degrees.
    set.m_remoteDriven = 1;
    set.m_remoteFacingDirection = {1.0f, 0.0f};
    set.m_remoteMask = ActionMask::Bit(ACTION_DIE);
    Step(boss, 0.0f);
    EXPECT_NEAR(boss->GetHeading(), 90.0f, 1e-3f);
    EXPECT_NEAR(set.m_facingDirection.x, 1.0f, 1e-5f);
}

TEST_F(LifeActionsTest, TheSpawnPlaysARandomAnimationForItsLengthLessAQuarterAndLaunchesItsEffectByIndex)
{
    ActionData* data = RegisterWith(5, ACTION_SPAWN, {10, 11, 12}, {0.5f});
    data->Script = EngineString("Appear()");
    Ready();
    Character* character = Make(5, std::vector<float>(13, 2.0f));
    character->GetActionSet().Request(ACTION_SPAWN);
    Step(character, 0.0f);
    const Action* spawn = character->GetActionSet().FindRunning(ACTION_SPAWN);
    ASSERT_NE(spawn, nullptr);
    // The pick is random, so the index is read from the action and the other expectations follow
    // from it. Index 0, for instance, means animation 10 and a 1 in the effect's text, which
    // counts from one.
    const int32_t index = spawn->m_animIndex;
    // The animation's 2 s less 0.25 s.
    EXPECT_FLOAT_EQ(spawn->m_duration, 1.75f);
    EXPECT_EQ(scripts->Count("Appear()"), 1);
    EXPECT_EQ(scripts->Count(std::string("LaunchActionFX(12, 'Bip01 Spine1', ") + std::to_string(index + 1) +
                             ", 10.000000)"),
              1);
    // The spawn's animation is blended in, so it is looked for among the Blend calls.
    auto blends = TestSupport::Recorded(character->GetSkinModel())->CallsOf(TestSupport::RecordingSkinModel::CallKind::Blend);
    ASSERT_FALSE(blends.empty());
    EXPECT_EQ(blends.back().animation, 10 + index);
}

TEST_F(LifeActionsTest, TheFadeOutFadesOverItsTimeAndRemovesTheCharacter)
{
    // Parameter 0 is the fade's length and no animation is needed. Alpha falls evenly from the
    // start: 1 - 0.25 / 1 = 0.75 after the first quarter second, and 0 after the full second, when
    // the character is removed.
    RegisterWith(5, ACTION_FADE_OUT, {}, {1.0f});
    Ready();
    CountingCharacter* character = Make(5, {});
    character->GetActionSet().Request(ACTION_FADE_OUT);
    Step(character, 0.0f);
    Step(character, 0.25f);
    EXPECT_NEAR(Alpha(character), 0.75f, 1e-5f);
    Step(character, 0.75f);
    EXPECT_EQ(Alpha(character), 0.0f);
    EXPECT_EQ(character->dies, 1);
}

} // namespace
} // namespace ActionTests
