// Condition and timer triggers in play on the sample level with frames of 0.25 s: the poll and
// its composed text, the timer and its threshold, the gates of play and of the network client,
// and what they share with the area trigger (SetCamera, the "Camera" member); and the pace of both
// and of the creature spawner's timer at the frame steps the game meets.
#include "MapObjectsFixture.h"

#include "engine/runtime/app/FrameStepOption.h"
#include "game/mapobjects/ConditionTrigger.h"
#include "game/mapobjects/TimerTrigger.h"

#include <algorithm>
#include <limits>

class ScriptTriggers : public MapObjects {
protected:
    void SetUp() override
    {
        MapObjects::SetUp();
        PlayAsLocalPlayer(GM_COOPERATIVE);
    }
    ConditionTrigger* EnterCondition(const char* condition, const char* script, float frequency = 1.0f)
    {
        auto* trigger = Make<ConditionTrigger>("poll");
        Set(trigger, "Condition", SValue(condition));
        Set(trigger, "Script", SValue(script));
        trigger->Frequency = frequency;
        trigger->InitialState = true;
        MainScene().AddObject(trigger);
        Frame(0.25);
        return trigger;
    }
    TimerTrigger* EnterTimer(float threshold, const char* script = "Ticks = (Ticks or 0) + 1")
    {
        auto* trigger = Make<TimerTrigger>("ticker");
        trigger->InitialTimerThreshold = threshold;
        Set(trigger, "Script", SValue(script));
        // Switched on as a level's data places a running timer: on now and after every reset (the
        // start of play reloads the level's scripts, which resets it).
        Set(trigger, "Enabled", SValue(true));
        trigger->InitialState = true;
        MainScene().AddObject(trigger);
        return trigger;
    }
    static int32_t Count(const char* global) { return Evaluate((std::string(global) + " or 0").c_str()).ToInt(); }
};

TEST_F(ScriptTriggers, DefaultsAndTheComposedText)
{
    auto* poll = Make<ConditionTrigger>("fresh");
    EXPECT_STREQ(poll->GetTypeName(), "ConditionTrigger");
    EXPECT_EQ(poll->Frequency, 1.0f);
    EXPECT_FALSE(poll->Enabled);
    const struct {
        const char* condition;
        const char* script;
        const char* composed;
    } cases[] = {{"x > 1", "y = 2", "if(x > 1) then y = 2 Enabled = false; end"},
                 {"", "y = 2", ""},
                 {"x", "", ""},
                 {"(PulseCount or 0) >= 2", "io.write('a')", "if((PulseCount or 0) >= 2) then io.write('a') Enabled = false; end"}};
    for (const auto& c : cases) {
        Set(poll, "Condition", SValue(c.condition));
        Set(poll, "Script", SValue(c.script));
        EXPECT_EQ(poll->GetComposedText(), c.composed) << c.condition << " / " << c.script;
    }
    poll->Condition = EngineString("changed without the setter");
    EXPECT_EQ(poll->GetComposedText(), cases[3].composed);  // not stale
    poll->Delete();
    auto* timer = Make<TimerTrigger>("fresh");
    EXPECT_STREQ(timer->GetTypeName(), "TimerTrigger");
    EXPECT_EQ(timer->InitialTimerThreshold, 1.0f);
    EXPECT_EQ(timer->TimerThreshold, 1.0f);
    timer->Delete();
}

TEST_F(ScriptTriggers, AConditionRunsItsScriptOnTheFirstPollPastItsFrequencyAndStops)
{
    ConditionTrigger* poll = EnterCondition("true", "Fired = (Fired or 0) + 1", 100.0f);
    EXPECT_TRUE(poll->Enabled);  // from InitialState on entering
    Frame(0.25);
    // The frequency set to what two more frames of 0.25 s make of the elapsed time: reaching it
    // is not enough, the frame after passes it.
    float reached = poll->GetElapsed();
    reached += 0.25f;
    reached += 0.25f;
    poll->Frequency = reached;
    Frame(0.25);
    Frame(0.25);
    EXPECT_EQ(poll->GetElapsed(), reached);
    Frame(0.25);
    // Polled: the quarter second past the frequency counts toward the next poll.
    EXPECT_EQ(poll->GetElapsed(), 0.25f);
    Frame(0.25);
    EXPECT_EQ(Count("Fired"), 1);
    EXPECT_FALSE(poll->Enabled);
    for (int i = 0; i < 8; ++i)
        Frame(0.25);
    EXPECT_EQ(Count("Fired"), 1);
    // The level's script reload takes InitialState again.
    poll->ReloadScripts();
    EXPECT_TRUE(poll->Enabled);
}

