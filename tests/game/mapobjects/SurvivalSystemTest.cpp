// The survival wave director in the program's tree with frames of 1/60 s, the engine's generator
// seeded: its attributes, the wave table, the countdown, the batches and the queue, the counts, the
// wave's end, the modifiers, the boxes' weapons, the time limit, the end, its references and the
// client's part.
#include "MapObjectsFixture.h"

#include "engine/script/ScriptManager.h"
#include "game/mapobjects/PickupsBox.h"
#include "game/mapobjects/SurvivalSystem.h"
#include "game/online/AchievementsManager.h"
#include "platform/Random15.h"
#include "tests/support/LogCapture.h"

#include <limits>

// Drives a survival director through the main scene and checks what it does frame by frame. A test
// enters the spawners and boxes first, then the director, and calls Initialize() where names must
// resolve; Load then hands it a wave as Lua text. An accepted wave takes the director from idle to
// the countdown, then to the fight, and back to idle once it is beaten; a time limit or Finalize
// leads to the ending and the finished state instead. State is read from the director directly and
// through its script, which shares the counter NextWaves with the tests.
class Survival : public MapObjects {
protected:
    // 1/60 has no exact binary form, so sums of many steps drift a little; the timing checks
    // therefore allow a few steps of tolerance.
    static constexpr double kStep = 1.0 / 60.0;

    void SetUp() override
    {
        MapObjects::SetUp();
        game->GameMode = GM_SURVIVAL;
        game->StorePaused(false);
        // Reseeding for each test makes the draws independent of which tests ran before it.
        platform::SeedRandom15(7);
    }
    void TearDown() override
    {
        // Resetting here rather than in the test bodies also covers a test that an ASSERT cuts
        // short, such as the client test, which sets GAME_NETWORK.
        game->GameType = GAME_OFFLINE;
        game->GameMode = GM_COOPERATIVE;
        MapObjects::TearDown();
    }
    // Play on the test level in the survival mode: the game clock runs, the scripts are loaded.
    void Play()
    {
        PlayAsLocalPlayer(GM_SURVIVAL);
        game->StorePaused(false);
    }
    // A director in the main scene naming the spawners and boxes, entered by one frame; its
    // script's next wave only counts the calls (in NextWaves), so that the tests hand in the waves.
    SurvivalSystem* EnterDirector(std::vector<const char*> spawners = {}, std::vector<const char*> boxes = {},
                                  int32_t id = 700)
    {
        // The NetworkID and the reference names are set before the object joins the scene, so they
        // are already in place when the frame lets it enter.
        auto* survival = Make<SurvivalSystem>("Survival");
        survival->NetworkID = id;
        for (std::size_t i = 0; i < spawners.size(); ++i)
            Set(survival, "Spawners", SValue(spawners[i]), int(i));
        for (std::size_t i = 0; i < boxes.size(); ++i)
            Set(survival, "Weapons", SValue(boxes[i]), int(i));
        MainScene().AddObject(survival);
        Frame(kStep);
        // Runs after the entering frame, so it replaces whatever NextWave the script defined on
        // entry and starts the count at 0. From here on each offline Initialize() adds one and
        // each beaten wave adds one.
        RunIn(survival, "NextWaves = 0\nfunction Survival.NextWave() NextWaves = NextWaves + 1 end");
        return survival;
    }
    static void RunIn(SurvivalSystem* survival, const std::string& text)
    {
        // Runs in the director's own script environment, so the global Survival there is this
        // director and variables set here can be read back by EvaluateIn.
        ScriptManager::Instance()->DoString(text.c_str(), survival, false, 0.0f);
    }
    static SValue EvaluateIn(SurvivalSystem* survival, const std::string& expression)
    {
        return ScriptManager::Instance()->Evaluate(expression.c_str(), survival);
    }
    // LoadWave with the Lua list (e.g. "{0, 'WAVE', {5}, {3}, 2, 1, {'Minigun'}}") as a Struct().
    static int32_t Load(SurvivalSystem* survival, const std::string& list)
    {
        // The seven entries are, in order, start delay in seconds, title, creature types, amounts
        // per type, creatures per batch, seconds between batches, and weapon names. The result is
        // 1 for an accepted wave and 0 for a refused one.
        return EvaluateIn(survival, "LoadWave(Survival.ToStruct(" + list + "))").ToInt();
    }
    // Frames of 1/60 s until the condition holds; the seconds they took, or -1 past `limit`.
    template <typename Condition>
    double SecondsUntil(Condition condition, double limit)
    {
        // The condition is tested before each frame: one that already holds returns 0 without
        // running a frame, and one that holds after a single frame returns 1/60. Callers that only
        // need to arrive assert a result of at least 0, which tells success from the -1.
        for (double passed = 0.0; passed <= limit; passed += kStep) {
            if (condition())
                return passed;
            Frame(kStep);
        }
        return -1.0;
    }
    static std::vector<int32_t> QueuedTypes(const SurvivalSystem& survival)
    {
        std::vector<int32_t> types;
        for (const SurvivalSystem::QueuedSpawn& entry : survival.GetSpawnQueue())
            types.push_back(entry.creatureType);
        return types;
    }
    // The marked enemies alive in the game's enemy list.
    std::vector<Character*> MarkedAlive()
    {
        // The list is built anew on each call and leaves out the dead, so an index does not stay
        // with one creature: after MarkedAlive()[0]->Kill(), the next MarkedAlive()[0] is another
        // creature. Creatures still in the spawn queue are not in it.
        std::vector<Character*> alive;
        for (Character* enemy : game->GetActiveEnemies())
            if (enemy->m_survivalCreature && !enemy->m_dead && !enemy->IsDeleted())
                alive.push_back(enemy);
        return alive;
    }
};

