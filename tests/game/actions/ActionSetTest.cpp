// Requests, run calls and the resolution of a character's action set with handlers that keep the
// states a test gives them: repeated and queued requests, the run-call words, both worked
// resolutions, queueing, the resolution rhythm, the lock, the hit factor of the running actions,
// and what the set sends to peers.
#include "ActionTestSupport.h"

#include "game/actions/ActionWords.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "tests/game/online/NetworkPeer.h"
#include "tests/game/online/SentPackets.h"
#include "tests/support/LogCapture.h"

namespace ActionTests {
namespace {

class ActionSetTest : public ActionFixture {
protected:
    void SetUp() override
    {
        ActionFixture::SetUp();
        InstallEverywhere(&Hold);
    }
    // The worked example's actions for type 5.
    void RegisterExample(int32_t rollPriority, bool rollCouplesWalk)
    {
        Register(5, ACTION_IDLE, 0);
        Register(5, ACTION_MOVE, 1)->SetCouples(ActionMask::Bit(ACTION_SHOOT));
        Register(5, ACTION_SHOOT, 5)->SetCouples(ActionMask::Bit(ACTION_MOVE));
        ActionData* roll = Register(5, ACTION_ROLL, rollPriority);
        if (rollCouplesWalk)
            roll->SetCouples(ActionMask::Bit(ACTION_MOVE));
        Ready();
    }
    // A running shot in its main phase and a running idle, then the requests of one frame.
    ActionSet& Shooting(Character* creature)
    {
        ActionSet& set = creature->GetActionSet();
        set.StartAction(ACTION_SHOOT);
        set.StartAction(ACTION_IDLE);
        set.FindRunning(ACTION_SHOOT)->m_state = STATE_ACTIVE;
        set.FindRunning(ACTION_IDLE)->m_state = STATE_ACTIVE;
        return set;
    }
};

TEST_F(ActionSetTest, ARepeatedRequestIsIgnoredWithItsWordsAndANinthQueuedOneStartsWithZeroWords)
{
    Register(5, ACTION_IDLE, 0);
    for (int32_t id = 1; id <= 9; ++id)
        Register(5, id, 1)->Queueable = true;
    Ready();
    ActionSet& set = MakeCharacter(5)->GetActionSet();
    const uint32_t first[2] = {11, 12};
    const uint32_t repeat[2] = {21, 22};
    set.Request(ACTION_MOVE, first);
    set.Request(ACTION_MOVE, repeat);
    EXPECT_EQ(set.QueuedCount(), 1);
    EXPECT_EQ(set.FindRequestParams(ACTION_MOVE)[0], 11u);
    for (int32_t id = 2; id <= 9; ++id) {
        const uint32_t words[2] = {uint32_t(id), uint32_t(id)};
        set.Request(id, words);
    }
    EXPECT_EQ(set.QueuedCount(), 8);
    EXPECT_TRUE(set.IsRequested(9));
    EXPECT_EQ(set.FindRequestParams(9), nullptr);
    // Without couples only the first requested of the walk starts; the others wait.
    ActionData* nine = manager->GetActionData(5, 9);
    nine->Priority = 9;
    manager->SortActions();
    set.Update(0.01f, true);
    ASSERT_TRUE(set.IsRunning(9));
    EXPECT_EQ(set.FindRunning(9)->m_params[0], 0u);
    EXPECT_EQ(set.FindRunning(9)->m_params[1], 0u);
}

TEST_F(ActionSetTest, RunCallsTurnTheirArgumentsIntoTheWordsOfEachForm)
{
    manager->Initialize();
    Character* creature = MakeCharacter(5);
    creature->SetYaw(90.0f);
    ActionSet& set = creature->GetActionSet();
    // A word is either a float (compared within 1e-4) or an exact 32-bit value.
    struct Word {
        bool real;
        double value;
    };
    struct Case {
        int32_t id;
        std::initializer_list<double> arguments;
        Word word0;
        Word word1;
    };
    const Case cases[] = {
        {ACTION_CINEMATIC, {1, 2, 0.5}, {false, double(PackHalves(31, 1))}, {false, double(PackHalves(2, 5))}},
        {ACTION_IDLE, {}, {true, 90.0}, {false, 0}},
        {ACTION_SHOOT, {3}, {true, 90.0}, {false, 3}},
        {ACTION_SWITCH_WEAPON, {-2}, {false, 0xFFFFFFFE}, {false, 0}},
        {ACTION_ROLL, {1.5}, {true, 1.5}, {false, 0}},
        {ACTION_BLEED, {2.5, 7}, {true, 2.5}, {false, 7}},
        {ACTION_BODY_HEAT, {2.5, 7}, {true, 2.5}, {false, 7}},
        {ACTION_WARP, {0.25, -4.0}, {true, 0.25}, {true, -4.0}},
        {ACTION_CARRY, {4294967295.0, 9}, {false, 0xFFFFFFFF}, {false, 9}},
        {ACTION_ULTRA, {}, {true, 8.0}, {true, 0.0}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(creature->RunAction(c.id, c.arguments)) << c.id;
        const uint32_t* words = set.FindRequestParams(c.id);
        ASSERT_NE(words, nullptr) << c.id;
        const Word expected[2] = {c.word0, c.word1};
        for (int i = 0; i < 2; ++i) {
            if (expected[i].real)
                EXPECT_NEAR(WordFloat(words[i]), expected[i].value, 1e-4) << c.id << " word " << i;
            else
                EXPECT_EQ(words[i], uint32_t(expected[i].value)) << c.id << " word " << i;
        }
        set.Update(0.01f, true);  // nothing registered: the request is dropped with its words
        EXPECT_EQ(set.QueuedCount(), 0);
    }
}

TEST_F(ActionSetTest, ARunCallOutsideTheIdsOrWithoutOwnerIsRefused)
{
    Character* creature = MakeCharacter(5);
    TestSupport::LogCapture log;
    for (int32_t id : {-1, 52, 63, 300}) {
        log.Clear();
        EXPECT_FALSE(creature->RunAction(id, {1}));
        EXPECT_TRUE(log.Has("Warning")) << id;
    }
    EXPECT_EQ(creature->GetActionSet().m_requestedMask, 0u);
    ActionSet orphan;
    EXPECT_FALSE(orphan.RunAction(ACTION_IDLE, {}));
}

TEST_F(ActionSetTest, SpecialActionsAddTheStagesLocomotionToTheWalk)
{
    const uint64_t walk = ActionMask::Bit(ACTION_MOVE);
    struct Case {
        int32_t type;
        int32_t stage;
        uint64_t requested;
    };
    for (const Case& c : {Case{5, 2, walk}, Case{28, 1, walk}, Case{28, 2, walk | ActionMask::Bit(33)},
                          Case{28, 3, walk | ActionMask::Bit(34)}, Case{30, 1, walk | ActionMask::Bit(33)},
                          Case{35, 3, walk | ActionMask::Bit(35)}, Case{33, 0, walk}, Case{34, 4, walk}}) {
        ActionSet set;
        set.RequestSpecialActions(c.type, c.stage);
        EXPECT_EQ(set.m_requestedMask, c.requested) << c.type << " " << c.stage;
        EXPECT_EQ(set.QueuedCount(), 0);
    }
}

TEST_F(ActionSetTest, OnlyTheLowEightBitsOfAnIdFormItsBit)
{
    struct Case {
        int32_t id;
        uint64_t bit;
    };
    for (const Case& c : {Case{0, 1}, Case{51, uint64_t(1) << 51}, Case{63, uint64_t(1) << 63}, Case{64, 0},
                          Case{255, 0}, Case{256 + 3, 8}, Case{-256, 1}}) {
        EXPECT_EQ(ActionMask::Bit(c.id), c.bit) << c.id;
        EXPECT_EQ(ActionMask::Has(~uint64_t(0), c.id), c.bit != 0) << c.id;
    }
}

TEST_F(ActionSetTest, ARunningLeaderGrantsItsCouplesAndADroppedRequestLeavesNoTrace)
{
    RegisterExample(3, false);
    ActionSet& set = Shooting(MakeCharacter(5));
    set.Request(ACTION_MOVE);
    set.Request(ACTION_ROLL);
    set.Update(0.01f, true);
    EXPECT_TRUE(set.IsRunning(ACTION_SHOOT));
    EXPECT_TRUE(set.IsRunning(ACTION_MOVE));
    EXPECT_FALSE(set.IsRunning(ACTION_ROLL));
    EXPECT_FALSE(set.IsRunning(ACTION_IDLE));
    EXPECT_EQ(StateOf(set, ACTION_IDLE), STATE_ENDING);
    EXPECT_EQ(set.m_requestedMask, 0u);
    EXPECT_EQ(set.QueuedCount(), 0);
}

TEST_F(ActionSetTest, AHigherRequestTakesTheLeadAndStopsWhatItDoesNotGrant)
{
    RegisterExample(9, false);
    ActionSet& set = Shooting(MakeCharacter(5));
    set.Request(ACTION_MOVE);
    set.Request(ACTION_ROLL);
    set.Update(0.01f, true);
    EXPECT_TRUE(set.IsRunning(ACTION_ROLL));
    EXPECT_FALSE(set.IsRunning(ACTION_SHOOT));
    EXPECT_EQ(StateOf(set, ACTION_SHOOT), STATE_ENDING);
    EXPECT_FALSE(set.IsRunning(ACTION_MOVE));
    EXPECT_FALSE(set.IsRunning(ACTION_IDLE));
}

TEST_F(ActionSetTest, OfTwoRunningActionsOfEqualPriorityTheFirstInListOrderLeads)
{
    // Listed by priority then id, the roll (id 3) comes before the shot; the shot started first and
    // leads, keeping what is listed before it. Were the roll to lead, the shot would be stopped.
    Register(5, ACTION_SHOOT, 5);
    Register(5, ACTION_ROLL, 5);
    Ready();
    ActionSet& set = MakeCharacter(5)->GetActionSet();
    set.StartAction(ACTION_SHOOT);
    set.StartAction(ACTION_ROLL);
    set.FindRunning(ACTION_SHOOT)->m_state = STATE_ACTIVE;
    set.FindRunning(ACTION_ROLL)->m_state = STATE_ACTIVE;
    set.Update(0.01f, true);
    EXPECT_EQ(StateOf(set, ACTION_SHOOT), STATE_ACTIVE);
    EXPECT_EQ(StateOf(set, ACTION_ROLL), STATE_ACTIVE);
}

TEST_F(ActionSetTest, AQueueableRequestWaitsWithItsWordsAndStartsWhenGranted)
{
    RegisterExample(3, false);
    manager->GetActionData(5, ACTION_ROLL)->Queueable = true;
    ActionSet& set = Shooting(MakeCharacter(5));
    const uint32_t words[2] = {5, 6};
    set.Request(ACTION_ROLL, words);
    set.Update(0.01f, true);
    EXPECT_FALSE(set.IsRunning(ACTION_ROLL));
    EXPECT_TRUE(set.IsRequested(ACTION_ROLL));
    ASSERT_NE(set.FindRequestParams(ACTION_ROLL), nullptr);
    set.Update(0.01f, true);
    EXPECT_FALSE(set.IsRunning(ACTION_ROLL));

    set.StopAction(ACTION_SHOOT);
    set.Update(0.01f, true);
    ASSERT_TRUE(set.IsRunning(ACTION_ROLL));
    EXPECT_EQ(set.FindRunning(ACTION_ROLL)->m_params[0], 5u);
    EXPECT_EQ(set.FindRunning(ACTION_ROLL)->m_params[1], 6u);
    EXPECT_EQ(set.FindRequestParams(ACTION_ROLL), nullptr);
}

TEST_F(ActionSetTest, CreaturesResolveEveryFrameWhileNothingRunsThenEveryEighthOfASecond)
{
    Register(5, ACTION_IDLE, 0);
    Register(5, ACTION_MOVE, 1);
    Ready();
    ActionSet& set = MakeCharacter(5)->GetActionSet();
    Character* player = MakeCharacter(5);
    struct Frame {
        float dt;
        bool started;
    };
    // Requests of the walk resolve only when the 0.125 s have run out.
    set.Update(0.01f, false);
    ASSERT_TRUE(set.IsRunning(ACTION_IDLE));
    for (const Frame& f : {Frame{0.05f, false}, Frame{0.05f, false}, Frame{0.03f, true}}) {
        set.Request(ACTION_MOVE);
        set.Update(f.dt, false);
        EXPECT_EQ(set.IsRunning(ACTION_MOVE), f.started) << f.dt;
    }
    ActionSet& every = player->GetActionSet();
    every.Update(0.01f, true);
    every.Request(ACTION_MOVE);
    every.Update(0.01f, true);
    EXPECT_TRUE(every.IsRunning(ACTION_MOVE));
    // Nothing running: every call resolves, whatever the timer says.
    Character* idle = MakeCharacter(7);
    Register(7, ACTION_MOVE, 1);
    manager->SortActions();
    ActionSet& empty = idle->GetActionSet();
    empty.Update(0.01f, false);
    EXPECT_EQ(empty.RunningCount(), 0);
    empty.Request(ACTION_MOVE);
    empty.Update(0.01f, false);
    EXPECT_TRUE(empty.IsRunning(ACTION_MOVE));
}

// A creature's resolutions keep an eighth of a second apart on average at every frame step: a
// frame that finds the timer run out keeps the part of the interval it overran. The walk asked
// for from just before the eighth resolution starts within a frame of one second after the first.
TEST_F(ActionSetTest, ACreaturesResolutionsFallEveryEighthOfASecondAtEveryFrameStep)
{
    Register(5, ACTION_IDLE, 0);
    Register(5, ACTION_MOVE, 1);
    Ready();
    for (const double dt : {1.0 / 144.0, 1.0 / 60.0, 1.0 / 30.0}) {
        ActionSet& set = MakeCharacter(5)->GetActionSet();
        set.Update(float(dt), false);
        ASSERT_TRUE(set.IsRunning(ACTION_IDLE));
        double elapsed = 0.0;
        while (!set.IsRunning(ACTION_MOVE) && elapsed < 2.0) {
            elapsed += dt;
            if (elapsed > 0.99)
                set.Request(ACTION_MOVE);
            set.Update(float(dt), false);
        }
        EXPECT_GE(elapsed, 1.0 - 1e-4) << dt;
        EXPECT_LE(elapsed, 1.0 + dt + 1e-4) << dt;
    }
}

TEST_F(ActionSetTest, ALockHoldsTheSetWithItsFactorsAtZeroThenResumesTheAnimationsOnce)
{
    InstallEverywhere(&Decline);
    Register(5, ACTION_IDLE, 0)->Continuous = true;
    Ready();
    Character* creature = MakeCharacter(5);
    ActionSet& set = creature->GetActionSet();
    set.Update(0.125f, true);
    ASSERT_TRUE(set.IsRunning(ACTION_IDLE));
    auto* model = TestSupport::Recorded(creature->GetSkinModel());
    set.Lock(0.3f);
    set.Request(ACTION_MOVE);
    for (int frame = 0; frame < 2; ++frame) {
        const int32_t state = StateOf(set, ACTION_IDLE);
        set.Update(0.125f, true);
        EXPECT_EQ(StateOf(set, ACTION_IDLE), state) << frame;
        EXPECT_EQ(set.m_hitFactor + set.m_translationFactor + set.m_rotationFactor, 0.0f) << frame;
        EXPECT_EQ(set.m_repelEnabled, 0) << frame;
        EXPECT_TRUE(model->CallsOf(TestSupport::RecordingSkinModel::CallKind::TimeFactor).empty()) << frame;
    }
    const int32_t before = StateOf(set, ACTION_IDLE);
    set.Update(0.125f, true);
    EXPECT_EQ(model->CallsOf(TestSupport::RecordingSkinModel::CallKind::TimeFactor).size(), 1u);
    EXPECT_NE(StateOf(set, ACTION_IDLE), before);
    EXPECT_EQ(set.m_translationFactor, 1.0f);
    set.Update(0.125f, true);
    EXPECT_EQ(model->CallsOf(TestSupport::RecordingSkinModel::CallKind::TimeFactor).size(), 1u);
}

TEST_F(ActionSetTest, TheSmallestHitFactorOfTheRunningActionsScalesAHit)
{
    // The hit factors of the walk and the shot (started in that order, each granting the other),
    // and the damage a plain hit of 10 then does. A product of the factors, the largest, the last
    // one started or a zero taken for "none" each miss a row.
    struct Case {
        std::vector<float> factors;
        float damage;
    };
    const Case cases[] = {
        {{}, 10.0f},           {{0.5f}, 5.0f}, {{0.5f, 0.8f}, 5.0f}, {{0.8f, 0.5f}, 5.0f},
        {{1.0f, 1.0f}, 10.0f}, {{0.0f}, 0.0f}, {{0.8f, 0.0f}, 0.0f}, {{0.0f, 0.8f}, 0.0f},
    };
    const int32_t ids[2] = {ACTION_MOVE, ACTION_SHOOT};
    constexpr int32_t kFirstType = 10;
    int32_t type = kFirstType;
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.factors.size(); ++i) {
            ActionData* data = Register(type, ids[i], 1);
            data->SetCouples(ActionMask::Bit(ids[1 - i]));
            data->HitFactor = c.factors[i];
        }
        ++type;
    }
    Ready();
    type = kFirstType;
    for (const Case& c : cases) {
        Character* creature = MakeCharacter(type++);
        ActionSet& set = creature->GetActionSet();
        for (std::size_t i = 0; i < c.factors.size(); ++i) {
            ASSERT_TRUE(set.StartAction(ids[i]));
            set.FindRunning(ids[i])->m_state = STATE_ACTIVE;
        }
        set.Update(0.01f, true);
        for (std::size_t i = 0; i < c.factors.size(); ++i)
            ASSERT_TRUE(set.IsRunning(ids[i])) << testing::PrintToString(c.factors);
        EXPECT_FLOAT_EQ(creature->ApplyDamage(0, 10.0f, 0.0f, nullptr, -1, false, false, false, 0.0f), c.damage)
            << testing::PrintToString(c.factors);
    }
}

class ActionNetworkTest : public ActionSetTest {
protected:
    void RegisterMore() override
    {
        ActionSetTest::RegisterMore();
        Tessaly::RegisterPlugin<Player>(root);
    }
    void SetUp() override
    {
        ActionSetTest::SetUp();
        game = new Game();
        game->GameType = GAME_NETWORK;
        Register(5, ACTION_IDLE, 0);
        Register(5, ACTION_MOVE, 1)->Refreshable = true;
        Ready();
        peer = std::make_unique<TestSupport::NetworkPeer>(*network);
    }
    void TearDown() override
    {
        peer.reset();
        game->Delete();
        ActionSetTest::TearDown();
    }
    // The messages of `packet` (1 or 3) among the packets the peer received.
    static std::vector<TestSupport::SentMessage> Sent(const std::vector<TestSupport::Packet>& packets, int32_t packet)
    {
        std::vector<TestSupport::SentMessage> found;
        for (const TestSupport::SentMessage& message :
             TestSupport::ReadAll<TestSupport::SentMessage>(packets, TestSupport::ReadMessage))
            if (message.packet == packet)
                found.push_back(message);
        return found;
    }
    // The game events (packet 10) among them: kind and argument.
    static std::vector<std::pair<uint32_t, uint64_t>> Events(const std::vector<TestSupport::Packet>& packets)
    {
        std::vector<std::pair<uint32_t, uint64_t>> events;
        for (const TestSupport::Packet& packet : packets)
            if (packet.size() == 13 && packet[0] == NetworkManager::GAME_EVENT)
                events.emplace_back(uint32_t(TestSupport::NetworkPeer::Number(packet, 1, 4)),
                                    TestSupport::NetworkPeer::Number(packet, 5, 8));
        return events;
    }

