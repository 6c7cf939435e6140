// The AI manager over a small tree: registration and path slots, the frame's budget and selection,
// the path pass, a walk that survives registrations, and the script methods.
#include "AITestSupport.h"

#include "game/ai/AIRule.h"

#include <cmath>

using namespace Tessaly;
using namespace AITest;

namespace {

class ManagerTest : public AIFixture {
protected:
    void SetUp() override
    {
        AIFixture::SetUp();
        InstallRecorders();
    }
    // A creature at (x, 0) on "Wandering" with a point target at the origin.
    AIController* Seeker(const char* name, float x)
    {
        Character* character = MakeCharacter(name, x, 0.0f);
        AIController* controller = Controlled(character);
        controller->SetBehavior("Wandering", nullptr);
        // The character's x is its distance from the target, so Seeker("a", 5) is 5 away. A test
        // that wants an actor as target calls SetTargetActor afterwards, which replaces this
        // point.
        controller->GetTargets().SetPosition({0.0f, 0.0f}, AIController::kModePoint);
        return controller;
    }
    // Copies the selection in its order. The pointers carry no reference of their own, so use them
    // before the next tick or before a controller leaves.
    std::vector<AIController*> Selected()
    {
        std::vector<AIController*> selected;
        for (int32_t i = 0; i < ai->GetSelectedCount(); ++i)
            selected.push_back(ai->GetSelection(i).controller);
        return selected;
    }
};

} // namespace

TEST_F(ManagerTest, RegistrationTakesTheLowestFreeSlotAndTheTwoHundredAndFirstGoesWithout)
{
    for (int32_t i = 0; i < AIManager::kPathSlots; ++i) {
        EXPECT_EQ(ai->GetSlot(i).inUse, 0);
        EXPECT_EQ(ai->GetSlot(i).request.unusable, 1);
    }
    std::vector<Character*> characters;
    // One more than there are slots. The fixed indexes 199 and 200 below stand for the last slot
    // and the first character without one, so they must change together with kPathSlots.
    for (int32_t i = 0; i < AIManager::kPathSlots + 1; ++i) {
        characters.push_back(MakeCharacter("creature"));
        Controlled(characters.back());
    }
    EXPECT_EQ(characters[0]->m_aiController->GetPathRequest(), &ai->GetSlot(0).request);
    EXPECT_EQ(characters[199]->m_aiController->GetPathRequest(), &ai->GetSlot(199).request);
    // Running out of slots costs the character its path request, not its registration, so callers
    // of GetPathRequest must expect null.
    EXPECT_EQ(characters[200]->m_aiController->GetPathRequest(), nullptr);
    EXPECT_EQ(ai->FindController(characters[200]), characters[200]->m_aiController);
    // A second registration warns and answers null; the first controller stays.
    EXPECT_EQ(ai->RegisterCharacter(characters[3]), nullptr);
    EXPECT_TRUE(log.Has("AIManager::RegisterCharacter(245)->Warning: Character already registered (creature)"));
    EXPECT_EQ(ai->FindController(characters[3]), characters[3]->m_aiController);
    // Leaving frees the slot (unusable) for the next registration.
    ai->GetSlot(3);
    characters[3]->LeaveAI();
    EXPECT_EQ(ai->GetSlot(3).inUse, 0);
    EXPECT_EQ(ai->GetSlot(3).request.unusable, 1);
    Character* next = MakeCharacter("next");
    // The newcomer gets slot 3. The 201st character, registered earlier without a slot, isn't
    // given the freed one.
    EXPECT_EQ(Controlled(next)->GetPathRequest(), &ai->GetSlot(3).request);
    ai->UnregisterCharacter(characters[3]);
    EXPECT_TRUE(log.Has("AIManager::UnregisterCharacter(278)->Warning: Character not found (creature)"));
}

