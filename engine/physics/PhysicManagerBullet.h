// The physics back end over Bullet and Box2D, registered under "PhysicManager" in place of the
// base. It keeps a Bullet discrete dynamics world for three-dimensional collision and a Box2D
// world without gravity in the ground plane (Box2D x = world x, Box2D y = world z, Box2D angle =
// minus the world yaw), the ordered list of registered bodies, and the mesh-shape cache. Both worlds
// step once per frame in fixed 1/30 s steps (PlanPhysicStep), on the main thread or, with
// "MultiThreaded", on a render task; the after-step pass always runs on the main thread.
//
// Plug-in calls come from the main thread, but for AddBody, which a loader thread may call for the
// bodies it makes while the main thread switches physics off or on; the step task's Run runs on its
// own thread. The manager lock serialises stepping, the after-step pass, the body list and every
// world change; a body's own entry lock (WorldObjects.h), taken before the manager lock, makes
// each of its moves into or out of the worlds one step.
#pragma once
#include "engine/physics/MeshShapeCache.h"
#include "engine/physics/PhysicManager.h"
#include "engine/physics/PhysicStepping.h"
#include "engine/runtime/threads/IRendererTask.h"
#include "platform/Thread.h"

#include <memory>

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class b2World;

namespace Tessaly {

class PhysicManagerBullet : public PhysicManager {
    TESSALY_CLASS_AS(PhysicManagerBullet, "PhysicManager")

public:
    class IMultiThreadedPhysics;

    PhysicManagerBullet();
    // Ends the step task, frees the worlds that are left (the Box2D world goes with the manager).
    ~PhysicManagerBullet() override;
    // The back end of the process, or null.
    static PhysicManagerBullet* Instance();

    const char* GetTypeName() const override { return "PhysicManagerBullet"; }
    void RegisterMembers(const char* key) override;
    // Registers the Bullet classes under the base's seven keys.
    void RegisterPlugins() override;
    // Builds both worlds under the manager lock, then the resource-manager step.
    void onAllPluginsInit() override;
    // The resource-manager update; while enabled, one step (unless paused or stepped by the task)
    // and the after-step pass of every body in list order, under the lock.
    void Update() override;
    // Ends the step task, takes every body out (the list stays), frees the Bullet world objects.
    void Uninit() override;

    // Takes every registered body out of the worlds and off the list.
    void RemoveAllBodies() override;
    // A change puts every listed body into the worlds, or takes it out (on a copy of the list,
    // outside the lock); the same value again does nothing.
    void SetEnabled(bool enabled) override;
    // Lists the body once and calls its SetInWorld with the enabled state, also when it was already
    // listed; again with the new state when SetEnabled switched it meanwhile. Any thread.
    void AddBody(IPhysicBody* body) override;
    // SetInWorld(false), then the body leaves the list.
    void RemoveBody(IPhysicBody* body) override;

    // The ray casts and the area query over both worlds (PhysicQueries.cpp). Group and mask are
    // 16-bit words. The casts answer none (an empty list, the result's hit false) while "Enabled"
    // is false or "DisableRaycasts" is set; Query2D answers whatever those say. A 2D cast whose
    // ends are equal meets nothing; a box whose lower corner lies above its upper one holds
    // nothing.
    PluginNode* RaycastClosest2D(const Vector2& from, const Vector2& to, int group, int mask, RaycastResult* result,
                                 PluginNode* ignore) override;
    std::vector<uint32_t> RaycastMulti2D(const Vector2& from, const Vector2& to, int group, int mask,
                                         PluginNode* ignore) override;
    PluginNode* RaycastClosest(const Vector3& from, const Vector3& to, int group, int mask, RaycastResult* result,
                               PluginNode* ignore) override;
    std::vector<uint32_t> RaycastMulti(const Vector3& from, const Vector3& to, int group, int mask,
                                       PluginNode* ignore) override;
    std::vector<PluginNode*> Query2D(const Vector2& lower, const Vector2& upper, int group, int mask) override;

    // "MultiThreaded": true makes the step task and hands it to the render-task host, false ends
    // it. The same value again does nothing.
    void SetMultiThreadedCB(const SValue& value, int index);

    // Steps both worlds once by the plan for `dt` with the carry and step limit given; the caller
    // holds the lock. Answers the plan it ran.
    PhysicStepPlan Step(float dt, float& carry, int limit);

    btDiscreteDynamicsWorld* GetDynamicsWorld() const { return dynamicsWorld_; }
    b2World* GetBox2DWorld() const { return box2dWorld_.get(); }
    btDefaultCollisionConfiguration* GetCollisionConfiguration() const { return collisionConfiguration_; }
    MeshShapeCache& GetMeshShapeCache() { return meshShapes_; }
    // The registered bodies in order, copied under the lock.
    std::vector<IPhysicBody*> GetBodies();
    // The main-thread carry, and the plan of the last main-thread step.
    float GetStepCarry() const { return stepCarry_; }
    const PhysicStepPlan& GetLastStep() const { return lastStep_; }
    // The step task while "MultiThreaded" runs one, or null.
    IMultiThreadedPhysics* GetStepTask() const { return stepTask_; }

    bool BulletDebug = false;
    bool B2Debug = false;
    bool MultiThreaded = false;

private:
    void CreateWorlds();
    void DeleteBulletWorld();
    void EndStepTask();
    // The frame delta: the application's scaled delta in seconds.
    static float FrameDelta();

    btDefaultCollisionConfiguration* collisionConfiguration_ = nullptr;
    btCollisionDispatcher* dispatcher_ = nullptr;
    btBroadphaseInterface* broadphase_ = nullptr;
    btSequentialImpulseConstraintSolver* solver_ = nullptr;
    btDiscreteDynamicsWorld* dynamicsWorld_ = nullptr;
    std::unique_ptr<b2World> box2dWorld_;
    // Guarded by the manager lock.
    std::vector<IPhysicBody*> bodies_;
    MeshShapeCache meshShapes_{*this};
    float stepCarry_ = 0.0f;
    PhysicStepPlan lastStep_;
    IMultiThreadedPhysics* stepTask_ = nullptr;
    // The frame delta of the main thread's last Update, for the step task.
    std::atomic<float> taskFrameDelta_{0.0f};
};

// The step task: woken once per frame by its host, it steps both worlds with its own carry and
// up to 10 Box2D steps while the manager is enabled and not paused. It runs no after-step pass.
class PhysicManagerBullet::IMultiThreadedPhysics : public IRendererTask {
public:
    explicit IMultiThreadedPhysics(PhysicManagerBullet* manager) : manager_(manager) {}
    void Run() override;
    // Passes run so far, and the plan of the last one; read after the host has joined the task.
    int GetPassCount() const { return passes_.load(); }
    // The thread of the last pass that stepped.
    uint32_t GetStepThread() const { return stepThread_.load(); }

private:
    PhysicManagerBullet* manager_;
    float stepCarry_ = 0.0f;
    std::atomic<int> passes_{0};
    std::atomic<uint32_t> stepThread_{0};
};

} // namespace Tessaly
