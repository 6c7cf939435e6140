// Run requests: at once, delayed, queued for the main thread and from worker threads, coroutines
// that sleep, deleted contexts, errors, Evaluate, list results and per-object locals tables.
#include "ScriptTestSupport.h"

#include "tests/support/ProfileSamples.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tessaly;
using namespace ScriptTest;

namespace {

using ScriptManagerTest = ScriptFixture;

} // namespace

TEST_F(ScriptManagerTest, DoStringRunsAtOnceOutsideARunAndInTheSameFramesPendingPassFromInside)
{
    Run("x = 1");
    EXPECT_EQ(Number("x"), 1.0f);

    // The inner request is queued because a run is in progress, so yAtOnce copies y while it is
    // still nil. Had the request run on the spot, yAtOnce would be 2.
    Run("gScriptManager.DoString('y = 2'); yAtOnce = y");
    EXPECT_TRUE(Nil("yAtOnce"));
    EXPECT_EQ(manager->PendingCount(), 1u);
    Frame();
    EXPECT_EQ(Number("y"), 2.0f);

    // From a delayed run, the inner request runs in that very Update.
    manager->DoString("gScriptManager.DoString('z = 3')", nullptr, false, 0.5f);
    Frame(0.5);
    EXPECT_EQ(Number("z"), 3.0f);
}

TEST_F(ScriptManagerTest, TheUpdateIsAProfilerSample)
{
    // Sampling has to be on before the frame, or the Update it runs would leave nothing to find.
    TestSupport::StartProfileSamples();
    Frame();
    EXPECT_TRUE(TestSupport::HasProfileSample("Tessaly::ScriptManagerLUA::Update"));
}

TEST_F(ScriptManagerTest, ADelayRunsInTheFirstFrameWithThatMuchFrameTime)
{
    // Two frames of one second reach 2.0, short of 2.5, so the text must still be waiting. The
    // third frame brings the sum to exactly 2.5, which is enough.
    manager->DoString("d = 1", nullptr, false, 2.5f);
    Frame(1.0);
    Frame(1.0);
    EXPECT_TRUE(Nil("d"));
    Frame(0.5);
    EXPECT_EQ(Number("d"), 1.0f);
    EXPECT_EQ(manager->DelayedCount(), 0u);
}

TEST_F(ScriptManagerTest, SleepResumesAtTheNextStatementAfterItsTime)
{
    // The first statement runs inside DoString itself, up to the first Sleep. The frames of 0.6
    // and 0.4 then make up the second it asked for.
    manager->DoString("s = 1; Sleep(1); s = 2; Sleep(0); s = 3", nullptr, true, 0.0f);
    EXPECT_EQ(Number("s"), 1.0f);
    Frame(0.6);
    EXPECT_EQ(Number("s"), 1.0f);
    Frame(0.4);
    // Sleep(0) still gives up the rest of the frame: s stays 2 here and becomes 3 only in the next
    // frame, even though that one has no frame time.
    EXPECT_EQ(Number("s"), 2.0f);
    Frame(0.0);
    EXPECT_EQ(Number("s"), 3.0f);
    EXPECT_EQ(manager->DelayedCount(), 0u);
}

TEST_F(ScriptManagerTest, TheRunnersYieldableTextMaySleepAndResumes)
{
    // The runner interface is the manager itself, so text given to it shares the manager's list of
    // sleeping runs and is woken by the same frames.
    ASSERT_EQ(GetScriptRunner(), static_cast<IScriptRunner*>(manager));
    GetScriptRunner()->RunYieldableText("typed = 1; Sleep(1); typed = 2");
    EXPECT_EQ(Number("typed"), 1.0f);
    Frame(1.0);
    EXPECT_EQ(Number("typed"), 2.0f);
    EXPECT_EQ(Logged("attempt to yield"), 0);
}

TEST_F(ScriptManagerTest, TheManagersSleepMethodSuspendsTheCallingCoroutine)
{
    // The first statement already sleeps, so step is unset when DoString returns. Each half-second
    // frame then lets the run reach one more assignment.
    manager->DoString("gScriptManager.Sleep(0.5); step = 1; gScriptManager.Sleep(0.5); step = 2", nullptr, true, 0.0f);
    EXPECT_TRUE(Nil("step"));
    Frame(0.5);
    EXPECT_EQ(Number("step"), 1.0f);
    Frame(0.5);
    EXPECT_EQ(Number("step"), 2.0f);
}

