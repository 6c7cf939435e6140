/*
 * Makes the userdata through which scripts hold engine objects and struct tables, and recognizes
 * it when it comes back. KeepLibraryMetatables has to run once the library's metatables exist as
 * globals: until then the two remembered addresses are null and no handle is accepted. Pushing
 * builds the C++ value inside memory Lua owns and attaches the metatable; reading back compares
 * block size and metatable address before the cast.
 */
#include "engine/script/LuaHandles.h"

#include "engine/runtime/object/SValue.h"

#include <lua.hpp>

#include <new>

namespace Tessaly {
namespace {

const char* const kMetatables[] = {LuaMeta::Object, LuaMeta::ObjectGC, LuaMeta::AttribArray, LuaMeta::Array,
                                   LuaMeta::Struct, LuaMeta::StructGC, LuaMeta::Vector};

// The library's userdata metatables, as Lua knows them; the process has one state.
const void* g_objectGC = nullptr;
const void* g_structGC = nullptr;

// True when the userdata at `index` has exactly `size` bytes and the metatable `expected`.
bool IsEngineUserdata(lua_State* L, int index, std::size_t size, const void* expected)
{
    // A null `expected` means the library did not define that metatable, so nothing can match it.
    if (!expected || lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != size)
        return false;
    if (!lua_getmetatable(L, index))
        return false;
    // The registry entry keeps the metatable alive, so its address cannot pass to another table.
    const bool same = lua_topointer(L, -1) == expected;
    lua_pop(L, 1);
    return same;
}

} // namespace

void KeepLibraryMetatables(lua_State* L)
{
    for (const char* name : kMetatables) {
        lua_getfield(L, LUA_GLOBALSINDEX, name);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
        lua_setfield(L, LUA_REGISTRYINDEX, name);
    }
    lua_getfield(L, LUA_REGISTRYINDEX, LuaMeta::ObjectGC);
    // lua_topointer gives null for nil, which makes IsEngineUserdata refuse every candidate.
    g_objectGC = lua_topointer(L, -1);
    lua_getfield(L, LUA_REGISTRYINDEX, LuaMeta::StructGC);
    g_structGC = lua_topointer(L, -1);
    lua_pop(L, 2);
}

void PushLibraryMetatable(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_REGISTRYINDEX, name);
}

void SetLibraryMetatable(lua_State* L, const char* name)
{
    PushLibraryMetatable(L, name);
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

void PushObjectHandle(lua_State* L, PluginNode* object, int32_t memberId, uint32_t offset, int32_t size)
{
    void* block = lua_newuserdata(L, sizeof(ObjectHandle));
    // Taken after lua_newuserdata, which may leave by a Lua memory error; a reference taken
    // earlier would then leak.
    object->AddRef();
    new (block) ObjectHandle{object, memberId, offset, size};
    SetLibraryMetatable(L, LuaMeta::ObjectGC);
}

ObjectHandle* ToObjectHandle(lua_State* L, int index)
{
    if (!IsEngineUserdata(L, index, sizeof(ObjectHandle), g_objectGC))
        return nullptr;
    auto* handle = static_cast<ObjectHandle*>(lua_touserdata(L, index));
    return handle->object ? handle : nullptr;
}

ObjectHandle* TableHandle(lua_State* L, int index)
{
    if (!lua_istable(L, index))
        return nullptr;
    lua_pushstring(L, "__udata");
    // The pushed key shifts relative indices by one, so -1 becomes -2; absolute and pseudo-indices
    // stay. The raw read runs no __index.
    lua_rawget(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
    ObjectHandle* handle = ToObjectHandle(L, -1);
    // After the pop only the table's field keeps the returned handle's memory alive.
    lua_pop(L, 1);
    return handle;
}

void ReleaseObjectHandle(ObjectHandle* handle)
{
    if (!handle || !handle->object)
        return;
    PluginNode* object = handle->object;
    // Cleared before Release, so a call that comes back here during it finds nothing left to drop.
    handle->object = nullptr;
    object->Release();
}

void PushStructHandle(lua_State* L, const StructTable& table)
{
    void* block = lua_newuserdata(L, sizeof(StructTable));
    new (block) StructTable(table);
    SetLibraryMetatable(L, LuaMeta::StructGC);
}

StructTable* ToStructHandle(lua_State* L, int index)
{
    if (!IsEngineUserdata(L, index, sizeof(StructTable), g_structGC))
        return nullptr;
    return static_cast<StructTable*>(lua_touserdata(L, index));
}

} // namespace Tessaly
