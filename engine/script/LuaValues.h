// Script values across the Lua boundary: pushing a value as a Lua value, reading a Lua value back,
// pushing one element of an object's attribute straight from its storage, and the C functions
// behind vector views and structs. Main thread only, under the script manager's lock.
#pragma once
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/object/TypeRegistry.h"

#include <cstdint>

struct lua_State;

namespace Tessaly {

class PluginNode;

// The type code of a method result that ReturnArray has already pushed.
constexpr uint32_t TYPE_ARRAY_MARKER = 13;

namespace LuaValues {

// Pushes exactly one Lua value, except for colours, which have no script form: nothing is pushed.
// Answers the number of values pushed.
int Push(lua_State* L, const SValue& value);
// Pushes the object table of `object` (nil for null or an object that is not a node).
void PushObject(lua_State* L, Scriptable* object);
// Reads the Lua value at `index`; the expected type only decides whether a number becomes an int.
SValue Read(lua_State* L, int index, uint32_t expected);
// Read for a setter, an array element, a method argument or a struct field, `expected` the declared
// type: a number that is NaN or infinite (or past a float's range), text that a declared float
// reads as such, and a vector or quaternion with such a component are refused with an ERROR naming
// `object` (may be null) and `member`, and the answer is false with `out` untouched.
bool ReadFinite(lua_State* L, int index, uint32_t expected, const PluginNode* object, const char* member,
                SValue& out);
// Pushes element `index` of the attribute straight from the object's storage: vectors and
// quaternions as views of it, structs sharing its table. An element outside the attribute pushes
// nil; colours push nothing. Answers the number of values pushed.
int ReadAttribute(lua_State* L, const AttributeDescriptor& attribute, int index, PluginNode* object);
// Pushes the table of an array attribute or dynamic member of `object` with `count` elements.
void PushAttributeArray(lua_State* L, PluginNode* object, int32_t memberId, uint32_t type);

// Registers _getVector, _setVector, _Struct, _getStruct, _setStruct, _gcStruct and _Copy.
void RegisterFunctions(lua_State* L);

} // namespace LuaValues
} // namespace Tessaly
