// The survival director's game events and achievements in the program's tree with frames of
// 1/60 s: event 16's fields both ways and a client's rebuilt title and modifiers, event 17, the
// wave-start achievements by players, lives, time and scene, and the score achievement.
#include "MapObjectsFixture.h"

#include "engine/script/ScriptManager.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"
#include "game/actions/ActionsManager.h"
#include "game/mapobjects/SurvivalSystem.h"
#include "game/render/EffectEntity.h"
#include "game/online/AchievementsManager.h"
#include "tests/support/AchievementStats.h"
#include "tests/support/LogCapture.h"

namespace {

const char* const kWaveAchievements[] = {
    "Achievement/Survival/NinjaSquad",      "Achievement/Survival/FantasticFour",
    "Achievement/Survival/TriForce",        "Achievement/Survival/DynamicDuo",
    "Achievement/Survival/SP/Untouchable",  "Achievement/Survival/SP/PrematureDeaths",
    "Achievement/Survival/SP/AllByMyself",  "Achievement/Survival/HolidaySurvivors"};

} // namespace

class SurvivalEvents : public MapObjects {
protected:
    static constexpr double kStep = 1.0 / 60.0;

    void SetUp() override
    {
        MapObjects::SetUp();
        ASSERT_TRUE(StartScriptRan());
        game->GameMode = GM_SURVIVAL;
        game->StorePaused(false);
        achievements = AchievementsManager::Instance();
        ASSERT_NE(achievements, nullptr);
    }
    void TearDown() override
    {
        game->GameType = GAME_OFFLINE;
        game->GameMode = GM_COOPERATIVE;
        NetworkManager::Instance()->GetClients().clear();
        MapObjects::TearDown();
    }
    SurvivalSystem* EnterDirector()
    {
        auto* survival = Make<SurvivalSystem>("Survival");
        survival->NetworkID = 700;
        MainScene().AddObject(survival);
        Frame(kStep);
        ScriptManager::Instance()->DoString("function Survival.NextWave() end", survival, false, 0.0f);
        return survival;
    }
    static int32_t Load(SurvivalSystem* survival, const char* list)
    {
        const std::string text = std::string("LoadWave(Survival.ToStruct(") + list + "))";
        return ScriptManager::Instance()->Evaluate(text.c_str(), survival).ToInt();
    }
    // The achievement in the manager with its thresholds, not completed.
    AchievementResource* Achievement(const char* name, int32_t targetInt, float targetFlt = -1.0f)
    {
        AchievementResource* achievement =
            TestSupport::MakeAchievement(*achievements, name, AchievementResource::ACHIEVEMENT);
        achievement->Completed = false;
        achievement->TargetInt = targetInt;
        achievement->TargetFlt = targetFlt;
        return achievement;
    }
    // The network manager's client records: `count` of them.
    static void Records(std::size_t count)
    {
        std::vector<NetworkManager::ClientInfo>& clients = NetworkManager::Instance()->GetClients();
        clients.clear();
        for (std::size_t i = 0; i < count; ++i)
            clients.push_back({.name = "p" + std::to_string(i), .steamId = 100 + i});
    }
    // The director's arrival effects in the scene, live or waiting.
    static int SpawnEffects()
    {
        int count = 0;
        for (const std::vector<Entity*>& list : {MainScene().GetVolatileObjects(), MainScene().GetWaitingObjects()})
            for (const Entity* object : list)
                count += std::string(object->GetName().c_str()).rfind("ZTemp/SpawnFX/", 0) == 0 ? 1 : 0;
        return count;
    }
    AchievementsManager* achievements = nullptr;
};

