// Map actors and spawners in the program's tree (driven clock, game not paused): 1,000 map actors
// (every fourth destroyable, every third hidden) and 50 distribution-3 spawners of 20 creatures
// each around 4 players, every creature near one player only, so that each frame checks it
// against all four. One frame of the actors' and spawners' Update (the profiler closing each frame
// after it, untimed, as in the program) against a plain loop doing the same flag, timer and
// distance work over arrays and opening and closing the same "MapActor::Update" profiler scope per
// actor and per spawner, so that both sides pay the scope's two clock reads. Prints both times,
// the scopes' own cost, their ratio (goal: at most 3) and the allocations of the frames after the
// first (none expected); exit code 1 above the goal or when a frame allocates. Run from the build
// folder (it reads base/).
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"

#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Profiler.h"
#include "engine/runtime/app/Timer.h"
#include "game/characters/Character.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/MapActor.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/session/Game.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kActors = 1000;
constexpr int kSpawners = 50;
constexpr int kCreaturesEach = 20;
constexpr int kPlayers = 4;
const int kFrames = BenchShort::Count(200, 10);
const int kRounds = BenchShort::Count(5, 1);
constexpr float kKillRadius = 30.0f;
// The players stand at the corners of an 80 x 80 square: a creature within 5 units of one is
// farther than the kill radius from the three others.
constexpr float kCorner = 40.0f;

struct Level {
    std::vector<MapActor*> actors;
    std::vector<CreatureSpawner*> spawners;
};

Vector3 PlayerPlace(int i)
{
    return {(i & 1) ? kCorner : -kCorner, 0.0f, (i & 2) ? kCorner : -kCorner};
}

bool EnterPlayers(Game& game)
{
    for (int slot = 0; slot < kPlayers; ++slot) {
        SpawnData data;
        data.networkId = 100 + slot;
        if (game.SpawnPlayer(slot, data) != data.networkId)
            return false;
    }
    return true;
}

void PlacePlayers(Game& game)
{
    for (int slot = 0; slot < kPlayers; ++slot)
        if (Player* player = game.GetSlot(slot).GetPlayer())
            player->SetPosition(PlayerPlace(slot));
}

Level Populate(Plugins* root, Game& game)
{
    Level level;
    Scene& scene = *SceneManager::Instance()->GetCurrentScene();
    for (int i = 0; i < kActors; ++i) {
        auto* actor = dynamic_cast<MapActor*>(Plugins::CreateByTypeKey("MapActor"));
        if (!actor)
            return level;
        GameActor::SetNetworkIDFromValue(actor, 1000 + i);
        actor->Pos = {float(i % 40) * 2.0f - 40.0f, 0.0f, float(i / 40) * 2.0f - 25.0f};
        actor->Destroyable = i % 4 == 0;
        scene.AddObject(actor);
        level.actors.push_back(actor);
    }
    for (int i = 0; i < kSpawners; ++i) {
        auto* spawner = dynamic_cast<CreatureSpawner*>(Plugins::CreateByTypeKey("CreatureSpawner"));
        if (!spawner)
            return level;
        GameActor::SetNetworkIDFromValue(spawner, 3000 + i);
        spawner->Pos = PlayerPlace(i % kPlayers);
        Scriptable::SetAttributeValue(SValue(kCreaturesEach), spawner, "MaxCreaturesAtOnce", 0);
        scene.AddObject(spawner);
        level.spawners.push_back(spawner);
    }
    Frame(root, 1.0 / 60.0);
    PlacePlayers(game);
    for (int i = 0; i < kActors; ++i)
        level.actors[i]->SetVisible(i % 3 != 0);
    for (int i = 0; i < kSpawners; ++i) {
        CreatureSpawner* spawner = level.spawners[i];
        const Vector3 centre = spawner->Pos;
        for (int c = 0; c < kCreaturesEach; ++c) {
            const float angle = float(c) * 0.3f;
            spawner->SpawnCreatureAt({centre.x + 4.0f * std::sin(angle), 0.0f, centre.z + 4.0f * std::cos(angle)});
        }
        spawner->DistributionType = 3;
        spawner->NearPlayerKillRadius = kKillRadius;
        // Enabled only now, so that no timer step made a creature of its own.
        spawner->ApplyEnabled(true);
    }
    Frame(root, 1.0 / 60.0);
    PlacePlayers(game);
    return level;
}

