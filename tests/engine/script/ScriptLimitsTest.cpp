// The bounds on what one script can take: the pattern functions refuse what would overflow the C
// stack or backtrack without end, a run past its time budget gets a Lua error (a run that yields
// often never does), a run past the memory cap gets Lua's own out-of-memory error, and a quit stops
// a running script; each error is one the script can catch, and the next script runs.
#include "ScriptTestSupport.h"

#include "engine/script/ScriptLimits.h"
#include "platform/StopSignals.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <csignal>
#include <string>

using namespace Tessaly;
using namespace ScriptTest;

namespace {

// The hook's clock, which scripts move on with advance(seconds).
double g_now = 0.0;

double TestNow()
{
    return g_now;
}

int Advance_f(lua_State* L)
{
    g_now += lua_tonumber(L, 1);
    return 0;
}

class ScriptLimitsTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        g_now = 100.0;
        ScriptLimits::SetClock(&TestNow);
        lua_register(manager->GetState(), "advance", Advance_f);
    }
    void TearDown() override
    {
        ScriptLimits::SetClock(nullptr);
        ScriptLimits::SetRunBudget(ScriptLimits::kDefaultRunBudgetSeconds);
        ScriptLimits::SetMemoryCap(ScriptLimits::kDefaultMemoryCapBytes);
        ScriptFixture::TearDown();
    }
    // The text of what `expression` raised under pcall, or "ok".
    std::string Caught(const std::string& expression)
    {
        Run("local ok, e = pcall(function() return " + expression + " end) caught = ok and 'ok' or tostring(e)");
        return Eval("caught").ToStdString();
    }
};

} // namespace

TEST_F(ScriptLimitsTest, PatternsThatWouldOverflowTheStackOrBacktrackWithoutEndRaiseALuaError)
{
    const struct {
        const char* call;
        const char* raised;  // "ok" when the library's own function runs
    } cases[] = {
        {"string.find(string.rep('a', 200000), string.rep('a?', 200000))", "pattern of 400000 bytes refused"},
        {"string.find('x', string.rep('a', 4096))", "ok"},
        {"string.find('x', string.rep('a', 4097))", "pattern of 4097 bytes refused"},
        // Each 'a*' is one more frame of the matcher, matching or not.
        {"string.match('b', string.rep('a*', 200))", "ok"},
        {"string.match('b', string.rep('a*', 201))", "more than 200 captures and repeated items"},
        {"string.match('aaa', string.rep('(a)', 101))", "more than 200 captures and repeated items"},
        // Exponential: every 'a?' can take an 'a' or not.
        {"string.gsub(string.rep('a', 28), string.rep('a?', 28) .. string.rep('a', 28), '')", "could take too long"},
        {"string.rep('a', 40):gmatch(string.rep('a?', 20) .. 'b')()", "could take too long"},
        // Quadratic over a long subject.
        {"string.find(string.rep('a', 1000000), '.-b')", "could take too long"},
        // Backtracking over short runs of a long subject is cheap.
        {"string.gsub(string.rep('word ', 20000), '%s+', ' ')", "ok"},
        {"string.match(string.rep(' ', 10) .. string.rep('x', 50000) .. ' ', '^%s*(.-)%s*$')", "ok"},
        {"string.gsub(string.rep('x', 30000) .. '[a]', '%[(.-)%]', '%1')", "ok"},
        {"string.find(string.rep('ab', 100000), 'b', 1, true)", "ok"},
        {"#string.rep('abcd', 2^22)", "ok"},
        {"string.rep('abcd', 2^22 + 1)", "string.rep of 16777220 bytes refused"},
        {"('x'):rep(2^30)", "string.rep of 1073741824 bytes refused"},
        {"('a.b'):find('.', 1, true)", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string caught = Caught(c.call);
        if (std::string(c.raised) == "ok")
            EXPECT_EQ(caught, "ok");
        else
            EXPECT_NE(caught.find(c.raised), std::string::npos) << caught;
    }
    EXPECT_EQ(Logged("ERROR"), 0);
}

TEST_F(ScriptLimitsTest, ARunPastItsBudgetGetsALuaErrorNamingTheScriptAndTheNextRunGoesOn)
{
    ScriptLimits::SetRunBudget(10.0);
    // Caught: the script goes on after it.
    Run("local ok, e = pcall(function() advance(10.5) while true do end end) caught = e after = 1");
    EXPECT_NE(Eval("caught").ToStdString().find("[string \"local ok, e = pcall(function() advance"),
              std::string::npos)
        << Eval("caught").ToStdString();
    EXPECT_NE(Eval("caught").ToStdString().find("stopped: ran 10.50 s without yielding, past the budget of 10.00 s"),
              std::string::npos);
    EXPECT_EQ(Number("after"), 1.0f);
    // Not caught: an ERROR names the script, and the next request runs.
    manager->DoString("advance(10.01) local n = 0 while true do n = n + 1 end", nullptr, true, 0.0f);
    manager->DoString("later = 1", nullptr, true, 0.0f);
    Frame();
    EXPECT_EQ(Logged("ERROR: LUA: [string \"advance(10.01) local n = 0"), 1);
    EXPECT_EQ(Logged("past the budget of 10.00 s"), 1);
    EXPECT_EQ(Number("later"), 1.0f);
}

TEST_F(ScriptLimitsTest, AScriptThatYieldsOftenIsNeverStopped)
{
    ScriptLimits::SetRunBudget(10.0);
    // 30 s in all, 1 s a resumption.
    manager->DoString("for i = 1, 30 do advance(1) local n = 0 while n < 5000 do n = n + 1 end Sleep(0) end done = true",
                      nullptr, true, 0.0f);
    for (int frame = 0; frame < 31; ++frame)
        Frame(0.1);
    EXPECT_EQ(Number("done"), 1.0f);
    EXPECT_EQ(Logged("ERROR"), 0);
}

TEST_F(ScriptLimitsTest, AnAllocationPastTheMemoryCapIsLuasOutOfMemoryErrorWhichTheScriptCatches)
{
    ScriptLimits::SetMemoryCap(ScriptLimits::MemoryInUse() + (std::size_t(2) << 20));
    // Doubling a string: one allocation a step, the last past the cap.
    const std::string grow = "local s = string.rep('x', 2^18) for i = 1, 4 do s = s .. s end return #s";
    Run("local ok, e = pcall(function() " + grow + " end) caught = e collectgarbage() "
        "local kept = {} for i = 1, 100 do kept[i] = i end after = #kept");
    ScriptLimits::SetMemoryCap(ScriptLimits::kDefaultMemoryCapBytes);
    EXPECT_EQ(Eval("caught").ToStdString(), "not enough memory");
    EXPECT_EQ(Number("after"), 100.0f);
    // Under the cap the same run succeeds.
    Run("big = (function() " + grow + " end)()");
    EXPECT_EQ(Number("big"), 4194304.0f);
}

TEST_F(ScriptLimitsTest, AStopRequestEndsARunThatHasGoneOnForTheGraceAtItsNextHook)
{
    platform::InstallStopSignals();
    std::raise(SIGTERM);
    ASSERT_TRUE(platform::StopRequestPending());
    Run("local ok, e = pcall(function() advance(0.25) while true do end end) caught = e");
    Run("quick = 0 for i = 1, 10000 do quick = quick + 1 end");
    platform::TakeStopRequest();
    platform::UninstallStopSignals();
    EXPECT_NE(Eval("caught").ToStdString().find("stopped: the program is quitting"), std::string::npos);
    // A run that ends within the grace ends as it would.
    EXPECT_EQ(Number("quick"), 10000.0f);
}
