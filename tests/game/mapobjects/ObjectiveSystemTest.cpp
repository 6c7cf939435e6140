// The objective system in the program's tree, on objectives the tests place in the main scene
// outside play (their rules wait for play, so they end only when a test says so): the nine
// selection passes, the start of the first and of each next objective, the win and the loss with
// their end timers, a client's events, deleted and unknown objectives, the pause, packet 17 and the
// queries. Frames of 1/60 s; the engine's generator is seeded where the choice is random.
#include "ObjectiveFixture.h"

#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"
#include "game/world/Map.h"
#include "platform/Random15.h"

namespace {

constexpr double kStep = 1.0 / 60.0;

} // namespace

class ObjectiveSystemTest : public Objectives {
protected:
    // A kill objective entered in the main scene.
    Objective* Add(const char* name, int32_t id, uint32_t order, bool primary = true, float delay = 0.0f,
                   float endDelay = 0.0f)
    {
        Objective* objective = EnterObjective(name, id);
        objective->ObjectiveType = Objective::TYPE_KILL;
        objective->Order = order;
        objective->Primary = primary;
        objective->Delay = delay;
        objective->EndDelay = endDelay;
        return objective;
    }
    // The system's frames run only in an unpaused cooperative game.
    void Unpause() { game->StorePaused(false); }
    // Frames of 1/60 s until the condition holds; the seconds they took, or -1 past `limit`.
    template <typename Condition>
    double SecondsUntil(Condition condition, double limit)
    {
        double passed = 0.0;
        for (; passed <= limit; passed += kStep) {
            if (condition())
                return passed;
            Frame(kStep);
        }
        return -1.0;
    }
    // Frames of 1/60 s until the system asks the Game to end the mission; the seconds, or -1.
    double SecondsUntilTheEnd(double limit, bool& won)
    {
        const double seconds = SecondsUntil([this] { return game->IsMissionEndRequested(); }, limit);
        won = game->GetMissionEndWon();
        return seconds;
    }
    std::vector<std::string> SelectedNames()
    {
        std::vector<std::string> names;
        for (const Objective* objective : System().GetSelection())
            names.push_back(objective->GetName().c_str());
        return names;
    }
};

