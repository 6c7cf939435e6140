// One AI manager Update over 200 registered controllers on "RunPeriodicAction", in target modes 6,
// 8 and 10, all competing for paths, against a plain loop that does the same nearest-player, mean
// and priority arithmetic over arrays. Every tick is long enough for each controller to reselect.
// Prints the ratio (goal: 3 or less; exit code 1 above it) and the allocations of the ticks after the first (none
// expected; exit code 1 otherwise).
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/ai/AIController.h"
#include "game/ai/AIManager.h"
#include "game/characters/Character.h"
#include "game/online/NetworkManager.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/session/Game.h"

#include "AIBenchTree.h"
#include "AllocationCounter.h"
#include "BenchShort.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kControllers = 200;
constexpr int kPlayers = 4;
// Capacity of the sorted distance list in Mean, whose last slot, kNearest - 1, holds the farthest
// neighbour kept.
constexpr int kNearest = 8;
// Longer than the reselection period, so that every tick reselects.
constexpr float kTickSeconds = 0.6f;

// Adds the players to the shared tree because DeleteWorld has to delete them itself, before the
// tree goes.
struct World : AIBenchTree {
    std::vector<Player*> players;
};

World& TheWorld()
{
    static World world;
    return world;
}

// The plain counterparts: positions, teams and modes in arrays.
struct Plain {
    // Index i is the same creature here as the i-th controller made in MakeWorld. Positions, teams
    // and modes are copied once there, so later changes to the characters don't reach these
    // arrays.
    float x[kControllers], z[kControllers];
    int32_t team[kControllers], mode[kControllers];
    float playerX[kPlayers], playerZ[kPlayers];
    int32_t playerTeam[kPlayers];
    int32_t target[kControllers];
    float meanX[kControllers], meanZ[kControllers];
    float priority[kControllers];
    // Controller indices, highest priority first. Only the entries below the running count of
    // BM_PlainTick belong to the current tick.
    int32_t selected[4];
};

Plain& ThePlain()
{
    static Plain plain;
    return plain;
}

// Fills the engine's world and the plain arrays side by side, so both benchmarks start from the
// same layout. It must succeed before either benchmark or CountTickAllocations runs.
bool MakeWorld()
{
    World& world = TheWorld();
    if (!world.Make())
        return false;
    world.ai->PathUpdatesPerSecond = 1000.0f;
    Plain& plain = ThePlain();
    for (int i = 0; i < kPlayers; ++i) {
        auto* player = static_cast<Player*>(Tessaly::Plugins::CreateByTypeKey("Player"));
        // The four players stand in a row at x = -9, -3, 3 and 9, all at z = 20.
        player->Pos = {float(i) * 6.0f - 9.0f, 0.0f, 20.0f};
        player->TeamID = 1;
        player->CreatureType = 96;
        world.game->GetSlot(i).SetPlayer(player);
        world.players.push_back(player);
        plain.playerX[i] = player->Pos.x;
        plain.playerZ[i] = player->Pos.z;
        plain.playerTeam[i] = 1;
    }
    // Modes alternate by index: 67 controllers get 6, 67 get 8 and 66 get 10.
    static const int32_t kModes[] = {6, 8, 10};
    for (int i = 0; i < kControllers; ++i) {
        // Spreads the creatures around the origin at radii from 2 to 31. The radius repeats every
        // 30 creatures while the angle keeps growing, so creatures 0 and 30 share radius 2 but not
        // a position.
        const float angle = float(i) * 0.7f;
        const float radius = 2.0f + float(i % 30);
        AIController* controller = world.AddCreature({radius * std::sin(angle), 0.0f, radius * std::cos(angle)});
        Character* creature = controller->GetOwner();
        world.game->RegisterActiveEnemy(creature);
        controller->SetBehavior("RunPeriodicAction", nullptr);
        controller->GetTargets().mode = kModes[i % 3];
        plain.x[i] = creature->Pos.x;
        plain.z[i] = creature->Pos.z;
        plain.team[i] = creature->TeamID;
        plain.mode[i] = kModes[i % 3];
    }
    return true;
}

// Undoes MakeWorld from the outside in: the game lets go of creatures and players before the
// objects are deleted. The tree goes last because the loops above it still use its game and
// creature list.
void DeleteWorld()
{
    World& world = TheWorld();
    for (Character* creature : world.creatures)
        world.game->UnregisterActiveEnemy(creature);
    for (int i = 0; i < kPlayers; ++i)
        world.game->GetSlot(i).ReleasePlayer();
    for (Player* player : world.players)
        player->Delete();
    world.Delete();
}

void BM_AIManagerTick(benchmark::State& state)
{
    AIManager& ai = *TheWorld().ai;
    for (auto _ : state) {
        ai.Tick(kTickSeconds);
        benchmark::DoNotOptimize(ai.GetSelectedCount());
    }
}

// Works in the ground plane and ignores height. Leaving out the square root is enough for
// comparisons, so callers test against 2500, which is 50 squared.
float SquaredDistance(float ax, float az, float bx, float bz)
{
    return (ax - bx) * (ax - bx) + (az - bz) * (az - bz);
}

