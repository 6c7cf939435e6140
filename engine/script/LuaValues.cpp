/*
 * Carries values between Lua's stack and SValue or an object's attribute storage, and supplies the
 * C functions behind vector and struct tables. Compound values travel as tables tagged with
 * "__type_hint", which ReadTable uses to choose the way back. A vector table either holds x .. w
 * itself or is bound, its "__udata" handle leading to floats inside an object. Numbers and vectors
 * that scripts set are checked for NaN and infinity before they are stored, so a refused value
 * changes nothing.
 */
#include "engine/script/LuaValues.h"

#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/script/LuaHandles.h"

#include <lua.hpp>

#include "engine/runtime/app/Log.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace Tessaly::LuaValues {
namespace {

void SetNumberField(lua_State* L, const char* name, lua_Number value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
}

void SetLightField(lua_State* L, const char* name, void* pointer)
{
    lua_pushlightuserdata(L, pointer);
    lua_setfield(L, -2, name);
}

// Pushes the raw field `name` of the table at the absolute `index` (no metamethod runs).
void RawField(lua_State* L, int index, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, index);
}

// An unbound vector table: all four components, those at or beyond `size` 0.
void PushVectorValue(lua_State* L, const float* components, int size)
{
    static const char* const names[] = {"x", "y", "z", "w"};
    lua_createtable(L, 0, 8);
    SetNumberField(L, "__size", size);
    // The hint follows from the count: 2, 3 and 4 components give 7, 8 and 9, which ReadTable
    // compares with the vector type codes. Both four-component types therefore get the same hint
    // here.
    SetNumberField(L, "__type_hint", size + 5);
    // These null addresses only describe the table. What makes it unbound for ReadVector is that
    // no "__udata" field is set.
    SetLightField(L, "__ptr", nullptr);
    SetLightField(L, "__node", nullptr);
    for (int i = 0; i < 4; ++i)
        SetNumberField(L, names[i], i < size ? components[i] : 0.0f);
    SetLibraryMetatable(L, LuaMeta::Vector);
}

// A view of `size` floats at `offset` in the object, holding a reference on it.
void PushBoundVector(lua_State* L, PluginNode* object, uint32_t offset, int size)
{
    // No x .. w fields are made: the numbers stay in the object, and ReadVector and _getVector
    // fetch them through the handle.
    lua_createtable(L, 0, 5);
    SetNumberField(L, "__size", size);
    SetNumberField(L, "__type_hint", size + 5);
    SetLightField(L, "__ptr", reinterpret_cast<char*>(object) + offset);
    SetLightField(L, "__node", object);
    // The handle's reference keeps the storage alive as long as the table holds it; "__ptr" and
    // "__node" are bare addresses that hold nothing.
    PushObjectHandle(L, object, 0, offset, size);
    lua_setfield(L, -2, "__udata");
    SetLibraryMetatable(L, LuaMeta::Vector);
}

// Here "__ptr" is the struct handle itself, a full userdata, unlike the light pointers of the
// other tables. With a `holder`, a second handle in "__udata" keeps that object alive while the
// script has the table.
void PushStruct(lua_State* L, const StructTable& table, PluginNode* holder)
{
    lua_createtable(L, 0, 3);
    SetNumberField(L, "__type_hint", TYPE_STRUCT);
    PushStructHandle(L, table);
    lua_setfield(L, -2, "__ptr");
    if (holder) {
        PushObjectHandle(L, holder);
        lua_setfield(L, -2, "__udata");
    }
    SetLibraryMetatable(L, LuaMeta::Struct);
}

// 0 means "not a vector", which ReadFinite relies on to skip the component check.
int ComponentCount(uint32_t type)
{
    switch (type) {
    case TYPE_VECTOR2: return 2;
    case TYPE_VECTOR3: return 3;
    case TYPE_VECTOR4:
    case TYPE_QUATERNION: return 4;
    default: return 0;
    }
}

