// The script manager that runs: it owns the one Lua 5.1 state and decides for every request
// whether it runs at once, waits for its delay, or waits in the pending queue for the main
// thread's Update; yieldable requests run as coroutines that can sleep.
//
// The Lua state is used on the main thread only, under the manager's lock; RunNow and Evaluate
// run on the calling thread under the lock. DoString and RunScript may be called from any thread:
// off the main thread they only queue the request.
#pragma once
#include "engine/script/ScriptManager.h"

#include <atomic>
#include <deque>
#include <vector>

struct lua_State;

namespace Tessaly {

class ScriptManagerLUA : public ScriptManager {
    TESSALY_CLASS_AS(ScriptManagerLUA, "ScriptManager")

public:
    // Seconds of frame time that one Update counts.
    using FrameTimeSource = double (*)();

    // Creates the state, registers the C functions and runs the engine's Lua library.
    ScriptManagerLUA();
    ~ScriptManagerLUA() override;

    const char* GetTypeName() const override { return "ScriptManagerLUA"; }
    // Registers the ScriptLUA and ScriptInstanceLUA prototypes below the manager.
    void RegisterPlugins() override;
    // Makes the globals table the script kernel's object table, with the kernel as "this".
    void onAllPluginsInit() override;
    // Per-frame: drops the locals tables of deleted objects, runs the requests that fall due and the
    // pending queue, and takes one collector step.
    void Update() override;
    // Closes the state; requests still waiting are not run.
    void Uninit() override;

    void SetContext(PluginNode* object) override;
    void BindSingleton(const char* typeKey, PluginNode* object) override;
    void DoString(const char* text, PluginNode* context, bool yieldable, float delay) override;
    void RunScript(const ScriptChunk* chunk, PluginNode* context, bool yieldable, float delay) override;
    void RunNow(const char* text, PluginNode* context) override;
    SValue Evaluate(const char* expression, PluginNode* context) override;
    bool SetGlobalText(const char* path, const char* text) override;
    bool CallGlobal(const char* path) override;
    SValue GetGlobalField(const char* table, const char* key) override;
    // Stores the delay and asks the calling script to yield (TakeYieldRequest); answers -1, a plain
    // value like any other.
    int Sleep(float seconds) override;
    SValue ReturnArray(int count, const SValue* values) override;
    SValue ReadLocal(PluginNode* object, const char* key) override;

    // The panic handler: dumps the stack, logs the error; Lua then ends the process.
    static int OnPanic(lua_State* L);

    // Called by the C functions of the binding.
    lua_State* GetState() const { return state_; }
    // Takes a reference on the object and lists it as the owner of a locals table.
    void AddLocals(PluginNode* object);
    // The state a script method is being called on (for ReturnArray); returns the previous one.
    lua_State* SetCallState(lua_State* L)
    {
        lua_State* previous = callState_;
        callState_ = L;
        return previous;
    }
    // The state a script method is being called on; null outside a method call.
    lua_State* GetCallState() const { return callState_; }
    // Whether the script method just called asked its caller to yield (Sleep); the request is
    // taken, so that it suspends that one call only. No value a method answers asks for a yield.
    bool TakeYieldRequest()
    {
        const bool requested = yieldRequested_;
        yieldRequested_ = false;
        return requested;
    }

    // Test and tool hooks: where Update's frame time comes from (null: the application timer).
    static void SetFrameTimeSource(FrameTimeSource source);
    // True while a request's chunk is being started or resumed.
    static bool IsRunning();
    std::size_t DelayedCount();
    std::size_t PendingCount();
    std::size_t LocalsCount();

private:
    // Runs (or resumes) one request; the caller holds the lock.
    void RunRequest(ScriptRequest& request);
    // Loads a fresh request's chunk or text onto its thread; the Lua result code.
    int LoadRequest(const ScriptRequest& request);
    // Runs a request now, or appends it to the pending queue when `queue` says so.
    void Request(ScriptRequest& request, bool queue);
    // Queues the clean-up of the locals tables of deleted objects.
    void DropDeletedLocals();
    // Counts the frame time off the delayed list and runs the requests that fall due.
    void RunDelayed(float frameSeconds);
    void RunPending();
    void ReleaseCoroutine(ScriptRequest& request);
    bool OnMainThread() const;
    // SetGlobalText (text given) and CallGlobal (text null) in one protected call.
    bool AtGlobalPath(const char* path, const char* text);
    // The top of the context stack, or null.
    PluginNode* OuterContext() const;

    lua_State* state_ = nullptr;
    lua_State* callState_ = nullptr;
    bool yieldRequested_ = false;
    uint32_t creatorThread_ = 0;
    // Each holds one reference.
    std::vector<PluginNode*> contextStack_;
    std::vector<ScriptRequest> requestStack_;
    std::vector<ScriptRequest> delayed_;
    std::deque<ScriptRequest> pending_;
    // Each holds one reference.
    std::vector<PluginNode*> locals_;
};

} // namespace Tessaly