TEST_F(ScriptTriggers, AnEmptyHalfNeverRunsAndAChangedConditionCountsFromTheSameElapsedTime)
{
    ConditionTrigger* empty = EnterCondition("", "Fired = 1", 0.1f);
    for (int i = 0; i < 4; ++i)
        Frame(0.25);
    EXPECT_EQ(Count("Fired"), 0);
    EXPECT_EQ(empty->GetElapsed(), 0.0f);
    ConditionTrigger* poll = EnterCondition("Gate == 1", "Fired = 2", 2.0f);
    Frame(0.25);
    const float elapsed = poll->GetElapsed();
    EXPECT_GT(elapsed, 0.0f);
    Set(poll, "Condition", SValue("true"));
    Frame(0.25);
    EXPECT_GT(poll->GetElapsed(), elapsed);
    EXPECT_EQ(poll->GetComposedText(), "if(true) then Fired = 2 Enabled = false; end");
}

TEST_F(ScriptTriggers, ATimerRunsAtItsThresholdAndAThresholdBelowZeroCountsAsZero)
{
    const struct {
        float threshold;
        uint64_t micro;
    } thresholds[] = {{1.5f, 1500000},
                      {0.0f, 0},
                      {-2.0f, 0},
                      {std::numeric_limits<float>::quiet_NaN(), 0},
                      {1e30f, uint64_t(1.8e19)}};
    for (const auto& t : thresholds)
        EXPECT_EQ(TimerTrigger::ThresholdMicroseconds(t.threshold), t.micro) << t.threshold;
    // Threshold 0 (and below): every frame of play.
    TimerTrigger* every = EnterTimer(-1.0f);
    Frame(0.25);
    const int32_t first = Count("Ticks");
    for (int i = 0; i < 4; ++i)
        Frame(0.25);
    EXPECT_EQ(Count("Ticks"), first + 4);
    EXPECT_EQ(every->GetThreshold(), 0u);
}

TEST_F(ScriptTriggers, AScriptThatSetsTheThresholdToFiveWaitsFiveSecondsFromThatRun)
{
    TimerTrigger* timer = EnterTimer(1.0f, "Ticks = (Ticks or 0) + 1; TimerThreshold = 5");
    EXPECT_EQ(timer->GetThreshold(), 1000000u);
    ASSERT_TRUE(FramesUntil([&] { return timer->GetThreshold() == 5000000u; }, 0.25));
    EXPECT_EQ(timer->TimerThreshold, 5.0f);
    const int32_t ticks = Count("Ticks");
    EXPECT_EQ(ticks, 1);
    // The timer restarted at that run: 19 more frames stay short of 5 s, the 20th reaches it.
    const uint64_t start = timer->GetTimer();
    int frames = 0;
    while (Count("Ticks") == ticks && frames < 40) {
        Frame(0.25);
        ++frames;
    }
    EXPECT_GE(start + uint64_t(frames) * 250000u, 5000000u);
    EXPECT_LT(start + uint64_t(frames - 2) * 250000u, 5000000u);
    // Restart: InitialState, the initial threshold, the timer 0.
    timer->InitialState = false;
    Scriptable::CallMethod(timer, "Restart", 0, nullptr);
    EXPECT_FALSE(timer->Enabled);
    EXPECT_EQ(timer->TimerThreshold, 1.0f);
    EXPECT_EQ(timer->GetThreshold(), 1000000u);
    EXPECT_EQ(timer->GetTimer(), 0u);
}

TEST_F(ScriptTriggers, PausedNothingAdvancesAndOnAClientOnlyTheConditionFires)
{
    TimerTrigger* timer = EnterTimer(0.0f);
    ConditionTrigger* poll = EnterCondition("true", "Fired = (Fired or 0) + 1", 0.1f);
    Run("Ticks = 0");
    game->StorePaused(true);
    const float elapsed = poll->GetElapsed();
    const uint64_t timed = timer->GetTimer();
    for (int i = 0; i < 3; ++i)
        Frame(0.25);
    EXPECT_EQ(Count("Ticks"), 0);
    EXPECT_EQ(Count("Fired"), 0);
    EXPECT_EQ(poll->GetElapsed(), elapsed);
    EXPECT_EQ(timer->GetTimer(), timed);
    game->StorePaused(false);
    // A client of a network game, as taken when play begins.
    Peer().Client();
    game->GameType = GAME_NETWORK;
    game->BeginPlay();
    ASSERT_TRUE(game->IsOnlineClient());
    for (int i = 0; i < 3; ++i)
        Frame(0.25);
    EXPECT_EQ(Count("Ticks"), 0);
    EXPECT_EQ(timer->GetTimer(), 0u);
    EXPECT_EQ(Count("Fired"), 1);
    // The host runs both.
    Peer().Host();
    game->BeginPlay();
    Frame(0.25);
    Frame(0.25);
    EXPECT_GT(Count("Ticks"), 0);
    game->GameType = GAME_OFFLINE;
    Peer().Offline();
}