TEST_F(Survival, AttributesInOrderWithTheirDefaultsAndTheScriptMethods)
{
    // This director never enters a scene, so the checks see the values it was constructed with,
    // and the test has to delete it itself at the end.
    auto* survival = Make<SurvivalSystem>("fresh");
    const std::vector<std::string> expected = {
        "[Survival]", "Script", "ScriptIfTimed", "TimeLimit", "SpawnFX", "[Wave spawners]", "Spawners",
        "[Wave Weapons]", "Weapons", "[Group Properties]", "GroupIndex", "NumberOfWaves", "HealthModifier",
        "SpeedModifier", "ScaleModifier", "DamageModifier", "MultiplayerFactor", "[Wave Properties]", "WaveIndex",
        "WaveNumber", "[Sub Wave Properties]", "Title", "StartDelay", "RespawnRate", "RespawnCount"};
    // The whole list is compared in order, so adding, renaming or moving an attribute or a heading
    // fails here until the expected list follows.
    EXPECT_EQ(DeclaredFrom(*survival, "Survival"), expected);
    EXPECT_EQ(survival->TimeLimit, -1.0f);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_IDLE);
    EXPECT_STREQ(survival->GetTypeName(), "SurvivalSystem");
    survival->Delete();
}

TEST_F(Survival, EnteringRunsTheScriptTakesTheSceneNameAndBecomesTheGamesDirector)
{
    SurvivalSystem* survival = EnterDirector();
    EXPECT_EQ(SurvivalSystem::Instance(), survival);
    EXPECT_EQ(game->GetSurvivalHUDSource(), survival);
    EXPECT_EQ(Map::GetGameActor(700), survival);
    // The test set neither name, so both were filled in on entry.
    EXPECT_EQ(std::string(survival->Script.c_str()), MainScene().GetSceneName());
    EXPECT_EQ(std::string(survival->ScriptIfTimed.c_str()), MainScene().GetSceneName());
    EXPECT_EQ(EvaluateIn(survival, "#Survival.Script").ToInt(), 1);
    // A second director stays out of the game's pointer; disabling any one clears it.
    auto* second = Make<SurvivalSystem>("Second");
    second->NetworkID = 701;
    MainScene().AddObject(second);
    Frame(kStep);
    EXPECT_EQ(SurvivalSystem::Instance(), survival);
    MainScene().RemoveObject(second);
    Frame(kStep);
    EXPECT_EQ(SurvivalSystem::Instance(), nullptr);
    EXPECT_EQ(game->GetSurvivalHUDSource(), nullptr);
}

// The name reaches the script as a string literal, whatever it holds; the mode chooses the name.
TEST_F(Survival, TheInitialisationHandsTheScriptItsNameAsALiteral)
{
    SurvivalSystem* survival = EnterDirector();
    // Stores the received argument so that it can be compared with the attribute character by
    // character.
    RunIn(survival, "function Survival.Initialize(name) Survival.Name = name end");
    // The third name would, if pasted raw between quotes, close the call early and assign Injected
    // as a separate statement. The fourth holds a backslash and a line break, which a Lua literal
    // must escape to arrive unchanged.
    const struct {
        int32_t mode;
        const char* script;
        const char* timed;
        const char* given;
    } cases[] = {{GM_SURVIVAL, "farm", "farm_timed", "farm"},
                 {GM_TIMED_SURVIVAL, "farm", "farm_timed", "farm_timed"},
                 {GM_SURVIVAL, "a') Injected = true --", "", "a') Injected = true --"},
                 {GM_SURVIVAL, "back\\slash\nline", "", "back\\slash\nline"}};
    for (const auto& c : cases) {
        game->GameMode = c.mode;
        survival->Script = EngineString(c.script);
        survival->ScriptIfTimed = EngineString(c.timed);
        survival->Initialize();
        EXPECT_EQ(EvaluateIn(survival, "Survival.Name").ToStdString(), c.given) << c.script;
        // Injected must still be unset, which shows that the name was taken as data and no part of
        // it ran as code.
        EXPECT_TRUE(EvaluateIn(survival, "Injected").IsVoid()) << c.script;
    }
    // One call for each of the four Initialize() calls in the loop.
    EXPECT_EQ(EvaluateIn(survival, "NextWaves").ToInt(), 4);
}

TEST_F(Survival, AWaveTableStartsTheCountdownWithItsValues)
{
    SurvivalSystem* survival = EnterDirector();
    // Two types need two amounts: three creatures of type 5 and one of type 6, two a batch, with
    // 1.5 s between batches.
    ASSERT_EQ(Load(survival, "{2.5, 'Wave', {5, 6}, {3, 1}, 2, 1.5, {'Minigun', 'Shotgun'}}"), 1);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_COUNTDOWN);
    // The title is completed with the number of the wave loaded in this run. The next load gives
    // "Round 2", so the number follows the waves loaded and not the title text.
    EXPECT_EQ(std::string(survival->Title.c_str()), "Wave 1");
    EXPECT_EQ(survival->StartDelay, 2.5f);
    EXPECT_EQ(survival->RespawnCount, 2);
    EXPECT_EQ(survival->RespawnRate, 1.5f);
    EXPECT_EQ(survival->GetWaveTypes(), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(survival->GetWaveAmounts(), (std::vector<int32_t>{3, 1}));
    ASSERT_EQ(survival->GetWaveWeapons().size(), 2u);
    // Loading again during the countdown is accepted and replaces the waiting wave.
    EXPECT_EQ(Load(survival, "{0, 'Round', {5}, {1}, 1, 1, {}}"), 1);
    EXPECT_EQ(std::string(survival->Title.c_str()), "Round 2");
    EXPECT_EQ(survival->StartDelay, 1.0f);  // raised by the wave's checks
    // Values of another kind are ignored.
    EXPECT_EQ(Load(survival, "{'x', 7, {5}, {1}, 'y', 'z', 3}"), 1);
    EXPECT_EQ(std::string(survival->Title.c_str()), "");
    EXPECT_EQ(survival->RespawnCount, 0);
    EXPECT_TRUE(survival->GetWaveWeapons().empty());
}