// The program's tree holds the real system under its key at priority 30, the process's instance,
// named by its key once started.
TEST_F(ObjectiveSystemTest, TheRealSystemHoldsItsKeyAtPriorityThirty)
{
    auto* node = dynamic_cast<ObjectiveSystem*>(root->GetChildren().at("ObjectiveSystem"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node, ObjectiveSystem::Instance());
    EXPECT_EQ(node->GetPluginRecord().priority, 30);
    EXPECT_STREQ(node->GetName().c_str(), "ObjectiveSystem");
    EXPECT_TRUE(node->IsRunning());
}

// Each pass chooses its primary objectives by the map's share, then one secondary objective; Order 0
// objectives fill passes without primaries (and secondaries while nothing is chosen); Order 10 is
// never chosen; outside the cooperative mode, or on a client, nothing is.
TEST_F(ObjectiveSystemTest, TheNinePassesChooseByOrderShareAndFallBacks)
{
    struct Placed {
        const char* name;
        uint32_t order;
        bool primary;
    };
    const struct {
        const char* what;
        std::vector<Placed> placed;
        int32_t percentage;
        int32_t mode;
        bool client;
        // Names of the selection in order. Each random choice takes the engine generator's next
        // draw modulo the candidates left, in the order they were placed: seeded with 7 it draws
        // 61, 17422, 15215, so of p1, p2, p3 it takes p2, then p1, then p3.
        std::vector<std::string> selected;
    } cases[] = {
        {"two of three at 50", {{"p1", 1, true}, {"p2", 1, true}, {"p3", 1, true}}, 50, GM_COOPERATIVE, false,
         {"p2", "p1"}},
        {"all three at 100", {{"p1", 1, true}, {"p2", 1, true}, {"p3", 1, true}}, 100, GM_COOPERATIVE, false,
         {"p2", "p1", "p3"}},
        {"none at 0", {{"p1", 1, true}, {"p2", 1, true}}, 0, GM_COOPERATIVE, false, {}},
        // "a" takes the first draw (61 % 1), the secondaries the second (17422 % 2).
        {"one secondary of a later pass", {{"a", 1, true}, {"s1", 2, false}, {"s2", 2, false}}, 100, GM_COOPERATIVE,
         false, {"a", "s1"}},
        {"an Order-0 secondary while nothing is chosen", {{"z", 0, false}, {"s", 2, false}}, 100, GM_COOPERATIVE,
         false, {"z", "s"}},
        {"an Order-0 primary in a pass without primaries", {{"z", 0, true}, {"a", 1, true}}, 100, GM_COOPERATIVE,
         false, {"a", "z"}},
        {"Order 10 never", {{"ten", 10, true}, {"tenS", 10, false}}, 100, GM_COOPERATIVE, false, {}},
        {"deathmatch", {{"a", 1, true}}, 100, GM_DEATHMATCH, false, {}},
        {"survival", {{"a", 1, true}}, 100, GM_SURVIVAL, false, {}},
        {"client", {{"a", 1, true}}, 100, GM_COOPERATIVE, true, {}},
    };
    Map* level = Enter<Map>("Level");
    ASSERT_EQ(Map::GetCurrentMap(), level);
    int32_t id = 700;
    for (const auto& c : cases) {
        std::vector<Objective*> placed;
        for (const Placed& p : c.placed)
            placed.push_back(Add(p.name, ++id, p.order, p.primary));
        level->ObjectivePercentage = c.percentage;
        game->GameMode = c.mode;
        Peer().SetRole(false, c.client);
        // The level builds its terrain on a loader thread, and the grass of that build draws from
        // the same generator: each seeded selection begins once the loader has nothing to do.
        ASSERT_TRUE(FramesUntil([] { return Loader().IsLoaderIdle(); })) << c.what << ": the loads to end";
        platform::SeedRandom15(7);
        System().SelectObjectives();
        EXPECT_EQ(SelectedNames(), c.selected) << c.what;
        for (Objective* objective : placed)
            SceneManager::Instance()->Remove(objective);
        Frame(0.25);
        EXPECT_TRUE(System().GetSelection().empty()) << c.what;
    }
}

// The first objective counts down twice its Delay (a negative one counts as 0); the next primary
// objective waits for its Delay plus the previous one's EndDelay, and the secondary objectives
// behind it start with it after their own Delay.
TEST_F(ObjectiveSystemTest, ObjectivesStartAfterTheirDelays)
{
    const struct {
        float delay;
        double seconds;
    } firsts[] = {{3.0f, 6.0}, {-1.0f, 0.0}};
    int32_t id = 700;
    Unpause();
    for (const auto& c : firsts) {
        Objective* first = Add("first", ++id, 1, true, c.delay);
        Frame(kStep);  // the scene's objects see the frame step of the frame before
        System().SelectObjectives();
        const double started = SecondsUntil([first] { return first->Enabled; }, 10.0);
        EXPECT_NEAR(started, c.seconds, 2 * kStep) << c.delay;
        SceneManager::Instance()->Remove(first);
        Frame(0.25);
    }

    Objective* a = Add("a", ++id, 1, true, 0.0f, 2.0f);
    Objective* alongA = Add("alongA", ++id, 1, false, 0.0f);
    Objective* b = Add("b", ++id, 2, true, 1.0f);
    Objective* alongB = Add("alongB", ++id, 2, false, 0.5f);
    Objective* later = Add("later", ++id, 3, true, -4.0f);
    System().SelectObjectives();
    ASSERT_EQ(SelectedNames(), (std::vector<std::string>{"a", "alongA", "b", "alongB", "later"}));
    ASSERT_GE(SecondsUntil([a] { return a->Enabled; }, 1.0), 0.0);
    Frame(5.0);
    EXPECT_FALSE(b->Enabled);  // a still runs
    a->SetState("Completed", true);
    EXPECT_NEAR(SecondsUntil([alongB] { return alongB->Enabled; }, 5.0), 0.5, 2 * kStep);
    EXPECT_NEAR(SecondsUntil([b] { return b->Enabled; }, 5.0), 2.5, 2 * kStep);  // 1 + a's 2
    EXPECT_FALSE(alongA->Enabled);  // it follows the first objective, which Update did not start
    EXPECT_FALSE(later->Enabled);
    b->SetState("Completed", true);
    EXPECT_NEAR(SecondsUntil([later] { return later->Enabled; }, 5.0), 0.0, 2 * kStep);  // b's EndDelay 0
}

// The last primary objective's end announces the win, which ends the mission 5 s plus its EndDelay
// later (a negative EndDelay counts as 0).
TEST_F(ObjectiveSystemTest, TheLastPrimaryEndingWinsAfterItsEndDelayAndFiveSeconds)
{
    const struct {
        float endDelay;
        double seconds;
    } cases[] = {{2.0f, 7.0}, {-3.0f, 5.0}};
    int32_t id = 700;
    Unpause();
    // The host tells its client.
    Peer().Host();
    for (const auto& c : cases) {
        TestSupport::LogCapture log;
        Objective* only = Add("only", ++id, 1, true, 0.0f, c.endDelay);
        System().SelectObjectives();
        ASSERT_GE(SecondsUntil([only] { return only->Enabled; }, 1.0), 0.0);
        GameEvents(9);
        only->SetState("Completed", true);
        Frame(kStep);
        EXPECT_EQ(log.Count("Info: Mission end in 5 seconds"), 1) << c.endDelay;
        EXPECT_EQ(GameEvents(9), (std::vector<uint64_t>{0x20000u | uint64_t(id), 0x40000u})) << c.endDelay;
        EXPECT_TRUE(System().IsEnding());
        bool won = false;
        EXPECT_NEAR(SecondsUntilTheEnd(10.0, won), c.seconds, 2 * kStep) << c.endDelay;
        EXPECT_TRUE(won);
        EXPECT_EQ(log.Count("Info: YOU WIN!"), 1);
        EXPECT_FALSE(log.Has("YOU LOOSE!"));
        EXPECT_EQ(System().GetEndTimer(), ObjectiveSystem::kParkedTimer);
        EXPECT_EQ(CampaignProgress(), int32_t(1u << game->GetCurrentMapIndex()));  // counted as won
        Frame(1.0);
        EXPECT_EQ(log.Count("Info: YOU WIN!"), 1);  // once
        SceneManager::Instance()->Remove(only);
        Frame(0.25);
    }
}

// A failed primary objective loses the mission at once: the peers are told, the players stop
// their status actions and are asked for the defeat pose, and 5 s later the mission ends lost
// whatever ends meanwhile.
TEST_F(ObjectiveSystemTest, AFailedPrimaryLosesAfterFiveSecondsAndNothingUndoesIt)
{
    TestSupport::LogCapture log;
    Player* player = Spawn(0, 600);
    ASSERT_NE(player, nullptr);
    Actions::ActionSet& actions = player->GetActionSet();
    const int32_t stopped[] = {Actions::ACTION_BLEED, Actions::ACTION_BODY_HEAT, Actions::ACTION_ELECTRIFIED,
                               Actions::ACTION_WALK_TO, Actions::ACTION_IRRADIATED};
    Unpause();
    // The host tells its client.
    Peer().Host();
    Objective* a = Add("a", 701, 1);
    Objective* side = Add("side", 702, 1, false);
    Objective* b = Add("b", 703, 2);
    System().SelectObjectives();
    ASSERT_GE(SecondsUntil([a] { return a->Enabled; }, 1.0), 0.0);
    side->SetState("Enabled", true);
    for (int32_t id : stopped)
        actions.Request(id);
    GameEvents(9);

    a->SetState("Failed", true);
    EXPECT_TRUE(System().IsLost());
    EXPECT_EQ(GameEvents(9), (std::vector<uint64_t>{0x50000u, 0x30000u | 701u}));
    for (int32_t id : stopped)
        EXPECT_FALSE(actions.IsRequested(id)) << id;
    const uint32_t* words = actions.FindRequestParams(Actions::ACTION_CINEMATIC);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(Actions::HighHalf(words[0]), 2);
    EXPECT_EQ(words[1], Actions::PackHalves(1, 0));
    EXPECT_EQ(CampaignProgress(), 0);  // not counted as won
    EXPECT_TRUE(AchievementsManager::Instance()->IsStatsDirty());

    Frame(2.0);
    EXPECT_FALSE(b->Enabled);  // nothing starts after a loss
    side->SetState("Completed", true);
    b->SetState("Failed", true);  // a second failure changes nothing
    b->SetState("Completed", true);
    bool won = true;
    EXPECT_NEAR(SecondsUntilTheEnd(10.0, won), 3.0, 2 * kStep);
    EXPECT_FALSE(won);
    EXPECT_EQ(log.Count("Info: YOU LOOSE!"), 1);
    EXPECT_FALSE(log.Has("YOU WIN!"));
    EXPECT_FALSE(log.Has("Mission end in 5 seconds"));
    EXPECT_EQ(CampaignProgress(), 0);  // not counted as won
}

// A client applies the selection it is sent and the events naming its objectives; the end comes
// 37 s after the host's announcement. Nothing is started or decided there.
TEST_F(ObjectiveSystemTest, AClientFollowsTheEventsAndEndsThirtySevenSecondsAfterTheAnnouncement)
{
    Unpause();
    Objective* a = Add("a", 0x2A001, 1);
    Objective* b = Add("b", 0x0B002, 2);
    Add("outside", 0x0C003, 3);
    // An objective without a network id: id 0 names none.
    Add("unnamed", 0, 4);
    Peer().Client();
    System().ApplyObjectiveSelection({0x2A001, 0, 0x0B002});
    ASSERT_EQ(SelectedNames(), (std::vector<std::string>{"a", "b"}));
    Frame(1.0);
    EXPECT_FALSE(a->Enabled);  // no start on a client

    const struct {
        uint64_t argument;
        Objective* objective;
        const char* state;
        bool changed;
    } events[] = {
        {0x1A001u, a, "Enabled", true},      {0x1C003u, b, "Enabled", false},  // not selected
        {0x60000u | 0xB002u, b, "Enabled", false},                            // unknown code
        {0x2A001u, a, "Completed", true},   {0x3B002u, b, "Failed", true},
    };
    for (const auto& e : events) {
        System().OnGameEvent(e.argument);
        EXPECT_EQ(Get(e.objective, e.state).ToBool(), e.changed) << std::hex << e.argument;
    }
    EXPECT_FALSE(System().IsLost());  // a client decides nothing

    const struct {
        uint64_t argument;
        bool won;
    } ends[] = {{0x40000u, true}, {0x50000u, false}};
    for (const auto& e : ends) {
        // The session sits in the menu, whose main page disconnects when it opens (here during the
        // frames of the first end): each announcement reaches a client again.
        Peer().Client();
        System().OnGameEvent(e.argument);
        EXPECT_EQ(System().GetEndTimer(), ObjectiveSystem::kClientEndSeconds);
        bool won = !e.won;
        EXPECT_NEAR(SecondsUntilTheEnd(40.0, won), 37.0, 2 * kStep) << std::hex << e.argument;
        EXPECT_EQ(won, e.won);
        Frame(kStep);
    }
}

// A selected objective deleted without leaving its scene is dropped by the next frame (once, with
// the error line) and freed; unregistering one never registered changes nothing; unregistering a
// registered one empties the selection.
TEST_F(ObjectiveSystemTest, DeletedAndUnknownObjectivesAreDroppedOrRefused)
{
    TestSupport::LogCapture log;
    Unpause();
    Objective* kept = Add("kept", 701, 2);
    auto* ghost = Make<Objective>("ghost");
    ghost->ObjectiveType = Objective::TYPE_KILL;
    System().RegisterObjective(ghost);
    System().RegisterObjective(ghost);  // once
    System().SelectObjectives();
    ASSERT_EQ(SelectedNames(), (std::vector<std::string>{"ghost", "kept"}));

    ghost->Delete();  // the lists' references keep it until the frame drops them
    Frame(kStep);
    EXPECT_EQ(log.Count("ObjectiveSystem::Update(130)->ERROR: Current objective deleted"), 1);
    EXPECT_EQ(SelectedNames(), std::vector<std::string>{"kept"});
    EXPECT_EQ(System().GetRegistered(), std::vector<Objective*>{kept});
    System().SelectObjectives();  // reads the registered list again
    EXPECT_EQ(SelectedNames(), std::vector<std::string>{"kept"});

    auto* stranger = Make<Objective>("stranger");
    System().UnregisterObjective(stranger);
    EXPECT_EQ(log.Count("ObjectiveSystem::UnregisterObjective(795)->ERROR: Objective not registered - stranger"), 1);
    EXPECT_EQ(SelectedNames(), std::vector<std::string>{"kept"});
    stranger->Delete();

    SceneManager::Instance()->Remove(kept);
    Frame(kStep);
    EXPECT_TRUE(System().GetSelection().empty());
    EXPECT_TRUE(System().GetRegistered().empty());
}

// The pause stops the end timer; it runs on from where it stood.
TEST_F(ObjectiveSystemTest, ThePauseFreezesTheEndTimer)
{
    Unpause();
    Objective* only = Add("only", 701, 1);
    System().SelectObjectives();
    ASSERT_GE(SecondsUntil([only] { return only->Enabled; }, 1.0), 0.0);
    only->SetState("Completed", true);
    Frame(kStep);
    Frame(1.0);
    const float standing = System().GetEndTimer();
    EXPECT_NEAR(standing, 4.0f, 0.01f);
    game->StorePaused(true);
    Frame(10.0);
    EXPECT_EQ(System().GetEndTimer(), standing);
    EXPECT_FALSE(game->IsMissionEndRequested());
    Unpause();
    bool won = false;
    EXPECT_NEAR(SecondsUntilTheEnd(10.0, won), 4.0, 2 * kStep);
}

// In a network game the host sends the selection as packet 17: the count in 32 bits, then each
// NetworkID's low 16 bits, little-endian, in selection order; an offline game sends nothing.
TEST_F(ObjectiveSystemTest, ANetworkGameSendsTheSelectionAsPacketSeventeen)
{
    // The host's client receives what is sent once the game has started; the start's own packets
    // are not looked at, and the objectives come into the level the start loads.
    Peer().Host();
    Network().StartGame();
    Peer().Received();
    Add("a", 0x2ABCD, 1);
    Add("b", 0x1234, 2);
    for (int32_t type : {GAME_OFFLINE, GAME_NETWORK}) {
        game->GameType = type;
        System().SelectObjectives();
        ASSERT_EQ(SelectedNames(), (std::vector<std::string>{"a", "b"}));
        const std::vector<std::vector<uint8_t>> sent = Peer().Received();
        if (type == GAME_OFFLINE) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], (std::vector<uint8_t>{17, 2, 0, 0, 0, 0xCD, 0xAB, 0x34, 0x12}));
    }
}

