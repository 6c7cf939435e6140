/*
 * Routes requests to run scripts and holds back those whose script is still loading. Execute runs
 * a loaded script through RunScript or DoString; otherwise it queues the run under the manager's
 * lock and hands the resource loader a notice, whose Notify, or whose destructor when Notify never
 * ran, ends in FinishWaitingRuns. The run and bind operations are empty here, so a derived manager
 * has to supply them. RegisterScriptTypes passes the declared classes to the singleton. The
 * startup script's name is static and has a lock of its own, since it can be set without a
 * manager.
 */
#include "engine/script/ScriptManager.h"

#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/Script.h"
#include "engine/script/ScriptInstance.h"

#include <mutex>

namespace Tessaly {
namespace {

ProcessInstance<ScriptManager> g_scriptManager;

std::mutex g_startupLock;
std::string g_startupScript;

bool IsObject(const SValue& value)
{
    return value.Type() == TYPE_OBJECT;
}

PluginNode* AsNode(const SValue& value)
{
    // Null when the value holds an object that is no PluginNode, so such a script argument counts
    // as no context.
    return dynamic_cast<PluginNode*>(value.GetObject());
}

// The run of a loaded script: its chunk when it has one, else its text.
void RequestRun(ScriptManager& manager, Script* script, PluginNode* context, float delay)
{
    script->SetIdleTime(0.0f);
    if (const ScriptChunk* chunk = script->GetChunk())
        manager.RunScript(chunk, context, script->Yieldable, delay);
    else
        manager.DoString(script->GetText().c_str(), context, script->Yieldable, delay);
}

// A run that waited for the script's load: dropped when its context has been deleted meanwhile.
void RunLoaded(ScriptManager& manager, Script* script, PluginNode* context, float delay)
{
    if (context && context->IsDeleted()) {
        TESSALY_LOG_WARNING("%s", "Context deleted");
        return;
    }
    if (script->GetLoadingState() == LS_NONE)
        script->Load();
    RequestRun(manager, script, context, delay);
}

} // namespace

ScriptManager::ScriptManager()
{
    g_scriptManager.Set(this);
    context_ = nullptr;
}

ScriptManager::~ScriptManager()
{
    // Each queued run owns a reference on its context, and nothing else is left to give it back.
    for (auto& [script, runs] : waitingRuns_)
        for (const WaitingRun& waiting : runs)
            if (waiting.context)
                waiting.context->Release();
    // The script runner is the running manager; it goes with it.
    if (g_scriptManager.Clear(this))
        SetScriptRunner(nullptr);
}

ScriptManager* ScriptManager::Instance()
{
    return g_scriptManager.Get();
}

void ScriptManager::RegisterMembers(const char* key)
{
    ResourceManager::RegisterMembers(key);
    DeclareMethod(key, "Run", "(STRING, OBJECT)", "VOID", 2, &ScriptManager::Run_f);
    DeclareMethod(key, "DoString", "(STRING, OBJECT)", "VOID", 2, &ScriptManager::DoString_f);
    DeclareMethod(key, "DoFile", "(STRING)", "VOID", 1, &ScriptManager::DoFile_f);
    DeclareMethod(key, "Sleep", "(FLOAT)", "VOID", 1, &ScriptManager::Sleep_f);
}

void ScriptManager::RegisterPlugins()
{
    RegisterPlugin<Script>(this);
    RegisterPlugin<ScriptInstance>(this);
}

void ScriptManager::Start()
{
    // A manager constructed after this one has made itself the singleton, so starting claims the
    // place back.
    g_scriptManager.Set(this);
    ResourceManager::Start();
    SetCacheSize(0);
}

void ScriptManager::BindAttribute(const char*, const AttributeDescriptor&) {}

void ScriptManager::BindMethod(const char*, const MethodDescriptor&) {}

void ScriptManager::BindSingleton(const char*, PluginNode*) {}

void ScriptManager::DoFile(const char* name)
{
    const std::string path = NormalizePath(Format("scripts\\%s", name ? name : ""));
    FileSystem* fileSystem = FileSystem::Instance();
    File* file = fileSystem ? fileSystem->OpenFile(path.c_str(), 0) : nullptr;
    if (file && file->GetLength() > 0) {
        // Copied out so that the file can be let go before the script runs. DoString takes a C
        // string, so anything after a zero byte is not run.
        std::string text(reinterpret_cast<const char*>(file->GetData()), file->GetLength());
        file->Delete();
        DoString(text.c_str(), nullptr, true, 0.0f);
        return;
    }
    if (file)
        file->Delete();
    TESSALY_LOG_ERROR_AT("Tessaly::ScriptManager::DoFile(137)", "File not found: scripts\\%s", name ? name : "");
}

void ScriptManager::Execute(Script* script, PluginNode* context, float delay)
{
    if (!script)
        return;
    if (script->GetLoadingState() == LS_LOADED) {
        RequestRun(*this, script, context, 0.0f);
        return;
    }
    bool first = false;
    {
        // Testing for an empty list and adding the run happen under one lock, so of several
        // threads asking at once only one finds the list empty and calls the loader. The reference
        // keeps the context alive until FinishWaitingRuns is through with it.
        ScopedLock lock(*this);
        std::vector<WaitingRun>& runs = waitingRuns_[script];
        first = runs.empty();
        if (context)
            context->AddRef();
        runs.push_back({context, delay});
    }
    if (!first)
        return;  // the notice handed to the loader for the first run serves this one too
    // Without a loader nothing would finish the queued runs, so they are dropped at once and their
    // contexts released.
    if (ResourceLoader* loader = ResourceLoader::Instance())
        loader->Load(script, new ScriptManager_INotifyExecute(script), 0);
    else
        FinishWaitingRuns(script, false);
}

void ScriptManager::FinishWaitingRuns(Script* script, bool run)
{
    std::vector<WaitingRun> runs;
    {
        ScopedLock lock(*this);
        auto it = waitingRuns_.find(script);
        if (it == waitingRuns_.end())
            return;
        // The list is taken out and its entry erased before anything runs: a script that executes
        // the same resource again then starts a new list, and the loop below walks a vector that
        // nothing else can change.
        runs.swap(it->second);
        waitingRuns_.erase(it);
    }
    // Every context is released whether its run was started or dropped, which balances the AddRef
    // in Execute.
    for (const WaitingRun& waiting : runs) {
        if (run && !script->IsDeleted())
            RunLoaded(*this, script, waiting.context, waiting.delay);
        if (waiting.context)
            waiting.context->Release();
    }
}

void ScriptManager::DoString(const char*, PluginNode*, bool, float) {}

void ScriptManager::RunScript(const ScriptChunk*, PluginNode*, bool, float) {}

void ScriptManager::RunNow(const char*, PluginNode*) {}

SValue ScriptManager::Evaluate(const char*, PluginNode*)
{
    return SValue(int32_t(0));
}

bool ScriptManager::SetGlobalText(const char*, const char*)
{
    return false;
}

bool ScriptManager::CallGlobal(const char*)
{
    return false;
}

SValue ScriptManager::GetGlobalField(const char*, const char*)
{
    return SValue();
}

int ScriptManager::Sleep(float)
{
    return -1;
}

SValue ScriptManager::ReturnArray(int, const SValue*)
{
    return SValue(int32_t(-1));
}

Script* ScriptManager::FindScript(const char* name)
{
    return dynamic_cast<Script*>(FindResource(name));
}

void ScriptManager::RunScriptFor(const char* scriptName, PluginNode* context)
{
    if (Script* script = FindScript(scriptName))
        Execute(script, context, 0.0f);
    else
        TESSALY_LOG_ERROR("RunScript: no Script resource is named \"%s\"", scriptName ? scriptName : "");
}

void ScriptManager::RunTextFor(const char* text, PluginNode* context)
{
    DoString(text, context, false, 0.0f);
}

void ScriptManager::RunYieldableText(const char* text)
{
    DoString(text, nullptr, true, 0.0f);
}

void ScriptManager::RegisterScriptTypes()
{
    ScriptManager* manager = Instance();
    Plugins* root = Plugins::Root();
    if (!manager || !root)
        return;
    // Copy the keys: binding may look classes up, which must not change the map under the walk.
    std::vector<std::pair<std::string, uint32_t>> classes(ClassIndexMap().begin(), ClassIndexMap().end());
    // Collected first because two passes go over the prototypes: the attributes of all classes are
    // bound before the first method or singleton is.
    std::vector<std::pair<std::string, PluginNode*>> prototypes;
    for (const auto& [key, index] : classes)
        if (PluginNode* node = PluginNode::FindChild(root, key))
            prototypes.emplace_back(key, node);
    for (const auto& [key, node] : prototypes)
        for (const auto& attribute : AttributesOf(node->GetClassIndex()))
            if (attribute->elementSize != 0)
                manager->BindAttribute(key.c_str(), *attribute);
    for (const auto& [key, node] : prototypes) {
        const auto& methods = MethodsOf(node->GetClassIndex());
        for (const auto& method : methods)
            manager->BindMethod(key.c_str(), *method);
        const bool declares = !methods.empty() || !AttributesOf(node->GetClassIndex()).empty();
        if (declares && node->GetNodeKind() == KIND_PLUGIN)
            manager->BindSingleton(key.c_str(), node->Create());
    }
}

void ScriptManager::RunInContext(const char* text, PluginNode* object)
{
    ScriptManager* manager = Instance();
    if (object && manager)
        manager->DoString(text, object, false, 0.0f);
}

void ScriptManager::SetStartupScript(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_startupLock);
    g_startupScript = name;
}

