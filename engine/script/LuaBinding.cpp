#include "engine/script/LuaBinding.h"

#include "engine/resource/CompressedBlock.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/LogSink.h"
#include "engine/runtime/memory/AlignedMemory.h"
#include "engine/script/LuaHandles.h"
#include "engine/script/LuaLibrary.h"
#include "engine/script/LuaStringGuard.h"
#include "engine/script/LuaSandbox.h"
#include "engine/script/LuaValues.h"
#include "engine/script/ScriptKernel.h"
#include "engine/script/ScriptLimits.h"
#include "engine/script/ScriptManagerLUA.h"
#include "platform/Random15.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace Tessaly {
namespace {

// The most arguments a script may pass to a method.
constexpr int kMaxCallArguments = 128;

// Member codes answered by _isatt.
enum MemberCode : int {
    MEMBER_ATTRIBUTE = 1,
    MEMBER_METHOD = 0,
    MEMBER_NONE = -1,
    MEMBER_PLAIN_GLOBAL = -2,
    MEMBER_CONTEXT_ATTRIBUTE = -3,
    MEMBER_CONTEXT_METHOD = -4,
};

// The manager of the one state; set when the state is made.
ScriptManagerLUA* g_manager = nullptr;

ScriptManagerLUA* Manager(lua_State*)
{
    return g_manager;
}

bool HasDynamicMember(Scriptable* object, const char* name)
{
    return object->HasDynamicMembers() && !object->GetDynamicMemberByName(name).IsEmpty();
}

// Attribute or dynamic member: 1; script method: 0; nothing: -1.
int Classify(Scriptable* object, const char* key)
{
    if (Scriptable::FindAttribute(object, key))
        return MEMBER_ATTRIBUTE;
    if (Scriptable::FindMethod(object, key))
        return MEMBER_METHOD;
    if (HasDynamicMember(object, key))
        return MEMBER_ATTRIBUTE;
    return MEMBER_NONE;
}

// The globals table and the kernel's own table carry the kernel's class index.
bool IsGlobalsObject(const PluginNode* object)
{
    const ScriptKernel* kernel = ScriptKernel::Instance();
    return kernel && object->GetClassIndex() == kernel->GetClassIndex();
}

// _log(text): prints nothing.
int Log_f(lua_State* L)
{
    lua_settop(L, 0);
    return 0;
}

void PushMethodFunction(lua_State* L, const MethodDescriptor* method);

// _isatt(table, key): the member code; for a method of an ordinary object also its call function.
int IsAtt_f(lua_State* L)
{
    ObjectHandle* handle = TableHandle(L, 1);
    if (!handle || !lua_isstring(L, 2))
        return 0;
    PluginNode* object = handle->object;
    const bool globals = IsGlobalsObject(object);
    const std::string key = lua_tostring(L, 2);
    int code = MEMBER_NONE;
    PluginNode* context = globals ? Manager(L)->GetContext() : nullptr;
    if (context && context != ScriptKernel::Instance()) {
        const int member = Classify(context, key.c_str());
        if (member != MEMBER_NONE)
            code = member == MEMBER_METHOD ? MEMBER_CONTEXT_METHOD : MEMBER_CONTEXT_ATTRIBUTE;
    } else if (context && key == "this") {
        code = MEMBER_ATTRIBUTE;
    }
    if (code == MEMBER_NONE)
        code = Classify(object, key.c_str());
    if (code == MEMBER_NONE && globals)
        code = MEMBER_PLAIN_GLOBAL;
    lua_pushinteger(L, code);
    // A method of an ordinary object stays what it is: its call function is made once per object table.
    if (code == MEMBER_METHOD && !globals) {
        PushMethodFunction(L, Scriptable::FindMethod(object, key.c_str()));
        return 2;
    }
    return 1;
}

// _get(table, key)
int Get_f(lua_State* L)
{
    ObjectHandle* handle = TableHandle(L, 1);
    if (!handle || !lua_isstring(L, 2))
        return 0;
    PluginNode* object = handle->object;
    const std::string key = lua_tostring(L, 2);
    if (const AttributeDescriptor* d = Scriptable::FindAttribute(object, key.c_str())) {
        if (d->count == 1)
            return LuaValues::ReadAttribute(L, *d, 0, object);
        LuaValues::PushAttributeArray(L, object, d->id, d->type);
        return 1;
    }
    if (!object->HasDynamicMembers())
        return 0;
    const AttributeDescriptor member = object->GetDynamicMemberByName(key.c_str());
    if (member.IsEmpty())
        return 0;
    if (member.count == 1)
        return LuaValues::Push(L, object->GetDynamicMemberValue(member.id, 0));
    LuaValues::PushAttributeArray(L, object, member.id, member.type);
    return 1;
}

// _set(table, key, value)
int Set_f(lua_State* L)
{
    ObjectHandle* handle = TableHandle(L, 1);
    if (!handle || !lua_isstring(L, 2))
        return 0;
    PluginNode* object = handle->object;
    const std::string key = lua_tostring(L, 2);
    const ScriptLimits::EngineCall call;
    SValue value;
    if (const AttributeDescriptor* d = Scriptable::FindAttribute(object, key.c_str()))
        if (LuaValues::ReadFinite(L, 3, d->type, object, key.c_str(), value))
            Scriptable::SetAttributeValue(value, object, key.c_str(), 0);
    if (object->HasDynamicMembers()) {
        const AttributeDescriptor member = object->GetDynamicMemberByName(key.c_str());
        if (!member.IsEmpty() && LuaValues::ReadFinite(L, 3, member.type, object, key.c_str(), value))
            object->SetDynamicMemberValue(member.id, value, 0);
    }
    return 0;
}

// The argument values of one call, room for `count` made in place one by one (Next): on the
// stack for a few.
class ArgumentBuffer {
public:
    explicit ArgumentBuffer(int count)
        : more_(count > kInline ? new unsigned char[sizeof(SValue) * std::size_t(count)] : nullptr),
          values_(reinterpret_cast<SValue*>(more_ ? more_.get() : inline_))
    {
    }
    ~ArgumentBuffer()
    {
        for (int i = 0; i < made_; ++i)
            values_[i].~SValue();
    }
    ArgumentBuffer(const ArgumentBuffer&) = delete;
    ArgumentBuffer& operator=(const ArgumentBuffer&) = delete;
    // The room of the next value; the caller constructs it there, then counts it with Made.
    void* Next() { return values_ + made_; }
    void Made() { ++made_; }
    SValue* Values() { return values_; }

private:
    static constexpr int kInline = 9;
    alignas(SValue) unsigned char inline_[sizeof(SValue) * kInline];
    // Allocated with operator new[] of unsigned char, which aligns for any fundamental type.
    std::unique_ptr<unsigned char[]> more_;
    SValue* values_;
    int made_ = 0;
};

// A float argument of a method that answers a vector or quaternion (Vector3, Angle ...) goes into
// the value it builds: it is carried as it is, and that value's check refuses it where a script sets
// it, so that a refused argument does not leave nil to be set instead.
bool CarriedIntoTheValue(lua_State* L, int index, const MethodDescriptor& method, uint32_t expected)
{
    return method.returnType >= TYPE_VECTOR2 && method.returnType <= TYPE_QUATERNION && expected != TYPE_INT &&
           lua_type(L, index) == LUA_TNUMBER;
}

// The method's result, made in place; void, with the error logged, when it throws.
SValue InvokeMethod(PluginNode* object, const MethodDescriptor& method, int argc, SValue* argv)
{
    const ScriptLimits::EngineCall call;
    try {
        return (object->*(method.entry))(argc, argv);
    } catch (const std::exception& e) {
        TESSALY_LOG_ERROR("%s failed: %s", method.name.c_str(), e.what());
        return SValue();
    }
}

// Calls `method` of `object` with the `argc` values from stack index `first` on; answers the
// number of results, or -1 when the method asked the caller to yield (Sleep; nothing is pushed).
// Returns before anything can raise a Lua error, so that the C++ objects here are always destroyed.
int CallMethod(lua_State* L, PluginNode* object, const MethodDescriptor& method, int first, int argc)
{
    if (argc > kMaxCallArguments) {
        TESSALY_LOG_ERROR("%s called with %d arguments; a script passes at most %d", method.name.c_str(), argc,
                          kMaxCallArguments);
        return 0;
    }
    // One more value than given, left void. Each is made in place, then read into: no copy of it.
    ArgumentBuffer arguments(argc + 1);
    for (int i = 0; i < argc; ++i) {
        const uint32_t expected =
            uint32_t(i) < method.argumentCount && i < kMaxMethodArguments ? method.argumentTypes[i] : TYPE_VOID;
        SValue& value = *new (arguments.Next()) SValue();
        arguments.Made();
        if (CarriedIntoTheValue(L, first + i, method, expected))
            value = LuaValues::Read(L, first + i, expected);
        else if (!LuaValues::ReadFinite(L, first + i, expected, object, method.name.c_str(), value))
            return 0;
    }
    new (arguments.Next()) SValue();
    arguments.Made();
    ScriptManagerLUA* manager = Manager(L);
    lua_State* outer = manager->SetCallState(L);
    manager->TakeYieldRequest();
    const SValue result = InvokeMethod(object, method, argc, arguments.Values());
    manager->SetCallState(outer);
    if (manager->TakeYieldRequest())
        return -1;
    if (result.Type() == TYPE_ARRAY_MARKER)
        return 1;
    return LuaValues::Push(L, result);
}

// The object's method of the name at `nameIndex`, or null.
const MethodDescriptor* MethodNamed(lua_State* L, PluginNode* object, int nameIndex)
{
    if (!lua_isstring(L, nameIndex))
        return nullptr;
    const MethodDescriptor* method = Scriptable::FindMethod(object, lua_tostring(L, nameIndex));
    return method && method->entry ? method : nullptr;
}

// The call behind _call(table, name, arguments...).
int CallNamed(lua_State* L)
{
    ObjectHandle* handle = TableHandle(L, 1);
    const MethodDescriptor* method = handle ? MethodNamed(L, handle->object, 2) : nullptr;
    return method ? CallMethod(L, handle->object, *method, 3, lua_gettop(L) - 2) : 0;
}

// A C function over a call: its results, or the yield when the method asked for one. Nothing of
// the call's C++ state is alive here, since lua_yield may raise an error.
template <int (*Call)(lua_State*)>
int YieldingCall(lua_State* L)
{
    const int results = Call(L);
    if (results < 0)
        return lua_yield(L, 0);
    return results;
}

// What a method's call function calls: the method, on the object of the handle.
struct BoundMethod {
    ObjectHandle* handle;
    const MethodDescriptor* method;
};

// The call behind a method's call function: upvalue 1 is its BoundMethod, upvalue 2 the handle's
// userdata, which it keeps alive. Both were put there by PushKeptMethodFunction, the handle only
// after TableHandle accepted it, and no script can reach a C function's upvalues (the debug
// library is refused); so the handle is taken as it is, and only its dropped reference (_gc) is
// checked.
int CallBound(lua_State* L)
{
    const auto* bound = static_cast<const BoundMethod*>(lua_touserdata(L, lua_upvalueindex(1)));
    PluginNode* object = bound && bound->handle ? bound->handle->object : nullptr;
    return object && bound->method ? CallMethod(L, object, *bound->method, 1, lua_gettop(L)) : 0;
}

// The key under which a method cache holds its object table: no script can make this value, so
// no script key reaches it.
char g_cacheOwnerKey = 0;
// The registry field of the metatable every method cache shares (made by _objectIndex).
constexpr const char* kMethodCacheMetatable = "__TessalyMethodCache";

// Pushes the method cache of the object table at index 1 (the __index table of the object's own
// metatable, holding the table under the owner key); false, with nothing pushed, when it has none.
bool PushMethodCache(lua_State* L)
{
    if (!lua_getmetatable(L, 1))
        return false;
    lua_pushstring(L, "__index");
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, &g_cacheOwnerKey);
        lua_rawget(L, -2);
        const bool owned = lua_rawequal(L, -1, 1);
        lua_pop(L, 1);
        if (owned) {
            lua_remove(L, -2);
            return true;
        }
    }
    lua_pop(L, 2);
    return false;
}

