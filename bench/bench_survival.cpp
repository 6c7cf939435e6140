// The survival director in the program's tree (driven clock, game not paused, outside play so that
// the game clock stands and the queue keeps its length): one frame of SurvivalSystem::Update in
// the running state with 200 marked enemies alive and 20 creatures queued, against a plain loop
// over the same enemy flags (under a lock, as the director counts under the game's) and the same
// queue and amounts. Prints both times, the allocations of the frames after the first (none
// expected) and, last, the ratio (goal: at most 2, a guess); exit code 1 above the goal or when a
// frame allocates. CPU time of the main thread.
//
// What the plain loop does because the director must: it reads each enemy's flags from the enemy
// through the list of pointers (the flags live in two hundred characters). The director's running
// frame, profiled (perf record; the rest of the samples are the program's start): CountAlive 3.9 %
// of all samples against the plain loop's 2.1 % when the plain loop read packed copies;
// SurvivalSystem::Update itself, the spawn queue and the score check each under 0.2 %.
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"
#include "bench/ThreadSeconds.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/SurvivalSystem.h"
#include "game/screens/GUIMainMenu.h"
#include "game/screens/GameGUI.h"
#include "game/session/Game.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kEnemies = 200;
constexpr int kQueued = 20;
const int kFrames = BenchShort::Count(20000, 10);
const int kRounds = BenchShort::Count(5, 1);

// What a measured part hands to the end of the run: its ratio to the plain loop and whether it ran
// as set up without allocating.
struct Measured {
    double ratio = 0.0;
    bool sound = false;
};

// The director over one spawner, its script's next wave a no-op, in the running state of a wave of
// 40 with 20 queued by the first batch; null when it could not be set up.
SurvivalSystem* RunningDirector(Plugins* root)
{
    Scene& scene = *SceneManager::Instance()->GetCurrentScene();
    auto* spawner = dynamic_cast<CreatureSpawner*>(Plugins::CreateByTypeKey("CreatureSpawner"));
    auto* survival = dynamic_cast<SurvivalSystem*>(Plugins::CreateByTypeKey("SurvivalSystem"));
    if (!spawner || !survival) {
        std::printf("the spawner or the director could not be made\n");
        return nullptr;
    }
    spawner->SetName(EngineString("North"));
    GameActor::SetNetworkIDFromValue(spawner, 5000);
    spawner->Pos = {0.0f, 0.0f, 14.0f};
    survival->SetName(EngineString("Survival"));
    GameActor::SetNetworkIDFromValue(survival, 5001);
    Scriptable::SetAttributeValue(SValue("North"), survival, "Spawners", 0);
    scene.AddObject(spawner);
    scene.AddObject(survival);
    Frame(root, 1.0 / 60.0);
    ScriptManager* scripts = ScriptManager::Instance();
    scripts->DoString("function Survival.NextWave() end", survival, false, 0.0f);
    survival->Initialize();
    const SValue loaded =
        scripts->Evaluate("LoadWave(Survival.ToStruct({0, 'W', {5}, {40}, 20, 1000000000, {}}))", survival);
    if (loaded.ToInt() != 1) {
        std::printf("the wave was not loaded\n");
        return nullptr;
    }
    const bool running = FramesUntil(root, 1.0 / 60.0, [&] {
        return survival->GetState() == SurvivalSystem::STATE_RUNNING;
    });
    if (!running || survival->GetSpawnQueue().size() != std::size_t(kQueued)) {
        std::printf("the wave: state %d (running is %d), %zu queued (%d expected)\n", int(survival->GetState()),
                    int(SurvivalSystem::STATE_RUNNING), survival->GetSpawnQueue().size(), kQueued);
        return nullptr;
    }
    return survival;
}

// kEnemies creatures marked for the survival, in the scene after one frame.
bool MarkedEnemies(Plugins* root, Game& game)
{
    for (int i = 0; i < kEnemies; ++i) {
        Character* creature = game.SpawnCreatureOrTurret(float(i % 20) * 2.0f - 20.0f, float(i / 20) * 2.0f, 0.0f,
                                                          5, 6000 + i, 0);
        if (!creature) {
            std::printf("creature %d was not spawned\n", i);
            return false;
        }
        creature->m_survivalCreature = true;
    }
    Frame(root, 1.0 / 60.0);
    const std::size_t active = game.GetActiveEnemies().size();
    if (int32_t(active) < kEnemies)
        std::printf("the enemies: %zu active after a frame (%d expected)\n", active, kEnemies);
    return int32_t(active) >= kEnemies;
}

