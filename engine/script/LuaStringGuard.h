// Bounds on the string functions that could keep the main thread inside the Lua library for good
// or overflow its C stack (the same functions are reached as methods of strings); each refusal is a
// Lua error the script can catch.
// - string.rep builds its result a byte at a time, in time that grows faster than its size (64 MB
//   take seconds): a result over kMaxRepeatBytes is refused.
// - string.find, match, gmatch and gsub: Lua 5.1's matcher recurses on the C stack once per
//   backtracking item (?, *, +, -) and capture, with no limit of its own, and backtracks without
//   bound. Before the library's function runs, a pattern is refused when it is longer than
//   kMaxPatternBytes, when it holds more than kMaxRecursiveItems items that recurse (a frame of
//   the library's matcher takes about 64 bytes: its depth stays near 13 KB on any thread's stack,
//   the limit later Lua versions set themselves), or when an upper bound of the matcher's steps over
//   this subject exceeds kMaxMatchWork.
// Main thread, like the state.
#pragma once
#include <cstddef>

struct lua_State;

namespace Tessaly::LuaStringGuard {

inline constexpr double kMaxRepeatBytes = double(1 << 24);
inline constexpr std::size_t kMaxPatternBytes = 4096;
inline constexpr int kMaxRecursiveItems = 200;
// Well under a second of the matcher's steps.
inline constexpr double kMaxMatchWork = 2e8;

// Replaces rep, find, match, gmatch and gsub in the string table with the guarded calls.
void Install(lua_State* L);

} // namespace Tessaly::LuaStringGuard