// True when the value at `index` has the shared metatable of object tables.
bool HasObjectMetatable(lua_State* L, int index)
{
    if (!lua_getmetatable(L, index))
        return false;
    PushLibraryMetatable(L, LuaMeta::Object);
    const bool shared = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return shared;
}

// Pushes the method cache kept with the handle of the object table at index 1 (the handle's
// environment table, whose metatable is the caches' shared one); made when it has none yet, and
// then `made` is true.
void PushHandleCache(lua_State* L, bool& made)
{
    lua_pushstring(L, "__udata");
    lua_rawget(L, 1);
    const int handle = lua_gettop(L);
    lua_getfenv(L, handle);
    made = lua_rawequal(L, -1, LUA_GLOBALSINDEX) || !lua_istable(L, -1);
    if (made) {
        lua_pop(L, 1);
        // Sized for its owner and a few methods, so that filling it does not grow it key by key.
        lua_createtable(L, 0, 4);
        lua_getfield(L, LUA_REGISTRYINDEX, kMethodCacheMetatable);
        if (lua_istable(L, -1))
            lua_setmetatable(L, -2);
        else
            lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_setfenv(L, handle);
    }
    lua_remove(L, handle);
}

// Makes the cache on top of the stack the object table's own (the table at index 1, with the
// shared object metatable, and the cache with no owner yet): the table gets a metatable of its own,
// the shared one's fields with __index the cache, which holds the table under the owner key. A
// key the cache lacks goes to the cache's metatable, and from there to the library's index
// function with the object table. So the kept call function of a method is a plain table read.
void AdoptMethodCache(lua_State* L)
{
    lua_pushlightuserdata(L, &g_cacheOwnerKey);
    lua_rawget(L, -2);
    const bool owned = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (owned || !HasObjectMetatable(L, 1))
        return;
    lua_pushlightuserdata(L, &g_cacheOwnerKey);
    lua_pushvalue(L, 1);
    lua_rawset(L, -3);
    // Sized for the shared metatable's __index and __newindex.
    lua_createtable(L, 0, 2);
    PushLibraryMetatable(L, LuaMeta::Object);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -5);
    }
    lua_pop(L, 1);
    lua_pushstring(L, "__index");
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_setmetatable(L, 1);
}