TEST_F(ManagerTest, TheBudgetCarriesOverFrames)
{
    struct Case {
        float rate;
        float dt;
        // Expected requests in each frame. A frame adds rate times dt to the budget, hands out the
        // whole part and keeps the fraction. At 2 a second and 0.375 s a frame adds 0.75: 0.75
        // gives 0, 1.5 gives 1, 1.25 gives 1, 1.0 gives 1, 0.75 gives 0 and 1.5 gives 1. These
        // values are exact in binary, so rounding can't shift a count.
        std::vector<int32_t> requests;
    } cases[] = {
        {2.0f, 0.375f, {0, 1, 1, 1, 0, 1}},
        {4.0f, 0.125f, {0, 1, 0, 1}},
        {10.0f, 0.25f, {2, 3, 2, 3}},
        {0.0f, 0.25f, {0, 0}},
    };
    for (const Case& c : cases) {
        ai->PathUpdatesPerSecond = c.rate;
        std::vector<int32_t> requests;
        for (std::size_t frame = 0; frame < c.requests.size(); ++frame) {
            // No character is registered in this test, so the count is the frame's allowance, not
            // the number of paths solved.
            ai->Tick(c.dt);
            requests.push_back(ai->GetRequestsThisFrame());
        }
        EXPECT_EQ(requests, c.requests) << c.rate;
        while (ai->GetPathBudget() > 0.0f)  // spent before the next case
            ai->Tick(0.0f), ai->PathUpdatesPerSecond = 1000.0f;
    }
    // Ten a second at sixty frames a second: ten in a second, about every sixth frame.
    ai->PathUpdatesPerSecond = 10.0f;
    int32_t total = 0;
    for (int frame = 0; frame < 60; ++frame) {
        ai->Tick(1.0f / 60.0f);
        total += ai->GetRequestsThisFrame();
    }
    // Sixty additions of about a sixth can end just under 10 through float rounding, which pushes
    // the tenth request past the last frame, so 9 is accepted too.
    EXPECT_GE(total, 9);
    EXPECT_LE(total, 10);
    ai->UsePathFind = false;
    // One second at ten a second would allow ten requests. With path finding off the budget is
    // emptied, so nothing is saved up for later.
    ai->Tick(1.0f);
    EXPECT_EQ(ai->GetRequestsThisFrame(), 0);
    EXPECT_EQ(ai->GetPathBudget(), 0.0f);
}

TEST_F(ManagerTest, PrioritiesFollowTheThreeModesAndIneligibleControllersAreNeverChosen)
{
    // Two different small values, so each rate can be recognised in the sums below: 5 in the plain
    // priority of 3005, 7 in the stuck one of 8007, where 5000 + 7 takes the place of the 5.
    ai->PathRateTimeDistance = 5.0f;
    ai->PathRateStuckOnCollision = 7.0f;
    AIController* seeker = Seeker("seeker", 10.0f);
    PathRequest& request = *seeker->GetPathRequest();
    // With the solve time at 0, the path's age is the manager's clock. The tick writes the
    // priority but doesn't solve the path, so the age is still 2 s for the direct calls that
    // follow.
    request.solveTime = 0;
    ai->Tick(2.0f);  // the clock at 2 s: age 2
    EXPECT_FLOAT_EQ(request.priority, 2000.0f + 1000.0f + 5.0f);
    seeker->GetOwner()->m_stuckTime = 1.5f;
    EXPECT_FLOAT_EQ(ai->GetPathPriority(*seeker, request), 2000.0f + 1000.0f + 5000.0f + 7.0f);
    // The owner is still stuck here, so repathNow is shown to come first: it replaces the sum with
    // a fixed value instead of adding to it.
    request.repathNow = 1;
    EXPECT_FLOAT_EQ(ai->GetPathPriority(*seeker, request), 10000000.0f);
    request.repathNow = 0;
    seeker->GetOwner()->m_stuckTime = 0.0f;
    // The flag and the stuck time are reset so that distance alone matters. The owner now stands
    // on its target, and a distance of 0 makes the priority infinite.
    seeker->GetOwner()->Pos = {0.0f, 0.0f, 0.0f};
    EXPECT_TRUE(std::isinf(ai->GetPathPriority(*seeker, request)));

    struct Case {
        const char* what;
        // Breaks one condition of a seeker that would otherwise qualify. "no target" sets the mode
        // to 9 after clearing, so its refusal can't be confused with the "mode 0" case.
        void (*spoil)(AIController&);
    } cases[] = {
        {"mode 0", [](AIController& c) { c.GetTargets().mode = 0; }},
        {"no target", [](AIController& c) { c.ClearTargets(); c.GetTargets().mode = 9; }},
        {"empty stack", [](AIController& c) { c.SetBehavior(nullptr, nullptr); }},
        {"idle", [](AIController& c) { c.SetBehavior("Idle", nullptr); }},
        {"speed 0", [](AIController& c) { c.GetOwner()->Speed = 0.0f; }},
        {"dead", [](AIController& c) { c.GetOwner()->m_dead = true; }},
    };
    for (const Case& c : cases) {
        AIController* spoilt = Seeker(c.what, 3.0f);
        c.spoil(*spoilt);
        EXPECT_EQ(ai->GetPathPriority(*spoilt, *spoilt->GetPathRequest()), 0.0f) << c.what;
        // A priority of 0 must keep the controller out, not just rank it last: the selection has
        // room to spare, since the first seeker is the one competitor.
        ai->Tick(1.0f);
        const std::vector<AIController*> selected = Selected();
        EXPECT_EQ(std::count(selected.begin(), selected.end(), spoilt), 0) << c.what;
        spoilt->GetOwner()->LeaveAI();
    }
}