SValue VectorValue(uint32_t type, const float* c)
{
    switch (type) {
    case TYPE_VECTOR2: return SValue(Vector2{c[0], c[1]});
    case TYPE_VECTOR3: return SValue(Vector3{c[0], c[1], c[2]});
    case TYPE_VECTOR4: return SValue(Vector4{c[0], c[1], c[2], c[3]});
    default: return SValue(Quaternion{c[0], c[1], c[2], c[3]});
    }
}

// Needs a handle whose object is not null, as TableHandle returns it.
float* VectorStorage(const ObjectHandle& handle)
{
    return reinterpret_cast<float*>(reinterpret_cast<char*>(handle.object) + handle.offset);
}

// A vector table's value: bound ones from the storage their handle covers, others from x .. w.
SValue ReadVector(lua_State* L, int index, uint32_t type)
{
    float c[4] = {0, 0, 0, 0};
    const int wanted = ComponentCount(type);
    if (ObjectHandle* handle = TableHandle(L, index)) {
        // The hint is an ordinary field a script can change, so the handle's own size limits the
        // copy. With size 2 and a hint for four components, n is 2 and the last two stay 0; an
        // object's handle has size 0 and copies nothing.
        const int n = handle->size < wanted ? handle->size : wanted;
        std::memcpy(c, VectorStorage(*handle), sizeof(float) * std::size_t(n > 0 ? n : 0));
        return VectorValue(type, c);
    }
    static const char* const names[] = {"x", "y", "z", "w"};
    for (int i = 0; i < wanted; ++i) {
        RawField(L, index, names[i]);
        // A missing or non-numeric component reads as 0.
        c[i] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return VectorValue(type, c);
}

// Kept out of Read, so that reading a number or a string (most call arguments) stays short.
[[gnu::noinline]] SValue ReadTable(lua_State* L, int index)
{
    // The hint only picks the branch. The object and struct branches still need a handle the
    // engine made, and a table without one reads as void. `index` must be absolute, because
    // RawField pushes the key before it looks in the table.
    RawField(L, index, "__type_hint");
    // lua_type instead of lua_isnumber: a numeric string is not taken as a hint.
    const bool hasHint = lua_type(L, -1) == LUA_TNUMBER;
    const int hint = hasHint ? int(lua_tointeger(L, -1)) : -1;
    lua_pop(L, 1);
    if (!hasHint)
        return SValue();
    switch (hint) {
    case TYPE_OBJECT: {
        ObjectHandle* handle = TableHandle(L, index);
        return handle ? SValue(static_cast<Scriptable*>(handle->object)) : SValue();
    }
    case TYPE_VECTOR2:
    case TYPE_VECTOR3:
    case TYPE_VECTOR4:
    case TYPE_QUATERNION: return ReadVector(L, index, uint32_t(hint));
    case TYPE_STRUCT: {
        RawField(L, index, "__ptr");
        StructTable* table = ToStructHandle(L, -1);
        // The SValue is built while the userdata is still on the stack, before the pop.
        SValue value = table && table->HasTable() ? SValue(*table) : SValue();
        lua_pop(L, 1);
        return value;
    }
    default: return SValue();
    }
}

int AbsoluteIndex(lua_State* L, int index)
{
    // With five values on the stack, -1 becomes 5. Pseudo-indices such as the registry's are not
    // stack slots and pass unchanged.
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// "yaw", "pitch" or "roll" without regard to case: 0, 1, 2; else -1.
int AngleKey(const char* key)
{
    // The order is relied on elsewhere: _getVector indexes its angle array with the result, and
    // _setVector picks the setter by it.
    static const char* const names[] = {"yaw", "pitch", "roll"};
    for (int i = 0; i < 3; ++i)
        if (strcasecmp(key, names[i]) == 0)
            return i;
    return -1;
}

int ComponentKey(const char* key)
{
    // Only the first character is compared, so "yaw" would give 1. For four components the callers
    // therefore try AngleKey first.
    switch (key[0]) {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    case 'w': return 3;
    default: return -1;
    }
}

// The one check of every float, vector and quaternion a script sets (and of each component set
// alone): no component is NaN or infinite (a number past a float's range is infinite).
bool AllFinite(const float* c, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(c[i]))
            return false;
    return true;
}

void LogRefused(const float* c, int count, const PluginNode* object, const char* member)
{
    char components[128] = "";
    // snprintf returns the length it wanted to write, so after a truncation `used` can pass the
    // buffer's size; the loop condition then stops before the remaining size would wrap around.
    for (int i = 0, used = 0; i < count && i < 4 && used >= 0 && used < int(sizeof(components)); ++i)
        used += std::snprintf(components + used, sizeof(components) - std::size_t(used), "%s%g", i ? ", " : "",
                              double(c[i]));
    TESSALY_LOG_ERROR("%s.%s: refused a value with a NaN or infinite component (%s); it stays as it was",
                      object ? object->GetName().c_str() : "struct", member ? member : "?", components);
}

// The name of the attribute whose storage holds `offset` in the object, or "?".
const char* AttributeAt(const PluginNode* object, uint32_t offset)
{
    // The range covers all elements of an array attribute: at offset 16 with three elements of 12
    // bytes it holds 16 to 51, so a view of the second element, at 28, finds the name too.
    for (const auto& [name, d] : Scriptable::GetAttributeMap(object))
        if (d && offset >= d->offset && offset < d->offset + uint32_t(d->elementSize) * d->count)
            return d->name.c_str();
    return "?";
}

Quaternion AsQuaternion(const float* c)
{
    return Quaternion{c[0], c[1], c[2], c[3]};
}

// _getVector(vector table, key)
int GetVector_f(lua_State* L)
{
    ObjectHandle* handle = TableHandle(L, 1);
    // Handles of plain objects and attribute arrays have size 0, so one of them placed in
    // "__udata" opens no storage.
    if (!handle || handle->size <= 0)
        return 0;
    const float* c = VectorStorage(*handle);
    const int size = handle->size;
    // Without a string key the answer is the whole vector as an unbound copy; changing that copy
    // does not reach the object.
    if (!lua_isstring(L, 2)) {
        PushVectorValue(L, c, size);
        return 1;
    }
    const char* key = lua_tostring(L, 2);
    if (size == 4) {
        if (int angle = AngleKey(key); angle >= 0) {
            float a[3] = {0, 0, 0};  // yaw, pitch, roll
            // The out pointers are arranged so that each angle lands in the slot AngleKey names,
            // whatever the argument order of GetEulerAngles.
            Quaternion::GetEulerAngles(AsQuaternion(c), &a[1], &a[0], &a[2]);
            lua_pushnumber(L, a[angle]);
            return 1;
        }
        // The keys "fw", "up" and "rt" give the z, y and x axes turned by the quaternion, by the
        // rotation matrix formula for unit length; nothing is normalized here. The identity (0, 0,
        // 0, 1) gives fw (0, 0, 1), up (0, 1, 0) and rt (1, 0, 0).
        const float x = c[0], y = c[1], z = c[2], w = c[3];
        float axis[3];
        bool isAxis = true;
        if (std::strcmp(key, "fw") == 0)
            axis[0] = 2 * (x * z + y * w), axis[1] = 2 * (y * z - x * w), axis[2] = 1 - 2 * (x * x + y * y);
        else if (std::strcmp(key, "up") == 0)
            axis[0] = 2 * (x * y - z * w), axis[1] = 1 - 2 * (x * x + z * z), axis[2] = 2 * (y * z + x * w);
        else if (std::strcmp(key, "rt") == 0)
            axis[0] = 1 - 2 * (y * y + z * z), axis[1] = 2 * (x * y + z * w), axis[2] = 2 * (x * z - y * w);
        else
            isAxis = false;
        if (isAxis) {
            PushVectorValue(L, axis, 3);
            return 1;
        }
    }
    const int component = ComponentKey(key);
    if (component < 0)
        return 0;
    // A component the vector lacks reads as 0, such as "z" of a two-component one, while an
    // unknown key returns no value at all.
    lua_pushnumber(L, component < size ? c[component] : 0.0f);
    return 1;
}

// _setVector(vector table, key, value...)
int SetVector_f(lua_State* L)
{
    ObjectHandle* handle = TableHandle(L, 1);
    const int top = lua_gettop(L);
    if (!handle || handle->size <= 0) {
        lua_settop(L, 0);
        return 0;
    }
    float* c = VectorStorage(*handle);
    const int size = handle->size;
    if (lua_isstring(L, 2)) {
        const char* key = lua_tostring(L, 2);
        const float value = float(lua_tonumber(L, 3));
        const int angle = size == 4 ? AngleKey(key) : -1;
        // Tested after narrowing to float, so 1e39, finite as a Lua number, is refused as
        // infinite.
        if (!AllFinite(&value, 1)) {
            LogRefused(&value, 1, handle->object, AttributeAt(handle->object, handle->offset));
        } else if (angle >= 0) {
            // The setters work on a copy, and all four components are written back, since turning
            // one angle can change each of them.
            Quaternion q = AsQuaternion(c);
            if (angle == 0)
                Quaternion::SetYaw(q, value);
            else if (angle == 1)
                Quaternion::SetPitch(q, value);
            else
                Quaternion::SetRoll(q, value);
            c[0] = q.x, c[1] = q.y, c[2] = q.z, c[3] = q.w;
        } else if (int component = ComponentKey(key); component >= 0 && component < size) {
            c[component] = value;
        }
    } else {
        const int count = size < 4 ? size : 4;
        float given[4];
        // Starting from the stored values lets a short list change only the leading components:
        // (1, 2, 3) given just 9 becomes (9, 2, 3). The list ends at the first argument that is
        // not a number.
        std::memcpy(given, c, sizeof(float) * std::size_t(count));
        for (int i = 3, n = 0; i <= top && n < count && lua_type(L, i) == LUA_TNUMBER; ++i, ++n)
            given[n] = float(lua_tonumber(L, i));
        // All or nothing: one bad component keeps the whole vector as it was.
        if (AllFinite(given, count))
            std::memcpy(c, given, sizeof(float) * std::size_t(count));
        else
            LogRefused(given, count, handle->object, AttributeAt(handle->object, handle->offset));
    }
    lua_settop(L, 0);
    return 0;
}

// _Struct()
int NewStruct_f(lua_State* L)
{
    PushStruct(L, StructTable(), nullptr);
    return 1;
}

// _getStruct(struct handle, key)
int GetStruct_f(lua_State* L)
{
    StructTable* table = ToStructHandle(L, 1);
    if (!table || !lua_isstring(L, 2))
        return 0;
    const SValue* value = table->Get(lua_tostring(L, 2));
    // Push's count is passed on as the number of results, so a colour member returns nothing.
    return value ? Push(L, *value) : 0;
}

// _setStruct(struct handle, key, value)
int SetStruct_f(lua_State* L)
{
    StructTable* table = ToStructHandle(L, 1);
    SValue value;
    // With TYPE_VOID expected, a script's number is stored as a float. The member name goes along
    // only for the log line of a refused value.
    if (table && table->HasTable() && lua_isstring(L, 2) && ReadFinite(L, 3, TYPE_VOID, nullptr, lua_tostring(L, 2), value))
        table->Set(lua_tostring(L, 2), value);
    return 0;
}

// _gcStruct(struct handle)
int GcStruct_f(lua_State* L)
{
    // Lua frees the userdata's memory without running a C++ destructor, so the share has to be
    // given up here.
    if (StructTable* table = ToStructHandle(L, 1))
        table->Release();
    return 0;
}

// _Copy(value)
int Copy_f(lua_State* L)
{
    // Read followed by Push detaches a bound vector: its floats are taken from the object and put
    // in a table of their own. A void value is tested first, since Push would turn it into nil; in
    // that case, or when Push gives no result, the argument itself is returned.
    SValue value = Read(L, 1, TYPE_VOID);
    if (!value.IsVoid() && Push(L, value) == 1)
        return 1;
    lua_settop(L, 1);
    return 1;
}

} // namespace

