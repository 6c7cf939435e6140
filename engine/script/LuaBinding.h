// The Lua side of object binding: setting up the one state (standard libraries, the C functions
// through which object tables, attribute arrays, vectors and structs reach the engine, the
// engine's library script), error reports and the stack dump. Main thread only.
#pragma once

struct lua_State;

namespace Tessaly {

class ScriptManagerLUA;

namespace LuaBinding {

// A new state set up for `manager`: panic handler, standard libraries (math.random and
// math.randomseed use the engine's generator), the C functions and the library script. A library
// failure is printed to the standard output and set-up goes on.
lua_State* CreateState(ScriptManagerLUA* manager);
// Logs every value above `base` on the state's stack, top down, as "ERROR: LUA: %s", and pops it.
void ReportStack(lua_State* L, int base);
// "--stack--", one line per slot from the bottom, "--"; only when a log sink exists.
void DumpStack(lua_State* L);

} // namespace LuaBinding
} // namespace Tessaly
