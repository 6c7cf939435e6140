// The plug-in through which the rest of the engine runs scripts: script text, files of the
// "scripts" folder and Script resources, at once, after a delay, or queued for the main thread.
// This base class is the engine's abstract manager (its run operations do nothing); the Lua
// manager takes its place under the key "ScriptManager" and is the one that runs.
//
// Evaluate, DoString, RunScript, RunNow and the script kernel's Do run any text they are given as
// code: only the game's own scripts and data may reach them. Text from peers, lobbies or chat is
// data and must never be handed to them.
#pragma once
#include "engine/resource/INotify.h"
#include "engine/resource/ResourceManager.h"
#include "engine/script/ScriptRequest.h"

#include <map>
#include <string>
#include <vector>

namespace Tessaly {

class Script;

class ScriptManager : public ResourceManager, public IScriptRunner {
    TESSALY_CLASS(ScriptManager)

public:
    // Makes this object the script manager singleton and clears the current context.
    ScriptManager();
    ~ScriptManager() override;

    // The running script manager; null when there is none.
    static ScriptManager* Instance();

    const char* GetTypeName() const override { return "ScriptManagerBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    void RegisterMembers(const char* key) override;
    // Registers the Script and ScriptInstance prototypes below the manager.
    void RegisterPlugins() override;
    // Becomes the singleton again, starts as a resource manager (reading "resources/Script.xml")
    // and keeps no spare instances.
    void Start() override;
    const char* GetResourceType() const override { return "Script"; }
    bool HasResourceFile() const override { return true; }

    virtual void SetContext(PluginNode* object) { context_ = object; }
    virtual void BindAttribute(const char* typeKey, const AttributeDescriptor& attribute);
    virtual void BindMethod(const char* typeKey, const MethodDescriptor& method);
    virtual void BindSingleton(const char* typeKey, PluginNode* object);
    // Reads "scripts/" + name and runs it as a yieldable request; logs "File not found" when the
    // file is missing or empty.
    virtual void DoFile(const char* name);
    // Runs a Script resource: at once when it is loaded, else after the resource loader has loaded it.
    virtual void Execute(Script* script, PluginNode* context, float delay);
    virtual void DoString(const char* text, PluginNode* context, bool yieldable, float delay);
    virtual void RunScript(const ScriptChunk* chunk, PluginNode* context, bool yieldable, float delay);
    virtual void RunNow(const char* text, PluginNode* context);
    // The expression's value (numbers as floats); void when it does not compile or run.
    virtual SValue Evaluate(const char* expression, PluginNode* context);
    // Sets the global at a dotted path ("name" or "table.field...", a step may end in a decimal index
    // "[n]") to the text, as the statement
    // path = 'text' would, but through the script API: neither the path nor the text is ever run
    // as code. At once, on the calling thread, with no context. False (the error reported as a
    // script error) when a step of the path cannot be indexed; nothing here.
    virtual bool SetGlobalText(const char* path, const char* text);
    // Calls the function at a dotted path with no arguments and no context, as the statement
    // path() would, through the script API. False (reported) when it is missing or fails; nothing here.
    virtual bool CallGlobal(const char* path);
    // The value of field `key` of the global table `table` (numbers as floats), read raw through
    // the script API, so neither name is ever run as code and no metamethod runs; void when the
    // global is no table or the field is missing.
    virtual SValue GetGlobalField(const char* table, const char* key);
    // Suspends the running request for `seconds`: the script method that calls it makes its script
    // yield (the binding's request, not its result); answers -1.
    virtual int Sleep(float seconds);
    // Makes the running method's result an array of `count` values; INT -1 when nothing runs.
    virtual SValue ReturnArray(int count, const SValue* values);

    // The object that is "this" now; holds no reference.
    PluginNode* GetContext() const { return context_; }

    // Runs the named script (FindResource's rules) with `context` as "this"; PluginNode's
    // script method RunScript comes here. A name that is no Script resource is an ERROR naming it.
    void RunScriptFor(const char* scriptName, PluginNode* context) override;
    // DoString(text, context, not yieldable, no delay); an entity's "OnUpdate" comes here.
    void RunTextFor(const char* text, PluginNode* context) override;
    // DoString(text, no context, yieldable, no delay); the debug console's lines come here.
    void RunYieldableText(const char* text) override;
    // Main thread, once the script's load has finished: runs every run that waited for it, in
    // request order (those whose context has been deleted meanwhile are dropped). With `run`
    // false (the load was dropped) they are all dropped.
    void FinishWaitingRuns(Script* script, bool run);

    // Binds every class and plug-in singleton through the singleton; run once every class's
    // members are declared and before registration closes.
    static void RegisterScriptTypes();
    // DoString(text, object, not yieldable, no delay) on the singleton; nothing for a null object.
    static void RunInContext(const char* text, PluginNode* object);
    // A script file ("scripts/" + name) that the manager runs through DoFile once the first
    // onAllPluginsInit pass is over (the program's "-exec" option); empty for none.
    static void SetStartupScript(const std::string& name);
    static std::string TakeStartupScript();

    SValue Run_f(int argc, SValue* argv);
    SValue DoString_f(int argc, SValue* argv);
    SValue DoFile_f(int argc, SValue* argv);
    SValue Sleep_f(int argc, SValue* argv);

protected:
    // The resource this manager lists under `name` as a script, or null.
    Script* FindScript(const char* name);

    PluginNode* context_ = nullptr;

private:
    // A run of a script that waits for the script's load; holds a reference on the context.
    struct WaitingRun {
        PluginNode* context;
        float delay;
    };
    // Guarded by the manager's lock. Every run asked for while a script loads is kept here, so
    // that one notice to the loader (which keeps only the latest notice of a load) serves them all.
    std::map<Script*, std::vector<WaitingRun>> waitingRuns_;
};

// Carries the runs of a script that was not loaded yet to the end of its background load. It holds
// a reference on the script; the runs (each holding its context) wait in the manager.
class ScriptManager_INotifyExecute : public INotify {
public:
    explicit ScriptManager_INotifyExecute(Script* script);
    // A notice the loader drops without running it drops the waiting runs.
    ~ScriptManager_INotifyExecute() override;
    // Main thread: runs the waiting runs and deletes the notice.
    void Notify(uint32_t data) override;

private:
    Script* script_;
    bool notified_ = false;
};

} // namespace Tessaly