TEST_F(ScriptTriggers, BothSwitchTheCameraAndAnswerOnlyTheCameraMember)
{
    TimerTrigger* timer = EnterTimer(100.0f);
    ConditionTrigger* poll = EnterCondition("false", "x = 1");
    GameCamera* camera = game->GetGameCamera();
    ASSERT_NE(camera, nullptr);
    for (Scriptable* trigger : std::initializer_list<Scriptable*>{timer, poll}) {
        SValue none[] = {SValue("")};
        EXPECT_EQ(Scriptable::CallMethod(trigger, "SetCamera", 1, none).ToInt(), 0);
        EXPECT_EQ(camera->GetCameraNode(), game->GetGameCameraNode());
        auto* members = dynamic_cast<PluginNode*>(trigger);
        EXPECT_EQ(members->GetDynamicMemberByName("Camera").id, -1);
        EXPECT_EQ(members->GetDynamicMemberValue(-1, 0).GetObject(), static_cast<Scriptable*>(camera));
        EXPECT_TRUE(members->GetDynamicMemberByName("Player").IsEmpty());
        EXPECT_EQ(members->GetDynamicMemberByName("ticker").id, int32_t(timer->GetSerial()));
    }
}

// Every 0.5 s of game time, at fixed and uneven frame steps (those over the game's longest step of
// 0.033 s give frames of that step): the timer trigger and the spawner's timer run on the first
// frame at which a whole number of periods has passed since they were switched on, the condition
// trigger polls on the first frame past it, so each runs 20 times in 10.25 s. A run that threw
// away the time past its period came a frame late each period (19 runs at 0.05 s).
class TimedRules : public ScriptTriggers, public ::testing::WithParamInterface<const char*> {};

TEST_P(TimedRules, RunEveryHalfSecondOfGameTimeAtTheStep)
{
    constexpr int64_t kPeriod = 500000;
    constexpr int64_t kPlayed = 10250000;
    auto* timer = Make<TimerTrigger>("ticker");
    timer->InitialTimerThreshold = 0.5f;
    Set(timer, "Script", SValue("Ticks = Ticks + 1"));
    MainScene().AddObject(timer);
    auto* poll = Make<ConditionTrigger>("poll");
    poll->Frequency = 0.5f;
    Set(poll, "Condition", SValue("Polled()"));
    Set(poll, "Script", SValue("Fired = 1"));
    MainScene().AddObject(poll);
    CreatureSpawner* spawner = EnterSpawner("spawner", {0.0f, 0.0f, 0.0f});
    spawner->TimerThreashold = 0.5f;
    spawner->MaxCreaturesAtOnce = 30;
    Run("Ticks = 0; Polls = 0; function Polled() Polls = Polls + 1; return false end");
    ASSERT_FALSE(timer->Enabled || poll->Enabled || spawner->Enabled);
    Application::Instance()->SetLongestStep(Game::kMaxFrameStepMicroseconds);
    Tessaly::FrameStepOption steps;
    ASSERT_TRUE(steps.Parse(GetParam()));
    // The scene's actors take the step the clock measured at the frame before theirs: the frame
    // before they are switched on gives them their first step.
    int64_t step = steps.Next();
    Frame(double(step) * 0.000001);
    timer->Enabled = true;
    poll->Enabled = true;
    Set(spawner, "Enabled", SValue(true));
    int64_t played = 0;
    for (int frame = 0;; ++frame) {
        played += std::min(step, Game::kMaxFrameStepMicroseconds);
        if (played > kPlayed)
            break;
        step = steps.Next();
        Frame(double(step) * 0.000001);
        // Periods reached, and periods passed.
        const int32_t reached = int32_t(played / kPeriod);
        const int32_t passed = int32_t((played - 1) / kPeriod);
        const int32_t runs[] = {Count("Ticks"), Count("Polls"), int32_t(spawner->GetSpawnedCount())};
        const int32_t expected[] = {reached, passed, reached};
        ASSERT_TRUE(std::equal(std::begin(runs), std::end(runs), std::begin(expected)))
            << "frame " << frame << " after " << played << " us: timer " << runs[0] << " of " << reached
            << ", polls " << runs[1] << " of " << passed << ", spawns " << runs[2] << " of " << reached;
    }
    EXPECT_EQ(Count("Ticks"), 20);
    EXPECT_EQ(Count("Polls"), 20);
    EXPECT_EQ(spawner->GetSpawnedCount(), 20u);
    EXPECT_EQ(Count("Fired"), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, TimedRules,
                         ::testing::Values("0.0069444", "0.005", "0.01", "0.0166667", "0.02", "0.05", "0.1",
                                           "0.001:0.033:1", "0.001:0.033:2", "0.001:0.033:3", "0.001:0.033:4",
                                           "0.001:0.033:6", "0.004:0.06:1", "0.004:0.06:3", "0.004:0.06:7"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return c == '.' || c == ':'; }, '_');
                             return name;
                         });
