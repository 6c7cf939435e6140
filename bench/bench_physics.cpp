// 500 dynamic boxes dropped onto a floor, 600 frames of 1/60 s: through the physics manager (its
// stepping, the after-step pass and every body's sync with its entity) against raw Bullet and Box2D
// stepping the same world with the same figures and, for each box the step left active, copying its
// pose (place and rotation) and its world matrix into plain arrays: the entity a moved body places
// makes its world matrix for drawing, and a plain loop that draws its boxes needs that matrix too.
// Both step on the main thread (no step task runs here), timed in that thread's CPU time, in seven
// rounds of one run of each, the pair's order turned each round; the median of the rounds' ratios
// counts: both sides of a round meet the same state of a shared machine (a busy sibling thread of
// the core stretches CPU time too), where the fastest run of each side in turns still spread from
// 1.10 to 1.29. Prints the sides' fastest times and the ratio (goal: at most 1.15).
#include "engine/physics/PhysicBodyBullet.h"
#include "engine/physics/PhysicManagerBullet.h"
#include "engine/physics/PhysicStepping.h"
#include "engine/resource/Actor.h"
#include "engine/resource/IXML.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"

#include "RatioGoal.h"
#include "ThreadSeconds.h"

#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Tessaly;

namespace {

constexpr int kBoxes = 500;
const int kFrames = BenchShort::Count(600, 10);
constexpr float kFrame = 1.0f / 60.0f;
const int kRounds = BenchShort::Count(7, 1);

double FrameTime()
{
    return kFrame;
}

// Boxes on a 10 x 10 grid, five layers, 2 units apart, from y = 2 up.
Vector3 BoxPlace(int i)
{
    return {float(i % 10) * 2.0f - 9.0f, 2.0f + float(i / 100) * 2.0f, float((i / 10) % 10) * 2.0f - 9.0f};
}

// The tree lives for the whole program: a process builds one plug-in tree.
struct ManagedTree {
    ManagedTree()
    {
        root = new Plugins();
        RegisterPlugin<IXML>(root);
        RegisterPlugin<PhysicManager>(root);
        physics = RegisterPlugin<PhysicManagerBullet>(root);
        RegisterPlugin<Actor>(root);
        TypeCompatibilityTable::Build();
        root->PreInit();
        root->Start();
        root->onAllPluginsInit();
        Resource::SetFrameTimeSource(&FrameTime);
        box = static_cast<PhysicBody*>(physics->GetOrCreate("PhysicBody", "bench/box"));
        floorBody = static_cast<PhysicBody*>(physics->GetOrCreate("PhysicBody", "bench/floor"));
        floorBody->Mass = 0.0f;
        floorBody->InitSize = {100.0f, 1.0f, 100.0f};
    }
    ~ManagedTree()
    {
        root->Stop();
        root->Uninit();
        root->onAllPluginsUninit();
        root->Delete();
        Resource::SetFrameTimeSource(nullptr);
    }

    Plugins* root = nullptr;
    PhysicManagerBullet* physics = nullptr;
    PhysicBody* box = nullptr;
    PhysicBody* floorBody = nullptr;
};

double ManagedRun(ManagedTree& tree)
{
    PhysicManagerBullet* physics = tree.physics;
    std::vector<Actor*> actors;
    auto makeActor = [&](const Vector3& place, PhysicBody* body) {
        auto* actor = static_cast<Actor*>(Plugins::CreateByTypeKey("Actor"));
        actor->AddRef();
        actor->SetPosition(place);
        actor->UpdateTransform();
        actor->OnAddToScene();
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(body)), actor, "Resource", 0);
        // An entity steps its instances once a load has marked it; these actors are never loaded.
        actor->MarkDirty();
        actors.push_back(actor);
    };
    makeActor({0.0f, -0.5f, 0.0f}, tree.floorBody);
    for (int i = 0; i < kBoxes; ++i)
        makeActor(BoxPlace(i), tree.box);
    Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
    for (Actor* actor : actors)
        actor->Update();  // the first update after the build

    const double start = ThreadSeconds();
    for (int frame = 0; frame < kFrames; ++frame) {
        physics->Update();
        for (Actor* actor : actors)
            actor->Update();
    }
    const double seconds = ThreadSeconds() - start;
    std::printf("  managed: last box ends at y = %.3f\n", actors.back()->Pos.y);

    Scriptable::SetAttributeValue(SValue(false), physics, "Enabled", 0);
    for (Actor* actor : actors) {
        actor->OnRemoveFromScene();
        actor->Release();
        actor->Delete();  // the creation's reference
    }
    return seconds;
}

