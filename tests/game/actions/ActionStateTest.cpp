// The state machine of a running action with handlers that record what they see: the default
// transitions with and without cooldown, resuming, refreshing, stopping from outside, the
// suppression among charge, melee and shooting, which table a creature type's handlers come from, and
// what a running action owns.
#include "ActionTestSupport.h"

#include <memory>

namespace ActionTests {
namespace {

// Drives an ActionSet with requests and fixed-length updates, mostly through installed handlers
// that append each call's state and elapsed time to g_seen, and compares that record with the path
// expected. The handlers are plain functions without an object of their own, so what they see
// travels through the globals here, which SetUp clears before each test and which tests with
// several cases clear again. Handlers and data go in first, then Ready sorts and initialises the
// manager, then the character is made and its set updated. A request lasts for one update, so an
// action that is to stay requested is requested again before each one.
struct Seen {
    int32_t state;
    float elapsed;
};
std::vector<Seen> g_seen;
int g_stopCallbacks = 0;

// The record is made before the set applies its transition, so g_seen holds the state the handler
// was called in, not the one that follows. Returning false leaves the transition to the set.
bool RecordAndDecline(ActionSet&, Action& action)
{
    g_seen.push_back({action.m_state, action.m_elapsed});
    return false;
}

// Records, and keeps the main phase going.
bool RecordAndHoldMainPhase(ActionSet& set, Action& action)
{
    RecordAndDecline(set, action);
    // True keeps the state as it is. Start, restart and ending states get false and still take
    // their default transitions, so the action can enter its main phase and can leave the list
    // once stopped.
    return action.m_state == STATE_ACTIVE;
}

void CountStop(ActionSet&, Action&)
{
    ++g_stopCallbacks;
}

// An owned object that counts its releases.
int g_ownedReleased = 0;
struct CountedOwned : ActionOwned {
    ~CountedOwned() override { ++g_ownedReleased; }
};

class ActionStateTest : public ActionFixture {
protected:
    // The globals outlive a test's fixture, so counts left by an earlier test would otherwise add
    // to those of the next.
    void SetUp() override
    {
        ActionFixture::SetUp();
        g_seen.clear();
        g_stopCallbacks = 0;
        g_ownedReleased = 0;
    }
    std::vector<int32_t> SeenStates() const
    {
        std::vector<int32_t> states;
        for (const Seen& seen : g_seen)
            states.push_back(seen.state);
        return states;
    }
};

// The handler runs once per update, except that an update that reaches 60 calls it again in that
// state and then drops the record. With a cooldown of 0.3 s the calls are 0, 20, 50, 50 and then
// 50 with 60: six calls in five updates. Blocking is sampled only while the record is still
// listed, which gives four samples.
TEST_F(ActionStateTest, ADecliningHandlerRunsTheDefaultTransitionsWithAndWithoutCooldown)
{
    struct Case {
        float cooldown;
        std::vector<int32_t> states;
        std::vector<bool> blocked;
    };
    const Case cases[] = {
        {0.3f, {0, 20, 50, 50, 50, 60}, {false, true, true, true}},
        // A cooldown ends when the elapsed time exceeds it, not when it reaches it.
        {0.25f, {0, 20, 50, 50, 50, 60}, {false, true, true, true}},
        {0.0f, {0, 20, 40, 60}, {false, false}},
    };
    SetHandler(HandlerTable::A, ACTION_GET_HIT, &RecordAndDecline);
    for (const Case& c : cases) {
        // Registering the same type and id again replaces the data of the case before, and a new
        // character brings a set with nothing running, so the cases do not affect each other.
        ActionData* data = Register(5, ACTION_GET_HIT, 0);
        data->Cooldown = c.cooldown;
        Ready();
        ActionSet& set = MakeCharacter(5)->GetActionSet();
        // Taken before the request, so it counts the references held without a running action.
        const int32_t references = data->GetRefCount();
        g_seen.clear();
        set.Request(ACTION_GET_HIT);
        std::vector<bool> blocked;
        // Nothing runs until the first update has handled the request, hence the exception for
        // frame 0. The limit of 8 ends the loop if the action fails to leave.
        for (int frame = 0; frame == 0 || (frame < 8 && set.RunningCount() > 0); ++frame) {
            // Steps of 0.125 s add up to 0.25 s exactly, so the second case does meet its cooldown
            // on the dot and needs one more update to pass it.
            set.Update(0.125f, true);
            if (set.RunningCount() > 0)
                blocked.push_back(set.IsBlocked(ACTION_GET_HIT));
        }
        EXPECT_EQ(SeenStates(), c.states) << c.cooldown;
        EXPECT_EQ(blocked, c.blocked) << c.cooldown;
        EXPECT_EQ(set.RunningCount(), 0) << c.cooldown;
        // The running action's reference on its data is given back when it leaves the list.
        EXPECT_EQ(data->GetRefCount(), references) << c.cooldown;
    }
}

TEST_F(ActionStateTest, AContinuousActionStillRequestedResumesAndEndsOnceNoLongerRequested)
{
    SetHandler(HandlerTable::A, ACTION_GET_HIT, &RecordAndDecline);
    Register(5, ACTION_GET_HIT, 0)->Continuous = true;
    Ready();
    ActionSet& set = MakeCharacter(5)->GetActionSet();
    // Frame 0 runs state 0 and frame 1 runs 20, which moves on to 40. The request of frame 2 finds
    // the action there and turns it to 10 before the handler is called, so 40 is not recorded;
    // frame 3 runs 20 again.
    for (int frame = 0; frame < 4; ++frame) {
        set.Request(ACTION_GET_HIT);
        set.Update(0.1f, true);
    }
    EXPECT_EQ(SeenStates(), (std::vector<int32_t>{0, 20, 10, 20}));
    g_seen.clear();
    // Without a request the first of these updates runs 40 and then 60, and the record leaves. The
    // other two must add nothing to g_seen.
    for (int frame = 0; frame < 3; ++frame)
        set.Update(0.1f, true);
    EXPECT_EQ(SeenStates(), (std::vector<int32_t>{40, 60}));
    EXPECT_EQ(set.RunningCount(), 0);
}

TEST_F(ActionStateTest, ARefreshableActionRestartsOnlyPastHalfItsPhase)
{
    SetHandler(HandlerTable::A, ACTION_GET_HIT, &RecordAndHoldMainPhase);
    Register(5, ACTION_GET_HIT, 0)->Refreshable = true;
    Ready();
    ActionSet& set = MakeCharacter(5)->GetActionSet();
    int restartedAt = -1;
    // The action is requested in every frame, so the frames before the restart show that a request
    // in the first half of the phase leaves it running. The loop stops at the first restart.
    for (int frame = 0; frame < 6 && restartedAt < 0; ++frame) {
        set.Request(ACTION_GET_HIT);
        set.Update(0.2f, true);
        if (!g_seen.empty() && g_seen.back().state == STATE_RESTART)
            restartedAt = frame;
    }
    // Started at frame 0 (elapsed 0 in the main phase); 0.6 s > half of 1.0 s at frame 4.
    EXPECT_EQ(restartedAt, 4);
    // The handler declines the restart state, so the same update already carries the action back
    // into its main phase.
    EXPECT_EQ(StateOf(set, ACTION_GET_HIT), STATE_ACTIVE);
}

TEST_F(ActionStateTest, StopRunsTheHandlerOnceInItsEndStateThenTheStopCallbackOnce)
{
    SetHandler(HandlerTable::A, ACTION_GET_HIT, &RecordAndHoldMainPhase);
    Register(5, ACTION_GET_HIT, 0);
    Ready();
    ActionSet& set = MakeCharacter(5)->GetActionSet();
    set.Request(ACTION_GET_HIT);
    set.Update(0.1f, true);
    // The record exists only once an update has started the action, so the callback cannot be set
    // before that.
    set.FindRunning(ACTION_GET_HIT)->m_stopCallback = &CountStop;
    g_seen.clear();
    // The handler is called from within StopAction, not in the next update. It still sees the 0.1
    // s of the update before, because stopping does not reset the elapsed time.
    set.StopAction(ACTION_GET_HIT);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].state, STATE_ENDING);
    EXPECT_FLOAT_EQ(g_seen[0].elapsed, 0.1f);
    EXPECT_EQ(g_stopCallbacks, 1);
    EXPECT_FALSE(set.IsRunning(ACTION_GET_HIT));
    // The record is still in the list although IsRunning already denies it. The next update
    // removes it and must not call the stop callback a second time.
    EXPECT_EQ(set.FindRunning(ACTION_GET_HIT)->m_transition, 0.1f);
    set.Update(0.1f, true);
    EXPECT_EQ(set.RunningCount(), 0);
    EXPECT_EQ(g_stopCallbacks, 1);
}

