// The objective types: the quotas for one to four players, the local scripts and the pairing of
// attackers with protected spawners, the areas armed at activation, the keep-alive release, and on
// the mission level with frames of 0.25 s each type's rule with its edges, as host and as client.
#include "ObjectiveFixture.h"

#include "game/actions/ActionIds.h"
#include "game/mapobjects/AreaTrigger.h"

namespace {

std::string LocalScriptOf(CreatureSpawner& spawner)
{
    const SValue* local = spawner.GetLocals().Get("LocalScript");
    return local && local->Type() == TYPE_STRING ? local->ToStdString() : "";
}

} // namespace

using ObjectiveTargetsSetUp = Objectives;

// The quota is the larger of the total and the at-once counts scaled by the players, truncated;
// a negative total stands for none; the sum stops at 2^31 - 1.
TEST_F(ObjectiveTargetsSetUp, TheRequiredCountAddsTheSpawnersQuotasForThePlayers)
{
    const struct {
        int32_t players;
        int32_t total;
        float totalMultiplier;
        int32_t atOnce;
        float atOnceMultiplier;
        int spawners;
        int32_t required;
    } cases[] = {
        {1, 10, 0.5f, 1, 0.0f, 1, 10},   {2, 10, 0.5f, 1, 0.0f, 1, 15},  {3, 10, 0.5f, 1, 0.0f, 1, 20},
        {4, 10, 0.5f, 1, 0.0f, 1, 25},   {2, 3, 0.5f, 1, 0.0f, 1, 4},    {4, -1, 0.5f, 3, 1.0f, 1, 12},
        {1, -1, 0.0f, -1, 0.0f, 1, 0},   {1, 0, 0.0f, 0, 0.0f, 1, 0},    {1, 2, 0.0f, 5, 0.0f, 2, 10},
        {4, 2000000000, 1.0f, 1, 0.0f, 1, 2147483647}, {1, 2000000000, 0.0f, 1, 0.0f, 2, 2147483647},
    };
    int32_t id = 900;
    for (const auto& c : cases) {
        OccupySlots(c.players);
        Objective* objective = EnterObjective("Kill", ++id);
        Set(objective, "ObjectiveType", SValue("Kill"));
        std::vector<CreatureSpawner*> spawners;
        for (int k = 0; k < c.spawners; ++k) {
            const std::string name = Format("Q%d_%d", id, k);
            CreatureSpawner* spawner = EnterSpawner(name.c_str(), {float(k), 0, 0}, false, ++id);
            spawner->MaxCreaturesToSpawn = c.total;
            spawner->MaxCreaturesMultiplier = c.totalMultiplier;
            spawner->MaxCreaturesAtOnce = c.atOnce;
            spawner->MaxAtOnceMultiplier = c.atOnceMultiplier;
            Set(objective, "Spawners", SValue(name.c_str()), k);
            spawners.push_back(spawner);
        }
        objective->SetState("Enabled", true);
        EXPECT_EQ(objective->GetRequiredCount(), c.required) << c.players << " " << c.total << " " << c.atOnce;
        EXPECT_EQ(objective->GetRemainingCount(), c.required);
        SceneManager::Instance()->Remove(objective);
        for (CreatureSpawner* spawner : spawners)
            SceneManager::Instance()->Remove(spawner);
        Frame(0.25);
    }
}