// Bits 0-15 the wave counter, 16-31 WaveNumber, 32-47 WaveIndex, 48-63 GroupIndex.
TEST_F(SurvivalEvents, EventSixteenPacksTheFourFieldsAndTheHostSendsIt)
{
    const struct {
        uint32_t counter;
        int32_t number, index, group;
        uint64_t packed;
    } cases[] = {{1, 2, 3, 4, 0x0004000300020001ull},
                 {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFFFFFFFFFFull},
                 {0x12345, 0, 0x1FFFF, 0, 0x0000FFFF00002345ull}};
    for (const auto& c : cases)
        EXPECT_EQ(SurvivalSystem::PackWaveStart(c.counter, c.number, c.index, c.group), c.packed) << c.packed;

    SurvivalSystem* survival = EnterDirector();
    Peer().Host();
    game->GameType = GAME_NETWORK;
    Peer().ReceivedEvents();
    survival->GroupIndex = 1;
    survival->WaveIndex = 2;
    survival->WaveNumber = 5;
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {1}, 1, 1, {}}"), 1);
    const auto events = Peer().ReceivedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, uint32_t(NetworkManager::SURVIVAL_WAVE));
    EXPECT_EQ(events[0].argument, SurvivalSystem::PackWaveStart(1, 5, 2, 1));
    Peer().Offline();
}

// A client reads the four fields, rebuilds the title and the modifiers from its own script's tables,
// counts down, and keeps them until the next wave start.
TEST_F(SurvivalEvents, AClientRebuildsTheWaveFromItsOwnTables)
{
    SurvivalSystem* survival = EnterDirector();
    ScriptManager::Instance()->DoString("Survival.Script[2] = {GroupProperties = {HealthModifier = 0.5, "
                                        "SpeedModifier = 0.1, ScaleModifier = 0.2, DamageModifier = 3}, "
                                        "WaveOptions = {{0, 'WAVE'}, {0, 'BOSS_WAVE'}}}\n"
                                        "Texts.BOSS_WAVE = {txt = 'Boss'}",
                                        survival, false, 0.0f);
    Peer().Client();
    game->GameType = GAME_NETWORK;
    survival->OnNetworkEvent(NetworkManager::SURVIVAL_WAVE, SurvivalSystem::PackWaveStart(3, 7, 2, 2));
    EXPECT_EQ(survival->GetWaveCounter(), 3u);
    EXPECT_EQ(survival->WaveNumber, 7);
    EXPECT_EQ(survival->WaveIndex, 2);
    EXPECT_EQ(survival->GroupIndex, 2);
    EXPECT_EQ(std::string(survival->Title.c_str()), "Boss 3");
    EXPECT_FLOAT_EQ(survival->HealthModifier, 0.5f);
    EXPECT_FLOAT_EQ(survival->SpeedModifier, 0.1f);
    EXPECT_FLOAT_EQ(survival->ScaleModifier, 0.2f);
    EXPECT_FLOAT_EQ(survival->DamageModifier, 3.0f);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_COUNTDOWN);
    for (int frame = 0; frame < 120; ++frame)
        Frame(kStep);
    EXPECT_EQ(std::string(survival->Title.c_str()), "Boss 3");
    EXPECT_FLOAT_EQ(survival->DamageModifier, 3.0f);
    survival->OnNetworkEvent(NetworkManager::SURVIVAL_WAVE, SurvivalSystem::PackWaveStart(4, 1, 1, 1));
    EXPECT_EQ(std::string(survival->Title.c_str()), "Wave 4");
    EXPECT_FLOAT_EQ(survival->HealthModifier, 0.25f);
    EXPECT_FLOAT_EQ(survival->DamageModifier, 1.0f);
    // Other kinds change nothing.
    survival->OnNetworkEvent(NetworkManager::OBJECTIVE, 3);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_COUNTDOWN);
    Peer().Offline();
}

// Event 17 with 3: the ending without a second announcement and without stopping the enemies:
// only the local end pose, the upload and the statistics mark.
TEST_F(SurvivalEvents, EventSeventeenWithThreeGivesTheEndPoseAndTheUploadOnly)
{
    PlayAsLocalPlayer(GM_SURVIVAL);
    game->StorePaused(false);
    SurvivalSystem* survival = EnterDirector();
    Character* enemy = game->SpawnCreatureOrTurret(4, 4, 0, 5, 0, 0);
    ASSERT_NE(enemy, nullptr);
    Frame(kStep);
    Peer().Client();
    game->GameType = GAME_NETWORK;
    Peer().ReceivedEvents();
    const int32_t uploads = achievements->GetUploadRequests();
    survival->OnNetworkEvent(NetworkManager::SURVIVAL_STATE, 1);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_COUNTDOWN);
    EXPECT_EQ(achievements->GetUploadRequests(), uploads);
    survival->OnNetworkEvent(NetworkManager::SURVIVAL_STATE, 3);
    EXPECT_EQ(survival->GetState(), SurvivalSystem::STATE_ENDING);
    EXPECT_EQ(achievements->GetUploadRequests(), uploads + 1);
    EXPECT_TRUE(achievements->IsStatsDirty());
    EXPECT_TRUE(LocalPlayer()->GetActionSet().IsRequested(Actions::ACTION_CINEMATIC));
    EXPECT_FALSE(enemy->m_dead);
    EXPECT_TRUE(Peer().ReceivedEvents().empty());
    Peer().Offline();
}

