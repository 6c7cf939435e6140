// Ground movement: 200 characters with controllers walking among 100 static boxes on a 256 x 256
// terrain, 300 frames of 1/30 s, each frame the physics manager's update (step and after-step
// pass), every controller's update and 200 UpdateCharacterMovement calls written back; against
// raw Box2D stepping 200 unit-mass circles among the same boxes and raw Bullet casting each
// circle's downward ray onto the same heightfield. Then 20,000 ground probes through
// RaycastClosest against Bullet's rayTest on the same world. Prints both ratios, and how many
// allocations 200 UpdateCharacterMovement calls make (counted where malloc can be interposed,
// i.e. not under AddressSanitizer).
#include "engine/physics/PhysicBodyBullet.h"
#include "engine/physics/PhysicCharacterBullet.h"
#include "engine/physics/PhysicManagerBullet.h"
#include "engine/physics/PhysicRigidBody.h"
#include "engine/physics/PhysicStepping.h"
#include "engine/resource/Actor.h"
#include "engine/resource/IXML.h"
#include "engine/resource/Resource.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/characters/Character.h"
#include "game/world/Map.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <box2d/box2d.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Tessaly;

#include "bench/AllocationCounter.h"
#include "bench/BenchShort.h"

namespace {

constexpr int kCharacters = 200;
constexpr int kBoxes = 100;
const int kFrames = BenchShort::Count(300, 10);
constexpr int kProbes = 20000;
const int kRounds = BenchShort::Count(3, 1);
constexpr float kFrame = 1.0f / 30.0f;
constexpr int kCells = 256;

using Clock = std::chrono::steady_clock;

// Installed as the frame time source, so the managed side advances by the same fixed 1/30 s as the
// raw side, however long a frame really takes.
double FrameTime()
{
    return kFrame;
}

// Characters on a 20 x 10 grid 8 units apart, boxes between them.
Vector3 CharacterPlace(int i)
{
    // Runs from (-76, -36) for character 0 to (76, 36) for character 199, in x and z.
    return {float(i % 20) * 8.0f - 76.0f, 0.0f, float(i / 20) * 8.0f - 36.0f};
}
// Boxes stand midway between character columns and rows: box 0 at (-72, -32) is 4 units from
// character 0 on both axes. The centre height of 1 rests a box 2 units high on the ground at 0.
Vector3 BoxPlace(int i)
{
    return {float(i % 10) * 16.0f - 72.0f, 1.0f, float(i / 10) * 8.0f - 32.0f};
}
// Each character walks a slow circle of its own phase.
Vector2 Velocity(int i, int frame)
{
    // The angle grows by 0.05 a frame, or 1.5 radians a second, so at speed 3 an unhindered path
    // has a radius of 2 units and closes after about 126 frames.
    const float angle = float(frame) * 0.05f + float(i);
    return {3.0f * std::cos(angle), 3.0f * std::sin(angle)};
}

// The engine side of the comparison: a plugin tree, the two physics resources all entities share,
// and a flat map. One tree serves every round, while ManagedRun makes and deletes its own
// entities.
struct ManagedTree {
    ManagedTree()
    {
        root = new Plugins();
        RegisterPlugin<IXML>(root);
        RegisterPlugin<PhysicManager>(root);
        physics = RegisterPlugin<PhysicManagerBullet>(root);
        RegisterPlugin<Actor>(root);
        RegisterPlugin<Map>(root);
        RegisterPlugin<Character>(root);
        // Its update closes the profiler's frame, as the main loop does each frame.
        profiler = RegisterPlugin<Profiler>(root);
        // Follows the last registration, so the table is built with all the types above in place,
        // and comes before the plugins start.
        TypeCompatibilityTable::Build();
        root->PreInit();
        root->Start();
        root->onAllPluginsInit();
        Resource::SetFrameTimeSource(&FrameTime);
        // The sizes here must agree with RawWorld for the ratio to mean anything: a width of 1
        // matches the circle radius of 0.5, and group 8 matches the circles' category bits.
        walker = static_cast<PhysicCharacter*>(physics->GetOrCreate("PhysicCharacter", "bench/walker"));
        walker->InitSize = {1.0f, 2.0f, 1.0f};
        walker->ColGroup = 8;
        obstacle = static_cast<PhysicBody*>(physics->GetOrCreate("PhysicBody", "bench/obstacle"));
        obstacle->Mass = 0.0f;
        // Full extents, where RawWorld's boxes take half extents of 1.
        obstacle->InitSize = {2.0f, 2.0f, 2.0f};
        map = static_cast<Map*>(Plugins::CreateByTypeKey("Map"));
        Scriptable::SetAttributeValue(SValue(Vector2{float(kCells), float(kCells)}), map, "Size", 0);
        Scriptable::SetAttributeValue(SValue(true), physics, "Enabled", 0);
        // No height file: a flat terrain with its heightfield body.
        map->GetTerrain()->Build();
        map->GetTerrain()->Update();
    }
    ~ManagedTree()
    {
        // The map goes first, while the physics manager that its terrain body was made for is
        // still running; the tree is then stopped and taken down.
        map->Delete();
        root->Stop();
        root->Uninit();
        root->onAllPluginsUninit();
        root->Delete();
        Resource::SetFrameTimeSource(nullptr);
    }

