/*
 * Runs script requests on one Lua state. DoString, RunScript and RunNow build a ScriptRequest that
 * either runs at once in RunRequest or waits in delayed_ or pending_; each Update advances the
 * delayed ones, then starts the startup script and drains the pending queue. A yieldable request
 * gets its own coroutine, which goes back to delayed_ when it yields, with the delay that Sleep
 * stored on requestStack_. Requests, evaluations and Update hold the manager's lock, and nested
 * calls take it again on the same thread, so it has to be recursive.
 */
#include "engine/script/ScriptManagerLUA.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/LuaBinding.h"
#include "engine/script/LuaHandles.h"
#include "engine/script/LuaSandbox.h"
#include "engine/script/LuaValues.h"
#include "engine/script/Script.h"
#include "engine/script/ScriptInstance.h"
#include "engine/script/ScriptKernel.h"
#include "engine/script/ScriptLimits.h"
#include "platform/Thread.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>

namespace Tessaly {
namespace {

// Runs being started or resumed, nested ones included.
std::atomic<int> g_runDepth{0};
std::atomic<ScriptManagerLUA::FrameTimeSource> g_frameTimeSource{nullptr};

constexpr int kCollectorStep = 64;
// Longest singleton global name: "g" + a type key of up to 126 characters.
constexpr std::size_t kMaxSingletonKey = 126;

// The frame's step, at most the longest step the game allows: a sleep waits for game time, so a
// script keeps pace with what it watches however slow the frames are.
double ApplicationFrameSeconds()
{
    Application* application = Application::Instance();
    return application ? double(application->GetStepMicroseconds()) * 1e-6 : 0.0;
}

// Sets a global without running the globals table's metamethods.
void SetRawGlobal(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

// Pushes the key of one path step, "name" or "name[index]" (a decimal index), for the table on top;
// for an indexed step the table on top is first replaced by its field "name".
void PushStepKey(lua_State* L, const std::string& step)
{
    // For the step b[2], the field b replaces the table on top and the key is 2, since strtoll
    // stops at the closing bracket. An empty step has no bracket, so back() is not reached for an
    // empty string.
    const std::size_t bracket = step.find('[');
    if (bracket == std::string::npos || step.back() != ']') {
        lua_pushstring(L, step.c_str());
        return;
    }
    lua_getfield(L, -1, step.substr(0, bracket).c_str());
    lua_remove(L, -2);
    lua_pushinteger(L, lua_Integer(std::strtoll(step.c_str() + bracket + 1, nullptr, 10)));
}

// Protected body of AtGlobalPath: (path, text) sets path to text; (path) calls the function at path.
// Every step indexes as a script would, metamethods included; a step may end in "[index]".
int AtGlobalPath_f(lua_State* L)
{
    std::size_t length = 0;
    const char* path = lua_tolstring(L, 1, &length);
    const bool call = lua_gettop(L) < 2;
    const std::string_view steps(path ? path : "", path ? length : 0);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // One table stays on the stack from step to step. Setting a.b[2].c goes from the globals to a,
    // through its field b to element 2, and stores the text there under c. A missing step leaves
    // nil, and indexing that raises an error for the lua_pcall in AtGlobalPath to catch.
    for (std::size_t start = 0;;) {
        const std::size_t dot = steps.find('.', start);
        PushStepKey(L, std::string(steps.substr(start, dot == std::string_view::npos ? dot : dot - start)));
        if (dot == std::string_view::npos && !call) {
            lua_pushvalue(L, 2);
            lua_settable(L, -3);
            return 0;
        }
        lua_gettable(L, -2);
        lua_remove(L, -2);
        if (dot == std::string_view::npos) {
            lua_call(L, 0, 0);
            return 0;
        }
        start = dot + 1;
    }
}

// Loads and runs the text as one run of script code; false (the error on the stack) when it fails.
bool RunLimited(lua_State* L, const char* text)
{
    // Lives until the return, so compiling and running share one budget.
    const ScriptLimits::Run run;
    return luaL_loadstring(L, text) == 0 && lua_pcall(L, 0, 0, 0) == 0;
}

// Pushes the name of the global that holds the object's locals table, as the library names it:
// "__" .. tostring(the object's "__ptr").
void PushLocalsName(lua_State* L, const PluginNode* object)
{
    lua_pushfstring(L, "__%s: %p", "userdata", static_cast<const void*>(object));
}

} // namespace

ScriptManagerLUA::ScriptManagerLUA() : creatorThread_(platform::CurrentThreadId())
{
    state_ = LuaBinding::CreateState(this);
}

ScriptManagerLUA::~ScriptManagerLUA()
{
    // Uninit closes the state and sets it to null; this covers a manager that is destroyed without
    // it.
    if (state_)
        lua_close(state_);
    for (PluginNode* object : locals_)
        object->Release();
    for (PluginNode* context : contextStack_)
        if (context)
            context->Release();
}

void ScriptManagerLUA::RegisterPlugins()
{
    RegisterPlugin<ScriptLUA>(this);
    RegisterPlugin<ScriptInstanceLUA>(this);
}

void ScriptManagerLUA::onAllPluginsInit()
{
    // Gives the globals table the kernel's identity fields first and the object metatable last, so
    // that the table can act as a handle of the kernel. The fields are set raw, so no metamethod
    // takes part. Without a state or a kernel this is skipped and only the base class's pass runs.
    ScriptKernel* kernel = ScriptKernel::Instance();
    if (state_ && kernel) {
        ScopedLock lock(*this);
        SetContext(kernel);
        lua_pushinteger(state_, kernel->GetClassIndex());
        SetRawGlobal(state_, "__type_id");
        lua_pushlightuserdata(state_, kernel);
        SetRawGlobal(state_, "__ptr");
        PushObjectHandle(state_, kernel);
        SetRawGlobal(state_, "__udata");
        PushLibraryMetatable(state_, LuaMeta::Object);
        if (lua_istable(state_, -1))
            lua_setmetatable(state_, LUA_GLOBALSINDEX);
        else
            lua_pop(state_, 1);
    }
    ScriptManager::onAllPluginsInit();
}

void ScriptManagerLUA::Update()
{
    TESSALY_PROFILE_SCOPE("Tessaly::ScriptManagerLUA::Update");
    // Read once, so that the null test and the call use the same function even if
    // SetFrameTimeSource changes it in between.
    const FrameTimeSource source = g_frameTimeSource.load();
    const double frameSeconds = source ? source() : ApplicationFrameSeconds();
    {
        ScopedLock lock(*this);
        if (state_) {
            // Runs first so that the statements it queues are carried out by RunPending in this
            // same update.
            DropDeletedLocals();
            RunDelayed(float(frameSeconds));
            // After the delayed runs: a startup script that sleeps resumes in a later frame.
            const std::string startup = TakeStartupScript();
            if (!startup.empty())
                DoFile(startup.c_str());
            RunPending();
            lua_gc(state_, LUA_GCSTEP, kCollectorStep);
        }
    }
    ScriptManager::Update();
}

void ScriptManagerLUA::RunDelayed(float frameSeconds)
{
    // Swapped out because runs append to delayed_: a script that sleeps again, even for 0 seconds,
    // waits for the next update instead of being resumed in this loop without end.
    std::vector<ScriptRequest> waiting;
    waiting.swap(delayed_);
    for (ScriptRequest& request : waiting) {
        // A request with 0.25 s left and frames of 0.1 s goes to 0.15, 0.05 and then -0.05, so it
        // runs on the third frame.
        request.delay -= frameSeconds;
        if (request.delay <= 0.0f)
            RunRequest(request);
        else
            delayed_.push_back(request);
    }
}

void ScriptManagerLUA::RunPending()
{
    // Requests added while the queue drains (a script that calls Do) run in the same pass.
    while (!pending_.empty()) {
        ScriptRequest request = pending_.front();
        pending_.pop_front();
        RunRequest(request);
    }
}

void ScriptManagerLUA::Uninit()
{
    ScopedLock lock(*this);
    if (state_) {
        SetContext(nullptr);
        LuaBinding::DumpStack(state_);
        lua_gc(state_, LUA_GCCOLLECT, 0);
        lua_gc(state_, LUA_GCSTOP, 0);
        lua_close(state_);
        // Null makes later requests, evaluations and lookups return without touching Lua, and
        // keeps the destructor from closing the state twice.
        state_ = nullptr;
    }
    // The coroutines went with the state; what still waits is not run.
    delayed_.clear();
    pending_.clear();
    // Released only after lua_close, so finalizers that it runs still find these objects
    // referenced.
    for (PluginNode* object : locals_)
        object->Release();
    locals_.clear();
    ScriptManager::Uninit();
}

void ScriptManagerLUA::SetContext(PluginNode* object)
{
    ScriptManager::SetContext(object);
    if (!state_)
        return;
    LuaValues::PushObject(state_, object);
    SetRawGlobal(state_, "this");
}

void ScriptManagerLUA::BindSingleton(const char* typeKey, PluginNode* object)
{
    if (!state_ || !typeKey)
        return;
    const std::string key(typeKey, std::min(std::strlen(typeKey), kMaxSingletonKey));
    LuaValues::PushObject(state_, object);
    SetRawGlobal(state_, ("g" + key).c_str());
}

bool ScriptManagerLUA::OnMainThread() const
{
    Application* application = Application::Instance();
    // While there is no Application, the thread that constructed the manager counts as the main
    // one.
    return application ? application->IsMainThread() : platform::CurrentThreadId() == creatorThread_;
}

void ScriptManagerLUA::Request(ScriptRequest& request, bool queue)
{
    ScopedLock lock(*this);
    if (!state_)
        return;
    if (request.delay > 0.0f)
        delayed_.push_back(request);
    else if (queue)
        pending_.push_back(request);
    else
        RunRequest(request);
}

void ScriptManagerLUA::DoString(const char* text, PluginNode* context, bool yieldable, float delay)
{
    ScriptRequest request(text, nullptr, context, delay, yieldable);
    // Text without a delay that a running request or another thread asks for is queued, not
    // nested, so it starts after the current request. RunScript differs: on the main thread it
    // runs its chunk at once, even inside another run.
    Request(request, !OnMainThread() || IsRunning());
}

void ScriptManagerLUA::RunScript(const ScriptChunk* chunk, PluginNode* context, bool yieldable, float delay)
{
    ScriptRequest request(nullptr, chunk, context, delay, yieldable);
    Request(request, !OnMainThread());
}

void ScriptManagerLUA::RunNow(const char* text, PluginNode* context)
{
    ScriptRequest request(text, nullptr, context, 0.0f, false);
    ScopedLock lock(*this);
    if (state_)
        RunRequest(request);
}

int ScriptManagerLUA::LoadRequest(const ScriptRequest& request)
{
    // A chunk carries its length and may hold zero bytes, while text ends at the first one. Text
    // is also its own chunk name, so Lua's messages can quote its beginning.
    if (request.chunk)
        return LuaSandbox::LoadText(request.thread, reinterpret_cast<const char*>(request.chunk->bytes),
                                    request.chunk->length, "=script chunk");
    const char* text = request.text.c_str();
    return LuaSandbox::LoadText(request.thread, text, std::strlen(text), text);
}

void ScriptManagerLUA::RunRequest(ScriptRequest& request)
{
    const bool fresh = request.thread == nullptr;
    if (fresh && request.yieldable) {
        // luaL_ref pops the new thread off the main stack and anchors it in the registry; without
        // that the collector could free a sleeping coroutine. A non-yieldable request runs on the
        // main state and needs no anchor.
        request.thread = lua_newthread(state_);
        request.threadRef = luaL_ref(state_, LUA_REGISTRYINDEX);
    } else if (fresh) {
        request.thread = state_;
    }
    int result = 0;
    // Also met by a coroutine whose context was deleted while it slept: it is not resumed, and
    // with result still 0 it is released at the end.
    if (request.context && request.context->IsDeleted()) {
        TESSALY_LOG_WARNING_AT("Tessaly::ScriptManagerLUA::_RunScript(1445)", "%s", "Context deleted");
    } else {
        // This pushes a copy, and Sleep writes its delay there, which is why the delay is read
        // back below before the pop.
        requestStack_.push_back(request);
        if (request.context)
            request.context->AddRef();
        contextStack_.push_back(request.context);
        SetContext(request.context);

        lua_State* thread = request.thread;
        const int base = lua_gettop(thread);
        if (fresh)
            result = LoadRequest(request);
        else
            lua_settop(thread, 0);  // the values of the last yield
        if (result == 0) {
            const ScriptLimits::Run run;
            ++g_runDepth;
            result = request.yieldable ? lua_resume(thread, 0) : lua_pcall(thread, 0, 0, 0);
            --g_runDepth;
        }
        if (result != 0 && result != LUA_YIELD) {
            // A failed coroutine keeps its frames on its stack: only the error on top is reported.
            LuaBinding::ReportStack(thread, request.yieldable ? lua_gettop(thread) - 1 : base);
            if (request.yieldable)
                lua_settop(thread, 0);
            // What a script that ran out of memory left is garbage now: the next run starts without it.
            if (result == LUA_ERRMEM)
                lua_gc(state_, LUA_GCCOLLECT, 0);
        }
        request.delay = requestStack_.back().delay;

        requestStack_.pop_back();
        if (PluginNode* context = contextStack_.back())
            context->Release();
        contextStack_.pop_back();
        // The context goes back to that of the run around this one, or to null after the
        // outermost.
        SetContext(OuterContext());
    }
    if (!request.yieldable)
        return;
    // The copy kept in delayed_ carries the thread and its registry reference, so those are given
    // up only when the script has ended, failed or been dropped.
    if (result == LUA_YIELD)
        delayed_.push_back(request);
    else
        ReleaseCoroutine(request);
}

void ScriptManagerLUA::ReleaseCoroutine(ScriptRequest& request)
{
    if (request.threadRef != 0 && state_)
        luaL_unref(state_, LUA_REGISTRYINDEX, request.threadRef);
    request.threadRef = 0;
    request.thread = nullptr;
}

PluginNode* ScriptManagerLUA::OuterContext() const
{
    return contextStack_.empty() ? nullptr : contextStack_.back();
}

void ScriptManagerLUA::DropDeletedLocals()
{
    for (std::size_t i = 0; i < locals_.size();) {
        PluginNode* object = locals_[i];
        if (!object->IsDeleted()) {
            ++i;
            continue;
        }
        PushLocalsName(state_, object);
        const std::string name = lua_tostring(state_, -1);
        lua_pop(state_, 1);
        // Queued rather than run here; once the global is nil, it no longer keeps the locals table
        // from being collected.
        pending_.emplace_back(Format("_G[\"%s\"] = nil", name.c_str()), nullptr, nullptr, 0.0f, false);
        // The last entry fills the gap and i stays put, so the moved object is checked next:
        // dropping index 1 of 4 puts entry 3 there.
        locals_[i] = locals_.back();
        locals_.pop_back();
        object->Release();
    }
}

void ScriptManagerLUA::AddLocals(PluginNode* object)
{
    ScopedLock lock(*this);
    // The reference keeps the object's address from being reused while its locals table is named
    // after it. DropDeletedLocals, Uninit or the destructor gives it back.
    object->AddRef();
    locals_.push_back(object);
}

SValue ScriptManagerLUA::Evaluate(const char* expression, PluginNode* context)
{
    ScopedLock lock(*this);
    if (!state_)
        return SValue();
    SetContext(context);
    const int base = lua_gettop(state_);
    // For the expression 1 + 2 this assigns 3 to temp_result, which is read back below and then
    // cleared. A null expression leaves an incomplete statement, so it fails to compile and the
    // value stays void.
    const std::string text = std::string("temp_result = ") + (expression ? expression : "");
    SValue value;
    if (!RunLimited(state_, text.c_str())) {
        LuaBinding::ReportStack(state_, base);
    } else {
        lua_pushstring(state_, "temp_result");
        lua_rawget(state_, LUA_GLOBALSINDEX);
        value = LuaValues::Read(state_, -1, TYPE_FLOAT);
        lua_pop(state_, 1);
        lua_pushnil(state_);
        SetRawGlobal(state_, "temp_result");
    }
    SetContext(OuterContext());
    return value;
}

bool ScriptManagerLUA::SetGlobalText(const char* path, const char* text)
{
    // A null text would select the call in AtGlobalPath, so it becomes an empty string here to
    // stay an assignment.
    return AtGlobalPath(path, text ? text : "");
}

bool ScriptManagerLUA::CallGlobal(const char* path)
{
    return AtGlobalPath(path, nullptr);
}

SValue ScriptManagerLUA::GetGlobalField(const char* table, const char* key)
{
    ScopedLock lock(*this);
    if (!state_ || !table || !key)
        return SValue();
    lua_State* L = callState_ ? callState_ : state_;
    const int base = lua_gettop(L);
    lua_pushstring(L, table);
    lua_rawget(L, LUA_GLOBALSINDEX);
    SValue value;
    if (lua_istable(L, -1)) {
        lua_pushstring(L, key);
        lua_rawget(L, -2);
        value = LuaValues::Read(L, -1, TYPE_FLOAT);
    }
    lua_settop(L, base);
    return value;
}

bool ScriptManagerLUA::AtGlobalPath(const char* path, const char* text)
{
    ScopedLock lock(*this);
    if (!state_ || !path)
        return false;
    // A script method that asks for this runs it on the script's own thread.
    lua_State* L = callState_ ? callState_ : state_;
    SetContext(nullptr);
    const int base = lua_gettop(L);
    lua_pushcfunction(L, &AtGlobalPath_f);
    lua_pushstring(L, path);
    if (text)
        lua_pushstring(L, text);
    bool done = false;
    {
        const ScriptLimits::Run run;
        done = lua_pcall(L, text ? 2 : 1, 0, 0) == 0;
    }
    if (!done)
        LuaBinding::ReportStack(L, base);
    lua_settop(L, base);
    SetContext(OuterContext());
    return done;
}

int ScriptManagerLUA::Sleep(float seconds)
{
    ScopedLock lock(*this);
    // RunRequest reads this delay back after the yield. With no request under way there is nowhere
    // to keep it.
    if (!requestStack_.empty())
        requestStack_.back().delay = seconds;
    yieldRequested_ = true;
    return -1;
}

SValue ScriptManagerLUA::ReturnArray(int count, const SValue* values)
{
    ScopedLock lock(*this);
    if (requestStack_.empty())
        return SValue(int32_t(-1));
    lua_State* L = callState_ ? callState_ : requestStack_.back().thread;
    // Elements count from 0: three values become 0, 1 and 2 with __size 3, and the one hash slot
    // asked for is for __size.
    lua_createtable(L, count > 0 ? count : 0, 1);
    lua_pushinteger(L, count);
    lua_setfield(L, -2, "__size");
    for (int i = 0; i < count; ++i) {
        // Any answer but 1 from Push skips the store and leaves that element nil.
        if (LuaValues::Push(L, values[i]) == 1)
            lua_rawseti(L, -2, i);
    }
    SetLibraryMetatable(L, LuaMeta::Array);
    return SValue::ArrayMarker();
}

SValue ScriptManagerLUA::ReadLocal(PluginNode* object, const char* key)
{
    ScopedLock lock(*this);
    if (!state_ || !object || !key)
        return SValue();
    const int base = lua_gettop(state_);
    PushLocalsName(state_, object);
    lua_rawget(state_, LUA_GLOBALSINDEX);
    SValue value;
    if (lua_istable(state_, -1)) {
        lua_pushstring(state_, key);
        lua_rawget(state_, -2);
        value = LuaValues::Read(state_, -1, TYPE_VOID);
    }
    lua_settop(state_, base);
    return value;
}

int ScriptManagerLUA::OnPanic(lua_State* L)
{
    LuaBinding::DumpStack(L);
    const char* text = lua_tostring(L, -1);
    TESSALY_LOG_PLAIN_ERROR("LUA Error: %s\n", text ? text : "(error object is not a string)");
    return 0;
}

void ScriptManagerLUA::SetFrameTimeSource(FrameTimeSource source)
{
    g_frameTimeSource.store(source);
}

bool ScriptManagerLUA::IsRunning()
{
    // Counts the runs of RunRequest only; Evaluate and AtGlobalPath open a ScriptLimits::Run but
    // leave this count alone.
    return g_runDepth.load() > 0;
}

std::size_t ScriptManagerLUA::DelayedCount()
{
    ScopedLock lock(*this);
    return delayed_.size();
}

std::size_t ScriptManagerLUA::PendingCount()
{
    ScopedLock lock(*this);
    return pending_.size();
}

std::size_t ScriptManagerLUA::LocalsCount()
{
    ScopedLock lock(*this);
    return locals_.size();
}

} // namespace Tessaly