// Keep alive and safekeep give the protected spawners their creatures' values with the first
// slot's team; attacker j mod n targets protected spawner j mod m, a later j overwriting.
TEST_F(ObjectiveTargetsSetUp, ProtectedSpawnersGetTheirScriptsAndAttackersTheirTargets)
{
    game->GetSlot(0).team = 3;
    for (const char* name : {"P1", "P2", "A1", "A2"})
        EnterSpawner(name, {0, 0, 0}, false, 900 + name[0] + name[1]);
    auto spawner = [](const char* name) { return dynamic_cast<CreatureSpawner*>(MainScene().FindObject(name)); };
    const struct {
        const char* type;
        std::vector<const char*> kept, attackers;
        std::vector<std::string> keptScripts, attackerScripts;
    } cases[] = {
        {"Keep alive",
         {"P1"},
         {"A1"},
         {"ShowHealth=1;TeamID=3;Invulnerable=false;Interactuable=false;UnTargeteable=false"},
         {"GetAI().SetTarget(gSceneManager['P1'])"}},
        {"Safekeep creatures",
         {"P1", "P2"},
         {"A1"},
         {"ShowHealth=0;TeamID=3;Invulnerable=true;Interactuable=true;UnTargeteable=false",
          "ShowHealth=0;TeamID=3;Invulnerable=true;Interactuable=true;UnTargeteable=false"},
         {"GetAI().SetTarget(gSceneManager['P2'])"}},
        {"Keep alive",
         {"P1"},
         {"A1", "A2"},
         {"ShowHealth=1;TeamID=3;Invulnerable=false;Interactuable=false;UnTargeteable=false"},
         {"GetAI().SetTarget(gSceneManager['P1'])", "GetAI().SetTarget(gSceneManager['P1'])"}},
        {"Keep alive",
         {"P1", "P2"},
         {"A1", "A2"},
         {"ShowHealth=1;TeamID=3;Invulnerable=false;Interactuable=false;UnTargeteable=false",
          "ShowHealth=1;TeamID=3;Invulnerable=false;Interactuable=false;UnTargeteable=false"},
         {"GetAI().SetTarget(gSceneManager['P1'])", "GetAI().SetTarget(gSceneManager['P2'])"}},
        {"Keep alive", {}, {"A1"}, {}, {""}},
    };
    int32_t id = 950;
    for (const auto& c : cases) {
        for (const char* name : {"P1", "P2", "A1", "A2"})
            spawner(name)->GetLocals().Set("LocalScript", SValue(""));
        Objective* objective = EnterObjective("Guard", ++id);
        Set(objective, "ObjectiveType", SValue(c.type));
        for (std::size_t k = 0; k < c.kept.size(); ++k)
            Set(objective, "KeepAliveSpawners", SValue(c.kept[k]), int(k));
        // Attackers at the back of the list: the pairing counts spawners, not positions.
        for (std::size_t k = 0; k < c.attackers.size(); ++k)
            Set(objective, "Spawners", SValue(c.attackers[k]), int(4 - c.attackers.size() + k));
        objective->SetState("Enabled", true);
        for (std::size_t k = 0; k < c.kept.size(); ++k) {
            EXPECT_EQ(LocalScriptOf(*spawner(c.kept[k])), c.keptScripts[k]) << c.type << " " << c.kept[k];
            EXPECT_TRUE(spawner(c.kept[k])->Enabled);
        }
        for (std::size_t k = 0; k < c.attackers.size(); ++k) {
            EXPECT_EQ(LocalScriptOf(*spawner(c.attackers[k])), c.attackerScripts[k]) << c.type << " " << k;
            EXPECT_TRUE(spawner(c.attackers[k])->Enabled);
        }
        objective->SetState("Enabled", false);
        SceneManager::Instance()->Remove(objective);
        Frame(0.25);
    }
}

// A protect objective's spawner k targets map actor k; destroy gives no script; a name that would
// change the script is skipped with an error.
TEST_F(ObjectiveTargetsSetUp, ProtectTargetsTheMapActorAtTheSamePositionAndSkipsUnsafeNames)
{
    CreatureSpawner* first = EnterSpawner("S0", {0, 0, 0}, false, 901);
    CreatureSpawner* second = EnterSpawner("S1", {1, 0, 0}, false, 902);
    Enter("Tower", 903);
    Enter("Bad'Tower", 904);
    const struct {
        const char* type;
        const char* script;
        bool error;
    } cases[] = {{"Protect", "GetAI().SetTarget(gSceneManager['Tower'])", true}, {"Destroy", "", false}};
    int32_t id = 910;
    for (const auto& c : cases) {
        first->GetLocals().Set("LocalScript", SValue(""));
        second->GetLocals().Set("LocalScript", SValue(""));
        Objective* objective = EnterObjective("Keep", ++id);
        Set(objective, "ObjectiveType", SValue(c.type));
        Set(objective, "MapActors", SValue("Tower"), 0);
        Set(objective, "MapActors", SValue("Bad'Tower"), 1);
        Set(objective, "Spawners", SValue("S0"), 0);
        Set(objective, "Spawners", SValue("S1"), 1);
        TestSupport::LogCapture log;
        objective->SetState("Enabled", true);
        EXPECT_EQ(LocalScriptOf(*first), c.script) << c.type;
        EXPECT_EQ(LocalScriptOf(*second), "") << c.type;
        EXPECT_EQ(log.Has("Objective Keep: MapActors"), c.error) << c.type;
        EXPECT_EQ(objective->GetRequiredCount(), 2);
        objective->SetState("Enabled", false);
        SceneManager::Instance()->Remove(objective);
        Frame(0.25);
    }
}

