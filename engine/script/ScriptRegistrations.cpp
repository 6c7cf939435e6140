#include "engine/script/ScriptRegistrations.h"

#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptKernel.h"
#include "engine/script/ScriptManagerLUA.h"

namespace Tessaly {
namespace {

// The Lua manager takes the base manager's place; it runs every node's named scripts and binds
// the classes to scripts once their members are declared.
PluginNode* RegisterScriptManagerLUA(PluginNode* parent)
{
    ScriptManagerLUA* manager = RegisterPlugin<ScriptManagerLUA>(parent);
    if (manager) {
        SetScriptRunner(manager);
        SetScriptBindingHook(&ScriptManager::RegisterScriptTypes);
    }
    return manager;
}

} // namespace

void AddScriptRegistrations(StartupRegistration& registration)
{
    registration.Add({RegistrationGroup::Engine, EngineSlot::ScriptManager, nullptr, &RegisterClass<ScriptManager>});
    registration.Add({RegistrationGroup::Engine, EngineSlot::ScriptKernel, nullptr, &RegisterClass<ScriptKernel>});
    registration.Add(
        {RegistrationGroup::Engine, EngineSlot::ScriptManagerLUA, nullptr, &RegisterScriptManagerLUA});
}

} // namespace Tessaly