TEST_F(ActionStateTest, WhatARunningActionOwnsIsReleasedOnceWhenItsRecordLeavesTheList)
{
    enum class Leave { Finishes, Reset, SetDestroyed };
    struct Case {
        Leave leave;
        const char* name;
    };
    const Case cases[] = {{Leave::Finishes, "finishes"}, {Leave::Reset, "reset"}, {Leave::SetDestroyed, "destroyed"}};
    SetHandler(HandlerTable::A, ACTION_GET_HIT, &RecordAndDecline);
    Register(5, ACTION_GET_HIT, 0);
    Ready();
    Character* character = MakeCharacter(5);
    for (const Case& c : cases) {
        g_ownedReleased = 0;
        // The set is made apart from the character's own one so that the test can destroy it while
        // the action runs.
        auto set = std::make_unique<ActionSet>();
        set->SetOwner(character);
        ASSERT_TRUE(set->StartAction(ACTION_GET_HIT));
        // This reference points into the set's list and must not be used once the record has left
        // it.
        Action& action = *set->FindRunning(ACTION_GET_HIT);
        action.m_owned.Emplace<CountedOwned>();
        EXPECT_NE(action.m_owned.Get<CountedOwned>(), nullptr) << c.name;
        set->Update(0.1f, true);
        EXPECT_EQ(g_ownedReleased, 0) << c.name;
        if (c.leave == Leave::Finishes) {
            // 20 -> 40, then 60: the record leaves in the update that reaches 60.
            set->Update(0.1f, true);
            ASSERT_EQ(set->RunningCount(), 1) << c.name;
            EXPECT_EQ(g_ownedReleased, 0) << c.name;
            set->Update(0.1f, true);
            EXPECT_EQ(set->RunningCount(), 0) << c.name;
        } else if (c.leave == Leave::Reset) {
            set->Reset();
        } else {
            // This destroys the set itself through its pointer, while the Reset of the case above
            // empties a set that lives on.
            set.reset();
        }
        EXPECT_EQ(g_ownedReleased, 1) << c.name;
        // Destroys the set in the first two cases and does nothing in the third. A count still at
        // 1 shows that the object was not released again.
        set.reset();
        EXPECT_EQ(g_ownedReleased, 1) << c.name;
    }
}