// The areas: reset and switched on with the ground outline; watching the keep-alive spawner at the
// same position for types 4 and 7 (condition 9), else the players under RequiredCreatures.
TEST_F(ObjectiveTargetsSetUp, TheAreasAreArmedAtActivationAndSwitchedOffAfter)
{
    EnterSpawner("P1", {0, 0, 0}, false, 901);
    auto* first = Enter<AreaTrigger>("Zone0", 902);
    auto* second = Enter<AreaTrigger>("Zone1", 903);
    const struct {
        const char* type;
        uint32_t firstCondition;
        const char* firstSpawner;
    } cases[] = {{"Safekeep creatures", 9, "P1"}, {"Keep alive", 9, "P1"}, {"Hold area", 2, ""}};
    int32_t id = 910;
    for (const auto& c : cases) {
        for (AreaTrigger* area : {first, second}) {
            Set(area, "Spawner", SValue("Stale"));
            area->EnableGroundMesh = false;
        }
        Objective* objective = EnterObjective("Hold", ++id);
        Set(objective, "ObjectiveType", SValue(c.type));
        objective->RequiredCreatures = 2;
        Set(objective, "KeepAliveSpawners", SValue("P1"), 0);
        Set(objective, "Areas", SValue("Zone0"), 0);
        Set(objective, "Areas", SValue("Zone1"), 1);
        objective->SetState("Enabled", true);
        EXPECT_EQ(first->ConditionToCheck, c.firstCondition) << c.type;
        EXPECT_EQ(first->Spawner, EngineString(c.firstSpawner)) << c.type;
        EXPECT_EQ(second->ConditionToCheck, 2u) << c.type;
        EXPECT_EQ(second->Spawner, EngineString("")) << c.type;
        for (AreaTrigger* area : {first, second}) {
            EXPECT_TRUE(area->Enabled) << c.type;
            EXPECT_TRUE(area->EnableGroundMesh) << c.type;
        }
        objective->SetState("Enabled", false);
        EXPECT_FALSE(first->Enabled || second->Enabled) << c.type;
        SceneManager::Instance()->Remove(objective);
        Frame(0.25);
    }
}

// Deactivating a keep-alive objective fades its protected creatures out (a dead one is not asked),
// makes them untouchable and switches their spawner off.
TEST_F(ObjectiveTargetsSetUp, TheProtectedCreaturesFadeOutWhenTheObjectiveIsOver)
{
    CreatureSpawner* kept = EnterSpawner("P1", {0, 0, 0}, false, 901);
    Objective* objective = EnterObjective("Guard", 902);
    Set(objective, "ObjectiveType", SValue("Keep alive"));
    Set(objective, "KeepAliveSpawners", SValue("P1"), 0);
    objective->SetState("Enabled", true);
    Character* alive = kept->SpawnCreatureAt({1, 0, 0});
    Character* dying = kept->SpawnCreatureAt({2, 0, 0});
    ASSERT_TRUE(alive && dying);
    Frame(0.25);
    dying->m_dead = true;
    for (Character* creature : {alive, dying}) {
        creature->Interactuable = true;
        creature->ShowHealth = true;
        creature->Invulnerable = false;
        creature->UnTargeteable = false;
    }
    ASSERT_TRUE(kept->Enabled);
    objective->SetState("Enabled", false);
    EXPECT_TRUE(alive->GetActionSet().IsRequested(Actions::ACTION_FADE_OUT));
    EXPECT_FALSE(dying->GetActionSet().IsRequested(Actions::ACTION_FADE_OUT));
    for (Character* creature : {alive, dying}) {
        EXPECT_FALSE(creature->Interactuable);
        EXPECT_FALSE(creature->ShowHealth);
        EXPECT_TRUE(creature->Invulnerable);
        EXPECT_TRUE(creature->UnTargeteable);
    }
    EXPECT_FALSE(kept->Enabled);
}

// ---- The rules on the mission level ------------------------------------------------------------