// The nearest of the players (of another team when `enemies`); -1 when none is within 50 units.
int32_t NearestPlayer(const Plain& plain, int i, bool enemies)
{
    int32_t best = -1;
    float bestSquared = 0.0f;
    for (int p = 0; p < kPlayers; ++p) {
        const float squared = SquaredDistance(plain.playerX[p], plain.playerZ[p], plain.x[i], plain.z[i]);
        if (squared >= 2500.0f || (enemies && plain.playerTeam[p] == plain.team[i]))
            continue;
        // The strict comparison keeps the lower index when two players are equally near.
        if (best < 0 || squared < bestSquared) {
            best = p;
            bestSquared = squared;
        }
    }
    return best;
}

// The mean of the eight nearest other creatures within 50 units, kept in order as they arrive.
void Mean(Plain& plain, int i)
{
    float distance[kNearest];
    int count = 0;
    float sumX = 0.0f, sumZ = 0.0f;
    int summed = 0;
    for (int j = 0; j < kControllers; ++j) {
        const float squared = SquaredDistance(plain.x[j], plain.z[j], plain.x[i], plain.z[i]);
        if (j == i || squared >= 2500.0f)
            continue;
        int at;
        // Free slots are filled first; once all eight are taken, a newcomer must be nearer than
        // the last one, whose slot it takes.
        if (count < kNearest)
            at = count++;
        else if (squared < distance[kNearest - 1])
            at = kNearest - 1;
        else
            continue;
        distance[at] = squared;
        // Moves the new distance forward until the list ascends again, which keeps the farthest
        // entry last for the test above.
        for (; at > 0 && distance[at] < distance[at - 1]; --at)
            std::swap(distance[at], distance[at - 1]);
        sumX += plain.x[j];
        sumZ += plain.z[j];
        ++summed;
    }
    // A creature without neighbours gets the origin instead of a division by zero.
    plain.meanX[i] = summed ? sumX / float(summed) : 0.0f;
    plain.meanZ[i] = summed ? sumZ / float(summed) : 0.0f;
}

void BM_PlainTick(benchmark::State& state)
{
    Plain& plain = ThePlain();
    for (auto _ : state) {
        int32_t count = 0;
        for (int i = 0; i < kControllers; ++i) {
            float tx = 0.0f, tz = 0.0f;
            if (plain.mode[i] == 10) {
                Mean(plain, i);
                tx = plain.meanX[i];
                tz = plain.meanZ[i];
            } else {
                // Only mode 8 skips players of the creature's own team; mode 6 accepts any player
                // in range.
                const int32_t p = NearestPlayer(plain, i, plain.mode[i] == 8);
                plain.target[i] = p;
                // Without a player in range the controller gets priority 0 and never enters the
                // selection.
                if (p < 0) {
                    plain.priority[i] = 0.0f;
                    continue;
                }
                tx = plain.playerX[p];
                tz = plain.playerZ[p];
            }
            const float distance = std::sqrt(SquaredDistance(tx, tz, plain.x[i], plain.z[i]));
            // The first term is 600 for every controller, so nearness decides the order: a target
            // 20 units away gives 600 + 500 = 1100, one 10 units away gives 1600.
            const float priority = kTickSeconds * 1000.0f + 10000.0f / distance;
            // Must be stored before the insertion below, which compares priorities through the
            // indices in selected.
            plain.priority[i] = priority;
            int at;
            // Keeps the best four. When full, a lower priority than the fourth is dropped, while
            // an equal one replaces it.
            if (count < 4)
                at = count++;
            else if (plain.priority[plain.selected[3]] > priority)
                continue;
            else
                at = 3;
            plain.selected[at] = i;
            // With 1600, 1100, 900 and 800 selected, a newcomer of 1200 takes the slot of 800 and
            // climbs past 900 and 1100, leaving 1600, 1200, 1100 and 900.
            for (; at > 0 && plain.priority[plain.selected[at]] > plain.priority[plain.selected[at - 1]]; --at)
                std::swap(plain.selected[at], plain.selected[at - 1]);
        }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(plain.selected);
    }
}

// main looks both results up by these function names as strings, so a rename has to be made there
// too.
BENCHMARK(BM_AIManagerTick);
BENCHMARK(BM_PlainTick);

long CountTickAllocations()
{
    AIManager& ai = *TheWorld().ai;
    ai.Tick(kTickSeconds);  // the first frame may allocate
    return CountAllocations([&] {
        for (int frame = 0; frame < 100; ++frame)
            ai.Tick(kTickSeconds);
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (!MakeWorld()) {
        std::fprintf(stderr, "the game, character and AI classes could not be registered\n");
        return 1;
    }
    // Runs before the benchmarks so that the one uncounted tick really is the manager's first;
    // afterwards the benchmarks start with a warmed-up manager.
    const long allocations = CountTickAllocations();
    std::printf("allocations in 100 ticks of %d controllers after the first: %ld\n", kControllers, allocations);
    const int status = RunAndPrintRatios(
        argc, argv, {{"AI manager tick / plain loop, 200 controllers", "BM_AIManagerTick", "BM_PlainTick", 3.0}});
    DeleteWorld();
    // Combines both results, so a good ratio can't hide allocations, nor the reverse.
    return status | (allocations == 0 ? 0 : 1);
}