// The raw worlds live for the whole program too, as the manager's do: every round puts the bodies
// in and takes them out again in the manager's order, so that each round steps the same world.
// (Bullet hands out broadphase handles from a free list, so a round's pairs, and with them the way
// the stacks fall, depend on the rounds before it.)
struct RawWorlds {
    RawWorlds()
        : configuration(Configuration()),
          dispatcher(&configuration),
          broadphase(btVector3(-10000, -10000, -10000), btVector3(10000, 10000, 10000), 16384),
          world(&dispatcher, &broadphase, &solver, &configuration),
          planar(b2Vec2(0.0f, 0.0f))
    {
        world.getSolverInfo().m_numIterations = 4;
        world.getSolverInfo().m_solverMode = SOLVER_USE_WARMSTARTING | SOLVER_SIMD;
        world.setGravity(btVector3(0, -10, 0));
    }
    static btDefaultCollisionConstructionInfo Configuration()
    {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 4096;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
        return info;
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btAxisSweep3 broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    b2World planar;
};

double RawRun(RawWorlds& worlds)
{
    btDiscreteDynamicsWorld& world = worlds.world;
    btBoxShape floorShape(btVector3(50.0f, 0.5f, 50.0f));
    btRigidBody floorBody(0.0f, nullptr, &floorShape);
    floorBody.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, -0.5f, 0.0f)));
    world.addRigidBody(&floorBody, 1, 255);
    b2BodyDef floorDefinition;
    floorDefinition.position.Set(0.0f, 0.0f);
    b2PolygonShape floorPlanar;
    floorPlanar.SetAsBox(50.0f, 50.0f);
    b2Body* floorPlanarBody = worlds.planar.CreateBody(&floorDefinition);
    floorPlanarBody->CreateFixture(&floorPlanar, 0.0f);

    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> boxes;
    btVector3 inertia;
    for (int i = 0; i < kBoxes; ++i) {
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
        shapes.back()->calculateLocalInertia(1.0f, inertia);
        boxes.push_back(std::make_unique<btRigidBody>(1.0f, nullptr, shapes.back().get(), inertia));
        const Vector3 place = BoxPlace(i);
        boxes.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(place.x, place.y, place.z)));
        world.addRigidBody(boxes.back().get(), 1, 255);
    }
    std::vector<float> poses(std::size_t(kBoxes) * 7);
    std::vector<btScalar> matrices(std::size_t(kBoxes) * 16);

    const double start = ThreadSeconds();
    float carry = 0.0f;
    for (int frame = 0; frame < kFrames; ++frame) {
        const PhysicStepPlan plan = PlanPhysicStep(kFrame, carry, kMainThreadStepLimit);
        world.stepSimulation(plan.bulletTime, 1, kPhysicStep);
        for (int i = 0; i < plan.box2dSteps; ++i)
            worlds.planar.Step(plan.box2dStep, 1, 1);
        carry = plan.carry;
        for (int i = 0; i < kBoxes; ++i) {
            if (!boxes[std::size_t(i)]->isActive())
                continue;
            const btTransform& transform = boxes[std::size_t(i)]->getWorldTransform();
            const btQuaternion rotation = transform.getRotation();
            float* pose = &poses[std::size_t(i) * 7];
            pose[0] = transform.getOrigin().x();
            pose[1] = transform.getOrigin().y();
            pose[2] = transform.getOrigin().z();
            pose[3] = rotation.x();
            pose[4] = rotation.y();
            pose[5] = rotation.z();
            pose[6] = rotation.w();
            transform.getOpenGLMatrix(&matrices[std::size_t(i) * 16]);
        }
    }
    const double seconds = ThreadSeconds() - start;
    std::printf("  raw: last box ends at y = %.3f (%.3f in its matrix)\n", poses[std::size_t(kBoxes - 1) * 7 + 1],
                double(matrices[std::size_t(kBoxes - 1) * 16 + 13]));
    // Out in the manager's order: the floor first, then the boxes.
    world.removeRigidBody(&floorBody);
    worlds.planar.DestroyBody(floorPlanarBody);
    for (auto& body : boxes)
        world.removeRigidBody(body.get());
    return seconds;
}

} // namespace

int main()
{
    ManagedTree tree;
    RawWorlds worlds;
    double managed = 1e30, raw = 1e30;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double times[2] = {0.0, 0.0};  // the manager's, the raw worlds'
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (round + turn) % 2;
            times[side] = side == 0 ? ManagedRun(tree) : RawRun(worlds);
        }
        managed = std::min(managed, times[0]);
        raw = std::min(raw, times[1]);
        ratios.push_back(times[1] > 0.0 ? times[0] / times[1] : 0.0);
    }
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
    std::printf("%d boxes, %d frames: manager %.1f ms, raw Bullet and Box2D %.1f ms (the fastest of %d rounds)\n",
                kBoxes, kFrames, managed * 1e3, raw * 1e3, kRounds);
    return ReportRatioGoal("physics manager frame / raw Bullet and Box2D (median of the rounds' ratios)",
                           ratios[ratios.size() / 2], 1.15);
}