class MissionObjectives : public Objectives {
protected:
    void PlayTheMission()
    {
        game->GameMode = GM_COOPERATIVE;
        LoadUntilTheWaitBegins("gGame.Load('mission')");
        PlayUntilTheWaitEnds();
        ASSERT_EQ(game->GetState(), GS_GAME);
    }
    Objective* Goal(const char* type, int32_t id, float time = -1.0f)
    {
        Objective* objective = EnterObjective("Goal", id);
        Set(objective, "ObjectiveType", SValue(type));
        objective->Time = time;
        return objective;
    }
    // Frames of 0.25 s until the objective has ended (false after `frames`).
    bool FramesUntilEnded(Objective* objective, int frames)
    {
        for (int frame = 0; frame < frames && !objective->Ended; ++frame)
            Frame(0.25);
        return objective->Ended;
    }
};

// Destroy completes and protect fails once the map actors are down (with none resolving at once);
// a time-out in the same frame adds the other end, completion first.
TEST_F(MissionObjectives, MapActorObjectivesEndWhenTheirActorsFallOrTheTimeRunsOut)
{
    PlayTheMission();
    ASSERT_FALSE(HasFatalFailure());
    auto* barrel = dynamic_cast<MapActor*>(MainScene().FindObject("Barrel"));
    ASSERT_NE(barrel, nullptr);
    MapActor* crate = Enter("Crate", 990);
    const struct {
        const char* type;
        const char* target;
        float time;
        int breakAtFrame;
        int endFrame;
        bool completed, failed;
    } cases[] = {{"Destroy", "Nobody", -1.0f, -1, 1, true, false},
                 {"Protect", "Nobody", -1.0f, -1, 1, false, true},
                 {"Destroy", "Barrel", -1.0f, 3, 3, true, false},
                 {"Protect", "Barrel", 1.0f, -1, 4, true, false},
                 {"Destroy", "Barrel", 1.0f, -1, 4, false, true},
                 {"Destroy", "Barrel", 1.0f, 4, 4, true, true},
                 {"Protect", "Barrel", 1.0f, 4, 4, true, true}};
    int32_t id = 1000;
    for (const auto& c : cases) {
        barrel->AllBroken = false;
        crate->AllBroken = false;
        Objective* objective = Goal(c.type, ++id, c.time);
        objective->ShowHealth = true;
        const bool onBarrel = std::string(c.target) == "Barrel";
        Set(objective, "MapActors", SValue(c.target), 0);
        if (onBarrel) {
            Set(objective, "MapActors", SValue("Crate"), 1);
            crate->AllBroken = true;  // one of two down: not yet
        }
        objective->SetState("Enabled", true);
        if (onBarrel) {
            EXPECT_FALSE(barrel->Invulnerable);
            EXPECT_TRUE(barrel->ShowHealth);
        }
        int frame = 0;
        while (!objective->Ended && frame < 8) {
            ++frame;
            if (frame == c.breakAtFrame)
                barrel->AllBroken = true;
            Frame(0.25);
        }
        EXPECT_EQ(frame, c.endFrame) << c.type << " " << c.target << " " << c.time;
        EXPECT_EQ(objective->Completed, c.completed) << c.type << " " << c.target << " " << c.time;
        EXPECT_EQ(objective->Failed, c.failed) << c.type << " " << c.target << " " << c.time;
        if (onBarrel) {
            EXPECT_FALSE(barrel->ShowHealth);
            EXPECT_EQ(barrel->Invulnerable, std::string(c.type) == "Protect");
        }
        SceneManager::Instance()->Remove(objective);
        Frame(0.25);
    }
}