std::string ScriptManager::TakeStartupScript()
{
    std::lock_guard<std::mutex> lock(g_startupLock);
    std::string name;
    // Swapping with an empty string clears the name, so a second call answers empty and the
    // startup script runs once each time it is set.
    name.swap(g_startupScript);
    return name;
}

SValue ScriptManager::Run_f(int argc, SValue* argv)
{
    // A missing or unknown name answers 0 and runs nothing; 1 means that the run was asked for,
    // not that it has finished. A second argument that is no object is ignored, so a number there
    // gives a run without a context.
    Script* script = argc >= 1 ? FindScript(argv[0].ToStdString().c_str()) : nullptr;
    if (!script)
        return SValue(int32_t(0));
    Execute(script, argc >= 2 && IsObject(argv[1]) ? AsNode(argv[1]) : nullptr, 0.0f);
    return SValue(int32_t(1));
}

SValue ScriptManager::DoString_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue(int32_t(0));
    PluginNode* context = argc >= 2 && IsObject(argv[1]) ? AsNode(argv[1]) : nullptr;
    DoString(argv[0].ToStdString().c_str(), context, false, 0.0f);
    return SValue(int32_t(1));
}

SValue ScriptManager::DoFile_f(int argc, SValue* argv)
{
    if (argc != 1)
        return SValue(int32_t(0));
    DoFile(argv[0].ToStdString().c_str());
    return SValue(int32_t(1));
}