// Pushes the call function of `method`, named at index 2, of the object table at index 1, kept
// in the cache on top of the stack (made there the first time), in the cache's place.
void PushKeptMethodFunction(lua_State* L, const MethodDescriptor* method)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        void* bound = lua_newuserdata(L, sizeof(BoundMethod));
        lua_pushstring(L, "__udata");
        lua_rawget(L, 1);
        new (bound) BoundMethod{static_cast<ObjectHandle*>(lua_touserdata(L, -1)), method};
        lua_pushcclosure(L, YieldingCall<CallBound>, 2);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
    lua_remove(L, -2);
}

// Pushes the call function of `method`, named at index 2, of the object table at index 1: made
// once and kept. The cache is kept with the table's handle until a second method read of the
// table, which makes it the table's own (AdoptMethodCache): a table read once (a new "this" that
// calls one method) costs no more than that.
void PushMethodFunction(lua_State* L, const MethodDescriptor* method)
{
    if (!PushMethodCache(L)) {
        bool made = false;
        PushHandleCache(L, made);
        if (!made)
            AdoptMethodCache(L);
    }
    PushKeptMethodFunction(L, method);
}

// The method caches' __index: the library's index function `slow` (upvalue 1) with the cache's
// object table and the key; nil when called on anything but a table.
int MethodCacheIndex_f(lua_State* L)
{
    if (!lua_istable(L, 1))
        return 0;
    lua_settop(L, 2);
    lua_pushlightuserdata(L, &g_cacheOwnerKey);
    lua_rawget(L, 1);
    lua_replace(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, 2, 1);
    return 1;
}