// The kill objective counts the target creatures' deaths down from its quota and completes at 0;
// one without a resolving spawner completes at once; a time limit fails it. A client's counters move
// but it never decides.
TEST_F(MissionObjectives, KillCountsDeathsDownAndOnlyTheHostDecides)
{
    PlayTheMission();
    ASSERT_FALSE(HasFatalFailure());
    auto* spawner = dynamic_cast<CreatureSpawner*>(MainScene().FindObject("SpawnerA"));
    ASSERT_NE(spawner, nullptr);

    Objective* nothing = Goal("Kill", 1001);
    Set(nothing, "Spawners", SValue("Nobody"), 0);
    Peer().Client();
    nothing->SetState("Enabled", true);
    Frame(0.25);
    EXPECT_FALSE(nothing->Ended);  // a client waits for the host
    Peer().Host();
    Frame(0.25);
    EXPECT_TRUE(nothing->Completed);
    SceneManager::Instance()->Remove(nothing);

    Objective* timed = Goal("Kill", 1002, 0.5f);
    Set(timed, "Spawners", SValue("SpawnerA"), 0);
    timed->SetState("Enabled", true);
    EXPECT_TRUE(FramesUntilEnded(timed, 4));
    EXPECT_TRUE(timed->Failed);
    EXPECT_FALSE(timed->Completed);
    SceneManager::Instance()->Remove(timed);
    Frame(0.25);

    for (bool client : {true, false}) {
        Peer().SetRole(!client, true);
        Objective* objective = Goal("Kill", client ? 1003 : 1004);
        Set(objective, "Spawners", SValue("SpawnerA"), 0);
        objective->SetState("Enabled", true);
        ASSERT_EQ(objective->GetRequiredCount(), 3);
        ASSERT_TRUE(spawner->Enabled);
        for (int32_t remaining = 2; remaining >= 0; --remaining) {
            while (spawner->GetLiveCreatures().empty())
                ASSERT_NE(spawner->SpawnCreatureAt({12, 0, 12}), nullptr);
            spawner->GetLiveCreatures().front()->Kill();
            Frame(0.25);
            EXPECT_EQ(objective->GetRemainingCount(), remaining) << client;
        }
        EXPECT_EQ(objective->Completed, !client);
        EXPECT_FALSE(objective->Failed);
        SceneManager::Instance()->Remove(objective);
        Frame(0.25);
    }
}

// Keep alive fails on the first protected death, even in the frame a time limit would complete it;
// without a limit it completes when every attacker spawner has finished, with one only by the time.
// Ending with its hostage alive counts its remaining count into "Stat/Cheery", unless the local
// player is out; every ending requests a store.
TEST_F(MissionObjectives, KeepAliveFailsOnTheFirstDeathAndCompletesByAttackersOrTime)
{
    PlayTheMission();
    ASSERT_FALSE(HasFatalFailure());
    CreatureSpawner* kept = EnterSpawner("Hostages", {-4, 0, -4}, false, 990);
    kept->MaxCreaturesToSpawn = 2;
    auto* attackers = dynamic_cast<CreatureSpawner*>(MainScene().FindObject("SpawnerA"));
    ASSERT_NE(attackers, nullptr);
    const struct {
        const char* how;
        float time;
        bool killAtEnd;
        bool finishAttackers;
        int frames;
        bool completed, failed;
        bool cheery;
    } cases[] = {{"death at the time-out", 0.5f, true, false, 2, false, true, false},
                 {"time-out", 0.5f, false, false, 2, true, false, true},
                 {"attackers finished, no limit", -1.0f, false, true, 1, true, false, true},
                 {"attackers finished, a limit", 1.0f, false, true, 4, true, false, true}};
    AchievementsManager& achievements = *AchievementsManager::Instance();
    AchievementResource& cheery = *TestSupport::MakeAchievement(achievements, "Stat/Cheery");
    int32_t id = 1000;
    for (const auto& c : cases) {
        Objective* objective = Goal("Keep alive", ++id, c.time);
        Set(objective, "KeepAliveSpawners", SValue("Hostages"), 0);
        Set(objective, "Spawners", SValue("SpawnerA"), 0);
        objective->SetState("Enabled", true);
        ASSERT_EQ(objective->GetRequiredCount(), 2) << c.how;
        Character* hostage = kept->SpawnCreatureAt({-4, 0, -3});
        ASSERT_NE(hostage, nullptr);
        hostage->CreatureType = Character::kHostageType;
        const int32_t cheeryBefore = cheery.IntStat;
        if (c.finishAttackers)
            attackers->Finalized = true;
        int frame = 0;
        while (!objective->Ended && frame < 8) {
            ++frame;
            if (c.killAtEnd && frame == c.frames)
                hostage->Kill();
            Frame(0.25);
        }
        EXPECT_EQ(frame, c.frames) << c.how;
        EXPECT_EQ(objective->Completed, c.completed) << c.how;
        EXPECT_EQ(objective->Failed, c.failed) << c.how;
        // The count it held when it ended: both hostages still to keep.
        EXPECT_EQ(cheery.IntStat - cheeryBefore, c.cheery ? 2 : 0) << c.how;
        EXPECT_TRUE(achievements.IsStatsDirty()) << c.how;
        attackers->Finalized = false;
        const std::vector<Character*> left = kept->GetLiveCreatures();
        for (Character* creature : left)
            creature->Kill();
        SceneManager::Instance()->Remove(objective);
        Frame(0.25);
    }
}