TEST_F(Survival, DifferingListsAreRefusedWithTheErrorLineAndShortTablesSilently)
{
    SurvivalSystem* survival = EnterDirector();
    // These two indices are only used in the text of the error, where they must appear as group 2
    // and wave 3.
    survival->GroupIndex = 2;
    survival->WaveIndex = 3;
    // The first table has two types but one amount. The second has six entries, lacking the weapon
    // list, and the third has none.
    const struct {
        const char* table;
        bool logged;
    } cases[] = {{"{0, 'Wave', {5, 6}, {3}, 2, 1, {}}", true}, {"{0, 'Wave', {5}, {3}, 2, 1}", false}, {"{}", false}};
    for (const auto& c : cases) {
        // A good wave first puts the director in the countdown, so the idle state below shows that
        // a refused table also drops the wave that was waiting.
        ASSERT_EQ(Load(survival, "{0, 'Wave', {5}, {1}, 1, 1, {}}"), 1);
        // Capturing starts after the good load, so only lines from the refused table are counted.
        TestSupport::LogCapture log;
        EXPECT_EQ(Load(survival, c.table), 0) << c.table;
        EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_IDLE) << c.table;
        const std::string expected = "ERROR: Survival loading error. Wave's creature types/amounts differ while "
                                     "trying to load group 2 wave 3. Fix and restart";
        const auto lines = log.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), c.logged ? 1 : 0) << c.table;
        // Counts lines with any ERROR text, so a short table may not log a differently worded
        // error either, and the mismatch may log only one.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.find("ERROR") != std::string::npos; }),
                  c.logged ? 1 : 0)
            << c.table;
    }
}

// Amounts times trunc((P - 1) x factor) + 1; a negative amount or factor counts as none.
TEST_F(Survival, TheAmountsGrowWithThePlayersAndNeverGoNegative)
{
    SurvivalSystem* survival = EnterDirector();
    // Three players at 0.5 give trunc(2 x 0.5) + 1 = 2, so {3, 1} becomes {6, 2}. Two players give
    // trunc(0.5) + 1 = 1 and change nothing. Four players at -1 give trunc(-3) + 1 = -2, and the
    // negative products become 0.
    const struct {
        int32_t players;
        float factor;
        const char* amounts;
        std::vector<int32_t> expected;
    } cases[] = {{3, 0.5f, "{3, 1}", {6, 2}}, {2, 0.5f, "{3, 1}", {3, 1}}, {4, 1.0f, "{3, 1}", {12, 4}},
                 {1, 5.0f, "{3, 1}", {3, 1}}, {4, -1.0f, "{3, 1}", {0, 0}}, {1, 0.0f, "{-4, 2}", {0, 2}}};
    for (const auto& c : cases) {
        OccupySlots(c.players);
        // The players and the factor must be set before Load, because the amounts are scaled as
        // the table is read and not when the creatures spawn.
        survival->MultiplayerFactor = c.factor;
        ASSERT_EQ(Load(survival, std::string("{0, 'W', {5, 6}, ") + c.amounts + ", 2, 1, {}}"), 1);
        EXPECT_EQ(survival->GetWaveAmounts(), c.expected) << c.players << " " << c.factor << " " << c.amounts;
        // No batch has been taken yet, so everything that was loaded is still pending.
        EXPECT_EQ(survival->CountPending(), c.expected[0] + c.expected[1]);
    }
}

// StartDelay 0 still counts down 1 s; a paused game does not count.
TEST_F(Survival, TheCountdownRunsForTheStartDelayOutsideThePause)
{
    SurvivalSystem* survival = EnterDirector();
    // In the last case 1.5 s of pause come before the full countdown of 1 s, which makes 2.5 s in
    // all.
    const struct {
        float delay;
        double pausedSeconds;
        double seconds;
    } cases[] = {{0.0f, 0.0, 1.0}, {2.0f, 0.0, 2.0}, {0.0f, 1.5, 2.5}};
    for (const auto& c : cases) {
        ASSERT_EQ(Load(survival, Format("{%g, 'W', {5}, {1}, 1, 1, {}}", c.delay)), 1);
        game->StorePaused(true);
        for (double t = 0.0; t < c.pausedSeconds; t += kStep)
            Frame(kStep);
        // The timer has not moved: either no frame ran, or all the frames since Load were paused.
        EXPECT_EQ(survival->GetStateTimer(), 0) << c.delay;
        game->StorePaused(false);
        const double seconds =
            SecondsUntil([&] { return survival->GetState() == SurvivalSystem::STATE_RUNNING; }, 5.0);
        // SecondsUntil measures only the time after the pause, so the paused part is added back.
        // The tolerance of 2.5 frames is for lateness alone; the check below forbids starting
        // early.
        EXPECT_NEAR(seconds + c.pausedSeconds, c.seconds, 2.5 * kStep) << c.delay << " " << c.pausedSeconds;
        EXPECT_GE(seconds + c.pausedSeconds, c.seconds) << c.delay;
    }
}

