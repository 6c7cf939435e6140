#include "engine/script/LuaSandbox.h"

#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace Tessaly::LuaSandbox {
namespace {

// The calls each library keeps; every other function in it is refused.
struct KeptCalls {
    const char* library;
    std::vector<const char*> kept;
};

const KeptCalls kKeptCalls[] = {
    // Writing to standard output and standard error stays; nothing opens a file or a command.
    {"io", {"write", "read", "flush", "close", "type"}},
    {"os", {"time", "clock", "date", "difftime"}},
    // Error reports keep their traceback.
    {"debug", {"traceback"}},
    // Modules come only from package.preload: no native library, no file off the host disk.
    {"package", {"seeall"}},
};

// Raises the error that names the refused call, kept as the closure's upvalue.
int Refused_f(lua_State* L)
{
    return luaL_error(L, "%s is not available to scripts", lua_tostring(L, lua_upvalueindex(1)));
}

void PushRefused(lua_State* L, const std::string& name)
{
    lua_pushstring(L, name.c_str());
    lua_pushcclosure(L, Refused_f, 1);
}

bool IsKept(const std::vector<const char*>& kept, const char* name)
{
    for (const char* k : kept)
        if (std::strcmp(k, name) == 0)
            return true;
    return false;
}

// Replaces every function of the library table on top of the stack that is not kept.
void RefuseFunctions(lua_State* L, const KeptCalls& calls)
{
    std::vector<std::string> refused;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1) && !IsKept(calls.kept, lua_tostring(L, -2)))
            refused.push_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    for (const std::string& name : refused) {
        PushRefused(L, std::string(calls.library) + "." + name);
        lua_setfield(L, -2, name.c_str());
    }
}

// Leaves only the first searcher (package.preload) in package.loaders: the others read Lua files
// and native libraries from the host disk.
void KeepPreloadSearcher(lua_State* L)
{
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
        for (int i = int(lua_objlen(L, -1)); i > 1; --i) {
            lua_pushnil(L);
            lua_rawseti(L, -2, i);
        }
    }
    lua_pop(L, 1);
}

// The function result of a load, or nil and the message, as the base library answers.
int LoadResult(lua_State* L, int status)
{
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// loadstring(text [, chunkname])
int LoadString_f(lua_State* L)
{
    std::size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* name = luaL_optstring(L, 2, text);
    return LoadResult(L, LoadText(L, text, size, name));
}

// load(function [, chunkname]): the pieces the function returns, joined, loaded as text.
int Load_f(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 2);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (;;) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1) || (lua_isstring(L, -1) && lua_objlen(L, -1) == 0)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1))
            return luaL_error(L, "reader function must return a string");
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    std::size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    return LoadResult(L, LoadText(L, text, size, name));
}

} // namespace

bool IsBinaryChunk(const char* data, std::size_t size)
{
    return data && size > 0 && data[0] == LUA_SIGNATURE[0];
}

int LoadText(lua_State* L, const char* data, std::size_t size, const char* name)
{
    if (IsBinaryChunk(data, size)) {
        const char* shown = name ? name : "?";
        lua_pushfstring(L, "%s: a precompiled Lua chunk is refused; scripts are run from text only",
                        shown[0] == '=' || shown[0] == '@' ? shown + 1 : shown);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(L, data ? data : "", size, name);
}

void Restrict(lua_State* L)
{
    lua_register(L, "load", Load_f);
    lua_register(L, "loadstring", LoadString_f);
    for (const KeptCalls& calls : kKeptCalls) {
        lua_getglobal(L, calls.library);
        if (lua_istable(L, -1)) {
            RefuseFunctions(L, calls);
            if (std::strcmp(calls.library, "package") == 0)
                KeepPreloadSearcher(L);
        }
        lua_pop(L, 1);
    }
}

} // namespace Tessaly::LuaSandbox