TEST_F(ScriptManagerTest, ARunWhoseContextWasDeletedWhileItSleptIsNotResumed)
{
    Creature* creature = MakeCreature();
    manager->DoString("this.Armor = 1; Sleep(1); resumed = 1", creature, true, 0.0f);
    EXPECT_EQ(creature->Armor, 1);
    // The deletion falls within the sleep, so Armor was already set and only the statements after
    // Sleep are lost. The waiting run is dropped with one warning instead of going on with a
    // deleted this.
    creature->Delete();
    Frame(1.0);
    EXPECT_TRUE(Nil("resumed"));
    EXPECT_EQ(Logged("Tessaly::ScriptManagerLUA::_RunScript(1445)->Warning: Context deleted"), 1);
    EXPECT_EQ(manager->DelayedCount(), 0u);
}

TEST_F(ScriptManagerTest, AMethodCalledFromAnEndedCoroutineLeavesTheCallStateAsItWas)
{
    Creature* creature = MakeCreature();
    manager->DoString("this.Echo(1); echoed = 1", creature, true, 0.0f);
    ASSERT_EQ(Number("echoed"), 1.0f);
    EXPECT_EQ(manager->DelayedCount(), 0u);
    // A method called from a coroutine has that coroutine as its call state. It must be back to
    // null once the run is over, or later calls from C++ would still use the finished coroutine.
    EXPECT_EQ(manager->GetCallState(), nullptr);
    // The forced collection frees the ended coroutine, so a call state left pointing at it would
    // show up in the next call.
    Run("collectgarbage('collect')");
    // A call from C++ afterwards runs on the main state, not on the collected coroutine.
    EXPECT_TRUE(manager->SetGlobalText("language", "english"));
    EXPECT_EQ(Eval("language").ToStdString(), "english");
}

TEST_F(ScriptManagerTest, AGlobalPathStepMayBeIndexed)
{
    Run("t = {list = {'a', 'b'}, rows = {{name = 'r'}}}; fns = {function() called = 1 end}");
    // Path indices are Lua's own and count from 1, so list[2] replaces 'b' and leaves 'a' alone.
    // Names and indices can follow each other, as in t.rows[1].name.
    EXPECT_TRUE(manager->SetGlobalText("t.list[2]", "x"));
    EXPECT_TRUE(manager->SetGlobalText("t.rows[1].name", "y"));
    EXPECT_TRUE(manager->CallGlobal("fns[1]"));
    EXPECT_EQ(Eval("t.list[1] .. t.list[2] .. t.rows[1].name").ToStdString(), "axy");
    EXPECT_EQ(Number("called"), 1.0f);
}

TEST_F(ScriptManagerTest, AGlobalFieldIsReadWithoutRunningItsNames)
{
    // The odd key closes a quote and a bracket, so a lookup that pasted it into script text would
    // assign ran. The lazy table would likewise set indexed if its __index function were called.
    Run("texts = {Wait = 'Waiting', n = 3, [\"a'] ran = 1 --\"] = 'quoted'}; "
        "lazy = setmetatable({}, {__index = function() indexed = 1 return 'made' end}); plain = 'x'");
    EXPECT_EQ(manager->GetGlobalField("texts", "Wait").ToStdString(), "Waiting");
    EXPECT_EQ(manager->GetGlobalField("texts", "n").Type(), TYPE_FLOAT);
    // A key holding script text is only a key.
    EXPECT_EQ(manager->GetGlobalField("texts", "a'] ran = 1 --").ToStdString(), "quoted");
    EXPECT_TRUE(Nil("ran"));
    // Missing fields, globals that are no table and metamethods give void.
    EXPECT_TRUE(manager->GetGlobalField("texts", "Other").IsVoid());
    // In a script plain.len would find the string library's function through the metatable of
    // strings; this lookup accepts only a real table.
    EXPECT_TRUE(manager->GetGlobalField("plain", "len").IsVoid());
    EXPECT_TRUE(manager->GetGlobalField("missing", "Wait").IsVoid());
    EXPECT_TRUE(manager->GetGlobalField("lazy", "Wait").IsVoid());
    EXPECT_TRUE(Nil("indexed"));
    EXPECT_EQ(Logged("ERROR"), 0);
}

TEST_F(ScriptManagerTest, ACoroutinesRuntimeErrorIsLoggedOnceAndItIsNeverResumed)
{
    // Sleep(0) comes first so that the error is raised in a resumption and not in DoString. The
    // further frames show that the dead coroutine is neither tried again nor logged again.
    manager->DoString("Sleep(0); error('boom'); after = 1", nullptr, true, 0.0f);
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(Logged("ERROR: LUA: "), 1);
    EXPECT_EQ(Logged("boom"), 1);
    EXPECT_TRUE(Nil("after"));
    EXPECT_EQ(manager->DelayedCount(), 0u);
}