void PushObject(lua_State* L, Scriptable* object)
{
    // The cast also gives null for a null object, so both that and a Scriptable that is no
    // PluginNode reach the script as nil.
    auto* node = dynamic_cast<PluginNode*>(object);
    if (!node) {
        lua_pushnil(L);
        return;
    }
    lua_createtable(L, 0, 4);
    SetNumberField(L, "__type_id", node->GetClassIndex());
    SetNumberField(L, "__type_hint", TYPE_OBJECT);
    SetLightField(L, "__ptr", node);
    // Each push makes a new table with its own handle and reference, so one object may be held by
    // several tables at once.
    PushObjectHandle(L, node);
    lua_setfield(L, -2, "__udata");
    SetLibraryMetatable(L, LuaMeta::Object);
}

// Returns how many values were pushed: 0 for a colour, 1 for the rest. Callers must use that count
// and not assume a value is on the stack.
int Push(lua_State* L, const SValue& value)
{
    switch (value.Type()) {
    case TYPE_INT:
    case TYPE_ENUM: lua_pushinteger(L, value.ToInt()); return 1;
    case TYPE_BOOL: lua_pushboolean(L, value.ToBool()); return 1;
    case TYPE_FLOAT: lua_pushnumber(L, value.ToFloat()); return 1;
    case TYPE_STRING: {
        const EngineString text = value.ToString();
        // The length is passed, so the text does not end at an embedded zero byte; Lua makes its
        // own copy before `text` goes away.
        lua_pushlstring(L, text.c_str(), size_t(text.Length()));
        return 1;
    }
    case TYPE_OBJECT: PushObject(L, value.GetObject()); return 1;
    case TYPE_VECTOR2:
    case TYPE_VECTOR3:
    case TYPE_VECTOR4:
    // Vectors leave here as copies, whereas ReadAttribute gives views of the object's storage.
    case TYPE_QUATERNION: PushVectorValue(L, value.Floats(), ComponentCount(value.Type())); return 1;
    case TYPE_COLOR: return 0;
    case TYPE_STRUCT: {
        SValue copy(value);
        PushStruct(L, copy.GetStruct(), nullptr);
        return 1;
    }
    default: lua_pushnil(L); return 1;
    }
}