TEST_F(ManagerTest, FiveEqualPrioritiesSelectTheFirstThreeAndTheFifth)
{
    std::vector<AIController*> seekers;
    for (const char* name : {"a", "b", "c", "d", "e"})
        seekers.push_back(Seeker(name, 5.0f));
    ai->Tick(1.0f);
    // Four places for five candidates. The fifth, with the same priority, ends up in the last
    // place instead of the fourth, while the first three keep theirs. Changing how ties are
    // compared would change this list.
    EXPECT_EQ(Selected(), (std::vector<AIController*>{seekers[0], seekers[1], seekers[2], seekers[4]}));
    EXPECT_EQ(ai->GetLastSelectedIndex(), 3);
    // A higher priority moves to the front; the selection holds references until the next frame.
    seekers[3]->GetPathRequest()->repathNow = 1;
    // "d" wasn't selected in the first tick, so this count holds no reference from the selection
    // and the next tick must add exactly one.
    const int32_t references = seekers[3]->GetRefCount();
    ai->Tick(1.0f);
    EXPECT_EQ(Selected().front(), seekers[3]);
    EXPECT_EQ(seekers[3]->GetRefCount(), references + 1);
    ai->UsePathFind = false;
    // With path finding off, the tick still clears the old selection and gives its references
    // back.
    ai->Tick(1.0f);
    EXPECT_EQ(ai->GetSelectedCount(), 0);
    EXPECT_EQ(ai->GetLastSelectedIndex(), -1);
    EXPECT_EQ(seekers[3]->GetRefCount(), references);
}

TEST_F(ManagerTest, ANetworkClientSelectsNothingYetTicksEveryController)
{
    AIController* seeker = Seeker("seeker", 5.0f);
    Peer().SetRole(false, true);
    ai->Tick(1.0f);
    EXPECT_EQ(ai->GetSelectedCount(), 0);
    // The clock counts microseconds: a tick of 1 s reads 1000000, so the controller was ticked
    // although nothing was selected.
    EXPECT_EQ(seeker->GetClock(), 1000000u);
    Peer().SetRole(true, true);
    ai->Tick(1.0f);
    EXPECT_EQ(ai->GetSelectedCount(), 1);
    Peer().SetRole(false, false);
}