// The same work: the state timer, the queue's time test, the enemies' flags counted under a lock,
// the queue and the amounts. The flags are read from each enemy, where they live (marked for the
// survival, dead, deleted), through the list of the enemies' pointers: packed copies of them would
// hide the cache misses of two hundred characters that the director's count cannot avoid.
struct Plain {
    std::vector<const Character*> enemies;
    int32_t queued = kQueued;
    int32_t amounts[1] = {kQueued};
    int64_t timer = 0, lastSpawn = 0, clock = 0;
    int32_t alive = 0, pending = 0;
    std::mutex lock;
};

void PlainFrame(Plain& plain, int64_t frameMicroseconds)
{
    plain.timer += frameMicroseconds;
    if (plain.queued > 0 && plain.clock - plain.lastSpawn >= 125000)
        plain.lastSpawn = plain.clock;
    int32_t alive = plain.queued;
    {
        std::lock_guard<std::mutex> held(plain.lock);
        for (const Character* enemy : plain.enemies)
            alive += enemy->m_survivalCreature && !enemy->m_dead && !enemy->IsDeleted() ? 1 : 0;
    }
    int32_t pending = 0;
    for (int32_t amount : plain.amounts)
        pending += amount;
    plain.alive = alive;
    plain.pending = pending;
}

template <typename Work>
double BestFrame(double best, Work work)
{
    const double start = ThreadSeconds();
    for (int f = 0; f < kFrames; ++f)
        work();
    return std::min(best, (ThreadSeconds() - start) / kFrames);
}

// Part (a): the director's running frame against the plain loop.
Measured MeasureRunningFrame(Plugins* root, Game& game)
{
    Measured measured;
    SurvivalSystem* survival = RunningDirector(root);
    if (!survival || !MarkedEnemies(root, game)) {
        std::printf("the director, its wave or its enemies could not be set up\n");
        return measured;
    }
    static Plain plain;
    for (const Character* enemy : game.GetActiveEnemies())
        plain.enemies.push_back(enemy);
    const int64_t frame = int64_t(Application::Instance()->GetDeltaSeconds() * 1000000.0);
    double engine = 1e30, loop = 1e30;
    survival->Update();  // the first frame may allocate
    // Counted apart from the timed frames, so that the count's own work is not timed.
    const long allocations = CountAllocations([&] {
        for (int f = 0; f < kFrames; ++f)
            survival->Update();
    });
    for (int round = 0; round < kRounds; ++round) {
        engine = BestFrame(engine, [&] { survival->Update(); });
        loop = BestFrame(loop, [&] { PlainFrame(plain, frame); });
    }
    const bool steady = survival->GetState() == SurvivalSystem::STATE_RUNNING &&
                        survival->CountAlive() == kEnemies + kQueued && plain.alive == kEnemies + kQueued;
    std::printf("survival frame with %d marked enemies and %d queued: %.3f us, plain loop %.3f us, "
                "allocations after the first frame %ld%s\n",
                kEnemies, kQueued, engine * 1e6, loop * 1e6, allocations,
                steady ? "" : " (the wave left its running state: the set-up is wrong)");
    measured.ratio = engine / loop;
    measured.sound = steady && allocations == 0;
    return measured;
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::StartInBuildFolder(TESSALY_BUILD_ROOT);
    Game* game = Game::Instance();
    GameGUI* gui = game ? game->GetGUI() : nullptr;
    GUIMainMenu* menu = gui ? gui->GetMainMenu() : nullptr;
    int status = 1;
    if (game && menu && ProgramTree::StartScriptRan(root) && ProgramTree::MenuSettled(root, *menu)) {
        game->GameMode = GM_SURVIVAL;
        game->StorePaused(false);
        const Measured running = MeasureRunningFrame(root, *game);
        const int ratioStatus =
            ReportRatioGoal("survival running frame / plain loop", running.ratio, 2.0);
        status = running.sound ? ratioStatus : 1;
    } else {
        std::printf("the program's tree did not start, or its main menu did not settle\n");
    }
    ProgramTree::Stop(root);
    return status;
}