SValue Read(lua_State* L, int index, uint32_t expected)
{
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: return SValue(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER:
        // `expected` matters only for numbers, and only TYPE_INT avoids the float: 16777217 read
        // for another type becomes 16777216.
        if (expected == TYPE_INT)
            return SValue(int32_t(lua_tointeger(L, index)));
        return SValue(float(lua_tonumber(L, index)));
    case LUA_TSTRING: return SValue(lua_tostring(L, index));
    case LUA_TTABLE: return ReadTable(L, AbsoluteIndex(L, index));
    default: return SValue();
    }
}

// `out` is written only on success. Values that are neither numbers, vectors nor text for a float,
// void included, pass without a check.
bool ReadFinite(lua_State* L, int index, uint32_t expected, const PluginNode* object, const char* member,
                SValue& out)
{
    // A number is checked before it becomes an int or a float: NaN has no int, and a number past a
    // float's range becomes infinite.
    if (lua_type(L, index) == LUA_TNUMBER) {
        const auto number = float(lua_tonumber(L, index));
        if (!AllFinite(&number, 1)) {
            LogRefused(&number, 1, object, member);
            return false;
        }
    }
    SValue value = Read(L, index, expected);
    // Text where a float is declared becomes that float ("nan" becomes NaN).
    if (value.Type() == TYPE_STRING && expected == TYPE_FLOAT) {
        // The conversion serves the check alone; `out` still receives the text.
        const float number = value.ToFloat();
        if (!AllFinite(&number, 1)) {
            LogRefused(&number, 1, object, member);
            return false;
        }
    }
    const int count = ComponentCount(value.Type());
    if (count > 0 && !AllFinite(value.Floats(), count)) {
        LogRefused(value.Floats(), count, object, member);
        return false;
    }
    out = value;
    return true;
}

