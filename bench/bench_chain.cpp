// Chain lightning on the sample level: 50 holders of the sample "Arcwell_Gun/1_Launcher" in a row,
// each with its held beam striking a character 6 units ahead, among 400 enemies in a block ahead of
// them (the struck ones among them), in the program's own tree with the game session in play on
// "testlevel" (driven clock). 600 frames of the 50 weapon instances' Update (the beam's strike
// reported to it every frame, as the shot manager's damage tick does; the chain retargets every
// 0.2 s), against the same frames of a plain loop doing the same timer, cone searches (10 units,
// four nearest enemies ahead) and end-point arithmetic over a list of the same characters. The
// plain loop reads each position from its character and walks every character the game's registry
// holds (the holders too), as the chain's search must: a position copied into a dense array is not
// the character's current one; it resolves the struck character from the id the beam reports, as
// the chain does (the character may be gone). The profile of the weapon frames before that change:
// `Game::GetCharactersInCone` 15 % of the run (its first read of each character's position), the
// plain loop 8 %, `Entity::GetForward` 11 % (the holder's first touch in the unchained part), the
// struck characters' look-up 1 %. Times are the benchmark thread's CPU time, the fastest of rounds
// taken in turn (chained, unchained, plain), as a loaded machine stretches wall time. Prints the
// allocations of the weapon frames after the first (none expected) and, last, the ratio (goal: at
// most 1.5, a guess); exit code 1 above it or with allocations. Run from the build folder (it reads
// base/).
#include "bench/AllocationCounter.h"
#include "bench/DrivenFrames.h"
#include "bench/NearestList.h"
#include "bench/ProgramTree.h"
#include "bench/RatioGoal.h"

#include "engine/resource/Entity.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/combat/WeaponInstance.h"
#include "game/combat/WeaponManager.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kHolders = 50;
constexpr int kEnemies = 400;
constexpr int kRows = kEnemies / kHolders;
const int kFrames = BenchShort::Count(600, 10);
const int kRounds = BenchShort::Count(9, 1);
constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr double kGoal = 1.5;
// The row of holders, the struck row 6 ahead of it and the rows behind that one.
constexpr float kLeft = -25.0f;
constexpr float kHolderZ = -28.0f;
constexpr float kStruckAhead = 6.0f;
constexpr float kRowStep = 1.5f;
constexpr int32_t kFirstId = 5000;

struct Holder {
    Character* holder;
    WeaponInstance* weapon;
    Character* struck;
};

// A character of the team without a model, registered under its network id by one frame.
Character* Place(const char* name, const Vector3& at, int32_t team, int32_t networkId)
{
    auto* character = dynamic_cast<Character*>(SceneManager::Instance()->CreateCharacter(name, ""));
    if (!character)
        return nullptr;
    character->NetworkID = networkId;
    character->TeamID = team;
    character->CreatureType = 5;
    character->SetPosition(at);
    character->Health = 1e6f;
    return character;
}

// The plain counterpart of a character (its position read from it) and of a chain.
struct PlainCharacter {
    const Character* character;
    int32_t team;
    float health;
};
struct PlainChain {
    int64_t timer = 0;
    bool active = false;
    int32_t targets = 0;
    float point[3] = {};
    float ends[WeaponInstance::kChainArcs][3] = {};
};

// The cone search of the chain over the array: live enemies within range of the point, ahead
// along +z within 45 degrees, the four nearest first.
int32_t PlainCone(const std::vector<PlainCharacter>& plain, int32_t team, const float* point, int* out)
{
    float distance[WeaponInstance::kChainArcs];
    int32_t count = 0;
    const float range = WeaponInstance::kChainRange;
    for (int i = 0; i < int(plain.size()); ++i) {
        const PlainCharacter& c = plain[std::size_t(i)];
        const Vector3& at = c.character->Pos;
        const float vx = at.x - point[0], vz = at.z - point[2];
        const float squared = vx * vx + vz * vz;
        if (c.health <= 0.0f || squared > range * range || !(vz > 0.0f && std::fabs(vx) < vz) || c.team == team)
            continue;
        count = KeepNearest(out, distance, count, WeaponInstance::kChainArcs, i, squared);
    }
    return count;
}

