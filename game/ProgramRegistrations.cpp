/*
 * Gathers the rows of the engine's subsystems, the game world, the game core and the actions in
 * one registration object, and installs the host through which the renderer reaches its script.
 * The command line is passed on to the console's registration alone.
 */
#include "game/ProgramRegistrations.h"

#include "engine/asset/AssetRegistrations.h"
#include "engine/audio/AudioRegistrations.h"
#include "engine/font/FontRegistrations.h"
#include "engine/model/ModelRegistrations.h"
#include "engine/gui/GUIRegistrations.h"
#include "engine/physics/PhysicsRegistrations.h"
#include "engine/render/RenderRegistrations.h"
#include "engine/resource/DataResourceRegistrations.h"
#include "engine/resource/EntityRegistrations.h"
#include "engine/resource/ResourceRegistrations.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/RuntimeRegistrations.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptRegistrations.h"
#include "engine/script/ScriptRenderHost.h"
#include "game/actions/ActionRegistrations.h"
#include "game/session/CoreRegistrations.h"
#include "game/world/WorldRegistrations.h"

void AddProgramRegistrations(Tessaly::StartupRegistration& registration, const char* commandLine)
{
    Tessaly::AddRuntimeRegistrations(registration);
    Tessaly::AddResourceRegistrations(registration);
    Tessaly::AddAssetRegistrations(registration);
    Tessaly::AddModelRegistrations(registration);
    // These rows only store function pointers; the script classes are registered when those are
    // called, not here.
    Tessaly::AddScriptRegistrations(registration);
    Tessaly::AddEntityRegistrations(registration);
    Tessaly::AddPhysicsRegistrations(registration);
    Tessaly::AddDataResourceRegistrations(registration);
    Tessaly::AddConsoleRegistration(registration, commandLine);
    Tessaly::AddRenderRegistrations(registration);
    Tessaly::AddAudioRegistrations(registration);
    Tessaly::AddFontRegistrations(registration);
    Tessaly::AddGUIRegistrations(registration);
    AddWorldRegistrations(registration);
    // The renderer finds and runs its render script through the script manager.
    static Tessaly::ScriptRenderHost renderScripts;
    // The host is static because its address is handed over and must stay valid after this
    // function returns. It can be installed before a script manager exists, since it looks the
    // manager up on each acquire and run.
    Tessaly::SetRenderScriptHost(&renderScripts);
    AddGameCoreRegistrations(registration);
    AddActionRegistrations(registration);
}
