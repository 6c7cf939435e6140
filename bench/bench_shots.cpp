// The shot manager on the sample level, in the program's own tree with the game session in play on
// "testlevel" (driven clock) among 100 static boxes:
//  (a) its Update with 4096 live bullets flying over the terrain, against a plain loop over arrays
//      doing the same moves, the same terrain heights and the same RaycastClosest2D calls, and
//      dropping a bullet at the same hits (goal: at most 1.25);
//  (b) its Update with every ring empty against a plain loop over 13,312 alive flags (goal: at
//      most 2);
//  (c) the allocations of Update frames while only bullets, their cases and their trails live
//      (none expected).
// Both sides run on this thread (the shot manager's Update and the physics' ray casts start no
// job), so (a) and (b) are timed in this thread's CPU time, which other processes on a loaded
// machine do not stretch.
// Prints both ratios and the allocations; exit code 1 when a goal is missed or a frame allocated.
// Run from the build folder (it reads base/).
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/ThreadSeconds.h"

#include "engine/physics/PhysicManager.h"
#include "engine/resource/Entity.h"
#include "engine/resource/Resource.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/EntryPoint.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/StartupRegistration.h"
#include "engine/script/ScriptManager.h"
#include "game/ProgramRegistrations.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"
#include "game/players/Player.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kBoxes = 100;
constexpr int kBullets = 4096;
// Frames with bullets, cases and trails; the short form too takes all 30 (its allocation check needs
// the frames where cases and trails end).
constexpr int kFrames = 30;
const int kRounds = BenchShort::Count(7, 1);
const int kEmptyFrames = BenchShort::Count(2000, 20);
constexpr uint32_t kAliveFlags = 3 * ShootManager::kBulletCapacity + 2 * ShootManager::kBeamCapacity;
constexpr double kStep = 1.0 / 60.0;
constexpr int kBulletGroup = 32;
constexpr int kEveryGroup = 0xffff;

double FixedStep()
{
    return kStep;
}

// Boxes over the level's flat part (the ramp and the plateau lie at z above 8).
std::vector<Entity*> PlaceBoxes(Plugins* root)
{
    SceneManager* scenes = SceneManager::Instance();
    std::vector<Entity*> boxes;
    for (int i = 0; i < kBoxes; ++i) {
        Entity* box = scenes->CreateActor("bench/box", "Resource = 'Adaptables/Body/Obstacle'");
        if (!box)
            break;
        box->SetPosition({-27.0f + float(i % 10) * 6.0f, 1.0f, -30.0f + float(i / 10) * 4.0f});
        boxes.push_back(box);
    }
    for (int f = 0; f < 10; ++f)
        Frame(root, kStep);
    return boxes;
}

// 4096 bullets on a 64 x 64 grid one unit above the ground, flying along +x and a little +z.
void Shoot(ShootManager& shots, Weapon& weapon, bool withCases)
{
    for (int i = 0; i < kBullets; ++i) {
        const Vector3 from{-30.0f + float(i % 64) * 0.9f, 1.0f, -30.0f + float(i / 64) * 0.55f};
        const Vector3 target{from.x + 10.0f, 1.0f, from.z + 1.0f};
        shots.AddBullet(&weapon, from, target, 1.0f, withCases ? &from : nullptr);
    }
}

// The same bullets as plain arrays.
struct PlainBullets {
    std::vector<Vector3> position;
    std::vector<Vector3> direction;
    std::vector<float> speed;
    std::vector<float> reach;
    std::vector<float> timeLeft;
    std::vector<uint8_t> alive;
};

PlainBullets CopyBullets(ShootManager& shots)
{
    PlainBullets plain;
    for (uint32_t i = 0; i < ShootManager::kBulletCapacity; ++i) {
        if (!shots.IsBulletAlive(i))
            continue;
        const ShootManager::Bullet& bullet = shots.GetBullet(i);
        plain.position.push_back(bullet.position);
        plain.direction.push_back(bullet.direction);
        plain.speed.push_back(bullet.speed);
        plain.reach.push_back(bullet.weapon->BulletSize.y);
        plain.timeLeft.push_back(bullet.timeLeft);
        plain.alive.push_back(1);
    }
    return plain;
}

// One frame of the plain loop: move, terrain height, one closest ray cast; a hit drops the bullet.
int PlainFrame(PlainBullets& plain, const Map* map, PhysicManager& physics, float dt)
{
    int hits = 0;
    const std::size_t n = plain.alive.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!plain.alive[i])
            continue;
        plain.timeLeft[i] -= dt;
        const Vector3 old = plain.position[i];
        const Vector3& d = plain.direction[i];
        const float step = plain.speed[i] * dt;
        Vector3 p{old.x + d.x * step, old.y + d.y * step, old.z + d.z * step};
        bool hit = false;
        if (Map::GetTerrainHeight(map, p.x, p.z) >= p.y) {
            p = old;
            hit = true;
        }
        PhysicManager::RaycastResult result;
        const Vector2 to{p.x + d.x * plain.reach[i], p.z + d.z * plain.reach[i]};
        PluginNode* object = physics.RaycastClosest2D({old.x, old.z}, to, kBulletGroup, kEveryGroup, &result, nullptr);
        if (result.hit || object) {
            p = result.hit ? Vector3{result.point.x, old.y, result.point.z} : old;
            hit = true;
        }
        plain.position[i] = p;
        if (hit) {
            plain.alive[i] = 0;
            ++hits;
        }
    }
    return hits;
}

struct Measured {
    double managed = 1e30;
    double plain = 1e30;
};

