// The bounds every script run stays within, so that no script (packs and levels come from modders
// and peers) can freeze or exhaust the program:
// - an instruction-count hook on every Lua thread: once the program is quitting (a stop signal is
//   recorded or the application's quit requested), a run that has gone on for kQuitGraceSeconds
//   gets a Lua error at its next hook, so that a script that never yields cannot hold the quit up
//   (a run that ends by itself within the grace, as the scripts of a frame do, ends as it would);
// - a wall-time budget per run: a run (a start or a resumption, nested runs included) that goes on
//   for longer than the budget without yielding gets a Lua error naming the place it had reached;
//   one that catches it gets another each tenth of the budget after;
// - a memory cap through the allocator of the states made here (together): while script code runs,
//   an allocation that would take them past the cap fails, which Lua raises as its own
//   out-of-memory error. Engine code a script calls (EngineCall) and the engine's own use of the
//   state between runs are not refused, since the engine's pushes are not protected calls.
// The state is used on the main thread (or under the script manager's lock); the settings may be
// changed from any thread.
#pragma once
#include <cstddef>

struct lua_State;

namespace Tessaly::ScriptLimits {

inline constexpr double kDefaultRunBudgetSeconds = 10.0;
inline constexpr std::size_t kDefaultMemoryCapBytes = std::size_t(512) << 20;
// Instructions between two calls of the hook.
inline constexpr int kHookInstructions = 1000;
inline constexpr double kQuitGraceSeconds = 0.25;

// A new state whose allocations the cap bounds, with the hook set (threads made from it inherit it);
// null when Lua cannot make one.
lua_State* NewState();

// Seconds a run may go on without yielding; 0 or less turns the budget off.
void SetRunBudget(double seconds);
double GetRunBudget();
// Bytes the state may hold while script code runs; 0 turns the cap off.
void SetMemoryCap(std::size_t bytes);
std::size_t GetMemoryCap();
// Bytes the states hold now.
std::size_t MemoryInUse();
// Test hook: where the hook reads the time in seconds (null: the steady clock).
using Clock = double (*)();
void SetClock(Clock clock);

// One run of script code (a request started or resumed, an evaluation, a call of a global): the
// budget counts from the outermost run's start.
class Run {
public:
    Run();
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};

// True while a run is under way (also inside engine code it called).
bool InRun();

// Engine code called from a running script: its allocations on the state are not refused.
class EngineCall {
public:
    EngineCall();
    ~EngineCall();
    EngineCall(const EngineCall&) = delete;
    EngineCall& operator=(const EngineCall&) = delete;
};

} // namespace Tessaly::ScriptLimits