// Types {5, 7}, amounts {3, 1}, two a batch over one spawner: 5, 7 first, then 5, 5.
TEST_F(Survival, BatchesTakeTheTypesInTurnPastTheExhaustedOnes)
{
    EnterSpawner("North", {0, 0, 14});
    SurvivalSystem* survival = EnterDirector({"North"});
    // Initialize() comes before Load here because it prepares the references the batches spawn
    // from and restarts the wave count.
    survival->Initialize();
    ASSERT_EQ(Load(survival, "{0, 'W', {5, 7}, {3, 1}, 2, 100, {}}"), 1);
    // Calling SpawnBatch() directly, without frames, keeps the queue from being emptied in
    // between. The amounts go from {3, 1} to {2, 0} after the first batch and to {0, 0} after the
    // second, where type 7 is passed over and both places go to type 5.
    survival->SpawnBatch();
    EXPECT_EQ(QueuedTypes(*survival), (std::vector<int32_t>{5, 7}));
    survival->SpawnBatch();
    EXPECT_EQ(QueuedTypes(*survival), (std::vector<int32_t>{5, 7, 5, 5}));
    EXPECT_EQ(survival->CountPending(), 0);
    // An extra batch on an exhausted wave must add nothing and leave the queue of four as it is.
    survival->SpawnBatch();  // nothing left
    EXPECT_EQ(survival->GetSpawnQueue().size(), 4u);
    for (const SurvivalSystem::QueuedSpawn& entry : survival->GetSpawnQueue()) {
        EXPECT_EQ(entry.sourceId, 700);
        EXPECT_EQ(entry.zero, 0);
        EXPECT_GE(entry.yaw, 0.0f);
        EXPECT_LT(entry.yaw, 360.0f);
        EXPECT_NEAR(entry.z, 14.0f, 4.0f);  // within the spawner's disc
    }
}

// The spawners take the batch in turn, one further each batch; without a spawner nothing queues.
TEST_F(Survival, BatchesRotateOverTheResolvingSpawners)
{
    EnterSpawner("North", {0, 0, 14}, false, 901);
    EnterSpawner("South", {0, 0, -14}, false, 902);
    // "Missing" names no entity. It must be left out of the rotation and not cost a creature its
    // turn.
    SurvivalSystem* survival = EnterDirector({"North", "Missing", "South"});
    survival->Initialize();
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {9}, 3, 100, {}}"), 1);
    // With two usable spawners and three creatures a batch, the first batch goes North, South,
    // North. The second starts one spawner further and goes South, North, South.
    survival->SpawnBatch();
    survival->SpawnBatch();
    std::vector<bool> north;
    // The spawners stand at z = 14 and z = -14, far enough from 0 that the sign of z tells which
    // one a creature came from despite its random offset.
    for (const SurvivalSystem::QueuedSpawn& entry : survival->GetSpawnQueue())
        north.push_back(entry.z > 0.0f);
    EXPECT_EQ(north, (std::vector<bool>{true, false, true, false, true, false}));

    SurvivalSystem* lonely = survival;
    // The first director leaves the scene before the next one enters, so that only one is in play.
    MainScene().RemoveObject(lonely);
    Frame(kStep);
    SurvivalSystem* without = EnterDirector({"Missing"}, {}, 710);
    without->Initialize();
    ASSERT_EQ(Load(without, "{0, 'W', {5}, {2}, 2, 0, {}}"), 1);
    // 180 frames are 3 s: the 1 s countdown and about 2 s of the running wave, with a respawn rate
    // of 0.
    for (int frame = 0; frame < 180; ++frame)
        Frame(kStep);
    EXPECT_EQ(without->GetState(), SurvivalSystem::STATE_RUNNING);  // the wave never ends by itself
    EXPECT_TRUE(without->GetSpawnQueue().empty());
    // A batch that finds no spawner must not use up the amounts, so both creatures still count as
    // pending and keep the wave open.
    EXPECT_EQ(without->CountPending(), 2);
}

// One creature leaves the queue every 125 ms of game clock, marked for the survival and the minimap.
TEST_F(Survival, TheQueueReleasesOneCreatureEveryEighthOfASecond)
{
    // Creatures leave the queue by the game clock, so the test needs a level being played and not
    // just a scene with frames.
    Play();
    EnterSpawner("North", {0, 0, 14});
    SurvivalSystem* survival = EnterDirector({"North"});
    survival->Initialize();
    // All four creatures come in one batch and the next batch is 100 s away, so the gaps measured
    // below come from the queue alone.
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {4}, 4, 100, {}}"), 1);
    ASSERT_GE(SecondsUntil([&] { return survival->GetState() == SurvivalSystem::STATE_RUNNING; }, 2.0), 0.0);
    std::vector<int64_t> released;
    std::size_t made = 0;
    for (int frame = 0; frame < 60 && released.size() < 4; ++frame) {
        Frame(kStep);
        // Notes the clock at the first frame where the number of living creatures has grown. If
        // two appeared in the same frame only one time would be noted, and the check for four
        // times would fail.
        if (MarkedAlive().size() > made) {
            made = MarkedAlive().size();
            released.push_back(game->GetGameClock());
        }
    }
    ASSERT_EQ(released.size(), 4u);
    for (std::size_t i = 1; i < released.size(); ++i) {
        EXPECT_GE(released[i] - released[i - 1], SurvivalSystem::kQueueSpacing) << i;
        // A release waits for the next frame, so a gap may run over the spacing by up to one
        // frame, about 16,667 microseconds; the allowance of 20,000 covers that but not a second
        // frame.
        EXPECT_LT(released[i] - released[i - 1], SurvivalSystem::kQueueSpacing + 20000) << i;
    }
    for (Character* creature : MarkedAlive()) {
        EXPECT_TRUE(creature->ShowOnMinimap);
        EXPECT_EQ(creature->CreatureType, 5);
    }
}

