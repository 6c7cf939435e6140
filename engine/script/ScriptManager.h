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

#include <string>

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
    // Suspends the running request for `seconds`; answers -1 (the yield code of script methods).
    virtual int Sleep(float seconds);
    // Makes the running method's result an array of `count` values; INT -1 when nothing runs.
    virtual SValue ReturnArray(int count, const SValue* values);

    // The object that is "this" now; holds no reference.
    PluginNode* GetContext() const { return context_; }

    // Runs the named script (FindResource's rules) with `context` as "this"; PluginNode's
    // script method RunScript comes here.
    void RunScriptFor(const char* scriptName, PluginNode* context) override;
    // DoString(text, context, not yieldable, no delay); an entity's "OnUpdate" comes here.
    void RunTextFor(const char* text, PluginNode* context) override;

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
};

// Carries a run of a script that was not loaded yet to the end of its background load. It holds
// a reference on the script and on the context; a context deleted by then is not used.
class ScriptManager_INotifyExecute : public INotify {
public:
    ScriptManager_INotifyExecute(Script* script, PluginNode* context, float delay);
    ~ScriptManager_INotifyExecute() override;
    // Main thread: runs the script with the saved delay (unless its context has been deleted) and
    // deletes the notice.
    void Notify(uint32_t data) override;

private:
    Script* script_;
    PluginNode* context_;
    float delay_;
};

} // namespace Tessaly