TEST_F(ManagerTest, ThePathPassSolvesTheSelectionAndSkipsWhatLeftSinceItWasChosen)
{
    AIController* point = Seeker("point", 5.0f);
    AIController* chaser = Seeker("chaser", 0.0f);
    Character* prey = MakeCharacter("prey", 3.0f, 4.0f);
    chaser->SetTargetActor(prey, AIController::kModeActor);
    AIController* leaver = Seeker("leaver", 6.0f);
    AIController* gone = Seeker("gone", 7.0f);
    Character* victim = MakeCharacter("victim", 1.0f, 1.0f);
    gone->SetTargetActor(victim, AIController::kModeActor);
    ai->Tick(1.0f);
    ASSERT_EQ(ai->GetSelectedCount(), 4);
    // Taken before the owner leaves. The request lives in the manager's slot, so the pointer stays
    // valid after the controller has gone.
    PathRequest* leaverRequest = leaver->GetPathRequest();
    leaver->GetOwner()->LeaveAI();
    // The extra reference keeps the deleted victim's memory valid for the pointer comparison
    // below.
    victim->AddRef();
    victim->Delete();
    point->GetPathRequest()->repathNow = 1;
    // Starting values that make the result visible: unusable has to go from 0 to 1, and the 7
    // steps have to be left as they are.
    gone->GetPathRequest()->unusable = 0;
    gone->GetPathRequest()->stepCount = 7;
    const uint64_t solveTime = leaverRequest->solveTime;
    Tessaly::SetLogThreshold(Tessaly::LogLevel::Debug);
    ai->ProcessPathRequests(10);
    // Each path runs from the owner's cell to the target's, over the empty grid.
    struct Expected {
        AIController* controller;
        int32_t steps;
        // These are cell centres: x = 5 lies in the cell centred on 5.5, and the prey at (3, 4)
        // ends the path at (3.5, 4.5).
        float startX, startZ, endX, endZ;
    } solved[] = {
        {point, 5, 5.5f, 0.5f, 0.5f, 0.5f},
        {chaser, 4, 0.5f, 0.5f, 3.5f, 4.5f},
    };
    for (const Expected& e : solved) {
        const PathRequest& request = *e.controller->GetPathRequest();
        const char* name = e.controller->GetOwner()->GetName().c_str();
        EXPECT_EQ(request.stepCount, e.steps) << name;
        EXPECT_FLOAT_EQ(request.startX, e.startX) << name;
        EXPECT_FLOAT_EQ(request.startZ, e.startZ) << name;
        EXPECT_FLOAT_EQ(request.endX, e.endX) << name;
        EXPECT_FLOAT_EQ(request.endZ, e.endZ) << name;
        EXPECT_EQ(request.unusable, 0) << name;
    }
    EXPECT_TRUE(log.Has("Debug: Path point: 5 steps, length 5.00"));
    // Three diagonal steps and one straight one: 3 * 1.414 + 1 = 5.24.
    EXPECT_TRUE(log.Has("Debug: Path chaser: 4 steps, length 5.24"));
    // No target: no path; the old steps stay and the path is unusable.
    EXPECT_EQ(gone->GetPathRequest()->stepCount, 7);
    EXPECT_EQ(gone->GetPathRequest()->unusable, 1);
    EXPECT_TRUE(log.Has("Debug: Path gone: none"));
    // A failed search counts as handled too: "gone" gets the current clock as its solve time, so
    // its age starts again from 0.
    for (AIController* done : {point, chaser, gone}) {
        EXPECT_EQ(done->GetPathRequest()->repathNow, 0);
        EXPECT_EQ(done->GetPathRequest()->solveTime, ai->GetClock());
    }
    // The freed slot is not written; the deleted target is still held for the main thread to drop.
    EXPECT_EQ(leaverRequest->solveTime, solveTime);
    EXPECT_EQ(gone->GetTargets().refs[0].PeekActor(), victim);
    EXPECT_EQ(gone->GetCurrentTarget(), nullptr);
    victim->Release();
    // Only the first `count` entries.
    point->GetPathRequest()->stepCount = 0;
    chaser->GetPathRequest()->stepCount = 0;
    // There was no tick in between, so the pass works on the same selection, in which "point"
    // comes first. The zeroed step counts show which entry was written.
    ai->ProcessPathRequests(1);
    EXPECT_EQ(point->GetPathRequest()->stepCount, 5);
    EXPECT_EQ(chaser->GetPathRequest()->stepCount, 0);
}

namespace {

// A behaviour whose tick makes its owner leave the AI, and another character with it.
Character* g_alsoLeaving = nullptr;
int g_ticks = 0;

class Leaver : public IBehavior {
public:
    explicit Leaver(AIController* controller) : IBehavior(controller, "Flee") {}
    // Leaves the AI and then reads m_controller again. That works because unregistering during the
    // walk marks the controller and puts off its removal.
    void Update(float) override
    {
        ++g_ticks;
        Character* owner = m_controller->GetOwner();
        owner->LeaveAI();
        if (g_alsoLeaving)
            g_alsoLeaving->LeaveAI();
        g_alsoLeaving = nullptr;
        // The controller being ticked is still there until the walk is over.
        left = m_controller->IsUnregistered() && m_controller->GetOwner() == owner;
    }
    // Static, so the test can still read it after the behaviour has gone with its controller.
    static inline bool left = false;
};

} // namespace