namespace {

// The pose of the last cinematic request an action set received, or 0.
int16_t g_lastPose = 0;

void RecordPose(const Actions::ActionSet&, int32_t id, const uint32_t* words)
{
    if (id == Actions::ACTION_CINEMATIC && words)
        g_lastPose = Actions::HighHalf(words[0]);
}

} // namespace

// The local player ends on the winning pose (1) unless another occupied slot scored more: an equal
// score still wins; otherwise the losing pose (2).
TEST_F(SurvivalEvents, TheEndPoseIsTheWinningOneUnlessAnotherSlotScoredMore)
{
    PlayAsLocalPlayer(GM_SURVIVAL);
    game->StorePaused(false);
    SurvivalSystem* survival = EnterDirector();
    const int local = game->GetLocalSlotIndex();
    const int other = (local + 1) % Game::kPlayerSlots;
    game->GetSlot(other).creatureType = kFirstPlayerType;
    const struct {
        int32_t localScore, otherScore;
        int16_t pose;
    } cases[] = {{100, 0, 1}, {100, 100, 1}, {100, 101, 2}};
    Actions::ActionSet::SetRequestListener(&RecordPose);
    for (const auto& c : cases) {
        game->GetSlot(local).score = c.localScore;
        game->GetSlot(other).score = c.otherScore;
        g_lastPose = 0;
        survival->EndSurvival();
        EXPECT_EQ(g_lastPose, c.pose) << c.localScore << " against " << c.otherScore;
    }
    Actions::ActionSet::SetRequestListener(nullptr);
}

// The wave-start achievements by the network game's records, the players' lives, the survival time
// and the scene; each unlock logs its line once.
TEST_F(SurvivalEvents, TheWaveStartAchievementsFollowTheirConditions)
{
    SurvivalSystem* survival = EnterDirector();
    const struct {
        bool network;
        std::size_t records;
        int32_t lostLifeSlots;
        const char* scene;
        float ninjaMinutes;
        std::vector<const char*> unlocked;
    } cases[] = {
        {false, 0, 0, "survival", 1,
         {"Achievement/Survival/SP/Untouchable", "Achievement/Survival/SP/PrematureDeaths",
          "Achievement/Survival/SP/AllByMyself"}},
        {false, 0, 0, "survival_santa", 1,
         {"Achievement/Survival/SP/Untouchable", "Achievement/Survival/SP/PrematureDeaths",
          "Achievement/Survival/SP/AllByMyself", "Achievement/Survival/HolidaySurvivors"}},
        {true, 1, 0, "survival", 1,  // only the host's record: single player
         {"Achievement/Survival/SP/Untouchable", "Achievement/Survival/SP/PrematureDeaths",
          "Achievement/Survival/SP/AllByMyself"}},
        {true, 4, 0, "survival", 1, {"Achievement/Survival/NinjaSquad", "Achievement/Survival/FantasticFour"}},
        {true, 3, 0, "survival", 1, {"Achievement/Survival/NinjaSquad", "Achievement/Survival/TriForce"}},
        {true, 2, 0, "survival", -1, {"Achievement/Survival/DynamicDuo"}},
        {true, 4, 1, "survival", 1, {"Achievement/Survival/NinjaSquad"}},  // a slot lost a life
        {true, 5, 0, "survival", 1, {"Achievement/Survival/NinjaSquad"}},
    };
    for (const auto& c : cases) {
        for (const char* name : kWaveAchievements)
            Achievement(name, 2, 1.0f);
        Achievement("Achievement/Survival/NinjaSquad", 2, c.ninjaMinutes);
        OccupySlots(4);
        for (int slot = 0; slot < 4; ++slot)
            game->GetSlot(slot).lives = slot < c.lostLifeSlots ? 2 : 3;
        if (c.network && !NetworkManager::Instance()->IsHost())
            Peer().Host();
        game->GameType = c.network ? GAME_NETWORK : GAME_OFFLINE;
        Records(c.records);
        game->Scene = EngineString(c.scene);
        survival->Initialize();
        ASSERT_EQ(Load(survival, "{0, 'W', {5}, {1}, 1, 1, {}}"), 1);  // wave 1: below every target
        for (const char* name : kWaveAchievements)
            EXPECT_FALSE(TestSupport::IsCompleted(*achievements, name)) << name;
        TestSupport::LogCapture log;
        ASSERT_EQ(Load(survival, "{0, 'W', {5}, {1}, 1, 1, {}}"), 1);
        std::vector<std::string> unlocked, logged;
        for (const char* name : kWaveAchievements)
            if (TestSupport::IsCompleted(*achievements, name))
                unlocked.push_back(name);
        const std::string head = "Info: |Achievements Completed achievement: '";
        for (const std::string& line : log.Lines())
            if (line.rfind(head, 0) == 0 && line.size() > head.size())
                logged.push_back(line.substr(head.size(), line.size() - head.size() - 1));
        EXPECT_EQ(unlocked, std::vector<std::string>(c.unlocked.begin(), c.unlocked.end()))
            << c.records << " " << c.scene;
        EXPECT_EQ(logged, unlocked) << c.records;
        // Completed ones are not given again.
        log.Clear();
        ASSERT_EQ(Load(survival, "{0, 'W', {5}, {1}, 1, 1, {}}"), 1);
        EXPECT_EQ(std::count_if(log.Lines().begin(), log.Lines().end(),
                                [&](const std::string& l) { return l.find("AllByMyself") != std::string::npos; }),
                  0);
    }
    game->Scene = EngineString("");
    Records(0);
    Peer().Offline();
}