SValue ScriptManager::Sleep_f(int argc, SValue* argv)
{
    if (argc != 1)
        return SValue(int32_t(0));
    return SValue(int32_t(Sleep(argv[0].ToFloat())));
}

ScriptManager_INotifyExecute::ScriptManager_INotifyExecute(Script* script) : script_(script)
{
    // The script must outlive the load, since both Notify and the destructor hand it to
    // FinishWaitingRuns.
    script_->AddRef();
}

ScriptManager_INotifyExecute::~ScriptManager_INotifyExecute()
{
    // Passing false releases the contexts of runs that would otherwise stay in the map with no
    // notice to finish them.
    if (!notified_)
        if (ScriptManager* manager = ScriptManager::Instance())
            manager->FinishWaitingRuns(script_, false);
    // Comes last because the call above still uses the script.
    script_->Release();
}

void ScriptManager_INotifyExecute::Notify(uint32_t)
{
    // Set before the runs start, for the destructor's sake: a script run here may queue the same
    // resource again, and a destructor that saw false would drop those new runs.
    notified_ = true;
    if (ScriptManager* manager = ScriptManager::Instance())
        manager->FinishWaitingRuns(script_, true);
    // Has to be the last step, and needs a notice made with new, as Execute makes it.
    delete this;
}

} // namespace Tessaly