TEST_F(ActionStateTest, AnOwnedNodeIsHeldByOneReferenceAndTheSlotAnswersOnlyItsType)
{
    Register(5, ACTION_GET_HIT, 0);
    Ready();
    Character* character = MakeCharacter(5);
    TestSupport::RecordingSkinModel* node = models.back();
    // The baseline is taken before the slot is filled, so the one extra reference further down can
    // only be the slot's.
    const int32_t references = node->GetRefCount();
    ActionSet& set = character->GetActionSet();
    ASSERT_TRUE(set.StartAction(ACTION_GET_HIT));
    OwnedSlot& slot = set.FindRunning(ACTION_GET_HIT)->m_owned;
    EXPECT_TRUE(slot.IsEmpty());
    slot.Emplace<OwnedNode<TestSupport::RecordingSkinModel>>(node);
    EXPECT_EQ(node->GetRefCount(), references + 1);
    ASSERT_NE(slot.Get<OwnedNode<TestSupport::RecordingSkinModel>>(), nullptr);
    EXPECT_EQ(slot.Get<OwnedNode<TestSupport::RecordingSkinModel>>()->Get(), node);
    // Asking for a type other than the one stored gives null, not a pointer to the wrong object.
    EXPECT_EQ(slot.Get<CountedOwned>(), nullptr);
    // A new object takes the place of the old one, which lets its reference go.
    slot.Emplace<CountedOwned>();
    EXPECT_EQ(node->GetRefCount(), references);
    slot.Release();
    EXPECT_TRUE(slot.IsEmpty());
    EXPECT_EQ(g_ownedReleased, 1);
}

TEST_F(ActionStateTest, EndActiveInCooldownKeepsElapsedUntilTheCooldownIsOver)
{
    ActionData* data = Register(5, ACTION_GET_HIT, 0);
    data->Cooldown = 0.5f;
    Action action;
    action.m_data = data;
    action.m_state = STATE_COOLDOWN;
    action.m_elapsed = 0.3f;
    action.EndActive();
    EXPECT_EQ(action.m_state, STATE_COOLDOWN);
    EXPECT_FLOAT_EQ(action.m_elapsed, 0.3f);
    action.m_elapsed = 0.5f;
    action.EndActive();
    EXPECT_EQ(action.m_state, STATE_ENDING);
}

