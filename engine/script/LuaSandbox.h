// What scripts may reach: scripts come in data packs that users exchange (maps, mods), so the Lua
// state keeps the libraries game scripts use and refuses, with a Lua error naming the call, every
// call that loads native code, runs commands, opens or changes files outside the engine's file
// system or gets past the bridge's handle checks. Script text becomes code only through LoadText,
// which refuses precompiled chunks (the Lua library does not verify them). Main thread only.
#pragma once
#include <cstddef>

struct lua_State;

namespace Tessaly::LuaSandbox {

// True when the text begins with the signature of a precompiled Lua chunk (ESC "Lua").
bool IsBinaryChunk(const char* data, std::size_t size);

// Loads script text as a function on the stack; 0 on success. A precompiled chunk is refused: the
// error message, naming `name`, is pushed and LUA_ERRSYNTAX returned, as for text that does not parse.
int LoadText(lua_State* L, const char* data, std::size_t size, const char* name);

// Replaces what scripts must not call (in the base, package, io, os and debug libraries) with
// functions that raise an error naming the call; base `load` and `loadstring` go through LoadText.
void Restrict(lua_State* L);

} // namespace Tessaly::LuaSandbox