// Untouchable needs no damage taken; the time achievements hold only within TargetFlt minutes of
// survival time, which only the timed mode counts.
TEST_F(SurvivalEvents, TheSinglePlayerAchievementsReadTheDamageAndTheSurvivalTime)
{
    SurvivalSystem* survival = EnterDirector();
    game->GameMode = GM_TIMED_SURVIVAL;
    survival->TimeLimit = 100.0f;
    const struct {
        float damageTaken;
        float minutes;
        bool untouchable, premature;
    } cases[] = {{0.0f, 0.05f, true, true}, {5.0f, 0.05f, false, true}, {0.0f, 1.0f / 60.0f, true, false}};
    for (const auto& c : cases) {
        AchievementResource* untouchable = Achievement("Achievement/Survival/SP/Untouchable", 1);
        AchievementResource* premature = Achievement("Achievement/Survival/SP/PrematureDeaths", 1, c.minutes);
        achievements->m_damageTaken = c.damageTaken;
        survival->Initialize();
        ASSERT_EQ(Load(survival, "{2, 'W', {5}, {1}, 1, 1, {}}"), 1);
        untouchable->Completed = premature->Completed = false;
        for (int frame = 0; frame < 120; ++frame)  // two seconds of countdown
            Frame(kStep);
        ASSERT_NEAR(survival->GetElapsedTime(), 2.0f, 0.02f);
        ASSERT_EQ(Load(survival, "{2, 'W', {5}, {1}, 1, 1, {}}"), 1);
        EXPECT_EQ(untouchable->Completed, c.untouchable) << c.damageTaken << " " << c.minutes;
        EXPECT_EQ(premature->Completed, c.premature) << c.damageTaken << " " << c.minutes;
    }
    achievements->m_damageTaken = 0.0f;
}

// The score achievement: on the host, once the local slot's score reaches TargetFlt, without a log
// line; never on a client.
TEST_F(SurvivalEvents, TheScoreAchievementIsTestedOnlyOnTheHost)
{
    SurvivalSystem* survival = EnterDirector();
    AchievementResource* score = Achievement("Achievement/Survival/GetScoreN", -1, 1000.0f);
    game->GetSlot(game->GetLocalSlotIndex()).score = 999;
    ASSERT_EQ(Load(survival, "{0, 'W', {5}, {1}, 1, 1, {}}"), 1);
    Frame(kStep);
    EXPECT_FALSE(score->Completed);
    game->GetSlot(game->GetLocalSlotIndex()).score = 1000;
    Peer().Client();
    game->GameType = GAME_NETWORK;
    for (int frame = 0; frame < 10; ++frame)
        Frame(kStep);
    EXPECT_FALSE(score->Completed);
    Peer().Offline();
    game->GameType = GAME_OFFLINE;
    TestSupport::LogCapture log;
    Frame(kStep);
    EXPECT_TRUE(score->Completed);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("GetScoreN"), std::string::npos) << line;
    game->GetSlot(game->GetLocalSlotIndex()).score = 0;
}

