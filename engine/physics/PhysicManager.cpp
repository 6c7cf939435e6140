/*
 * Holds the process-wide physics manager with its switches, plug-in registrations and built-in
 * collision groups, and answers queries as a world with nothing in it. The constructor makes the
 * object reachable through Instance, and Start adds the groups before the inherited start. Enabled
 * changes pass through the virtual SetEnabled, where a back end can move its bodies.
 */
#include "engine/physics/PhysicManager.h"

#include "engine/physics/CollisionGroups.h"
#include "engine/physics/PhysicBody.h"
#include "engine/physics/PhysicCharacter.h"
#include "engine/physics/PhysicRigidBody.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {
namespace {

ProcessInstance<PhysicManager> g_physicManager;

} // namespace

PhysicManager::PhysicManager()
{
    g_physicManager.Set(this);
}

PhysicManager::~PhysicManager()
{
    g_physicManager.Clear(this);
    CollisionGroupRegistry::Clear();
}

PhysicManager* PhysicManager::Instance()
{
    return g_physicManager.Get();
}

void PhysicManager::RegisterMembers(const char* key)
{
    EntityResourceManager::RegisterMembers(key);
    Declare(key, "Enabled", Enabled, &PhysicManager::SetEnabledCB);
    Declare(key, "DisableRaycasts", DisableRaycasts);
    Declare(key, "Paused", Paused, &PhysicManager::SetPausedCB);
    Declare(key, "Debug", Debug);
    // Plain assignments run no callback, so enabledInEffect is not touched here.
    Enabled = DisableRaycasts = Paused = Debug = false;
}

void PhysicManager::RegisterPlugins()
{
    // The Bullet back end overrides this list without calling it.
    RegisterPlugin<PhysicRigidBody>(this);
    RegisterPlugin<PhysicCharacter>(this);
    RegisterPlugin<PhysicCharacterInstance>(this);
    RegisterPlugin<PhysicGhostObject>(this);
    RegisterPlugin<PhysicGhostObjectInstance>(this);
    RegisterPlugin<PhysicBody>(this);
    RegisterPlugin<PhysicBodyInstance>(this);
}

void PhysicManager::Start()
{
    if (IsRunning())
        return;
    // Call order gives the bits: 1, 2, then 4, so a mask of 5 means Static and Kinematic.
    AddCollisionGroup("Static");
    AddCollisionGroup("Dynamic");
    AddCollisionGroup("Kinematic");
    EntityResourceManager::Start();
}

void PhysicManager::SetEnabledCB(const SValue& value, int)
{
    Enabled = value.ToBool();
    SetEnabled(Enabled);
}

void PhysicManager::SetPausedCB(const SValue& value, int)
{
    // A pause waits for a step that is under way, since stepping holds this lock.
    ScopedLock hold(*this);
    Paused = value.ToBool();
}

bool PhysicManager::IsPaused()
{
    ScopedLock hold(*this);
    return Paused;
}

PluginNode* PhysicManager::RaycastClosest2D(const Vector2&, const Vector2&, int, int, RaycastResult* result,
                                            PluginNode*)
{
    // Point and normal keep their old values, so callers must test hit first.
    if (result)
        result->hit = false;
    return nullptr;
}

std::vector<uint32_t> PhysicManager::RaycastMulti2D(const Vector2&, const Vector2&, int, int, PluginNode*)
{
    return {};
}

PluginNode* PhysicManager::RaycastClosest(const Vector3&, const Vector3&, int, int, RaycastResult* result,
                                          PluginNode*)
{
    if (result)
        result->hit = false;
    return nullptr;
}

std::vector<uint32_t> PhysicManager::RaycastMulti(const Vector3&, const Vector3&, int, int, PluginNode*)
{
    return {};
}

std::vector<PluginNode*> PhysicManager::Query2D(const Vector2&, const Vector2&, int, int)
{
    return {};
}

} // namespace Tessaly
