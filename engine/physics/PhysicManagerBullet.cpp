#include "engine/physics/PhysicManagerBullet.h"

#include "engine/physics/PhysicBodyBullet.h"
#include "engine/physics/PhysicCharacterBullet.h"
#include "engine/physics/PhysicGhostObjectBullet.h"
#include "engine/physics/PhysicRigidBodyBullet.h"
#include "engine/physics/StepMovedSignal.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/object/RememberingCast.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/threads/RenderTaskHost.h"
#include "platform/Thread.h"

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>

namespace Tessaly {
namespace {

constexpr int kPoolSize = 4096;
constexpr float kBroadphaseExtent = 10000.0f;
constexpr unsigned short kBroadphaseHandles = 16384;
constexpr int kSolverIterations = 4;
// Warm starting and SIMD.
constexpr int kSolverMode = SOLVER_USE_WARMSTARTING | SOLVER_SIMD;
static_assert(kSolverMode == 260);
constexpr float kGravity = -10.0f;

} // namespace

PhysicManagerBullet::PhysicManagerBullet() = default;

PhysicManagerBullet::~PhysicManagerBullet()
{
    EndStepTask();
    DeleteBulletWorld();
}

PhysicManagerBullet* PhysicManagerBullet::Instance()
{
    return RememberingCast<PhysicManagerBullet>(PhysicManager::Instance());
}

void PhysicManagerBullet::RegisterMembers(const char* key)
{
    PhysicManager::RegisterMembers(key);
    Declare(key, "BulletDebug", BulletDebug);
    Declare(key, "B2Debug", B2Debug);
    Declare(key, "MultiThreaded", MultiThreaded, &PhysicManagerBullet::SetMultiThreadedCB);
    BulletDebug = B2Debug = MultiThreaded = false;
}

void PhysicManagerBullet::RegisterPlugins()
{
    RegisterPlugin<PhysicRigidBodyBullet>(this);
    RegisterPlugin<PhysicCharacterBullet>(this);
    RegisterPlugin<PhysicCharacterBulletInstance>(this);
    RegisterPlugin<PhysicGhostObjectBullet>(this);
    RegisterPlugin<PhysicGhostObjectBulletInstance>(this);
    RegisterPlugin<PhysicBodyBullet>(this);
    RegisterPlugin<PhysicBodyBulletInstance>(this);
}

void PhysicManagerBullet::onAllPluginsInit()
{
    {
        ScopedLock hold(*this);
        CreateWorlds();
    }
    PhysicManager::onAllPluginsInit();
}

void PhysicManagerBullet::CreateWorlds()
{
    DeleteBulletWorld();
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = kPoolSize;
    info.m_defaultMaxCollisionAlgorithmPoolSize = kPoolSize;
    collisionConfiguration_ = new btDefaultCollisionConfiguration(info);
    dispatcher_ = new btCollisionDispatcher(collisionConfiguration_);
    const btVector3 extent(kBroadphaseExtent, kBroadphaseExtent, kBroadphaseExtent);
    broadphase_ = new btAxisSweep3(-extent, extent, kBroadphaseHandles, nullptr);
    solver_ = new btSequentialImpulseConstraintSolver();
    dynamicsWorld_ = new SignallingDynamicsWorld(dispatcher_, broadphase_, solver_, collisionConfiguration_);
    dynamicsWorld_->getSolverInfo().m_numIterations = kSolverIterations;
    dynamicsWorld_->getSolverInfo().m_solverMode = kSolverMode;
    dynamicsWorld_->setGravity(btVector3(0.0f, kGravity, 0.0f));
    // A Box2D world left from an earlier run has no bodies of ours any more.
    box2dWorld_ = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
}

void PhysicManagerBullet::DeleteBulletWorld()
{
    delete dynamicsWorld_;
    delete solver_;
    delete broadphase_;
    delete dispatcher_;
    delete collisionConfiguration_;
    dynamicsWorld_ = nullptr;
    solver_ = nullptr;
    broadphase_ = nullptr;
    dispatcher_ = nullptr;
    collisionConfiguration_ = nullptr;
}

float PhysicManagerBullet::FrameDelta()
{
    return float(Resource::FrameSeconds());
}

PhysicStepPlan PhysicManagerBullet::Step(float dt, float& carry, int limit)
{
    const PhysicStepPlan plan = PlanPhysicStep(dt, carry, limit);
    if (dynamicsWorld_)
        dynamicsWorld_->stepSimulation(plan.bulletTime, 1, kPhysicStep);
    if (box2dWorld_)
        for (int i = 0; i < plan.box2dSteps; ++i)
            box2dWorld_->Step(plan.box2dStep, 1, 1);
    carry = plan.carry;
    return plan;
}

void PhysicManagerBullet::Update()
{
    TESSALY_PROFILE_SCOPE("Tessaly::PhysicManagerBullet::Update");
    PhysicManager::Update();
    if (!enabledInEffect.load())
        return;
    // The step task reads the frame delta the main thread took, never the application's timer.
    const float dt = FrameDelta();
    taskFrameDelta_.store(dt);
    ScopedLock hold(*this);
    // While the step task runs, it does the stepping.
    if (!stepTask_ && !Paused)
        lastStep_ = Step(dt, stepCarry_, kMainThreadStepLimit);
    // A body's AfterStep may take bodies out or add them (the lock is re-entrant): the length is
    // read at every step.
    for (std::size_t i = 0; i < bodies_.size(); ++i)
        bodies_[i]->AfterStep();
}

void PhysicManagerBullet::Uninit()
{
    EndStepTask();
    MultiThreaded = false;
    // Not under the manager lock: a body's entry lock comes before it.
    for (IPhysicBody* body : GetBodies())
        body->SetInWorld(false);
    DeleteBulletWorld();
    // A later Start registers the engine's groups again (they keep their bits).
    PhysicManager::Uninit();
}

std::vector<IPhysicBody*> PhysicManagerBullet::GetBodies()
{
    ScopedLock hold(*this);
    return bodies_;
}

void PhysicManagerBullet::RemoveAllBodies()
{
    for (IPhysicBody* body : GetBodies())
        RemoveBody(body);
}

void PhysicManagerBullet::SetEnabled(bool enabled)
{
    if (enabled == enabledInEffect.load())
        return;
    enabledInEffect.store(enabled);
    for (IPhysicBody* body : GetBodies())
        body->SetInWorld(enabled);
}

void PhysicManagerBullet::AddBody(IPhysicBody* body)
{
    if (!body)
        return;
    {
        ScopedLock hold(*this);
        if (std::find(bodies_.begin(), bodies_.end(), body) == bodies_.end())
            bodies_.push_back(body);
    }
    // On a loader thread, SetEnabled may switch physics between the read of the state and the
    // body's move, and its own pass over the list may move the body before that: the body follows
    // the state until the state it moved by is still the one in effect.
    bool enabled = enabledInEffect.load();
    body->SetInWorld(enabled);
    while (enabled != enabledInEffect.load()) {
        enabled = !enabled;
        body->SetInWorld(enabled);
    }
}

void PhysicManagerBullet::RemoveBody(IPhysicBody* body)
{
    if (!body)
        return;
    body->SetInWorld(false);
    ScopedLock hold(*this);
    auto it = std::find(bodies_.begin(), bodies_.end(), body);
    if (it != bodies_.end())
        bodies_.erase(it);
}

void PhysicManagerBullet::SetMultiThreadedCB(const SValue& value, int)
{
    const bool multiThreaded = value.ToBool();
    if (multiThreaded == MultiThreaded)
        return;
    MultiThreaded = multiThreaded;
    if (!multiThreaded) {
        EndStepTask();
        return;
    }
    IRenderTaskHost* host = FindRenderTaskHost();
    if (!host) {
        TESSALY_LOG_ERROR("No render-task host runs the physics step task; the main thread keeps stepping");
        return;
    }
    auto* task = new IMultiThreadedPhysics(this);
    // The host owns the task from here on.
    if (host->AddRenderTask(task))
        stepTask_ = task;
    else
        delete task;
}

void PhysicManagerBullet::EndStepTask()
{
    IMultiThreadedPhysics* task = stepTask_;
    if (!task)
        return;
    stepTask_ = nullptr;
    // Not under the manager lock: the host waits for a pass that may be waiting for the lock.
    if (IRenderTaskHost* host = FindRenderTaskHost())
        host->RemoveRenderTask(task);
}

void PhysicManagerBullet::IMultiThreadedPhysics::Run()
{
    TESSALY_PROFILE_SCOPE("Tessaly::PhysicManagerBullet::SetMultiThreadedCB::IMultiThreadedPhysics::Run");
    if (!manager_->IsEnabled())
        return;
    ScopedLock hold(*manager_);
    if (manager_->Paused)
        return;
    manager_->Step(manager_->taskFrameDelta_.load(), stepCarry_, kStepTaskStepLimit);
    stepThread_.store(platform::CurrentThreadId());
    passes_.fetch_add(1);
}

} // namespace Tessaly