// The elapsed time sums whole microseconds, as the weapons' shot timers do: steps that divide a
// phase reach its length exactly on the frame they should (a float sum of 0.02 thirty times is
// 0.59999996, a frame short of 0.6).
TEST_F(ActionStateTest, TheElapsedTimeOfStepsThatDivideAPhaseReachesItsLengthExactly)
{
    const struct {
        float step;
        int frames;
        float length;
    } cases[] = {{0.02f, 30, 0.6f}, {0.03f, 20, 0.6f}, {0.005f, 120, 0.6f}, {0.1f, 10, 1.0f}, {0.004f, 500, 2.0f}};
    // The handler has to hold the main phase, since a declining one would leave it after a single
    // frame.
    SetHandler(HandlerTable::A, ACTION_GET_HIT, &RecordAndHoldMainPhase);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        Register(5, ACTION_GET_HIT, 0);
        Ready();
        ActionSet& set = MakeCharacter(5)->GetActionSet();
        g_seen.clear();
        set.Request(ACTION_GET_HIT);
        // This update only starts the action. The updates after it make up the length: 30 of 0.02
        // s give 0.6 s.
        set.Update(c.step, true);
        for (int frame = 0; frame < c.frames; ++frame)
            set.Update(c.step, true);
        ASSERT_FALSE(g_seen.empty());
        // An exact comparison on purpose, as a tolerance would hide a sum that falls just short of
        // the length.
        EXPECT_EQ(g_seen.back().elapsed, c.length);
    }
}

TEST_F(ActionStateTest, AShotInItsMainPhaseRemovesAMeleeRequestOfTheSameFrame)
{
    SetHandler(HandlerTable::A, ACTION_SHOOT, &RecordAndHoldMainPhase);
    Register(5, ACTION_SHOOT, 1);
    // Melee has the higher priority, 9 against 1, so it is the suppression by the running shot and
    // not the order of priorities that keeps it out.
    Register(5, ACTION_MELEE, 9);
    Ready();
    ActionSet& set = MakeCharacter(5)->GetActionSet();
    set.Request(ACTION_SHOOT);
    set.Update(0.1f, true);
    set.Request(ACTION_SHOOT);
    set.Update(0.1f, true);
    // The suppression depends on the shot being in its main phase, so the test stops here if it is
    // not.
    ASSERT_EQ(StateOf(set, ACTION_SHOOT), STATE_ACTIVE);
    set.Request(ACTION_MELEE);
    set.Update(0.1f, true);
    EXPECT_FALSE(set.IsRunning(ACTION_MELEE));
    EXPECT_TRUE(set.IsRunning(ACTION_SHOOT));
    EXPECT_FALSE(set.IsRequested(ACTION_MELEE));
}

// Reads the handler tables as they stand, without installing any. The fixture restores them after
// each test, so handlers set by other tests do not show here.
TEST_F(ActionStateTest, BossesTakeTheirOwnHandlersForTheirIdsAndDeclineASay)
{
    uint64_t own = 0;
    // Collects a bit for each id whose handler differs between a boss type and an ordinary one.
    // The 64-bit mask has room for ids 0 to 63.
    for (int32_t id = 0; id < kActionCount; ++id)
        if (HandlerFor(30, id) != HandlerFor(5, id))
            own |= ActionMask::Bit(id);
    uint64_t expected = ActionMask::Bit(ACTION_IDLE) | ActionMask::Bit(ACTION_DIE) | ActionMask::Bit(ACTION_SAY) |
                        ActionMask::Bit(ACTION_CHARGE_2);
    for (int32_t id = ACTION_CHARGE; id <= ACTION_SHOOT; ++id)
        expected |= ActionMask::Bit(id);
    for (int32_t id = ACTION_SHOOT_SECONDARY_1; id <= ACTION_MELEE_4; ++id)
        expected |= ActionMask::Bit(id);
    EXPECT_EQ(own, expected);
    // Speaking is among the differing ids because the boss table has no handler for it while the
    // ordinary one does.
    EXPECT_EQ(HandlerFor(30, ACTION_SAY), nullptr);
    for (int32_t type : {28, 30, 33, 34, 35})
        EXPECT_TRUE(UsesBossTable(type)) << type;
    for (int32_t type : {5, 29, 31, 96})
        EXPECT_FALSE(UsesBossTable(type)) << type;

    // A boss asked to speak goes through the default transitions and leaves.
    Register(30, ACTION_SAY, 0);
    Ready();
    ActionSet& set = MakeCharacter(30)->GetActionSet();
    set.Request(ACTION_SAY);
    for (int frame = 0; frame < 4; ++frame)
        set.Update(0.1f, true);
    EXPECT_EQ(set.RunningCount(), 0);
}

} // namespace
} // namespace ActionTests