TEST_F(ManagerTest, TheTickSurvivesControllersLeavingAndArrivingDuringTheWalk)
{
    // Must come before SetBehavior("Flee") below, which makes the behaviour through this factory.
    BehaviorRegistry::SetFactory("Flee", [](AIController* c) -> IBehavior* { return new Leaver(c); });
    g_ticks = 0;
    Leaver::left = false;
    AIController* first = Seeker("first", 1.0f);
    // The walk follows registration order: "first" is ticked before anyone leaves, then "leaving"
    // takes itself and "later" out during its own turn.
    AIController* leaving = Seeker("leaving", 2.0f);
    leaving->SetBehavior("Flee", nullptr);
    AIController* later = Seeker("later", 3.0f);
    g_alsoLeaving = later->GetOwner();
    later->AddRef();  // kept alive past its deletion for the checks
    ai->Tick(0.25f);
    EXPECT_EQ(g_ticks, 1);
    EXPECT_TRUE(Leaver::left);
    EXPECT_EQ(later->GetClock(), 0u);  // unregistered before its turn: not ticked
    EXPECT_EQ(ai->GetEntries().size(), 1u);
    EXPECT_EQ(ai->GetEntries()[0].controller, first);
    EXPECT_EQ(first->GetClock(), 250000u);
    EXPECT_TRUE(later->IsDeleted());
    later->Release();
}

TEST_F(ManagerTest, ScriptMethodsAnswerOneOnlyForARegisteredCharacterAndAKnownBehaviour)
{
    Character* creature = MakeCharacter("creature");
    Controlled(creature);
    Character* stranger = MakeCharacter("stranger");
    auto* entity = Make<Entity>("entity");
    struct Case {
        const char* method;
        Scriptable* object;
        const char* name;
        // The argument array holds three values in every case, so argc alone says how many were
        // passed. Two for PushBehavior or one for RunScript is too few and answers 0.
        int argc;
        int32_t expected;
    } cases[] = {
        {"PushBehavior", creature, "Idle", 3, 1},
        {"PushBehavior", creature, "Idle", 2, 0},
        {"PushBehavior", creature, "NoSuch", 3, 0},
        {"PushBehavior", stranger, "Idle", 3, 0},
        {"PushBehavior", entity, "Idle", 3, 0},
        {"PushBehavior", nullptr, "Idle", 3, 0},
        {"SetBehavior", creature, "RunPeriodicAction", 3, 1},
        {"SetBehavior", entity, "Idle", 3, 0},
        {"RunScript", creature, "Sleep(1)", 2, 1},
        {"RunScript", entity, "Sleep(1)", 2, 0},
        {"RunScript", creature, "Sleep(1)", 1, 0},
    };
    for (const Case& c : cases) {
        SValue arguments[3] = {SValue(c.object), SValue(c.name), SValue("")};
        if (std::string(c.method) == "RunScript")
            arguments[1] = SValue(c.name);
        EXPECT_EQ(Scriptable::CallMethod(ai, c.method, c.argc, arguments).ToInt(), c.expected)
            << c.method << " " << c.name << " " << c.argc;
    }
    // The last call that succeeded was RunScript, which puts "FollowScript" on top. The refused
    // calls after it must leave the stack alone.
    EXPECT_EQ(creature->m_aiController->GetTopBehavior()->GetName(), "FollowScript");
    creature->LeaveAI();
}

TEST_F(ManagerTest, ShutdownLetsEveryControllerGoAndTheCharactersForgetThem)
{
    AIController* seeker = Seeker("seeker", 5.0f);
    Character* owner = seeker->GetOwner();
    ai->Uninit();
    EXPECT_EQ(owner->m_aiController, nullptr);
    EXPECT_TRUE(ai->GetEntries().empty());
    // Uninit empties the rule table as well, so even a known rule name is no longer found.
    EXPECT_EQ(AIRuleTable::Find("True"), nullptr);
    owner->LeaveAI();  // nothing left to let go: no warning
    EXPECT_FALSE(log.Has("Character not found"));
}