int ReadAttribute(lua_State* L, const AttributeDescriptor& d, int index, PluginNode* object)
{
    // An index outside the attribute's elements gives nil, not an error, before any address is
    // computed.
    if (!object || index < 0 || index >= int(d.count)) {
        lua_pushnil(L);
        return 1;
    }
    // Elements lie one after another: offset 32 with 4-byte elements puts index 3 at 44.
    const uint32_t offset = d.offset + uint32_t(index) * d.elementSize;
    const char* at = reinterpret_cast<const char*>(object) + offset;
    switch (d.type) {
    case TYPE_INT:
    case TYPE_ENUM: {
        int32_t v;
        // Copying the bytes makes no demand on the alignment or declared type of the storage.
        std::memcpy(&v, at, sizeof v);
        lua_pushinteger(L, v);
        return 1;
    }
    case TYPE_BOOL: lua_pushboolean(L, *reinterpret_cast<const uint8_t*>(at) != 0); return 1;
    case TYPE_FLOAT: {
        float v;
        std::memcpy(&v, at, sizeof v);
        lua_pushnumber(L, v);
        return 1;
    }
    case TYPE_STRING: {
        const EngineString text = Scriptable::GetAttributeValue(object, d.name.c_str(), index).ToString();
        lua_pushlstring(L, text.c_str(), size_t(text.Length()));
        return 1;
    }
    case TYPE_OBJECT: PushObject(L, Scriptable::GetAttributeValue(object, d.name.c_str(), index).GetObject()); return 1;
    case TYPE_VECTOR2:
    case TYPE_VECTOR3:
    case TYPE_VECTOR4:
    // The script gets a view: what it sets through _setVector lands in the object, whose reference
    // the handle holds.
    case TYPE_QUATERNION: PushBoundVector(L, object, offset, ComponentCount(d.type)); return 1;
    // The struct handle shares the attribute's own table, and `object` goes along as holder so
    // that it outlives the script's use.
    case TYPE_STRUCT: PushStruct(L, *reinterpret_cast<const StructTable*>(at), object); return 1;
    case TYPE_COLOR: return 0;
    default: lua_pushnil(L); return 1;
    }
}

// `object` must not be null, since its class index is read at once.
void PushAttributeArray(lua_State* L, PluginNode* object, int32_t memberId, uint32_t type)
{
    lua_createtable(L, 0, 5);
    SetNumberField(L, "__type_id", object->GetClassIndex());
    SetNumberField(L, "__type_hint", type);
    SetLightField(L, "__ptr", object);
    // The id is kept in the handle as well as in "__varId", because a script can overwrite the
    // field but not the handle's contents.
    PushObjectHandle(L, object, memberId);
    lua_setfield(L, -2, "__udata");
    SetNumberField(L, "__varId", memberId);
    SetLibraryMetatable(L, LuaMeta::AttribArray);
}

void RegisterFunctions(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"_setVector", SetVector_f}, {"_getVector", GetVector_f}, {"_setStruct", SetStruct_f},
        {"_getStruct", GetStruct_f}, {"_Struct", NewStruct_f},    {"_gcStruct", GcStruct_f},
        {"_Copy", Copy_f},           {nullptr, nullptr},
    };
    // The functions become globals under these names; the null pair ends the loop and must stay
    // last.
    for (const luaL_Reg* f = functions; f->name; ++f)
        lua_register(L, f->name, f->func);
}

} // namespace Tessaly::LuaValues
