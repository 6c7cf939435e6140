/*
 * Holds Lua scripts to a time budget and a memory cap through two callbacks installed when a state
 * is made: an instruction-count hook that raises a Lua error, and an allocator that answers null.
 * Both read process-wide atomics, which Run and EngineCall scopes update on entry and exit.
 * Comparing the two depths tells script code from engine code it called. Lua code that runs
 * outside a Run is neither timed nor capped.
 */
#include "engine/script/ScriptLimits.h"

#include "engine/runtime/app/Application.h"
#include "platform/StopSignals.h"

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace Tessaly::ScriptLimits {
namespace {

std::atomic<double> g_runBudget{kDefaultRunBudgetSeconds};
std::atomic<std::size_t> g_memoryCap{kDefaultMemoryCapBytes};
std::atomic<std::size_t> g_inUse{0};
std::atomic<Clock> g_clock{nullptr};

// Runs under way and engine calls made from them; the state is used by one thread at a time.
std::atomic<int> g_runDepth{0};
std::atomic<int> g_engineDepth{0};
// Where the outermost run began and when the hook next raises the budget's error.
std::atomic<double> g_runStart{0.0};
std::atomic<double> g_deadline{0.0};

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Now()
{
    const Clock clock = g_clock.load();
    return clock ? clock() : SteadySeconds();
}

bool Quitting()
{
    if (platform::StopRequestPending())
        return true;
    const Application* application = Application::Instance();
    return application && application->IsQuitRequested();
}

// Script code is running, not engine code it called.
bool InScriptCode()
{
    // One run that calls the engine gives 1 > 1, false; a run nested in that engine call gives 2 >
    // 1, true again.
    return g_runDepth.load() > g_engineDepth.load();
}

// Raises "<where>: <text>" on the running function, as luaL_error would from Lua code.
[[noreturn]] void RaiseHere(lua_State* L, const char* text)
{
    luaL_where(L, 0);
    lua_pushstring(L, text);
    lua_concat(L, 2);
    lua_error(L);
    std::abort();  // lua_error does not return
}

void CountHook(lua_State* L, lua_Debug*)
{
    if (g_runDepth.load() == 0)
        return;
    const double now = Now();
    const double ran = now - g_runStart.load();
    if (Quitting() && ran >= kQuitGraceSeconds)
        RaiseHere(L, "stopped: the program is quitting");
    const double budget = g_runBudget.load();
    if (budget <= 0.0 || now < g_deadline.load())
        return;
    // Moved before the error is raised, so a script that catches it can go on for a while: with a
    // budget of 10 s, a run begun at 100 s is stopped at the first hook from 110 s on, then again
    // about 1 s later.
    g_deadline.store(now + budget / 10.0);
    char text[128];
    std::snprintf(text, sizeof text, "stopped: ran %.2f s without yielding, past the budget of %.2f s", ran, budget);
    RaiseHere(L, text);
}

void* Allocate(void*, void* block, std::size_t oldSize, std::size_t newSize)
{
    if (newSize == 0) {
        std::free(block);
        g_inUse.fetch_sub(oldSize);
        return nullptr;
    }
    const std::size_t cap = g_memoryCap.load();
    // Shrinking is not refused, since Lua relies on it to succeed. With a cap of 100 bytes and 90
    // in use, growing a block from 20 to 40 would give 110 and fails.
    if (newSize > oldSize && cap > 0 && InScriptCode() && g_inUse.load() - oldSize + newSize > cap)
        return nullptr;
    void* moved = std::realloc(block, newSize);
    // A failed realloc leaves the old block in place, so the count stays as it was.
    if (moved) {
        g_inUse.fetch_add(newSize);
        g_inUse.fetch_sub(oldSize);
    }
    return moved;
}

} // namespace

lua_State* NewState()
{
    lua_State* L = lua_newstate(Allocate, nullptr);
    if (L)
        lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookInstructions);
    return L;
}

void SetRunBudget(double seconds)
{
    g_runBudget.store(seconds);
}

double GetRunBudget()
{
    return g_runBudget.load();
}

void SetMemoryCap(std::size_t bytes)
{
    g_memoryCap.store(bytes);
}

std::size_t GetMemoryCap()
{
    return g_memoryCap.load();
}

std::size_t MemoryInUse()
{
    return g_inUse.load();
}

void SetClock(Clock clock)
{
    g_clock.store(clock);
}

Run::Run()
{
    // fetch_add answers the depth before the call, so only the outermost run sets the clock;
    // nested runs share its deadline.
    if (g_runDepth.fetch_add(1) == 0) {
        const double now = Now();
        g_runStart.store(now);
        g_deadline.store(now + g_runBudget.load());
    }
}

Run::~Run()
{
    g_runDepth.fetch_sub(1);
}

bool InRun()
{
    return g_runDepth.load() > 0;
}

EngineCall::EngineCall()
{
    g_engineDepth.fetch_add(1);
}

EngineCall::~EngineCall()
{
    g_engineDepth.fetch_sub(1);
}

} // namespace Tessaly::ScriptLimits