    Game* game = nullptr;
    // The other machine of the session.
    std::unique_ptr<TestSupport::NetworkPeer> peer;
};

TEST_F(ActionNetworkTest, TheHostSendsAChangedRunningSetOnceAndARefreshAsEvent13)
{
    // The replication reaches the host's client once the game has started.
    peer->Host();
    network->StartGame();
    peer->Received();
    Character* creature = MakeCharacter(5);
    creature->NetworkID = -3;
    ActionSet& set = creature->GetActionSet();
    set.SetOwner(creature);
    set.Request(ACTION_MOVE);
    set.Update(0.01f, true);
    set.Request(ACTION_MOVE);
    set.Update(0.01f, true);
    std::vector<TestSupport::Packet> packets = peer->Received();
    const std::vector<TestSupport::SentMessage> states = Sent(packets, 3);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].value, ActionMask::Bit(ACTION_MOVE));
    // The id goes in 16 bits.
    EXPECT_EQ(states[0].actorId, -3 & 0xFFFF);
    EXPECT_TRUE(Events(packets).empty());

    Action* walk = set.FindRunning(ACTION_MOVE);
    walk->m_state = STATE_ACTIVE;
    walk->m_elapsed = 0.6f;
    set.Request(ACTION_MOVE);
    set.Update(0.01f, true);
    packets = peer->Received();
    EXPECT_TRUE(Sent(packets, 3).empty());
    const std::vector<std::pair<uint32_t, uint64_t>> events = Events(packets);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 13u);
    // The restarted ids above, the id's own 32 bits below.
    EXPECT_EQ(events[0].second, uint64_t(ActionMask::Bit(ACTION_MOVE)) << 32 | 0xFFFFFFFDu);
}

TEST_F(ActionNetworkTest, ARemoteDrivenSetSendsNothingAndTakesTheRemoteMaskAsItsRequests)
{
    // Another machine's player on the host of a started game: what its set sent would reach the
    // peer.
    peer->Host();
    network->StartGame();
    peer->Received();
    ActionSet& set = MakeCharacter<Player>(5)->GetActionSet();
    ASSERT_FALSE(set.IsLocallyControlled());
    set.Request(ACTION_MOVE);
    set.Update(0.01f, true);
    EXPECT_FALSE(set.IsRunning(ACTION_MOVE));
    EXPECT_TRUE(set.IsRunning(ACTION_IDLE));
    set.m_remoteMask = ActionMask::Bit(ACTION_MOVE);
    set.Update(0.01f, true);
    EXPECT_TRUE(set.IsRunning(ACTION_MOVE));
    EXPECT_TRUE(peer->Received().empty());
}

} // namespace
} // namespace ActionTests