// The queries see the selected objectives that are enabled and have not ended; the primary text is
// the first such primary objective's, through ObjectiveTexts or the display name.
TEST_F(ObjectiveSystemTest, TheQueriesCountOnlyRunningSelectedObjectives)
{
    ASSERT_TRUE(StartScriptRan());
    Run("ObjectiveTexts = {guard = 'Keep the guard alive'}");
    Objective* side = Add("side", 701, 1, false);
    Objective* named = Add("named", 702, 1);
    Objective* texted = Add("texted", 703, 1);
    Objective* waiting = Add("waiting", 704, 1);
    Objective* done = Add("done", 705, 1);
    Objective* outside = Add("outside", 706, 1);
    named->DisplayName = EngineString("Hold on");
    texted->DisplayTextId = EngineString("guard");
    Choose({side, done, named, texted, waiting});
    for (Objective* objective : {side, done, named, texted, outside})
        objective->SetState("Enabled", true);
    done->SetState("Completed", true);
    EXPECT_EQ(System().GetActiveObjectiveCount(), 3);
    EXPECT_EQ(System().GetActiveObjective(0), side);
    EXPECT_EQ(System().GetActiveObjective(2), texted);
    EXPECT_EQ(System().GetActiveObjective(3), nullptr);
    EXPECT_EQ(System().GetPrimaryObjectiveText(), "Hold on(no localizado)\n");
    named->SetState("Enabled", false);
    EXPECT_EQ(System().GetPrimaryObjectiveText(), "Keep the guard alive\n");
    texted->DisplayTextId = EngineString("gu'ard");  // would break out of its quotes: no text
    EXPECT_EQ(System().GetPrimaryObjectiveText(), "\n");
    texted->SetState("Enabled", false);
    EXPECT_EQ(System().GetPrimaryObjectiveText(), "");
}
