// The game's aim-assist search and cone search over 300 registered characters, against a plain
// loop doing the same tests over an array of their positions, teams and types. Prints both ratios.
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/characters/Character.h"
#include "game/session/Game.h"

#include "BenchShort.h"
#include "NearestList.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The setup marks i % 3 == 0 as players, so 300 gives 100 players, the source among them, and 200
// others.
constexpr int kCharacterCount = 300;
constexpr int kConeCapacity = 8;

// Everything here is created by MakeCrowd and released by DeleteCrowd. source is an alias of
// characters[0], not a further character to delete.
struct Crowd {
    Tessaly::Plugins* root = nullptr;
    Game* game = nullptr;
    Character* source = nullptr;
    std::vector<Character*> characters;
};

Crowd& World()
{
    // Built on first use and shared by the setup, the game benchmarks and the teardown.
    static Crowd crowd;
    return crowd;
}

// The plain counterpart of a candidate.
struct PlainCandidate {
    // No y is kept, since the setup places all characters at height 0.
    float x, z;
    int32_t team, creatureType;
    bool dead, hidden;
    float health;
};

std::vector<PlainCandidate>& Plain()
{
    static std::vector<PlainCandidate> plain;
    return plain;
}

// Order matters: both classes are registered before the type table is built, and creation by type
// key comes after that.
bool MakeCrowd()
{
    Crowd& crowd = World();
    crowd.root = new Tessaly::Plugins();
    crowd.game = Tessaly::RegisterPlugin<Game>(crowd.root);
    if (!crowd.game || !Tessaly::RegisterPlugin<Character>(crowd.root))
        return false;
    Tessaly::TypeCompatibilityTable::Build();
    for (int i = 0; i < kCharacterCount; ++i) {
        auto* character = static_cast<Character*>(Tessaly::Plugins::CreateByTypeKey("Character"));
        // A spiral of characters around the source, every third one a player.
        const float angle = float(i) * 0.7f;
        // The radius runs from 1 to 40 and starts again at i = 40. Character 0, the source, stands
        // at (0, 1); character 1 at angle 0.7 and radius 2 stands near (1.29, 1.53).
        const float radius = 1.0f + float(i % 40);
        character->Pos = {radius * std::sin(angle), 0.0f, radius * std::cos(angle)};
        character->TeamID = i % 3 == 0 ? 1 : 0;
        character->CreatureType = i % 3 == 0 ? 96 : 5;
        crowd.game->RegisterCharacter(character);
        crowd.characters.push_back(character);
        // Pushed in step with characters, so index i means the same character in both arrays and
        // plain[0] is the source.
        Plain().push_back({character->Pos.x, character->Pos.z, character->TeamID, character->CreatureType, false,
                           false, character->Health});
    }
    crowd.source = crowd.characters[0];
    return true;
}

// Characters leave the game before they are deleted, and the root goes last because the game is
// still called in the loop.
void DeleteCrowd()
{
    Crowd& crowd = World();
    for (Character* character : crowd.characters) {
        crowd.game->UnregisterCharacter(character);
        character->Delete();
    }
    crowd.root->Delete();
}

bool Hostile(int32_t a, int32_t b)
{
    // Types 96 to 104 count as players. Exactly one side must be a player and neither may be type
    // 4: 96 against 5 is hostile, 96 against 96 is not.
    const bool playerA = a >= 96 && a <= 104, playerB = b >= 96 && b <= 104;
    return a != 4 && b != 4 && playerA != playerB;
}

void BM_GameAimAssist(benchmark::State& state)
{
    Crowd& crowd = World();
    for (auto _ : state)
        benchmark::DoNotOptimize(crowd.game->FindAimAssistTarget(crowd.source, 0.0f, 1.0f));
}

void BM_PlainAimAssist(benchmark::State& state)
{
    const std::vector<PlainCandidate>& plain = Plain();
    const PlainCandidate& source = plain[0];
    // The tangent of 15 degrees, about 0.268, is worked out once, outside the timed loop.
    const float tangent = std::tan(15.0f * 0.017453293f);
    for (auto _ : state) {
        int best = -1;
        float bestSquared = 0.0f;
        for (int i = 0; i < int(plain.size()); ++i) {
            const PlainCandidate& c = plain[size_t(i)];
            const float vx = c.x - source.x, vz = c.z - source.z;
            const float squared = vx * vx + vz * vz;
            // 400 is a range of 20 squared. The source needs no test of its own, as its type is
            // not hostile to itself.
            if (c.dead || c.hidden || squared >= 400.0f || !Hostile(source.creatureType, c.creatureType))
                continue;
            // The facing is +z, so the forward part of the offset is vz and the sideways part is
            // vx up to its sign.
            const float along = vz;
            const float across = -vx;
            // Compares the angle without a square root or arctangent. Character 1 is 1.29 across
            // and 0.53 along from the source; 0.268 * 0.53 is 0.14, so it is rejected.
            if (!(along > 0.0f && std::fabs(across) < tangent * along))
                continue;
            // The strict comparison keeps the lower index when two candidates are equally near.
            if (best < 0 || squared < bestSquared) {
                best = i;
                bestSquared = squared;
            }
        }
        benchmark::DoNotOptimize(best);
    }
}

void BM_GameCone(benchmark::State& state)
{
    Crowd& crowd = World();
    Character* out[kConeCapacity];
    for (auto _ : state)
        benchmark::DoNotOptimize(crowd.game->GetCharactersInCone(crowd.source, out, kConeCapacity, -1,
                                                                 {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 30.0f));
}

void BM_PlainCone(benchmark::State& state)
{
    const std::vector<PlainCandidate>& plain = Plain();
    const PlainCandidate& source = plain[0];
    int out[kConeCapacity];
    float distance[kConeCapacity];
    for (auto _ : state) {
        int count = 0;
        for (int i = 0; i < int(plain.size()); ++i) {
            const PlainCandidate& c = plain[size_t(i)];
            // Distance is taken from the origin, not from the source, because the game's call
            // passes the origin as the cone's apex.
            const float squared = c.x * c.x + c.z * c.z;
            // 900 is a range of 30 squared. The team test also drops the source itself.
            if (c.dead || c.hidden || c.health <= 0.0f || squared > 900.0f || c.team == source.team)
                continue;
            // |x| < z is a half-angle of 45 degrees, whose tangent is 1. Character 1 passes with
            // 1.29 < 1.53.
            if (!(c.z > 0.0f && std::fabs(c.x) < c.z))
                continue;
            // The count is fed back in, so the list grows up to kConeCapacity entries.
            count = KeepNearest(out, distance, count, kConeCapacity, i, squared);
        }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(out);
    }
}

// The reporter looks results up by these function names, so renaming one means changing the
// strings in main too.
BENCHMARK(BM_GameAimAssist);
BENCHMARK(BM_PlainAimAssist);
BENCHMARK(BM_GameCone);
BENCHMARK(BM_PlainCone);

} // namespace

int main(int argc, char** argv)
{
    if (!MakeCrowd()) {
        std::fprintf(stderr, "cannot register the game and character classes\n");
        return 1;
    }
    BenchShort::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("game / plain aim-assist search, 300 characters", "BM_GameAimAssist", "BM_PlainAimAssist");
    reporter.PrintRatio("game / plain cone search, 300 characters", "BM_GameCone", "BM_PlainCone");
    // The benchmarks use the crowd's pointers, so it is deleted after they have run.
    DeleteCrowd();
    return reporter.Status();
}
