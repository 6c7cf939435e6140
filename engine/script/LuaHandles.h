// The userdata the engine makes for scripts, and the only place the C functions take objects,
// addresses and sizes from: an object handle holds one reference on an object (and, for views of
// one attribute, which storage it covers); a struct handle holds one share of a struct table.
// Fields of a table that a script can change ("__ptr", "__size", "__type_id", "__varId") are
// never trusted. Used on the main thread only, like the Lua state.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstdint>

struct lua_State;

namespace Tessaly {

// Names of the library's metatables, kept in the Lua registry under the same names.
namespace LuaMeta {
inline constexpr const char* Object = "__TessalyMetatable";
inline constexpr const char* ObjectGC = "__ObjectGC";
inline constexpr const char* AttribArray = "__TessalyAttribArrayMetatable";
inline constexpr const char* Array = "__TessalyArrayMetatable";
inline constexpr const char* Struct = "__TessalyStructMetatable";
inline constexpr const char* StructGC = "__StructDestructor";
inline constexpr const char* Vector = "__TessalyVectorMetatable";
} // namespace LuaMeta

struct ObjectHandle {
    // Null once the reference has been dropped.
    PluginNode* object;
    // Attribute-array tables: the attribute's (or dynamic member's) id; 0 otherwise.
    int32_t memberId;
    // Bound vectors: the storage's offset in the object and its component count; 0 otherwise.
    uint32_t offset;
    int32_t size;
};

// Copies the library's metatables from the globals into the registry (missing ones stay nil).
void KeepLibraryMetatables(lua_State* L);
// Pushes the registry's metatable of that name (nil when the library did not define it).
void PushLibraryMetatable(lua_State* L, const char* name);
// Gives the value on top of the stack (a table or userdata) the library's metatable of that
// name; nothing when the library did not define it.
void SetLibraryMetatable(lua_State* L, const char* name);

// Pushes a new object handle holding one new reference on `object` (not null).
void PushObjectHandle(lua_State* L, PluginNode* object, int32_t memberId = 0, uint32_t offset = 0,
                      int32_t size = 0);
// The object handle at `index` when it is one the engine made and still holds its object.
ObjectHandle* ToObjectHandle(lua_State* L, int index);
// The object handle in field "__udata" of the table at `index`, or null.
ObjectHandle* TableHandle(lua_State* L, int index);
// Drops the handle's reference; a second call does nothing.
void ReleaseObjectHandle(ObjectHandle* handle);

class StructTable;
// Pushes a new struct handle sharing `table`.
void PushStructHandle(lua_State* L, const StructTable& table);
// The struct handle at `index` when it is one the engine made, or null.
StructTable* ToStructHandle(lua_State* L, int index);

} // namespace Tessaly