// Alive = the marked live enemies plus the queue; a wave ends only with nothing pending, alive or queued.
TEST_F(Survival, AWaveEndsOnlyWhenEveryCreatureIsSpawnedAndDead)
{
    Play();
    EnterSpawner("North", {0, 0, 14});
    SurvivalSystem* survival = EnterDirector({"North"});
    survival->Initialize();
    // Spawned with 0 as its last argument where the director's own creatures carry 700, so it is
    // not marked. It stays alive throughout and must neither be counted nor hold the wave open.
    Character* unmarked = game->SpawnCreatureOrTurret(3, 3, 0, 5, 0, 0);
    ASSERT_NE(unmarked, nullptr);
    // Three creatures at two a batch leave one for a second batch. With 100 s between batches,
    // that one can only arrive in time because nobody is left alive.
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {3}, 2, 100, {}}"), 1);
    ASSERT_GE(SecondsUntil([&] { return survival->GetState() == SurvivalSystem::STATE_RUNNING; }, 2.0), 0.0);
    // The first batch is taken as the fight starts, so both creatures already count here although
    // neither has been made.
    EXPECT_EQ(survival->CountAlive(), 2);  // two queued
    for (int frame = 0; frame < 3; ++frame) {
        Frame(kStep);  // made from the queue, then in the scene: counted all along
        // The count must not dip while a creature passes from the queue into the scene, since a
        // momentary zero would bring the next batch too soon or end the wave.
        EXPECT_EQ(survival->CountAlive(), 2) << frame;
    }
    ASSERT_GE(SecondsUntil([&] { return MarkedAlive().size() == 2; }, 1.0), 0.0);
    MarkedAlive()[0]->Kill();
    EXPECT_EQ(survival->CountAlive(), 1);
    // Index 0 is now the second creature, because the one killed above has dropped out of the
    // list.
    MarkedAlive()[0]->Kill();
    // None alive: the last batch at once, and the wave runs until it is dead too.
    ASSERT_GE(SecondsUntil([&] { return MarkedAlive().size() == 1; }, 1.0), 0.0);
    EXPECT_EQ(survival->CountPending(), 0);
    // Half a second with nothing pending and one creature alive: the wave must not end merely
    // because its amounts are used up.
    for (int frame = 0; frame < 30; ++frame)
        Frame(kStep);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_RUNNING);
    EXPECT_EQ(EvaluateIn(survival, "NextWaves").ToInt(), 1);  // the initialisation's
    EXPECT_EQ(survival->GetWavesSurvived(), 0u) << "the running wave is not survived yet";
    MarkedAlive()[0]->Kill();
    Frame(kStep);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_IDLE);
    EXPECT_EQ(survival->GetWavesSurvived(), 1u);
    // Beating the wave asks the script for the next one: one call from Initialize() and one from
    // here.
    EXPECT_EQ(EvaluateIn(survival, "NextWaves").ToInt(), 2);
    EXPECT_FALSE(unmarked->m_dead);
}

// WaveNumber 4 with HealthModifier 0.25: health 100 becomes 200; speed, turn rate and reach vary
// by NetworkID mod 3.
TEST_F(Survival, AWaveCreatureStartsWithTheWavesStrength)
{
    SurvivalSystem* survival = EnterDirector();
    // The factor is 1 + WaveNumber x modifier: for health 1 + 4 x 0.25 = 2, for speed 1 + 4 x 0.5
    // = 3.
    survival->WaveNumber = 4;
    survival->HealthModifier = 0.25f;
    survival->SpeedModifier = 0.5f;
    // 3000, 3001 and 3002 leave 0, 1 and 2 when divided by 3, so the three cases cover every
    // variation.
    const struct {
        int32_t networkId;
        float variation;
    } cases[] = {{3000, 0.8f}, {3001, 1.0f}, {3002, 1.2f}};
    for (const auto& c : cases) {
        Character* creature = game->SpawnCreatureOrTurret(2, 2, 0, 5, c.networkId, 700);
        ASSERT_NE(creature, nullptr);
        const float health = creature->Health, speed = creature->Speed, turn = creature->TurnRate;
        const float reach = creature->ShootRange;
        // Health is set to a round number before the modifiers, while speed, turn rate and reach
        // are compared with the values this creature was made with.
        creature->Health = 100.0f;
        survival->ApplyWaveModifiers(*creature);
        EXPECT_FLOAT_EQ(creature->Health, 200.0f) << c.networkId;
        EXPECT_FLOAT_EQ(creature->m_maxHealth, 200.0f) << c.networkId;
        // Speed takes both the wave's factor and the variation, so ID 3000 ends at 3 x 0.8 = 2.4
        // times its speed. Turn rate and reach take the variation alone, and health takes none.
        EXPECT_FLOAT_EQ(creature->Speed, speed * 3.0f * c.variation) << c.networkId;
        EXPECT_FLOAT_EQ(creature->TurnRate, turn * c.variation) << c.networkId;
        EXPECT_FLOAT_EQ(creature->ShootRange, reach * c.variation) << c.networkId;
        EXPECT_EQ(creature->AwarenessRadius, 1000.0f);
        (void)health;
    }
    // A creature made from the queue starts with it: its initial health times 2.
    Play();
    // The director is made again for the scene being played, and the variable now points to the
    // new one.
    survival = EnterDirector();
    survival->HealthModifier = 0.25f;
    EnterSpawner("North", {0, 0, 14});
    // The spawner is named after the director has entered, so the Initialize() below is needed
    // before the wave can use it.
    Set(survival, "Spawners", SValue("North"), 0);
    survival->Initialize();
    // WaveNumber is set after Initialize() and must still hold when the creature is made, as must
    // the modifier set before it; together they give the factor 2.
    survival->WaveNumber = 4;
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {1}, 1, 100, {}}"), 1);
    ASSERT_GE(SecondsUntil([&] { return MarkedAlive().size() == 1; }, 2.0), 0.0);
    // A creature of the same type without a director serves as the measure, so the check does not
    // depend on a fixed health value for the type.
    Character* fresh = game->SpawnCreatureOrTurret(2, 2, 0, 5, 0, 0);
    ASSERT_NE(fresh, nullptr);
    Frame(kStep);
    EXPECT_FLOAT_EQ(MarkedAlive()[0]->m_maxHealth, fresh->m_maxHealth * 2.0f);
}