// (a): the best of the rounds of kFrames frames of each side.
Measured BulletFrames(ShootManager& shots, Weapon& weapon, const Map* map, PhysicManager& physics)
{
    Measured best;
    int plainHits = 0;
    for (int round = 0; round < kRounds; ++round) {
        shots.Reset();
        Shoot(shots, weapon, false);
        PlainBullets plain = CopyBullets(shots);
        double start = ThreadSeconds();
        for (int f = 0; f < kFrames; ++f)
            shots.Update();
        best.managed = std::min(best.managed, (ThreadSeconds() - start) / kFrames);
        start = ThreadSeconds();
        plainHits = 0;
        for (int f = 0; f < kFrames; ++f)
            plainHits += PlainFrame(plain, map, physics, float(kStep));
        best.plain = std::min(best.plain, (ThreadSeconds() - start) / kFrames);
    }
    std::printf("(a) %d bullets, %d stopped by a box or the ground in %d frames\n", kBullets, plainHits, kFrames);
    shots.Reset();
    return best;
}

// (b): the best of the rounds of kEmptyFrames frames of each side.
Measured EmptyFrames(ShootManager& shots)
{
    Measured best;
    std::vector<uint8_t> flags(kAliveFlags, 0);
    volatile uint32_t seen = 0;
    for (int round = 0; round < kRounds; ++round) {
        double start = ThreadSeconds();
        for (int f = 0; f < kEmptyFrames; ++f)
            shots.Update();
        best.managed = std::min(best.managed, (ThreadSeconds() - start) / kEmptyFrames);
        start = ThreadSeconds();
        for (int f = 0; f < kEmptyFrames; ++f) {
            // Read through a volatile pointer: the compiler may not fold the frames together.
            const volatile uint8_t* alive = flags.data();
            uint32_t count = 0;
            for (uint32_t i = 0; i < kAliveFlags; ++i)
                count += alive[i] ? 1u : 0u;
            seen = seen + count;
        }
        best.plain = std::min(best.plain, (ThreadSeconds() - start) / kEmptyFrames);
    }
    return best;
}

// (c): the allocations of the frames after the first while bullets, cases and trails live, and
// those of the plain loop's frames over the same bullets.
long LivingFrameAllocations(ShootManager& shots, Weapon& weapon, const Map* map, PhysicManager& physics,
                            long& plainAllocations)
{
    shots.Reset();
    Shoot(shots, weapon, true);
    PlainBullets plain = CopyBullets(shots);
    shots.Update();
    const long allocations = CountAllocations([&] {
        for (int f = 0; f < kFrames; ++f)
            shots.Update();
    });
    plainAllocations = CountAllocations([&] {
        for (int f = 0; f < kFrames; ++f)
            PlainFrame(plain, map, physics, float(kStep));
    });
    shots.Reset();
    return allocations;
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    ShootManager* shots = ShootManager::Instance();
    PhysicManager* physics = PhysicManager::Instance();
    int status = 1;
    if (game && scripts && shots && physics && ProgramTree::StartScriptRan(root)) {
        scripts->RunNow("gGame.Load('testlevel')", nullptr);
        const Map* map = nullptr;
        if (FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; }) &&
            (map = Map::GetCurrentMap()) != nullptr) {
            // The bullets' field (x from -30, flying along +x) is kept clear of the player: a bullet that
            // hits a character spawns its blood, whose objects allocate, and the case is bullets, cases
            // and trails over boxes and the ground.
            if (Player* player = game->GetSlot(game->GetLocalSlotIndex()).GetPlayer())
                player->SetPosition({-45.0f, 1.0f, -40.0f});
            const std::vector<Entity*> boxes = PlaceBoxes(root);
            auto* weapon = static_cast<Weapon*>(Plugins::CreateByTypeKey("Weapon"));
            weapon->BulletSpeed = 3.0f;
            weapon->Range = 1000.0f;
            Resource::SetFrameTimeSource(&FixedStep);
            const Measured bullets = BulletFrames(*shots, *weapon, map, *physics);
            const Measured empty = EmptyFrames(*shots);
            Scriptable::SetAttributeValue(SValue("FX/Weapons/Trail"), weapon, "BulletTrailMaterial", 0);
            weapon->BulletTrailLifeTime = 100.0f;
            long plainAllocations = 0;
            const long allocations = LivingFrameAllocations(*shots, *weapon, map, *physics, plainAllocations);
            Resource::SetFrameTimeSource(nullptr);
            std::printf("(a) Update with %d bullets %.3f ms, plain loop %.3f ms\n", kBullets, bullets.managed * 1e3,
                        bullets.plain * 1e3);
            std::printf("(b) Update with empty rings %.2f us, plain loop over %u flags %.2f us\n", empty.managed * 1e6,
                        kAliveFlags, empty.plain * 1e6);
            std::printf("(c) allocations of %d frames with bullets, cases and trails: %ld (plain loop %ld; boxes "
                        "placed: %zu)\n",
                        kFrames, allocations, plainAllocations, boxes.size());
            const int emptyStatus = ReportRatioGoal("(b) empty rings / plain flag loop", empty.managed / empty.plain, 2.0);
            const int bulletStatus = ReportRatioGoal("(a) bullets / plain loop", bullets.managed / bullets.plain, 1.25);
            status = bulletStatus | emptyStatus | (allocations == 0 ? 0 : 1) | (boxes.size() == kBoxes ? 0 : 1);
            weapon->Delete();
        }
    }
    if (status != 0)
        std::printf("a goal was missed, a frame allocated, or the sample level did not reach play\n");
    ProgramTree::Stop(root);
    return status;
}