    Plugins* root = nullptr;
    PhysicManagerBullet* physics = nullptr;
    Profiler* profiler = nullptr;
    PhysicCharacter* walker = nullptr;
    PhysicBody* obstacle = nullptr;
    Map* map = nullptr;
};

// Entities in no scene, marked as in one and as loaded, so that their instances step.
template <typename T>
T* MakeEntity(const Vector3& place)
{
    auto* entity = static_cast<T*>(Plugins::CreateByTypeKey(T::StaticTypeKey()));
    entity->SetPosition(place);
    // Brings the transform up to the new position before the caller marks the entity dirty.
    entity->UpdateTransform();
    entity->m_inScene = true;
    return entity;
}

// The time of the frame loop alone, and the most allocations seen in one counted frame, or -1
// where none were counted.
struct ManagedResult {
    double seconds;
    long allocations;
};

// Builds the entities, times the frames and removes the entities again. Only the frame loop lies
// between the two clock readings, so creation and teardown do not enter the ratio.
ManagedResult ManagedRun(ManagedTree& tree)
{
    std::vector<Actor*> boxes;
    for (int i = 0; i < kBoxes; ++i) {
        Actor* box = MakeEntity<Actor>(BoxPlace(i));
        box->SetResource(tree.obstacle);
        box->MarkDirty();
        boxes.push_back(box);
    }
    std::vector<Character*> characters;
    for (int i = 0; i < kCharacters; ++i) {
        Character* character = MakeEntity<Character>(CharacterPlace(i));
        // Set through the attribute by name, with the shared walker passed as a Scriptable, and
        // before the character is marked dirty.
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(tree.walker)), character, "PhysicBody", 0);
        character->MarkDirty();
        characters.push_back(character);
    }
    long allocations = -1;
    const Clock::time_point start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        tree.profiler->Update();
        tree.physics->Update();
        for (int i = 0; i < kCharacters; ++i)
            characters[std::size_t(i)]->Update();
#ifdef TESSALY_COUNT_ALLOCATIONS
        // Ten frames in the middle of the run: the steady state.
        const bool count = frame >= kFrames / 2 && frame < kFrames / 2 + 10;
        if (count) {
            // Reset before counting is switched on, so the figure holds this frame's movement
            // calls and not the physics or controller updates before them.
            g_allocations.store(0);
            g_counting.store(true);
        }
#endif
        for (int i = 0; i < kCharacters; ++i) {
            Character* character = characters[std::size_t(i)];
            const Vector3 p = Map::UpdateCharacterMovement(tree.map, character, Velocity(i, frame), 1.0f);
            // Written back so that the next frame's movement starts from this result.
            character->Pos = p;
        }
#ifdef TESSALY_COUNT_ALLOCATIONS
        if (count) {
            g_counting.store(false);
            // Keeps the worst frame, so a single frame that allocates is not averaged away.
            allocations = std::max(allocations, g_allocations.load());
        }
#endif
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  managed: first character ends at (%.2f, %.2f, %.2f)\n", characters[0]->Pos.x,
                characters[0]->Pos.y, characters[0]->Pos.z);
    for (Character* character : characters) {
        // Each character leaves the map's register and the scene before it is deleted. The next
        // round then starts from the same empty tree.
        Map::UnregisterGameActor(character);
        character->OnRemoveFromScene();
        character->Delete();
    }
    for (Actor* box : boxes) {
        box->OnRemoveFromScene();
        box->Delete();
    }
    return {seconds, allocations};
}