// Each box's four slots take the wave's weapons in turn, one name further each wave; a box that
// was off comes on.
TEST_F(Survival, TheBoxesWeaponsRotateByOneNameAWave)
{
    auto* first = Enter<PickupsBox>("BoxA");
    auto* second = Enter<PickupsBox>("BoxB");
    SurvivalSystem* survival = EnterDirector({}, {"BoxA", "Missing", "BoxB"});
    survival->Initialize();
    // Confirms that the box starts switched off; otherwise the later check that it is on would
    // prove nothing.
    ASSERT_FALSE(first->Enabled);
    // The empty name is dropped, which leaves three weapons for four slots. Counting waves, boxes
    // and slots from 0, a slot takes name (wave + box + slot) mod 3: BoxA gets 0, 1, 2, 0 and BoxB
    // gets 1, 2, 0, 1. BoxB counts as box 1 because "Missing" is passed over.
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {1}, 1, 1, {'Minigun', '', 'Shotgun', 'Flamethrower'}}"), 1);
    const int32_t minigun = first->WeaponType[0];
    // A separate box turns each weapon name into its type number, so the test holds no fixed
    // numbers. The Minigun's number, read from the tested box above, is checked against it too.
    PickupsBox probe;
    probe.SetWeaponTypeCB(SValue("Shotgun"), 0);
    const int32_t shotgun = probe.WeaponType[0];
    probe.SetWeaponTypeCB(SValue("Flamethrower"), 0);
    const int32_t flamer = probe.WeaponType[0];
    probe.SetWeaponTypeCB(SValue("Minigun"), 0);
    EXPECT_EQ(minigun, probe.WeaponType[0]);
    EXPECT_EQ((std::vector<int32_t>(first->WeaponType, first->WeaponType + 4)),
              (std::vector<int32_t>{minigun, shotgun, flamer, minigun}));
    EXPECT_EQ((std::vector<int32_t>(second->WeaponType, second->WeaponType + 4)),
              (std::vector<int32_t>{shotgun, flamer, minigun, shotgun}));
    EXPECT_EQ((std::vector<int32_t>(first->ItemType, first->ItemType + 4)), (std::vector<int32_t>{7, 7, 7, 7}));
    EXPECT_TRUE(first->Enabled);
    EXPECT_TRUE(second->Enabled);
    // The same table as the second wave moves every slot on by one name, so BoxA now starts at the
    // second one.
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {1}, 1, 1, {'Minigun', '', 'Shotgun', 'Flamethrower'}}"), 1);
    EXPECT_EQ((std::vector<int32_t>(first->WeaponType, first->WeaponType + 4)),
              (std::vector<int32_t>{shotgun, flamer, minigun, shotgun}));
}

// A reference takes only its class: a named entity of another class, or such an object, empties it.
TEST_F(Survival, ReferencesRefuseTheWrongClass)
{
    CreatureSpawner* spawner = EnterSpawner("North", {0, 0, 14});
    auto* box = Enter<PickupsBox>("Box");
    // The names are crossed on purpose: both entities exist, but each is named in the list meant
    // for the other class.
    SurvivalSystem* survival = EnterDirector({"Box"}, {"North"});
    survival->Initialize();
    EXPECT_EQ(survival->GetSpawner(0), nullptr);
    EXPECT_EQ(survival->GetWeaponBox(0), nullptr);
    // An object handed in directly is checked at once. A refused one leaves the stored name empty,
    // while an accepted one, as below, stores the entity's name and can be fetched without another
    // Initialize().
    Set(survival, "Spawners", SValue(static_cast<Scriptable*>(box)), 1);
    EXPECT_EQ(std::string(survival->Spawners[1].c_str()), "");
    EXPECT_EQ(survival->GetSpawner(1), nullptr);
    Set(survival, "Spawners", SValue(static_cast<Scriptable*>(spawner)), 1);
    EXPECT_EQ(std::string(survival->Spawners[1].c_str()), "North");
    EXPECT_EQ(survival->GetSpawner(1), spawner);
    Set(survival, "Weapons", SValue(static_cast<Scriptable*>(spawner)), 1);
    EXPECT_EQ(survival->GetWeaponBox(1), nullptr);
    Set(survival, "Weapons", SValue(static_cast<Scriptable*>(box)), 1);
    EXPECT_EQ(survival->GetWeaponBox(1), box);
    // Here only the name is given, and the box is fetched after a further Initialize().
    Set(survival, "Weapons", SValue("Box"), 2);
    survival->Initialize();
    EXPECT_EQ(survival->GetWeaponBox(2), box);
}

// The timed run ends once 300 s were counted in the countdowns and the fights, even mid-wave; the
// time stands still while idle and in the ending.
TEST_F(Survival, ATimedRunEndsAtItsTimeLimit)
{
    game->GameMode = GM_TIMED_SURVIVAL;
    EnterSpawner("North", {0, 0, 14});
    SurvivalSystem* survival = EnterDirector({"North"});
    survival->TimeLimit = 300.0f;
    survival->Initialize();
    // One second of idling in the timed mode must add nothing, so the 300 s start with the wave
    // below.
    for (int frame = 0; frame < 60; ++frame)
        Frame(kStep);
    EXPECT_EQ(survival->GetSurvivalTime(), 0);  // idle
    // A thousand creatures, one a batch and 1000 s apart, cannot be used up within the limit, so
    // the run must end in the middle of the wave.
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {1000}, 1, 1000, {}}"), 1);
    // The 300 s include the 1 s countdown and about 299 s of fighting.
    const double seconds = SecondsUntil([&] { return survival->GetState() == SurvivalSystem::STATE_ENDING; }, 400.0);
    EXPECT_NEAR(seconds, 300.0, 3 * kStep);
    // The moment of ending may be off by a few frames, but the time counted must stand at exactly
    // the limit, in microseconds.
    EXPECT_EQ(survival->GetSurvivalTime(), 300000000);
    EXPECT_FLOAT_EQ(survival->GetElapsedTime(), 300.0f);
    Frame(kStep);
    EXPECT_EQ(survival->GetSurvivalTime(), 300000000);
    // The untimed mode counts no time.
    game->GameMode = GM_SURVIVAL;
    // A new Initialize() takes the director out of the ending and clears the counted time, since
    // the last check expects 0.
    survival->Initialize();
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {1}, 1, 1, {}}"), 1);
    for (int frame = 0; frame < 60; ++frame)
        Frame(kStep);
    EXPECT_EQ(survival->GetSurvivalTime(), 0);
}