// _objectIndex(slow): `slow`, the __index function of object tables, after making the method
// caches' metatable over it.
int MakeObjectIndex_f(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    lua_createtable(L, 0, 1);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, MethodCacheIndex_f, 1);
    lua_setfield(L, -2, "__index");
    lua_setfield(L, LUA_REGISTRYINDEX, kMethodCacheMetatable);
    return 1;
}

// _addLocals(table)
int AddLocals_f(lua_State* L)
{
    if (ObjectHandle* handle = TableHandle(L, 1))
        Manager(L)->AddLocals(handle->object);
    return 0;
}

// The element index of an array access: a number within 0 .. count - 1.
bool ElementIndex(lua_State* L, int index, int count, int& out)
{
    if (lua_type(L, index) != LUA_TNUMBER)
        return false;
    const lua_Number n = lua_tonumber(L, index);
    if (!(n >= 0) || n >= count || n != std::floor(n))
        return false;
    out = int(n);
    return true;
}

// One element of an attribute-array table (table at index 1, element index at index 2): a
// reflected attribute, or else a dynamic member, of the handle's member id.
struct ArrayElement {
    PluginNode* object = nullptr;
    const AttributeDescriptor* attribute = nullptr;
    AttributeDescriptor member;
    int index = 0;

    // False when the table has no handle, or the index lies outside the element count.
    bool Resolve(lua_State* L)
    {
        ObjectHandle* handle = TableHandle(L, 1);
        if (!handle)
            return false;
        object = handle->object;
        attribute = Scriptable::FindAttributeById(object, handle->memberId);
        if (!attribute)
            member = object->GetDynamicMemberById(handle->memberId);
        const int count = attribute ? attribute->count : member.IsEmpty() ? 0 : member.count;
        return ElementIndex(L, 2, count, index);
    }
    uint32_t Type() const { return attribute ? attribute->type : member.type; }
};