// The same world by hand: the Box2D circles and boxes, the Bullet heightfield and boxes.
struct RawWorld {
    // Sets up 257 x 257 zero heights, the Bullet world with ground and boxes, and the Box2D plane
    // with boxes and circles. Box2D's y axis carries the world's z throughout.
    RawWorld() : heights(std::size_t(kCells + 1) * (kCells + 1), 0.0f)
    {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 4096;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
        configuration = std::make_unique<btDefaultCollisionConfiguration>(info);
        dispatcher = std::make_unique<btCollisionDispatcher>(configuration.get());
        broadphase = std::make_unique<btAxisSweep3>(btVector3(-10000, -10000, -10000), btVector3(10000, 10000, 10000),
                                                    16384);
        solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                                          configuration.get());
        // Bullet centres a heightfield on the middle of its height range, so the symmetric -32 to
        // 32 keeps height 0 at y = 0. The shape keeps a pointer to the heights and does not copy
        // them.
        ground = std::make_unique<btHeightfieldTerrainShape>(kCells + 1, kCells + 1, heights.data(), 1.0f, -32.0f,
                                                             32.0f, 1, PHY_FLOAT, false);
        groundBody = std::make_unique<btRigidBody>(0.0f, nullptr, ground.get());
        // Group 129 is 128 + 1, and the 128 bit is what RawProbe's mask looks for. The boxes below
        // are in group 1 alone, so the probe passes through them and meets just the ground.
        world->addRigidBody(groundBody.get(), 129, 122);
        boxShape = std::make_unique<btBoxShape>(btVector3(1.0f, 1.0f, 1.0f));
        b2PolygonShape planarBox;
        planarBox.SetAsBox(1.0f, 1.0f);
        for (int i = 0; i < kBoxes; ++i) {
            const Vector3 place = BoxPlace(i);
            boxes.push_back(std::make_unique<btRigidBody>(0.0f, nullptr, boxShape.get()));
            // Placed before it is added, so the world takes it in at its final position.
            boxes.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(place.x, place.y, place.z)));
            world->addRigidBody(boxes.back().get(), 1, 255);
            b2BodyDef definition;
            definition.position.Set(place.x, place.z);
            // CreateFixture clones the shape, so one local polygon serves all the boxes; the
            // circle below is shared in the same way.
            planar.CreateBody(&definition)->CreateFixture(&planarBox, 0.0f);
        }
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        b2FixtureDef fixture;
        fixture.shape = &circle;
        fixture.filter.categoryBits = 8;
        for (int i = 0; i < kCharacters; ++i) {
            const Vector3 place = CharacterPlace(i);
            b2BodyDef definition;
            definition.type = b2_dynamicBody;
            definition.position.Set(place.x, place.z);
            b2Body* body = planar.CreateBody(&definition);
            body->CreateFixture(&fixture);
            // Sets the mass outright, as the fixture has no density to derive it from. The inertia
            // 0.125 is that of a solid disc: 1 * 0.5 * 0.5 / 2.
            b2MassData mass{1.0f, b2Vec2(0.0f, 0.0f), 0.125f};
            body->SetMassData(&mass);
            circles.push_back(body);
        }
    }
    // The bodies are declared after the world and so are destroyed before it. Taking them out here
    // keeps the world's own destructor from visiting freed bodies.
    ~RawWorld()
    {
        for (auto& box : boxes)
            world->removeRigidBody(box.get());
        world->removeRigidBody(groundBody.get());
    }

    // Members are destroyed in reverse order, so the heights outlive the shape that points at
    // them, and the world goes before the solver, broadphase, dispatcher and configuration it
    // uses. Keep this order when adding members.
    std::vector<float> heights;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::unique_ptr<btHeightfieldTerrainShape> ground;
    std::unique_ptr<btRigidBody> groundBody;
    std::unique_ptr<btBoxShape> boxShape;
    std::vector<std::unique_ptr<btRigidBody>> boxes;
    // No gravity: the plane is the ground seen from above, and heights come from the ray.
    b2World planar{b2Vec2(0.0f, 0.0f)};
    // Not owned; the bodies belong to the Box2D world.
    std::vector<b2Body*> circles;
};

// Height of the ground under a point, from a vertical ray between y = 1000 and y = -1000. A miss
// returns 0.
float RawProbe(btCollisionWorld& world, float x, float z)
{
    btCollisionWorld::ClosestRayResultCallback ray(btVector3(x, 1000.0f, z), btVector3(x, -1000.0f, z));
    // Both directions of the filter must pass. Ground group 129 & 128 is nonzero, and -8 & the
    // ground's mask 122 gives 120, so the ground is hit.
    ray.m_collisionFilterGroup = -8;
    ray.m_collisionFilterMask = 128;
    world.rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
    return ray.hasHit() ? ray.m_hitPointWorld.y() : 0.0f;
}