// Finalize in the countdown or the fight starts the ending at once, which uploads the scores and
// marks the statistics; the game ends 5.1 s after it.
TEST_F(Survival, FinalizeEndsTheGameFiveSecondsAfterTheEnding)
{
    Play();
    auto* achievements = AchievementsManager::Instance();
    ASSERT_NE(achievements, nullptr);
    EnterSpawner("North", {0, 0, 14});
    SurvivalSystem* survival = EnterDirector({"North"});
    // The second pass begins with the director in the ending left by the first, so it also shows
    // that Initialize() starts a fresh run from there.
    for (int32_t state : {SurvivalSystem::STATE_COUNTDOWN, SurvivalSystem::STATE_RUNNING}) {
        survival->Initialize();
        ASSERT_EQ(Load(survival, "{0, 'W', {5}, {9}, 1, 100, {}}"), 1);
        ASSERT_GE(SecondsUntil([&] { return survival->GetState() == state; }, 2.0), 0.0);
        // Taken again in each pass, so that exactly one upload is expected for each ending.
        const int32_t uploads = achievements->GetUploadRequests();
        EXPECT_EQ(EvaluateIn(survival, "Finalize(0)").ToInt(), 0);
        EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_ENDING) << state;
        EXPECT_EQ(achievements->GetUploadRequests(), uploads + 1);
        EXPECT_TRUE(achievements->IsStatsDirty());
    }
    const int32_t uploads = achievements->GetUploadRequests();
    // No frame has run since the last Finalize, so the measured time starts with the ending
    // itself.
    const double finished =
        SecondsUntil([&] { return survival->GetState() == SurvivalSystem::STATE_FINISHED; }, 10.0);
    EXPECT_NEAR(finished, 5.0, 2 * kStep);
    EXPECT_EQ(std::string(survival->Title.c_str()), "");
    // Reaching the finished state does not leave the game yet; that follows about 0.1 s later,
    // which makes 5.1 s in all.
    EXPECT_EQ(game->GetState(), GS_GAME);
    const double ended = SecondsUntil([&] { return game->GetState() == GS_MENU; }, 1.0);
    EXPECT_NEAR(finished + ended, 5.1, 3 * kStep);
    // Neither finishing nor leaving for the menu may upload the scores a second time.
    EXPECT_EQ(achievements->GetUploadRequests(), uploads);
}

// Once its run has ended (the game ended, or it left the scene), the director refuses the script's
// waves and ends until the next Initialize.
TEST_F(Survival, ADirectorWhoseRunEndedRefusesTheScriptWithAnError)
{
    SurvivalSystem* survival = EnterDirector();
    // The test keeps its own reference because it calls the director after removing it from the
    // scene; the Release() at the end gives it back.
    survival->AddRef();
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {2}, 1, 1, {}}"), 1);
    EXPECT_EQ(EvaluateIn(survival, "Finalize(0)").ToInt(), 0);
    ASSERT_EQ(survival->GetState(), SurvivalSystem::STATE_ENDING);
    // The ending still belongs to the run. Only the finished state or leaving the scene counts as
    // ended.
    EXPECT_FALSE(survival->RunEnded());
    // A second Finalize during the ending skips what is left of it, so the finished state is
    // reached without a frame.
    EvaluateIn(survival, "Finalize(0)");
    ASSERT_EQ(survival->GetState(), SurvivalSystem::STATE_FINISHED);
    EXPECT_TRUE(survival->RunEnded());
    const uint32_t waves = survival->GetWaveCounter();
    {
        TestSupport::LogCapture log;
        EXPECT_EQ(Load(survival, "{0, 'W', {5}, {2}, 1, 1, {}}"), 0);
        EvaluateIn(survival, "Finalize(0)");
        EXPECT_EQ(log.Count("ERROR: Survival: LoadWave refused: the survival run of 'Survival' has ended"), 1);
        EXPECT_EQ(log.Count("ERROR: Survival: Finalize refused: the survival run of 'Survival' has ended"), 1);
        // Counts every line with an error, so each refused call may log its one line and nothing
        // more.
        EXPECT_EQ(log.CountContaining("ERROR"), 2);
    }
    // A refused wave must not use up a wave number either.
    EXPECT_EQ(survival->GetWaveCounter(), waves);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_FINISHED);
    survival->Initialize();
    EXPECT_EQ(Load(survival, "{0, 'W', {5}, {2}, 1, 1, {}}"), 1);

    MainScene().RemoveObject(survival);
    Frame(kStep);
    ASSERT_TRUE(survival->RunEnded());
    {
        TestSupport::LogCapture log;
        StructTable types = StructTable::AddRef(SValue());
        types.Set("1", SValue(int32_t(5)));
        // Builds the table that Load would make from Lua, with the keys "1" to "7", and calls
        // LoadWave without the script. The one-entry list serves as types, amounts and weapons, so
        // the lengths match and only the ended run can be the reason for the refusal.
        StructTable wave = StructTable::AddRef(SValue());
        const SValue values[] = {SValue(0.0f), SValue("W"), SValue(types), SValue(types),
                                 SValue(int32_t(1)), SValue(1.0f), SValue(types)};
        for (std::size_t i = 0; i < std::size(values); ++i)
            wave.Set(std::to_string(i + 1), values[i]);
        EXPECT_EQ(survival->LoadWave(SValue(wave)), 0);
        wave.Release();
        types.Release();
        EXPECT_EQ(log.Count("ERROR: Survival: LoadWave refused: the survival run of 'Survival' has ended"), 1);
    }
    survival->Release();
}