// _getAttribArr(table, index)
int GetAttribArr_f(lua_State* L)
{
    ArrayElement element;
    if (!element.Resolve(L))
        return 0;
    if (element.attribute)
        return LuaValues::ReadAttribute(L, *element.attribute, element.index, element.object);
    return LuaValues::Push(L, element.object->GetDynamicMemberValue(element.member.id, element.index));
}

// _setAttribArr(table, index, value)
int SetAttribArr_f(lua_State* L)
{
    ArrayElement element;
    if (!element.Resolve(L))
        return 0;
    SValue value;
    const char* name = element.attribute ? element.attribute->name.c_str() : element.member.name.c_str();
    if (!LuaValues::ReadFinite(L, 3, element.Type(), element.object, name, value))
        return 0;
    const ScriptLimits::EngineCall call;
    if (element.attribute)
        Scriptable::SetAttributeValue(value, element.object, element.attribute->name.c_str(), element.index);
    else
        element.object->SetDynamicMemberValue(element.member.id, value, element.index);
    return 0;
}

// _getAttribArrSize(table)
int GetAttribArrSize_f(lua_State* L)
{
    ObjectHandle* handle = TableHandle(L, 1);
    if (!handle)
        return 0;
    const AttributeDescriptor* d = Scriptable::FindAttributeById(handle->object, handle->memberId);
    int32_t count = d ? d->count : 0;
    if (!d && handle->object->HasDynamicMembers()) {
        const AttributeDescriptor member = handle->object->GetDynamicMemberById(handle->memberId);
        count = member.IsEmpty() ? 0 : member.count;
    }
    if (count == 0)
        return 0;
    lua_pushinteger(L, count);
    return 1;
}

// The whole text of a file read through the file system; false when missing or empty.
bool ReadScriptFile(const std::string& name, std::string& text)
{
    FileSystem* fileSystem = FileSystem::Instance();
    File* file = fileSystem ? fileSystem->OpenFile(name.c_str(), 0) : nullptr;
    if (!file)
        return false;
    const bool found = file->GetData() && file->GetLength() > 0;
    if (found)
        text.assign(reinterpret_cast<const char*>(file->GetData()), file->GetLength());
    file->Delete();
    return found;
}

