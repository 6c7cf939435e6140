#include "game/session/GamePhysics.h"

#include "engine/physics/CollisionGroups.h"
#include "engine/physics/PhysicManager.h"
#include "engine/runtime/plugins/Plugins.h"

#include <string>

using namespace Tessaly;

namespace GamePhysics {
namespace {

PhysicManager* Manager()
{
    return dynamic_cast<PhysicManager*>(Plugins::FindRegistered("PhysicManager"));
}

// Switches of a program without a physics manager (or one that does not declare them) are kept
// here, so that the session's steps that test them still run in order.
struct KeptSwitches {
    bool Enabled = false;
    bool MultiThreaded = false;
    bool Paused = false;
};
KeptSwitches g_kept;

bool& Kept(const char* name)
{
    const std::string key = name;
    return key == "Enabled" ? g_kept.Enabled : key == "MultiThreaded" ? g_kept.MultiThreaded : g_kept.Paused;
}

// Written through the attribute, so that its change callback applies it.
void SetSwitch(const char* name, bool value)
{
    PhysicManager* manager = Manager();
    if (manager && Scriptable::FindAttribute(manager, name))
        Scriptable::SetAttributeValue(SValue(value), manager, name, 0);
    else
        Kept(name) = value;
}

bool GetSwitch(const char* name)
{
    PhysicManager* manager = Manager();
    if (manager && Scriptable::FindAttribute(manager, name))
        return Scriptable::GetAttributeValue(manager, name, 0).ToBool();
    return Kept(name);
}

} // namespace

void SetEnabled(bool enabled)
{
    SetSwitch("Enabled", enabled);
}

bool IsEnabled()
{
    return GetSwitch("Enabled");
}

void SetMultiThreaded(bool multiThreaded)
{
    SetSwitch("MultiThreaded", multiThreaded);
}

bool IsMultiThreaded()
{
    return GetSwitch("MultiThreaded");
}

void SetPaused(bool paused)
{
    SetSwitch("Paused", paused);
}

bool IsPaused()
{
    return GetSwitch("Paused");
}

bool IsIdle()
{
    PhysicManager* manager = Manager();
    return !manager || manager->IsIdle();
}

void AddCollisionGroup(const char* name)
{
    Tessaly::AddCollisionGroup(name);
}

} // namespace GamePhysics