double RawRun()
{
    RawWorld raw;
    std::vector<float> positions(std::size_t(kCharacters) * 3);
    const Clock::time_point start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        // At most one substep a frame.
        raw.world->stepSimulation(kFrame, 1, kPhysicStep);
        raw.planar.Step(kFrame, 1, 1);
        for (int i = 0; i < kCharacters; ++i) {
            b2Body* body = raw.circles[std::size_t(i)];
            const Vector2 velocity = Velocity(i, frame);
            // Set after the step, so it moves the circle in the next frame; the position read
            // below is the result of this frame's step.
            body->SetLinearVelocity(b2Vec2(velocity.x, velocity.y));
            const b2Vec2 p = body->GetPosition();
            float* out = &positions[std::size_t(i) * 3];
            out[0] = p.x;
            // The probe gives the ground height, and 1 is half the walker's height of 2, so y is
            // the character's centre.
            out[1] = RawProbe(*raw.world, p.x, p.y) + 1.0f;
            out[2] = p.y;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  raw: first circle ends at (%.2f, %.2f, %.2f)\n", positions[0], positions[1], positions[2]);
    return seconds;
}

// The ground probe at scattered points: through the manager, then straight into its world.
void ProbeRun(ManagedTree& tree, double& managed, double& raw)
{
    float sum = 0.0f;
    PhysicManager::RaycastResult result;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kProbes; ++i) {
        // A grid of 200 x 100 points one unit apart, well inside the terrain: probe 12345 falls at
        // x = 145 - 100 = 45, z = 61 - 50 = 11.
        const float x = float(i % 200) - 100.0f, z = float(i / 200) - 50.0f;
        tree.physics->RaycastClosest({x, 1000.0f, z}, {x, -1000.0f, z}, -8, 128, &result, nullptr);
        sum += result.point.y;
    }
    managed = std::min(managed, std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    for (int i = 0; i < kProbes; ++i) {
        const float x = float(i % 200) - 100.0f, z = float(i / 200) - 50.0f;
        // Same points, same world and same filter values as above, so the difference is what
        // RaycastClosest adds. Summing the heights keeps the results in use, and on flat ground
        // the total stays 0.
        sum += RawProbe(*tree.physics->GetDynamicsWorld(), x, z);
    }
    raw = std::min(raw, std::chrono::duration<double>(Clock::now() - start).count());
    if (sum != 0.0f)
        std::printf("  probes met heights other than 0 (%g)\n", sum);
}

} // namespace

int main()
{
    ManagedTree tree;
    // Without the ground body the probes would have nothing to hit and the timings would compare
    // nothing useful, so the run ends here.
    if (!tree.map->GetTerrain()->physicBodyReady.load()) {
        std::printf("the terrain's heightfield did not enter the world\n");
        return 1;
    }
    double managed = 1e30, raw = 1e30, probeManaged = 1e30, probeRaw = 1e30;
    long allocations = -1;
    for (int round = 0; round < kRounds; ++round) {
        const ManagedResult result = ManagedRun(tree);
        managed = std::min(managed, result.seconds);
        // Times keep their minimum over the rounds but allocations their maximum, and -1 survives
        // only if no round counted.
        allocations = std::max(allocations, result.allocations);
        raw = std::min(raw, RawRun());
        ProbeRun(tree, probeManaged, probeRaw);
    }
    std::printf("%d characters among %d boxes, %d frames: managed %.1f ms, raw Box2D and Bullet %.1f ms, ratio %.3f\n",
                kCharacters, kBoxes, kFrames, managed * 1e3, raw * 1e3, managed / raw);
    std::printf("%d ground probes: RaycastClosest %.2f ms, rayTest %.2f ms, ratio %.3f\n", kProbes,
                probeManaged * 1e3, probeRaw * 1e3, probeManaged / probeRaw);
    if (allocations < 0)
        std::printf("allocations in a frame's %d UpdateCharacterMovement calls: not counted in this build\n",
                    kCharacters);
    else
        std::printf("allocations in a frame's %d UpdateCharacterMovement calls (the most of 10 frames): %ld\n",
                    kCharacters, allocations);
    // Only a positive allocation count fails the run. Zero and the uncounted -1 both exit 0, and
    // the ratios are printed without affecting the result.
    return allocations > 0 ? 1 : 0;
}