// A creature a client is told of with the director's NetworkID as its source carries the survival
// mark and shows on the minimap; one of a spawner joins the spawner instead.
TEST_F(SurvivalEvents, AClientMarksTheCreaturesAnnouncedAsTheDirectors)
{
    EnterDirector();
    CreatureSpawner* spawner = EnterSpawner("North", {0, 0, 14}, false, 901);
    Peer().Client();
    game->GameType = GAME_NETWORK;
    Character* wave = game->SpawnCreatureOrTurret(2, 2, 0, 5, 4000, 700);
    Character* other = game->SpawnCreatureOrTurret(3, 3, 0, 5, 4001, 901);
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(wave->m_survivalCreature);
    EXPECT_TRUE(wave->ShowOnMinimap);
    EXPECT_FALSE(other->m_survivalCreature);
    EXPECT_FALSE(other->ShowOnMinimap);
    EXPECT_EQ(other->m_spawner, spawner);
    Peer().Offline();
}

// In the survival modes a player takes DamageModifier times the damage; creatures, and players in
// the other modes, take it as it is.
TEST_F(SurvivalEvents, PlayersTakeTheDamageModifierInTheSurvivalModesOnly)
{
    PlayAsLocalPlayer(GM_SURVIVAL);
    game->StorePaused(false);
    SurvivalSystem* survival = EnterDirector();
    survival->DamageModifier = 2.0f;
    Character* creature = game->SpawnCreatureOrTurret(4, 4, 0, 5, 0, 0);
    ASSERT_NE(creature, nullptr);
    Frame(kStep);
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    const struct {
        int32_t mode;
        bool player;
        float taken;
    } cases[] = {{GM_SURVIVAL, true, 20.0f},     {GM_TIMED_SURVIVAL, true, 20.0f}, {GM_SURVIVAL, false, 10.0f},
                 {GM_COOPERATIVE, true, 10.0f}};
    for (const auto& c : cases) {
        game->GameMode = c.mode;
        Character* target = c.player ? static_cast<Character*>(player) : creature;
        target->Health = target->m_maxHealth;
        const float before = target->Health;
        target->ApplyDamage(0, 10.0f, 0.0f, nullptr, 0, false, false, false, 0.0f);
        EXPECT_FLOAT_EQ(before - target->Health, c.taken) << c.mode << " " << c.player;
    }
}

// A creature without a spawner that uses its spawner's effect shows the director's SpawnFX as it
// appears; without one the director places nothing.
TEST_F(SurvivalEvents, ACreatureWithoutASpawnerAppearsWithTheDirectorsEffect)
{
    ASSERT_TRUE(FramesUntil([] { return Actions::ActionsManager::Instance()->IsInitialised(); }));
    game->ChangeState(GS_GAME);
    SurvivalSystem* survival = EnterDirector();
    EXPECT_FALSE(survival->SpawnSpawnFX({1, 0, 1}));
    EXPECT_EQ(SpawnEffects(), 0);
    Set(survival, "SpawnFX", SValue(static_cast<Scriptable*>(EffectEntity::FindTemplate("FX/ImpactFX"))));
    ASSERT_NE(survival->SpawnFX, nullptr);
    for (bool uses : {false, true}) {
        Character* creature = game->SpawnCreatureOrTurret(2, 2, 0, 5, 0, 0);
        ASSERT_NE(creature, nullptr);
        creature->UseSpawnerSpawnFx = uses;
        ASSERT_TRUE(FramesUntil([&] { return creature->GetActionSet().IsRunning(Actions::ACTION_SPAWN); }));
        EXPECT_EQ(SpawnEffects() > 0, uses) << uses;
    }
}
