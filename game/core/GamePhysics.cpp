/*
 * Reads and writes the physics switches as attributes of the "PhysicManager" node under the plugin
 * root. The setters and their matching getters go through SetSwitch and GetSwitch, which turn to
 * g_kept when the manager or the attribute is absent.
 */
#include "game/core/GamePhysics.h"

#include "engine/runtime/Plugins.h"

#include <string>

using namespace Tessaly;

namespace GamePhysics {
namespace {

PluginNode* Manager()
{
    Plugins* root = Plugins::Root();
    return root ? PluginNode::FindChild(root, "PhysicManager") : nullptr;
}

// Switches of a manager that does not declare them are kept here, so that the session's steps
// that test them still run in order.
struct KeptSwitches {
    bool Enabled = false;
    bool MultiThreaded = false;
    bool Paused = false;
};
KeptSwitches g_kept;

bool& Kept(const char* name)
{
    const std::string key = name;
    // Any name besides "Enabled" and "MultiThreaded" lands on Paused, so a further switch needs
    // its own case here.
    return key == "Enabled" ? g_kept.Enabled : key == "MultiThreaded" ? g_kept.MultiThreaded : g_kept.Paused;
}

void SetSwitch(const char* name, bool value)
{
    PluginNode* manager = Manager();
    if (manager && Scriptable::FindAttribute(manager, name))
        Scriptable::SetAttributeValue(SValue(value), manager, name, 0);
    else
        Kept(name) = value;
}

bool GetSwitch(const char* name)
{
    PluginNode* manager = Manager();
    // The test is repeated on each call: once a manager declares the attribute, its value is read
    // and the kept one no longer counts.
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
    return true;
}

void AddCollisionGroup(const char* name)
{
    (void)name;
}

} // namespace GamePhysics
