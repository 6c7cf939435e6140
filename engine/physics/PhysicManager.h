// The physics manager plug-in (key "PhysicManager", resource category "Physic"): an entity-resource
// manager whose resources are the physics descriptions (bodies, ...) read from
// "resources/Physic.xml". This base keeps the reflected switches, the enabled state and the
// engine's collision groups; it has no worlds, so its body and query operations do nothing and
// answer nothing. The back end (PhysicManagerBullet) takes its place in the plug-in tree under the
// same key.
//
// Every operation is called on the main thread, but for AddBody (a loader thread lists the bodies
// it makes). The manager's own lock (the resource-manager lock) is the physics lock: stepping, the
// body list, world changes, queries and the mesh-shape cache.
#pragma once
#include "engine/physics/IPhysicBody.h"
#include "engine/resource/PhysicBodies.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/math/Vector.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Tessaly {

class PhysicManager : public EntityResourceManager, public IPhysicBodies {
    TESSALY_CLASS(PhysicManager)

public:
    // The closest-hit result of a ray cast.
    struct RaycastResult {
        bool hit = false;
        Vector3 point{0.0f, 0.0f, 0.0f};
        Vector3 normal{0.0f, 0.0f, 0.0f};
    };

    // Becomes the process's physics manager.
    PhysicManager();
    // Frees the collision-group names.
    ~PhysicManager() override;
    // The physics manager of the process (the last constructed), or null.
    static PhysicManager* Instance();

    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "PhysicManagerBase"; }
    const char* GetResourceType() const override { return "Physic"; }
    bool HasResourceFile() const override { return true; }
    void RegisterMembers(const char* key) override;
    // Registers the seven physics prototypes of this base.
    void RegisterPlugins() override;
    // Once per run: "Static", "Dynamic" and "Kinematic" take bits 1, 2 and 4, then the
    // entity-resource-manager start.
    void Start() override;

    void RemoveAllBodies() override {}
    // Stores the state read by IsEnabled; the back end also moves every body in or out.
    virtual void SetEnabled(bool enabled) { enabledInEffect.store(enabled); }
    virtual bool IsEnabled() const { return enabledInEffect.load(); }
    virtual void AddBody(IPhysicBody* body) { (void)body; }
    virtual void RemoveBody(IPhysicBody* body) { (void)body; }
    // The ray casts and the area query of this base answer nothing.
    virtual PluginNode* RaycastClosest2D(const Vector2& from, const Vector2& to, int group, int mask,
                                         RaycastResult* result, PluginNode* ignore);
    virtual std::vector<uint32_t> RaycastMulti2D(const Vector2& from, const Vector2& to, int group, int mask,
                                                 PluginNode* ignore);
    virtual PluginNode* RaycastClosest(const Vector3& from, const Vector3& to, int group, int mask,
                                       RaycastResult* result, PluginNode* ignore);
    virtual std::vector<uint32_t> RaycastMulti(const Vector3& from, const Vector3& to, int group, int mask,
                                               PluginNode* ignore);
    virtual std::vector<PluginNode*> Query2D(const Vector2& lower, const Vector2& upper, int group, int mask);
    virtual bool IsIdle() const { return true; }

    // "Enabled": stores the value and calls SetEnabled with it.
    void SetEnabledCB(const SValue& value, int index);
    // "Paused": stored under the manager lock, which the stepping threads read it under.
    void SetPausedCB(const SValue& value, int index);
    bool IsPaused();

    bool Enabled = false;
    bool DisableRaycasts = false;
    bool Paused = false;
    bool Debug = false;

protected:
    // Set only by SetEnabled; stepping and the after-step pass run only while it is set.
    std::atomic<bool> enabledInEffect{false};
};

} // namespace Tessaly
