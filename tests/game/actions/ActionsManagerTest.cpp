// The actions manager's tables and sorted lists: replacement, priority order with ties in id order,
// the limits of ids and creature types, the empty entries of RegisterModel, and what a type with
// nothing registered or a manager not yet initialised runs.
#include "ActionTestSupport.h"

#include "game/characters/CreatureTypes.h"
#include "tests/support/LogCapture.h"

namespace ActionTests {
namespace {

// Fills the manager's tables by registering data, then checks the sorted lists directly or through
// what a character's action set runs from them. SortActions builds the lists and Initialize lets
// the sets run; the fixture's Ready does both, and tests that need a state in between call them
// one by one. Where a call should be refused or reported, a LogCapture holds the messages for
// comparison. Several tests install a holding handler for all ids, so that an action that starts
// is still there to be seen after the update.
class ActionsManagerTest : public ActionFixture {};

// An empty entry shows up as -1, which is not a valid id, so a comparison also notices gaps in the
// list.
std::vector<int32_t> SortedIds(const ActionsManager& manager, int32_t creatureType)
{
    std::vector<int32_t> ids;
    for (const ActionData* data : manager.GetSortedList(creatureType))
        ids.push_back(data ? data->GetId() : -1);
    return ids;
}

TEST_F(ActionsManagerTest, TheSortedListRunsByDescendingPriorityWithTiesInIdOrderAndASecondRegistrationReplaces)
{
    Register(5, ACTION_IDLE, 0);
    // Registered before ACTION_MOVE although its id is higher, 32 against 1, so the expected tie
    // order cannot come from the order of registration.
    Register(5, ACTION_MOVE_ALT_1, 1);
    Register(5, ACTION_MOVE, 1);
    ActionData* first = Register(5, ACTION_SHOOT, 2);
    first->AddRef();  // held elsewhere, as a running action holds its data
    Register(5, ACTION_ROLL, 3);
    ActionData* second = Register(5, ACTION_SHOOT, 5);
    manager->SortActions();
    // Priorities 5, 3, 1, 1 and 0. Id 7 appears once, in the place its second registration gives
    // it; with the first one's priority of 2 it would come after id 3.
    EXPECT_EQ(SortedIds(*manager, 5), (std::vector<int32_t>{7, 3, 1, 32, 0}));
    EXPECT_EQ(manager->GetActionData(5, ACTION_SHOOT), second);
    // The manager has deleted the replaced data, but the reference taken above keeps the object
    // alive to be asked. Once that reference is released it must not be touched.
    EXPECT_TRUE(first->IsDeleted());
    first->Release();
    EXPECT_EQ(second->GetId(), ACTION_SHOOT);
}

TEST_F(ActionsManagerTest, IdsAndTypesOutsideTheTablesAnswerNothingWithAWarning)
{
    TestSupport::LogCapture log;
    struct Case {
        int32_t id;
        int32_t type;
        bool registered;
    };
    // The accepted pairs are the corners of the tables, ids 0 to 63 and creature types 0 to 127.
    // Each refused pair is one step outside in a single value, so the two checks are tested apart.
    for (const Case& c : {Case{0, 0, true}, Case{63, 127, true}, Case{64, 5, false}, Case{-1, 5, false},
                          Case{1, 128, false}, Case{1, -1, false}}) {
        log.Clear();
        EXPECT_EQ(manager->RegisterAction(c.id, c.type) != nullptr, c.registered) << c.id << " " << c.type;
        EXPECT_EQ(log.Has("Warning"), !c.registered) << c.id << " " << c.type;
    }
    for (int32_t type : {-1, 128, 1000})
        EXPECT_TRUE(manager->GetSortedList(type).empty()) << type;

    SValue arguments[2] = {SValue(int32_t(1)), SValue("77")};
    log.Clear();
    EXPECT_EQ(manager->GetAction_f(2, arguments).Type(), uint32_t(Tessaly::TYPE_VOID));
    EXPECT_TRUE(log.Has("Warning"));
}

TEST_F(ActionsManagerTest, TheEmptyEntriesRegisterModelLeavesAreSkippedByTheResolution)
{
    InstallEverywhere(&Hold);
    Register(5, ACTION_IDLE, 0);
    // Sorting comes before RegisterModel_f and only Initialize after it. Ready would sort again
    // after the empty entries were made.
    manager->SortActions();
    SValue arguments[2] = {SValue(int32_t(5)), SValue(int32_t(0))};
    EXPECT_TRUE(manager->RegisterModel_f(2, arguments).ToBool());
    EXPECT_EQ(manager->GetSortedList(5).size(), size_t(ActionsManager::kModelEntries));
    manager->Initialize();
    Character* creature = MakeCharacter(5);
    creature->GetActionSet().Update(0.01f, true);
    // Not even the idle action registered above runs, because the list now consists of empty
    // entries. The update has to pass over them without using them as data.
    EXPECT_EQ(creature->GetActionSet().RunningCount(), 0);
}

TEST_F(ActionsManagerTest, RegisterModelTakesTheCreatureTypeAlone)
{
    SValue type(int32_t(5));
    EXPECT_TRUE(manager->RegisterModel_f(1, &type).ToBool());
    EXPECT_EQ(manager->GetSortedList(5).size(), size_t(ActionsManager::kModelEntries));
}

TEST_F(ActionsManagerTest, DataRegisteredAgainAfterSortingTakesTheOldOnesPlaceInTheSortedList)
{
    InstallEverywhere(&Hold);
    Register(5, ACTION_IDLE, 0);
    Ready();
    // The manager is not sorted again after this. The list must keep its length and point to the
    // new data at once, or it would still hold the deleted one.
    ActionData* again = Register(5, ACTION_IDLE, 0);
    ASSERT_EQ(manager->GetSortedList(5).size(), size_t(1));
    EXPECT_EQ(manager->GetSortedList(5)[0], again);
    Character* creature = MakeCharacter(5);
    // Nothing is requested, yet idle starts: it is what a set runs when no other action is chosen.
    creature->GetActionSet().Update(0.01f, true);
    EXPECT_TRUE(creature->GetActionSet().IsRunning(ACTION_IDLE));
}

TEST_F(ActionsManagerTest, ATypeWithNothingRegisteredRunsNothingNotEvenIdle)
{
    InstallEverywhere(&Hold);
    Register(5, ACTION_IDLE, 0);
    Ready();
    Character* creature = MakeCharacter(6);
    // The second character is the control. It gets the same request, for which type 5 has no data
    // either, and falls back to idle, so the empty result of the first comes from its type having
    // nothing registered.
    Character* other = MakeCharacter(5);
    for (Character* character : {creature, other}) {
        character->GetActionSet().Request(ACTION_MOVE);
        character->GetActionSet().Update(0.01f, true);
    }
    EXPECT_EQ(creature->GetActionSet().RunningCount(), 0);
    // The request is dropped as well and does not wait for data to appear later.
    EXPECT_EQ(creature->GetActionSet().m_requestedMask, 0u);
    EXPECT_TRUE(other->GetActionSet().IsRunning(ACTION_IDLE));
}

TEST_F(ActionsManagerTest, StartingAnActionWithoutDataNamesTheCreatureType)
{
    struct Case {
        int32_t type;
        const char* name;
    };
    // Type 29 lies inside the range of types but has no name, and it gets the same text as 128 and
    // -1, which lie outside.
    for (const Case& c : {Case{5, "Zombie_Base"}, Case{29, "< undefined >"}, Case{104, "Player_Santa_Clause"},
                          Case{128, "< undefined >"}, Case{-1, "< undefined >"}})
        EXPECT_STREQ(CreatureTypeName(c.type), c.name) << c.type;
    // The name table ends with a null entry after its last name, so it can be walked without
    // knowing its length.
    EXPECT_EQ(CreatureTypeNames()[kCreatureTypeNameCount], nullptr);

    TestSupport::LogCapture log;
    ActionSet& set = MakeCharacter(30)->GetActionSet();
    EXPECT_FALSE(set.StartAction(ACTION_RELOAD));
    // All captured lines are compared, so the message must match to the letter, its spelling
    // included, and nothing else may be logged after the capture begins.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "Info: Theres no action 22 resource defined for creature type Boss_Cemetery"});
    EXPECT_FALSE(set.IsRunning(ACTION_RELOAD));
}

TEST_F(ActionsManagerTest, BeforeInitializeEverySetResetsInEachUpdate)
{
    InstallEverywhere(&Hold);
    Register(5, ACTION_IDLE, 0);
    manager->SortActions();
    Character* creature = MakeCharacter(5);
    ActionSet& set = creature->GetActionSet();
    // Starting an action directly works before Initialize. It is the update that throws away both
    // the running action and the pending request.
    ASSERT_TRUE(set.StartAction(ACTION_IDLE));
    EXPECT_EQ(set.RunningCount(), 1);
    set.Request(ACTION_MOVE);
    set.Update(0.01f, true);
    EXPECT_EQ(set.RunningCount(), 0);
    EXPECT_EQ(set.m_requestedMask | set.m_runningMask, 0u);
    manager->Initialize();
    // The same set runs normally from here on, so the earlier resets leave nothing behind that
    // would need a new character.
    set.Update(0.01f, true);
    EXPECT_TRUE(set.IsRunning(ACTION_IDLE));
}

TEST_F(ActionsManagerTest, ScriptMethodsOfTheDataStoreWhatTheyAreGivenAndTellWhenTheyStoreNothing)
{
    ActionData* data = Register(5, ACTION_MOVE, 1);
    TestSupport::LogCapture log;
    // Fills all eight animation places with 10 to 17, so the last one, index 7, holds 17 and the
    // ninth value finds no room.
    for (int32_t i = 0; i < ActionData::kAnimationCount; ++i) {
        SValue animation(int32_t(10 + i));
        EXPECT_EQ(data->AddAnimation_f(1, &animation).ToInt(), 0);
    }
    SValue ninth(int32_t(99));
    // When nothing is stored, the script form answers with a void value and the C++ form with -1.
    // Parameter index 8 is refused in the same two ways.
    EXPECT_EQ(data->AddAnimation_f(1, &ninth).Type(), uint32_t(Tessaly::TYPE_VOID));
    EXPECT_EQ(data->AddAnimation(99), -1);
    EXPECT_EQ(data->GetAnimationCount(), 8);
    EXPECT_EQ(data->GetAnimation(7), 17);
    SValue param[2] = {SValue(int32_t(8)), SValue(1.0f)};
    EXPECT_EQ(data->SetParam_f(2, param).Type(), uint32_t(Tessaly::TYPE_VOID));
    EXPECT_EQ(data->SetParam(8, 1.0f), -1);
    EXPECT_TRUE(log.Has("Warning"));

    struct Case {
        const char* method;
        std::vector<SValue> arguments;
        uint64_t couples;
    };
    // The cases share one data object and build on each other, so their order matters.
    // SetCouplesFlags takes the high half first: (1, 0) sets bit 32, and (0, -1) fills only the
    // low half. ClearCouplesFlags leaves the value it is given, or 0 without one; -2 widens to
    // every bit but bit 0. Adding 33 then changes nothing as that bit is set, removing 1 gives ~3,
    // and 64 is beyond the mask and is ignored.
    const Case cases[] = {
        {"SetCouplesFlags", {SValue(int32_t(1)), SValue(int32_t(0))}, uint64_t(1) << 32},
        {"SetCouplesFlags", {SValue(int32_t(0)), SValue(int32_t(-1))}, 0xFFFFFFFFu},
        {"ClearCouplesFlags", {}, 0},
        {"ClearCouplesFlags", {SValue(int32_t(-2))}, ~uint64_t(1)},
        {"AddCouple", {SValue(int32_t(33))}, ~uint64_t(1)},
        {"RemoveCouple", {SValue(int32_t(1))}, ~uint64_t(3)},
        {"AddCouple", {SValue(int32_t(64))}, ~uint64_t(3)},
    };
    for (const Case& c : cases) {
        std::vector<SValue> arguments = c.arguments;
        // Called by name, so the test also covers that the methods can be reached from scripts.
        Tessaly::Scriptable::CallMethod(data, c.method, int(arguments.size()), arguments.data());
        EXPECT_EQ(data->GetCouples(), c.couples) << c.method;
    }
}

} // namespace
} // namespace ActionTests
