/*
 * Turns the nodes the renderer holds back into scripts by a checked cast, so null or a node of
 * another type is ignored or answers false. AcquireScript and ReleaseScript must be paired, as
 * each moves the reference count and the wanted count by one.
 */
#include "engine/script/ScriptRenderHost.h"

#include "engine/script/Script.h"
#include "engine/script/ScriptManager.h"

namespace Tessaly {

namespace {

Script* AsScript(PluginNode* node)
{
    return dynamic_cast<Script*>(node);
}

} // namespace

PluginNode* ScriptRenderHost::AcquireScript(const char* name)
{
    ScriptManager* manager = ScriptManager::Instance();
    if (!manager || !name || !*name)
        return nullptr;
    Script* script = dynamic_cast<Script*>(manager->FindResource(name));
    if (!script)
        return nullptr;
    script->AddRef();
    script->AddWanted(1);
    if (script->GetLoadingState() == LS_NONE)
        script->Load();
    return script;
}

void ScriptRenderHost::ReleaseScript(PluginNode* node)
{
    Script* script = AsScript(node);
    if (!script)
        return;
    // The wanted count goes down first, because Release may give up the last reference to the
    // script.
    script->AddWanted(-1);
    script->Release();
}

bool ScriptRenderHost::IsScriptLoaded(PluginNode* node)
{
    Script* script = AsScript(node);
    if (!script || script->IsDeleted())
        return false;
    // Polling also restarts the load of a script that is back at LS_NONE.
    if (script->GetLoadingState() == LS_NONE)
        script->Load();
    return script->GetLoadingState() == LS_LOADED;
}

void ScriptRenderHost::RunScript(PluginNode* node, PluginNode* context)
{
    Script* script = AsScript(node);
    ScriptManager* manager = ScriptManager::Instance();
    if (script && manager)
        manager->Execute(script, context, 0.0f);
}

} // namespace Tessaly