// The local player is out of the hostage count with no lives left and no live player.
TEST_F(MissionObjectives, TheLocalPlayerIsOutWithoutLivesAndWithoutALivePlayer)
{
    PlayTheMission();
    ASSERT_FALSE(HasFatalFailure());
    PlayerSlot& local = game->GetSlot(game->GetLocalSlotIndex());
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    const int32_t lives = local.lives;
    const float health = player->Health;
    const struct {
        int32_t lives;
        bool hasPlayer;
        float health;
        bool out;
    } cases[] = {{3, true, 100.0f, false}, {0, true, 100.0f, false}, {0, false, 100.0f, true},
                 {0, true, 0.0f, true},    {1, false, 100.0f, false}};
    for (const auto& c : cases) {
        local.lives = c.lives;
        player->Health = c.health;
        if (!c.hasPlayer)
            local.ReleasePlayer();
        EXPECT_EQ(ObjectiveSystem::LocalPlayerOut(), c.out) << c.lives << " " << c.hasPlayer << " " << c.health;
        local.SetPlayer(player);
    }
    local.lives = lives;
    player->Health = health;
}

// The stay timer runs while every area holds and back at twice the speed while one does not;
// completion needs more than StayTime; a time limit fails only once the remaining time is below 0.
TEST_F(MissionObjectives, AreasAreHeldForTheStayTimeAndLeavingRunsTheTimerBack)
{
    PlayTheMission();
    ASSERT_FALSE(HasFatalFailure());
    Player* player = LocalPlayer();
    ASSERT_NE(player, nullptr);
    player->SetPosition({30, 0, -30});

    Objective* nowhere = Goal("Hold area", 1001);
    Set(nowhere, "Areas", SValue("Nobody"), 0);
    nowhere->StayTime = 0.5f;
    nowhere->SetState("Enabled", true);
    EXPECT_TRUE(FramesUntilEnded(nowhere, 3));
    EXPECT_FLOAT_EQ(nowhere->GetStayTimer(), 0.75f);  // 0.5 is not more than StayTime
    EXPECT_TRUE(nowhere->Completed);
    SceneManager::Instance()->Remove(nowhere);

    Objective* late = Goal("Keep enemies out", 1002, 0.5f);
    Set(late, "Areas", SValue("Gate"), 0);
    late->StayTime = 100.0f;
    late->SetState("Enabled", true);
    Frame(0.25);
    Frame(0.25);
    EXPECT_FALSE(late->Ended);  // the remaining time is 0, not below
    Frame(0.25);
    EXPECT_TRUE(late->Failed);
    SceneManager::Instance()->Remove(late);
    Frame(0.25);

    Objective* hold = Goal("Hold area", 1003);
    Set(hold, "Areas", SValue("Gate"), 0);
    hold->StayTime = 100.0f;
    hold->RequiredCreatures = 0;
    hold->SetState("Enabled", true);
    auto* gate = dynamic_cast<AreaTrigger*>(MainScene().FindObject("Gate"));
    ASSERT_NE(gate, nullptr);
    // Frames of 0.25 s only: a frame's time is read in the next one.
    auto quarterFramesUntil = [this](auto condition) {
        for (int frame = 0; frame < 40; ++frame) {
            Frame(0.25);
            if (condition())
                return true;
        }
        return false;
    };
    player->SetPosition({0, 0, 10});
    ASSERT_TRUE(quarterFramesUntil([&] { return hold->GetStayTimer() > 0.0f; }));
    const float start = hold->GetStayTimer();
    for (int frame = 0; frame < 11; ++frame)
        Frame(0.25);
    EXPECT_FLOAT_EQ(hold->GetStayTimer(), start + 2.75f);
    player->SetPosition({30, 0, -30});
    ASSERT_TRUE(quarterFramesUntil([&] { return !gate->IsActivated(); }));
    const float left = hold->GetStayTimer();
    for (int frame = 0; frame < 4; ++frame)
        Frame(0.25);
    EXPECT_FLOAT_EQ(hold->GetStayTimer(), std::max(left - 2.0f, 0.0f));
    for (int frame = 0; frame < 8; ++frame)
        Frame(0.25);
    EXPECT_EQ(hold->GetStayTimer(), 0.0f);
    EXPECT_FALSE(hold->Ended);
    hold->StayTime = 0.5f;
    player->SetPosition({0, 0, 10});
    ASSERT_TRUE(quarterFramesUntil([&] { return hold->Ended; }));
    EXPECT_TRUE(hold->Completed);
}
