/*
 * Hands the master script's text to the script manager; without a Script as master or without a
 * manager, nothing runs.
 */
#include "engine/script/ScriptInstance.h"

#include "engine/script/Script.h"
#include "engine/script/ScriptManager.h"

namespace Tessaly {

void ScriptInstanceLUA::Run()
{
    auto* script = dynamic_cast<Script*>(GetMaster());
    ScriptManager* manager = ScriptManager::Instance();
    if (script && manager)
        manager->DoString(script->GetText().c_str(), GetOwner(), false, 0.0f);
}

} // namespace Tessaly