// The plain loop's characters by network id: a beam reports the id of what it struck, which the
// chain resolves to a live character when it retargets.
using PlainIds = std::unordered_map<int32_t, int>;

// One chain step of the plain loop: the timer, then a (re)targeting when due.
void PlainStep(PlainChain& chain, const std::vector<PlainCharacter>& plain, const PlainIds& ids, int32_t struckId,
               int32_t team)
{
    chain.timer += int64_t(kFrameSeconds * 1000000.0);
    if (chain.active && chain.timer <= 200000)
        return;
    const auto struck = ids.find(struckId);
    if (struck == ids.end())
        return;
    const Vector3& s = plain[std::size_t(struck->second)].character->Pos;
    const float offset = 1.0f;
    chain.point[0] = s.x;
    chain.point[1] = s.y + offset;
    chain.point[2] = s.z;
    int found[WeaponInstance::kChainArcs];
    chain.targets = PlainCone(plain, team, chain.point, found);
    for (int k = 0; k < WeaponInstance::kChainArcs; ++k) {
        if (k < chain.targets) {
            const Vector3& e = plain[std::size_t(found[k])].character->Pos;
            chain.ends[k][0] = e.x;
            chain.ends[k][1] = e.y + offset;
            chain.ends[k][2] = e.z + 0.2f;
        } else {
            std::copy(chain.point, chain.point + 3, chain.ends[k]);
        }
    }
    chain.active = true;
    chain.timer = 0;
}

// The strike the shot manager's damage tick reports on each holder's held beam.
void ReportStrikes(const std::vector<Holder>& holders)
{
    for (const Holder& each : holders)
        for (ShootManager::Beam* beam : each.weapon->GetBeams())
            beam->firstHitId = each.struck->NetworkID;
}

} // namespace