bool Complete(const Level& level)
{
    if (level.actors.size() != size_t(kActors) || level.spawners.size() != size_t(kSpawners))
        return false;
    return std::all_of(level.spawners.begin(), level.spawners.end(), [](const CreatureSpawner* spawner) {
        const std::vector<Character*>& live = spawner->GetLiveCreatures();
        return live.size() == size_t(kCreaturesEach) &&
               std::none_of(live.begin(), live.end(), [](const Character* c) { return c->m_dead; });
    });
}

void EngineFrame(const Level& level)
{
    for (MapActor* actor : level.actors)
        actor->Update();
    for (CreatureSpawner* spawner : level.spawners)
        spawner->Update();
}

// The same work over arrays: the actors' activation flags and flash, the spawners' timers and
// quota checks, and each creature's distance to the players.
struct Plain {
    bool destroyable[kActors], always[kActors], manual[kActors], active[kActors], visible[kActors];
    float flash[kActors];
    bool enabled[kSpawners];
    double timer[kSpawners];
    float threshold[kSpawners];
    int32_t atOnce[kSpawners], refill[kSpawners], total[kSpawners], spawned[kSpawners];
    float x[kSpawners][kCreaturesEach], y[kSpawners][kCreaturesEach], z[kSpawners][kCreaturesEach];
    bool dead[kSpawners][kCreaturesEach];
    int32_t farCount;
    float playerX[kPlayers], playerY[kPlayers], playerZ[kPlayers];
    int32_t occupied;
    bool paused, client;
};

void FillPlain(Plain& plain, const Level& level, Game& game)
{
    for (int i = 0; i < kActors; ++i) {
        const MapActor* actor = level.actors[i];
        plain.destroyable[i] = actor->Destroyable;
        plain.always[i] = actor->ActivationType == Entity::ACTIVATION_ALWAYS;
        plain.manual[i] = actor->ActivationType == Entity::ACTIVATION_MANUAL;
        plain.active[i] = actor->Active;
        plain.visible[i] = actor->Visible;
        plain.flash[i] = 0.0f;
    }
    for (int s = 0; s < kSpawners; ++s) {
        const CreatureSpawner* spawner = level.spawners[s];
        plain.enabled[s] = spawner->Enabled;
        plain.timer[s] = 0.0;
        plain.threshold[s] = spawner->TimerThreashold;
        plain.atOnce[s] = spawner->MaxCreaturesAtOnce;
        plain.refill[s] = spawner->MinSpawnedThreshold;
        plain.total[s] = spawner->MaxCreaturesToSpawn;
        plain.spawned[s] = int32_t(spawner->GetSpawnedCount());
        for (int c = 0; c < kCreaturesEach; ++c) {
            const Character* creature = spawner->GetLiveCreatures()[c];
            plain.x[s][c] = creature->Pos.x;
            plain.y[s][c] = creature->Pos.y;
            plain.z[s][c] = creature->Pos.z;
            plain.dead[s][c] = false;
        }
    }
    for (int p = 0; p < kPlayers; ++p) {
        const Vector3 at = game.GetSlot(p).GetPlayer()->Pos;
        plain.playerX[p] = at.x;
        plain.playerY[p] = at.y;
        plain.playerZ[p] = at.z;
    }
    plain.occupied = kPlayers;
    plain.paused = false;
    plain.client = false;
}