// Loads and runs a file's text with one result; false (errors logged) when it fails.
bool RunFile(lua_State* L, const std::string& name, const std::string& text)
{
    const int base = lua_gettop(L);
    if (LuaSandbox::LoadText(L, text.data(), text.size(), name.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        LuaBinding::ReportStack(L, base);
        return false;
    }
    return true;
}

// The name argument of dofile and loadfile, as text.
std::string FileNameArgument(lua_State* L)
{
    return LuaValues::Read(L, 1, TYPE_VOID).ToStdString();
}

// dofile(name): the chunk's first result, or nothing.
int DoFile_f(lua_State* L)
{
    int results = 0;
    {
        const std::string name = FileNameArgument(L);
        std::string text;
        lua_settop(L, 0);
        if (ReadScriptFile(name, text) && RunFile(L, name, text))
            results = 1;
    }
    return results;
}

// loadfile(name): the file's text, or nothing.
int LoadFile_f(lua_State* L)
{
    std::string text;
    if (!ReadScriptFile(FileNameArgument(L), text))
        return 0;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// _gc(object handle)
int Gc_f(lua_State* L)
{
    const ScriptLimits::EngineCall call;
    ReleaseObjectHandle(ToObjectHandle(L, 1));
    return 0;
}

// math.random over the engine's 15-bit generator, with Lua's own ranges.
int MathRandom_f(lua_State* L)
{
    const lua_Number r = lua_Number(platform::Random15() % platform::kRandom15Max) / platform::kRandom15Max;
    switch (lua_gettop(L)) {
    case 0: lua_pushnumber(L, r); break;
    case 1: {
        const int u = luaL_checkint(L, 1);
        luaL_argcheck(L, 1 <= u, 1, "interval is empty");
        lua_pushnumber(L, std::floor(r * u) + 1);
        break;
    }
    case 2: {
        const int l = luaL_checkint(L, 1);
        const int u = luaL_checkint(L, 2);
        luaL_argcheck(L, l <= u, 2, "interval is empty");
        lua_pushnumber(L, std::floor(r * (u - l + 1)) + l);
        break;
    }
    default: return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

int MathRandomSeed_f(lua_State* L)
{
    platform::SeedRandom15(uint32_t(luaL_checkint(L, 1)));
    return 0;
}

void RouteMathRandom(lua_State* L)
{
    lua_getglobal(L, "math");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, MathRandom_f);
        lua_setfield(L, -2, "random");
        lua_pushcfunction(L, MathRandomSeed_f);
        lua_setfield(L, -2, "randomseed");
    }
    lua_pop(L, 1);
}

void RegisterFunctions(lua_State* L)
{
    static const luaL_Reg functions[] = {
        {"_log", Log_f},
        {"_isatt", IsAtt_f},
        {"_objectIndex", MakeObjectIndex_f},
        {"_set", Set_f},
        {"_get", Get_f},
        {"_call", YieldingCall<CallNamed>},
        {"_addLocals", AddLocals_f},
        {"_setAttribArr", SetAttribArr_f},
        {"_getAttribArrSize", GetAttribArrSize_f},
        {"_getAttribArr", GetAttribArr_f},
        {"dofile", DoFile_f},
        {"loadfile", LoadFile_f},
        {"_gc", Gc_f},
        {nullptr, nullptr},
    };
    for (const luaL_Reg* f = functions; f->name; ++f)
        lua_register(L, f->name, f->func);
    LuaValues::RegisterFunctions(L);
}

void RunLibrary(lua_State* L)
{
    const std::string text = UnpackLuaLibrary();
    const int base = lua_gettop(L);
    if (text.empty()) {
        std::printf("ScriptManagerLUA> Error in Lua Metatable: %s\n", "the library block does not unpack");
    } else if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const char* error = lua_tostring(L, -1);
        std::printf("ScriptManagerLUA> Error in Lua Metatable: %s\n", error ? error : "(error object is not a string)");
    }
    lua_settop(L, base);
    KeepLibraryMetatables(L);
}

} // namespace

std::string UnpackLuaLibrary()
{
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!UncompressBlock(kLuaLibraryBlock, kLuaLibraryBlockSize, &buffer, &size))
        return std::string();
    std::string text(static_cast<const char*>(buffer), size);
    AlignedFree(buffer);
    return text;
}

namespace LuaBinding {

lua_State* CreateState(ScriptManagerLUA* manager)
{
    lua_State* L = ScriptLimits::NewState();
    if (!L)
        return nullptr;
    lua_atpanic(L, &ScriptManagerLUA::OnPanic);
    g_manager = manager;
    lua_gc(L, LUA_GCSTOP, 0);
    luaL_openlibs(L);
    LuaSandbox::Restrict(L);
    LuaStringGuard::Install(L);
    lua_gc(L, LUA_GCRESTART, 0);
    RouteMathRandom(L);
    RegisterFunctions(L);
    lua_settop(L, 0);
    RunLibrary(L);
    return L;
}

void ReportStack(lua_State* L, int base)
{
    while (lua_gettop(L) > base) {
        const char* text = lua_tostring(L, -1);
        TESSALY_LOG_PLAIN_ERROR("LUA: %s", text ? text : "(error object is not a string)");
        lua_pop(L, 1);
    }
}

void DumpStack(lua_State* L)
{
    ILogSink* sink = GetLogSink();
    if (!sink || !L)
        return;
    sink->Print("--stack--", LogColour::Debug);
    for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
        switch (lua_type(L, i)) {
        case LUA_TBOOLEAN: sink->Print(lua_toboolean(L, i) ? "true" : "false", LogColour::Debug); break;
        case LUA_TSTRING: sink->Print(Format("`%s'", lua_tostring(L, i)), LogColour::Debug); break;
        default: sink->Print(lua_typename(L, lua_type(L, i)), LogColour::Debug); break;
        }
    }
    sink->Print("--", LogColour::Debug);
}

} // namespace LuaBinding
} // namespace Tessaly
