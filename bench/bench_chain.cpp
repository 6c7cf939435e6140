// Chain lightning on the sample level: 50 holders of the sample "Arcwell_Gun/1_Launcher" in a row,
// each with its held beam striking a character 6 units ahead, among 400 enemies in a block ahead of
// them (the struck ones among them), in the program's own tree with the game session in play on
// "testlevel" (driven clock). 600 frames of the 50 weapon instances' Update (the beam's strike
// reported to it every frame, as the shot manager's damage tick does; the chain retargets every
// 0.2 s), against the same frames of a plain loop doing the same timer, cone searches (10 units,
// four nearest enemies ahead) and end-point arithmetic over arrays of the same positions. Prints
// the allocations of the weapon frames after the first (none expected) and, last, the ratio
// (goal: at most 1.5, a guess); exit code 1 above it or with allocations. Run from the build
// folder (it reads base/).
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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Tessaly;
using namespace DrivenFrames;

namespace {

constexpr int kHolders = 50;
constexpr int kEnemies = 400;
constexpr int kRows = kEnemies / kHolders;
const int kFrames = BenchShort::Count(600, 10);
const int kRounds = BenchShort::Count(3, 1);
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

// The plain counterpart of a character and of a chain.
struct PlainCharacter {
    float x, y, z;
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
        const float vx = c.x - point[0], vz = c.z - point[2];
        const float squared = vx * vx + vz * vz;
        if (c.health <= 0.0f || squared > range * range || !(vz > 0.0f && std::fabs(vx) < vz) || c.team == team)
            continue;
        count = KeepNearest(out, distance, count, WeaponInstance::kChainArcs, i, squared);
    }
    return count;
}

// One chain step of the plain loop: the timer, then a (re)targeting when due.
void PlainStep(PlainChain& chain, const std::vector<PlainCharacter>& plain, int struck, int32_t team)
{
    chain.timer += int64_t(kFrameSeconds * 1000000.0);
    if (chain.active && chain.timer <= 200000)
        return;
    const PlainCharacter& s = plain[std::size_t(struck)];
    const float offset = 1.0f;
    chain.point[0] = s.x;
    chain.point[1] = s.y + offset;
    chain.point[2] = s.z;
    int found[WeaponInstance::kChainArcs];
    chain.targets = PlainCone(plain, team, chain.point, found);
    for (int k = 0; k < WeaponInstance::kChainArcs; ++k) {
        if (k < chain.targets) {
            const PlainCharacter& e = plain[std::size_t(found[k])];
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
    for (Character* character : enemies)
        plain.push_back({character->Pos.x, character->Pos.y, character->Pos.z, character->TeamID, character->Health});
    std::vector<int> struckIndex;
    for (const Holder& each : holders)
        struckIndex.push_back(int(std::find(enemies.begin(), enemies.end(), each.struck) - enemies.begin()));

    // The weapon frames, with the chain steps, and (the launcher renamed) without them.
    auto weaponFrames = [&](long* allocations) {
        double best = 1e30;
        for (int round = 0; round < kRounds; ++round) {
            double seconds = 0.0;
            for (int f = 0; f < kFrames; ++f) {
                ReportStrikes(holders);
                const auto start = std::chrono::steady_clock::now();
                const long made = CountAllocations([&] {
                    for (const Holder& each : holders)
                        each.weapon->Update();
                });
                seconds += Seconds(start);
                if (allocations && (round > 0 || f > 0))
                    *allocations += made;
            }
            best = std::min(best, seconds / kFrames);
        }
        return best;
    };
    long allocations = 0;
    const double weaponFrame = weaponFrames(&allocations);
    int chained = 0;
    for (const Holder& each : holders)
        chained += each.weapon->IsChainActive() && each.weapon->GetChainTargetCount() == WeaponInstance::kChainArcs;
    launcher->SetName(EngineString("bench/unchained"));
    const double unchainedFrame = weaponFrames(nullptr);
    launcher->SetName(EngineString(WeaponInstance::kChainWeaponName));
    double plainFrame = 1e30;
    std::vector<PlainChain> chains(holders.size());
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < kFrames; ++f)
            for (std::size_t i = 0; i < chains.size(); ++i)
                PlainStep(chains[i], plain, struckIndex[i], 1);
        plainFrame = std::min(plainFrame, Seconds(start) / kFrames);
    }
    for (const Holder& each : holders)
        each.weapon->StopFire();
    const double chainShare = std::max(weaponFrame - unchainedFrame, 0.0);
    std::printf("%zu chaining holders among %zu enemies: weapon frame %.4f ms (without the chain steps %.4f ms), "
                "plain loop %.4f ms, chains with four targets %d, allocations after the first frame %ld\n",
                holders.size(), enemies.size(), weaponFrame * 1e3, unchainedFrame * 1e3, plainFrame * 1e3, chained,
                allocations);
    std::printf("whole weapon frame / plain loop: %.2f\n", weaponFrame / plainFrame);
    status = ReportRatioGoal("chain steps of the weapon frame / plain loop", chainShare / plainFrame, kGoal);
    if (allocations != 0 || chained != kHolders) {
        std::printf("the weapon frames allocated or a chain did not find its four targets\n");
        status = 1;
    }
    ProgramTree::Stop(root);
    return status;
}