// A wave's delays must be finite and its amounts numbers of creatures: the table is refused with
// the loading error, and no wave starts.
TEST_F(Survival, NonFiniteDelaysAndHugeAmountsAreRefusedWithTheLoadingError)
{
    SurvivalSystem* survival = EnterDirector();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // 2147483648 is one more than a 32-bit signed integer can hold. The cases at the limit plus or
    // minus one need kMaxWaveAmount below 2^24, since above that a float no longer changes when 1
    // is added. A null problem marks the case that must be accepted.
    const struct {
        const char* what;
        SValue delay;
        SValue amount;
        SValue rate;
        const char* problem;
    } cases[] = {
        {"NaN start delay", SValue(nan), SValue(int32_t(2)), SValue(1.0f), "start delay is not a finite number"},
        {"infinite start delay", SValue(infinity), SValue(int32_t(2)), SValue(1.0f),
         "start delay is not a finite number"},
        {"NaN respawn rate", SValue(0.0f), SValue(int32_t(2)), SValue(nan), "respawn rate is not a finite number"},
        {"amount 2^31", SValue(0.0f), SValue(2147483648.0f), SValue(1.0f),
         "creature amount is not a number of creatures"},
        {"amount NaN", SValue(0.0f), SValue(nan), SValue(1.0f), "creature amount is not a number of creatures"},
        {"amount past the limit", SValue(0.0f), SValue(float(SurvivalSystem::kMaxWaveAmount) + 1.0f),
         SValue(1.0f), "creature amount is not a number of creatures"},
        {"amount at the limit", SValue(0.0f), SValue(float(SurvivalSystem::kMaxWaveAmount)), SValue(1.0f), nullptr},
        {"amount below minus the limit", SValue(0.0f), SValue(-float(SurvivalSystem::kMaxWaveAmount) - 1.0f),
         SValue(1.0f), "creature amount is not a number of creatures"},
    };
    for (const auto& c : cases) {
        // Each case starts a new run, so the wave count expected after a refusal is 0 even after a
        // case that was accepted. The indices are then set for the text of the error.
        survival->Initialize();
        survival->GroupIndex = 1;
        survival->WaveIndex = 4;
        StructTable types = StructTable::AddRef(SValue());
        types.Set("1", SValue(int32_t(5)));
        StructTable amounts = StructTable::AddRef(SValue());
        amounts.Set("1", c.amount);
        StructTable wave = StructTable::AddRef(SValue());
        const SValue values[] = {c.delay, SValue("W"), SValue(types), SValue(amounts),
                                 SValue(int32_t(1)), c.rate, SValue(StructTable::AddRef(SValue()))};
        for (std::size_t i = 0; i < std::size(values); ++i)
            wave.Set(std::to_string(i + 1), values[i]);
        TestSupport::LogCapture log;
        EXPECT_EQ(survival->LoadWave(SValue(wave)), c.problem ? 0 : 1) << c.what;
        wave.Release();
        amounts.Release();
        types.Release();
        if (c.problem) {
            // The refusal must come before anything is stored: no countdown, no pending creatures
            // and no wave number used.
            EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_IDLE) << c.what;
            EXPECT_EQ(survival->CountPending(), 0) << c.what;
            EXPECT_EQ(survival->GetWaveCounter(), 0u) << c.what;
            EXPECT_EQ(log.Count(std::string("ERROR: Survival loading error. Wave's ") + c.problem +
                                " while trying to load group 1 wave 4. Fix and restart"),
                      1)
                << c.what;
        } else {
            EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_COUNTDOWN) << c.what;
            EXPECT_EQ(log.CountContaining("ERROR"), 0) << c.what;
        }
    }
    // Through a script: 2^31 creatures.
    TestSupport::LogCapture log;
    survival->Initialize();
    // The same bound must hold for a number computed by Lua, so the check cannot sit only in front
    // of values made in C++.
    EXPECT_EQ(Load(survival, "{0, 'W', {5}, {2^31}, 1, 1, {}}"), 0);
    EXPECT_EQ(log.CountContaining("creature amount is not a number of creatures"), 1);
}

// A client neither loads waves, spawns, counts nor ends; it keeps its countdown state.
TEST_F(Survival, AClientNeitherSpawnsNorCounts)
{
    EnterSpawner("North", {0, 0, 14});
    SurvivalSystem* survival = EnterDirector({"North"});
    // Runs before the switch to a client, which is why the script is asked for one wave; the last
    // count of NextWaves relies on this order.
    survival->Initialize();
    Peer().Client();
    game->GameType = GAME_NETWORK;
    EXPECT_EQ(Load(survival, "{0, 'W', {5}, {3}, 2, 0, {}}"), 0);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_IDLE);
    // A client enters the countdown through this event and not through LoadWave, which has just
    // returned 0 and left it idle.
    survival->OnNetworkEvent(NetworkManager::SURVIVAL_WAVE, SurvivalSystem::PackWaveStart(1, 1, 1, 1));
    survival->SpawnBatch();
    EXPECT_TRUE(survival->GetSpawnQueue().empty());
    // Three seconds are well past a 1 s countdown, after which a host would be in the fight.
    for (int frame = 0; frame < 180; ++frame)
        Frame(kStep);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_COUNTDOWN);
    EXPECT_TRUE(MarkedAlive().empty());
    EXPECT_EQ(EvaluateIn(survival, "Finalize(0)").ToInt(), 0);
    // Finalize returns 0 on a host as well, so the unchanged state is what shows that the client
    // ignored it.
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_COUNTDOWN);
    EXPECT_EQ(EvaluateIn(survival, "NextWaves").ToInt(), 1);  // the initialisation's, offline
    Peer().Offline();
}
