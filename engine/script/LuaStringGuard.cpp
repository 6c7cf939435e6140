#include "engine/script/LuaStringGuard.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Tessaly::LuaStringGuard {
namespace {

enum class Call { Find, Match, GMatch, GSub };

// One single-character class of a pattern ("a", ".", "%s", "[%w_]") at [begin, end), with the
// quantifier after it (0 for none).
struct Item {
    std::size_t begin = 0;
    std::size_t end = 0;
    char quantifier = 0;
};

// The pattern as the library's matcher walks it. Plain data only: a Lua error may leave the
// function that holds it.
struct Shape {
    // Items followed by ?, *, + or -; the matcher backtracks over each.
    Item backtracking[kMaxRecursiveItems + 1];
    int backtrackingCount = 0;
    // Items and capture marks on which the matcher calls itself again.
    int recursive = 0;
    int items = 0;
    bool anchored = false;
    // A balance (%b) or a back reference (%1): one step may read the rest of the subject.
    bool readsSubject = false;
    // The first item when it has no quantifier: only where it matches does a match go further.
    bool hasPlainFirst = false;
    Item plainFirst;
};

bool IsQuantifier(char c)
{
    return c == '?' || c == '*' || c == '+' || c == '-';
}

// The end of the single-character class at p[i], as the library finds it; past n when the pattern
// is malformed there (the library then raises its own error).
std::size_t ClassEnd(const char* p, std::size_t n, std::size_t i)
{
    if (p[i] == '%')
        return i + 1 < n ? i + 2 : n + 1;
    if (p[i] != '[')
        return i + 1;
    std::size_t j = i + 1;
    if (j < n && p[j] == '^')
        ++j;
    // The first character of a set is taken as it is, so "[]]" holds ']'.
    for (;;) {
        if (j >= n)
            return n + 1;
        if (p[j++] == '%' && j < n)
            ++j;
        if (j < n && p[j] == ']')
            return j + 1;
    }
}

// Reads the pattern's items up to its end, its first zero byte (where the library stops) or a
// malformed class.
void ReadShape(const char* p, std::size_t size, Call call, Shape& shape)
{
    const std::size_t n = std::find(p, p + size, '\0') - p;
    std::size_t i = 0;
    // gmatch takes '^' as a plain character.
    if (call != Call::GMatch && n > 0 && p[0] == '^') {
        shape.anchored = true;
        i = 1;
    }
    while (i < n && shape.recursive <= kMaxRecursiveItems) {
        const char c = p[i];
        if (c == '(' || c == ')') {
            ++shape.recursive;
            ++i;
            continue;
        }
        if (c == '$' && i + 1 == n)
            break;
        ++shape.items;
        const char next = i + 1 < n ? p[i + 1] : 0;
        if (c == '%' && next == 'b') {
            shape.readsSubject = true;
            i += 4;
            continue;
        }
        if (c == '%' && std::isdigit(static_cast<unsigned char>(next))) {
            shape.readsSubject = true;
            i += 2;
            continue;
        }
        if (c == '%' && next == 'f') {
            i = i + 2 < n ? ClassEnd(p, n, i + 2) : n + 1;
            continue;
        }
        const std::size_t end = ClassEnd(p, n, i);
        if (end > n)
            break;
        Item item{i, end, end < n && IsQuantifier(p[end]) ? p[end] : char(0)};
        if (item.quantifier) {
            ++shape.recursive;
            shape.backtracking[shape.backtrackingCount++] = item;
            i = end + 1;
        } else {
            if (shape.items == 1) {
                shape.hasPlainFirst = true;
                shape.plainFirst = item;
            }
            i = end;
        }
    }
}

// The longest run of subject characters in the item's class and their count, found with the
// library's own find (upvalue 2) one run at a time; false when `calls` runs out first.
bool ScanClass(lua_State* L, const char* pattern, const Item& item, int& calls, double& longest, double& count)
{
    longest = 0;
    count = 0;
    // A '^' item is a plain character; first in the scan's pattern it would be an anchor.
    if (pattern[item.begin] == '^')
        lua_pushliteral(L, "%^+");
    else {
        lua_pushlstring(L, pattern + item.begin, item.end - item.begin);
        lua_pushliteral(L, "+");
        lua_concat(L, 2);
    }
    const int run = lua_gettop(L);
    for (lua_Integer from = 1;; --calls) {
        if (calls <= 0) {
            lua_settop(L, run - 1);
            return false;
        }
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_pushvalue(L, 1);
        lua_pushvalue(L, run);
        lua_pushinteger(L, from);
        lua_call(L, 3, 2);
        if (lua_isnil(L, -2))
            break;
        const lua_Integer first = lua_tointeger(L, -2);
        const lua_Integer last = lua_tointeger(L, -1);
        lua_pop(L, 2);
        longest = std::max(longest, double(last - first + 1));
        count += double(last - first + 1);
        from = last + 1;
    }
    lua_settop(L, run - 1);
    return true;
}

// The most steps of the matcher for the subject: every start, and for each start that goes on the
// product of the ways each backtracking item can match (2 for ?, one more than the class's longest
// run otherwise), each way a walk over the items. With `exact` false every run is taken as the
// whole subject. Negative when the scans of the classes ran out of calls.
double MatchWork(lua_State* L, const char* pattern, const Shape& shape, std::size_t subjectSize, bool exact)
{
    const double subject = double(subjectSize);
    int calls = 1 << 16;
    double longest = subject;
    double starts = shape.anchored ? 1.0 : subject + 1.0;
    if (exact && !shape.anchored && shape.hasPlainFirst) {
        if (!ScanClass(L, pattern, shape.plainFirst, calls, longest, starts))
            return -1.0;
    }
    double work = starts * (shape.items + 1 + (shape.readsSubject ? subject : 0.0));
    for (int i = 0; i < shape.backtrackingCount && work <= kMaxMatchWork; ++i) {
        const Item& item = shape.backtracking[i];
        double count = 0;
        longest = subject;
        if (exact && !ScanClass(L, pattern, item, calls, longest, count))
            return -1.0;
        // '?' takes one character or none; the others any length up to the class's longest run.
        work *= item.quantifier == '?' ? std::min(longest, 1.0) + 1.0 : longest + 1.0;
    }
    return work + subject + 1.0;
}

// Raises the Lua error that refuses the pattern when it passes a bound.
void CheckPattern(lua_State* L, Call call)
{
    std::size_t subjectSize = 0;
    std::size_t patternSize = 0;
    const char* subject = lua_tolstring(L, 1, &subjectSize);
    const char* pattern = lua_tolstring(L, 2, &patternSize);
    if (!subject || !pattern)
        return;  // the library's own argument errors
    if (patternSize > kMaxPatternBytes)
        luaL_error(L, "pattern of %d bytes refused: a script's patterns hold at most %d", int(patternSize),
                   int(kMaxPatternBytes));
    // A plain find compares bytes and does not recurse.
    if (call == Call::Find && (lua_toboolean(L, 4) || !std::strpbrk(pattern, "^$*+?.([%-")))
        return;
    Shape shape;
    ReadShape(pattern, patternSize, call, shape);
    if (shape.recursive > kMaxRecursiveItems)
        luaL_error(L, "pattern refused: more than %d captures and repeated items", kMaxRecursiveItems);
    if (MatchWork(L, pattern, shape, subjectSize, false) <= kMaxMatchWork)
        return;
    const double work = MatchWork(L, pattern, shape, subjectSize, true);
    if (work < 0 || work > kMaxMatchWork)
        luaL_error(L, "pattern refused: matching it over %d bytes could take too long", int(subjectSize));
}

// The guarded call: upvalue 1 is the library's function, upvalue 2 the library's find.
template <Call call>
int Guarded_f(lua_State* L)
{
    CheckPattern(L, call);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// string.rep(s, n): upvalue 1 is the library's rep.
int Rep_f(lua_State* L)
{
    std::size_t size = 0;
    luaL_checklstring(L, 1, &size);
    const double bytes = double(size) * luaL_checknumber(L, 2);
    if (bytes > kMaxRepeatBytes)
        luaL_error(L, "string.rep of %f bytes refused: a script's repeats make at most %d", bytes, int(kMaxRepeatBytes));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

void Guard(lua_State* L, const char* name, lua_CFunction guarded)
{
    lua_getfield(L, -1, name);
    lua_getfield(L, -2, "find");
    lua_pushcclosure(L, guarded, 2);
    lua_setfield(L, -2, name);
}

} // namespace

void Install(lua_State* L)
{
    lua_getglobal(L, "string");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "rep");
        lua_pushcclosure(L, Rep_f, 1);
        lua_setfield(L, -2, "rep");
        // find last: each guard keeps the library's own find.
        Guard(L, "match", Guarded_f<Call::Match>);
        Guard(L, "gmatch", Guarded_f<Call::GMatch>);
        Guard(L, "gsub", Guarded_f<Call::GSub>);
        Guard(L, "find", Guarded_f<Call::Find>);
    }
    lua_pop(L, 1);
}

} // namespace Tessaly::LuaStringGuard