void PlainFrame(Plain& plain, double delta)
{
    for (int i = 0; i < kActors; ++i) {
        TESSALY_PROFILE_SCOPE("MapActor::Update");
        if (plain.destroyable[i]) {
            plain.always[i] = true;
            plain.manual[i] = false;
        }
        if (plain.manual[i] && plain.active[i] != plain.visible[i])
            plain.active[i] = plain.visible[i];
        if (plain.flash[i] != 0.0f)
            plain.flash[i] *= 0.9f;
    }
    plain.farCount = 0;
    for (int s = 0; s < kSpawners; ++s) {
        TESSALY_PROFILE_SCOPE("MapActor::Update");
        if (plain.enabled[s] && !plain.client && !plain.paused) {
            plain.timer[s] += delta;
            if (plain.timer[s] >= plain.threshold[s]) {
                const float scale = float(std::max(plain.occupied - 1, 0)) + 1.0f;
                const bool full = plain.atOnce[s] >= 0 && kCreaturesEach >= int32_t(float(plain.atOnce[s]) * scale);
                const bool done = plain.total[s] >= 0 && plain.spawned[s] >= int32_t(float(plain.total[s]) * scale);
                const bool refill = kCreaturesEach <= int32_t(float(plain.refill[s]) * scale);
                if (!full && !done && refill)
                    ++plain.spawned[s];
                plain.timer[s] = 0.0;
            }
        }
        for (int c = 0; c < kCreaturesEach; ++c) {
            if (plain.dead[s][c])
                continue;
            bool near = false;
            for (int p = 0; p < kPlayers && !near; ++p) {
                const float dx = plain.x[s][c] - plain.playerX[p], dy = plain.y[s][c] - plain.playerY[p],
                            dz = plain.z[s][c] - plain.playerZ[p];
                near = std::sqrt(dx * dx + dy * dy + dz * dz) <= kKillRadius;
            }
            plain.farCount += near ? 0 : 1;
        }
    }
}

// The profiler scope each map actor's and spawner's Update opens, alone: what a frame pays for
// sampling before any of its own work.
void ScopesFrame()
{
    for (int i = 0; i < kActors + kSpawners; ++i) {
        TESSALY_PROFILE_SCOPE("MapActor::Update");
    }
}

// The best time per frame of kFrames frames of `frame` in this round, the profiler closing each
// frame after it, untimed, as in the program.
template <typename Frame>
double TimedFrames(Profiler* profiler, double best, Frame frame)
{
    double seconds = 0.0;
    for (int f = 0; f < kFrames; ++f) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        seconds += Seconds(start);
        if (profiler)
            profiler->Update();
    }
    return std::min(best, seconds / kFrames);
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    int status = 1;
    if (game && ProgramTree::StartScriptRan(root) && EnterPlayers(*game)) {
        game->StorePaused(false);
        const Level level = Populate(root, *game);
        if (Complete(level)) {
            static Plain plain;
            FillPlain(plain, level, *game);
            const double delta = Application::Instance()->GetDeltaSeconds();
            double engineFrame = 1e30, plainFrame = 1e30, scopesFrame = 1e30;
            long allocations = 0;
            Profiler* profiler = Profiler::Instance();
            EngineFrame(level);  // the first frame may allocate
            for (int round = 0; round < kRounds; ++round) {
                engineFrame = TimedFrames(profiler, engineFrame,
                                          [&] { allocations += CountAllocations([&] { EngineFrame(level); }); });
                plainFrame = TimedFrames(profiler, plainFrame, [&] { PlainFrame(plain, delta); });
                scopesFrame = TimedFrames(profiler, scopesFrame, [] { ScopesFrame(); });
            }
            const bool allAlive = Complete(level) && plain.farCount == 0;
            std::printf("%d map actors and %d spawners of %d creatures: frame %.3f ms, plain loop %.3f ms, "
                        "allocations after the first frame %ld%s\n",
                        kActors, kSpawners, kCreaturesEach, engineFrame * 1e3, plainFrame * 1e3, allocations,
                        allAlive ? "" : " (some creatures were taken for far: the set-up is wrong)");
            std::printf("the %d profiler scopes alone (both sides open them): %.3f ms, %.2f of the plain loop\n",
                        kActors + kSpawners, scopesFrame * 1e3, scopesFrame / plainFrame);
            const int ratioStatus =
                ReportRatioGoal("map actor frame / plain loop with the same scopes", engineFrame / plainFrame, 3.0);
            status = allocations == 0 && allAlive ? ratioStatus : 1;
        } else {
            std::printf("the map actors, spawners or their creatures could not be made\n");
        }
    } else {
        std::printf("the program's tree did not start or the players could not enter\n");
    }
    ProgramTree::Stop(root);
    return status;
}