TEST_F(ScriptManagerTest, SleepInARunThatMayNotYieldEndsItWithTheYieldError)
{
    // Run starts text that may not yield. What came before the Sleep keeps its effect, the rest is
    // lost, and no entry stays behind to be resumed.
    Run("before = 1; Sleep(1); after = 1");
    EXPECT_EQ(Number("before"), 1.0f);
    EXPECT_TRUE(Nil("after"));
    EXPECT_EQ(Logged("attempt to yield"), 1);
    EXPECT_EQ(manager->DelayedCount(), 0u);
}

TEST_F(ScriptManagerTest, EvaluateGivesFloatsAndVoidForInvalidText)
{
    const SValue sum = Eval("1+2");
    EXPECT_EQ(sum.Type(), uint32_t(TYPE_FLOAT));
    EXPECT_EQ(sum.ToFloat(), 3.0f);
    EXPECT_EQ(Eval("'text'").ToStdString(), "text");
    // Text that does not compile gives void and logs one error, so a caller can tell it from an
    // expression whose value is 0.
    EXPECT_TRUE(Eval("1 +").IsVoid());
    EXPECT_EQ(Logged("ERROR: LUA: "), 1);
    EXPECT_TRUE(Nil("temp_result"));
}

TEST_F(ScriptManagerTest, RequestsQueuedFromAWorkerThreadRunInOrderInTheNextUpdate)
{
    // DoString would run at once on the main thread outside a run, but from a worker it only
    // queues. The thread is joined first, so both requests are in the queue when it is counted.
    std::thread worker([this] {
        manager->DoString("order = (order or '') .. 'a'", nullptr, false, 0.0f);
        manager->DoString("order = (order or '') .. 'b'", nullptr, true, 0.0f);
    });
    worker.join();
    EXPECT_EQ(manager->PendingCount(), 2u);
    // Looking up a global does not empty the queue, so order is still unset. Each text appends its
    // letter to what is there, and the result "ab" shows that a yieldable request does not
    // overtake a plain one.
    EXPECT_TRUE(Nil("order"));
    Frame();
    EXPECT_EQ(Eval("order").ToStdString(), "ab");
}

TEST_F(ScriptManagerTest, AListResultIsAnArrayIndexedFromZero)
{
    Creature* creature = MakeCreature();
    // Unlike a Lua table the array starts at 0, so with a size of 3 its last element is a[2].
    manager->DoString("local a = this.List(); n = a.size(); first = a[0]; last = a[2]", creature, true, 0.0f);
    EXPECT_EQ(Number("n"), 3.0f);
    EXPECT_EQ(Number("first"), 7.0f);
    EXPECT_EQ(Number("last"), 9.5f);
}

TEST_F(ScriptManagerTest, LocalsTablesArePerObjectAndDroppedAfterTheObjectIsDeleted)
{
    Creature* first = MakeCreature();
    Creature* second = MakeCreature();
    // The table is kept in a global named after the object's pointer. The name is saved now, while
    // the object can still be asked for it.
    Run("this._L.count = 1; firstName = '__' .. tostring(this.__ptr)", first);
    Run("this._L.count = 2", second);
    // Without an object there is no locals table, so a bare _L is nil.
    Run("bare = _L");
    // A later run on the same object finds the count that an earlier one left, and the two objects
    // do not see each other's values.
    manager->DoString("firstCount = this._L.count", first, false, 0.0f);
    manager->DoString("secondCount = this._L.count", second, false, 0.0f);
    EXPECT_EQ(Number("firstCount"), 1.0f);
    EXPECT_EQ(Number("secondCount"), 2.0f);
    EXPECT_TRUE(Nil("bare"));
    EXPECT_EQ(manager->LocalsCount(), 2u);

    first->Delete();
    // The table goes in the first frame after the deletion, and only that object's: the count
    // falls from 2 to 1. The rawget below looks for the old name without calling a metamethod of
    // _G.
    Frame();
    EXPECT_EQ(manager->LocalsCount(), 1u);
    EXPECT_TRUE(Nil("rawget(_G, firstName)"));
    manager->DoString("secondCount = this._L.count", second, false, 0.0f);
    EXPECT_EQ(Number("secondCount"), 2.0f);
}

TEST_F(ScriptManagerTest, RunInContextRunsOnlyWithAnObject)
{
    // With a null object the text is not run at all, rather than run without a this.
    ScriptManager::RunInContext("ran = 1", nullptr);
    EXPECT_TRUE(Nil("ran"));
    Creature* creature = MakeCreature();
    ScriptManager::RunInContext("this.Armor = 4", creature);
    EXPECT_EQ(creature->Armor, 4);
}