int main()
{
    Plugins* root = ProgramTree::Start();
    Game* game = Game::Instance();
    ScriptManager* scripts = ScriptManager::Instance();
    WeaponManager* weapons = WeaponManager::Instance();
    Weapon* launcher = weapons ? weapons->FindWeaponByName(WeaponInstance::kChainWeaponName) : nullptr;
    int status = 1;
    if (!game || !scripts || !launcher || !ProgramTree::StartScriptRan(root))
        ProgramTree::Fail("no game, script manager, chaining launcher or start script");
    scripts->RunNow("gGame.Load('testlevel')", nullptr);
    if (!FramesUntil(root, 0.02, [&] { return game->GetState() == GS_GAME; }))
        ProgramTree::Fail("the sample level did not reach play");

    std::vector<Holder> holders;
    std::vector<Character*> enemies;
    std::vector<PlainCharacter> plain;
    for (int i = 0; i < kHolders; ++i) {
        const float x = kLeft + float(i);
        Character* holder = Place("bench/holder", {x, 0.0f, kHolderZ}, 1, kFirstId + i);
        Character* struck = nullptr;
        for (int row = 0; row < kRows; ++row) {
            Character* enemy = Place("bench/enemy", {x, 0.0f, kHolderZ + kStruckAhead + float(row) * kRowStep}, 2,
                                     kFirstId + kHolders + i * kRows + row);
            if (enemy)
                enemies.push_back(enemy);
            struck = row == 0 ? enemy : struck;
        }
        if (holder && struck)
            holders.push_back({holder, nullptr, struck});
    }
    Frame(root, kFrameSeconds);
    for (Holder& each : holders) {
        Scriptable::SetAttributeValue(SValue(static_cast<Scriptable*>(launcher)), each.holder, "Weapon", 0);
        each.weapon = dynamic_cast<WeaponInstance*>(each.holder->Weapon);
    }
    const bool armed = holders.size() == std::size_t(kHolders) && enemies.size() == std::size_t(kEnemies) &&
                       std::all_of(holders.begin(), holders.end(), [](const Holder& each) { return each.weapon; });
    if (!armed || !FramesUntil(root, 0.001, [&] {
            return std::all_of(holders.begin(), holders.end(),
                               [](const Holder& each) { return each.weapon->GetLoadingState() == LS_LOADED; });
        }))
        ProgramTree::Fail("the holders could not be armed");
    // The holders' own AI turns them while the weapons load, for as many frames as loading takes
    // on this machine; they face the struck row (+z) again before they fire. The last frame sets
    // the frame time the weapon updates below read.
    for (const Holder& each : holders) {
        each.holder->SetYaw(0.0f);
        const Vector3 at = each.struck->Pos;
        each.weapon->Fire({at.x, at.y + 1.0f, at.z}, each.weapon, 0, 0, true);
    }
    Frame(root, kFrameSeconds);
    // Every character the registry holds, in its order, as the chain's search walks them.
    const std::vector<Character*> registered = game->GetCharacters();
    for (Character* character : registered)
        plain.push_back({character, character->TeamID, character->Health});
    PlainIds ids;
    for (std::size_t i = 0; i < registered.size(); ++i)
        ids[registered[i]->NetworkID] = int(i);

    // A round of weapon frames (the strikes reported before each), with the chain steps or (the
    // launcher renamed) without them; its CPU seconds per frame.
    auto weaponRound = [&](long* allocations, bool first) {
        const double start = ThreadSeconds();
        for (int f = 0; f < kFrames; ++f) {
            ReportStrikes(holders);
            const long made = CountAllocations([&] {
                for (const Holder& each : holders)
                    each.weapon->Update();
            });
            if (allocations && !(first && f == 0))
                *allocations += made;
        }
        return (ThreadSeconds() - start) / kFrames;
    };
    std::vector<PlainChain> chains(holders.size());
    auto plainRound = [&] {
        const double start = ThreadSeconds();
        for (int f = 0; f < kFrames; ++f)
            for (std::size_t i = 0; i < chains.size(); ++i)
                PlainStep(chains[i], plain, ids, holders[i].struck->NetworkID, 1);
        return (ThreadSeconds() - start) / kFrames;
    };
    long allocations = 0;
    int chained = 0;
    double weaponFrame = 1e30, unchainedFrame = 1e30, plainFrame = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        weaponFrame = std::min(weaponFrame, weaponRound(&allocations, round == 0));
        chained = 0;
        for (const Holder& each : holders)
            chained += each.weapon->IsChainActive() && each.weapon->GetChainTargetCount() == WeaponInstance::kChainArcs;
        launcher->SetName(EngineString("bench/unchained"));
        unchainedFrame = std::min(unchainedFrame, weaponRound(nullptr, false));
        launcher->SetName(EngineString(WeaponInstance::kChainWeaponName));
        plainFrame = std::min(plainFrame, plainRound());
    }
    for (const Holder& each : holders)
        each.weapon->StopFire();
    // The chain steps' share is the difference of two fastest rounds; on a loaded machine, or in
    // the short form's few frames, the frame without them can come out as slow as the whole frame.
    const double chainShare = weaponFrame - unchainedFrame;
    std::printf("%zu chaining holders among %zu enemies: weapon frame %.4f ms (without the chain steps %.4f ms), "
                "plain loop %.4f ms, chains with four targets %d, allocations after the first frame %ld\n",
                holders.size(), enemies.size(), weaponFrame * 1e3, unchainedFrame * 1e3, plainFrame * 1e3, chained,
                allocations);
    std::printf("whole weapon frame / plain loop: %.2f\n", weaponFrame / plainFrame);
    if (chainShare > 0.0) {
        status = ReportRatioGoal("chain steps of the weapon frame / plain loop", chainShare / plainFrame, kGoal);
    } else {
        // Measured, and no slower than the frame without them: within the goal, said as such
        // rather than as a ratio of 0, which reads as a case that did not run.
        std::printf("chain steps of the weapon frame / plain loop: within the timer's noise (the frame without them "
                    "took as long; goal: at most %.2f)\n", kGoal);
        status = 0;
    }
    if (allocations != 0 || chained != kHolders) {
        std::printf("the weapon frames allocated or a chain did not find its four targets\n");
        status = 1;
    }
    ProgramTree::Stop(root);
    return status;
}
