// 1,000 characters registered with the level on a 32 x 32 grid one unit apart, 50 of them attackers
// each running one melee hit test a frame for 600 frames (reach 2, a cone of 40 degrees each way,
// damage landing on the victims within it), against a plain loop doing the same reach and cone
// arithmetic and the same health change over an array of the same characters (each position read
// from its character, as the hit test reads it). Prints the
// allocations after the first frame (none expected: the registry copy is kept) and, last, the
// ratio; exit 1 above the goal or with allocations.
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionsManager.h"
#include "game/characters/Character.h"
#include "game/world/Map.h"

#include "AllocationCounter.h"
#include "RatioGoal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kGrid = 32;
constexpr int kCharacters = 1000;
constexpr int kAttackers = 50;
const int kFrames = BenchShort::Count(600, 10);
const int kRounds = BenchShort::Count(3, 1);
constexpr float kReach = 2.0f;
// Off the grid's diagonals, so that no victim lies on the cone's edge.
constexpr float kHalfAngle = 40.0f;
constexpr float kDamage = 1.0f;
// Victims never die: each frame only lowers their health.
constexpr float kHealth = 1e6f;

// The position is read from the character itself, as the hit test must: a character's position
// lives in the character, and reading it from a thousand objects costs cache misses that a packed
// array of copies would hide (the hit test's profile: InCone, the first read of each actor's
// position, 40 % of the samples; MayBeStruck 22 %; the registry's copy HoldGameActors 5 %).
struct PlainCharacter {
    const Character* character;
    float radius;
    int32_t team;
    float health;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The attackers' strikes, as the handler's hit test makes them.
void HandlerFrame(const std::vector<Character*>& attackers, const std::vector<Actions::Action>& strikes)
{
    for (std::size_t i = 0; i < attackers.size(); ++i)
        Actions::MeleeHitTest(attackers[i]->GetActionSet(), strikes[i], {0.0f, 0.0f, 1.0f}, false);
}

// The same reach, cone and damage arithmetic over the array.
void PlainFrame(std::vector<PlainCharacter>& plain, const std::vector<int>& attackers)
{
    const float tangent = std::tan(kHalfAngle * 3.14159265f / 180.0f);
    for (int a : attackers) {
        const PlainCharacter attacker = plain[std::size_t(a)];
        const Tessaly::Vector3 from = attacker.character->Pos;
        for (PlainCharacter& victim : plain) {
            const Tessaly::Vector3& at = victim.character->Pos;
            const float dx = at.x - from.x;
            const float dz = at.z - from.z;
            // The strike goes along +z: its side direction is +x.
            const float side = dx;
            const float ahead = dz;
            if (!(ahead > 0.0f))
                continue;
            const float reach =
                std::max(victim.radius + attacker.radius, victim.radius + kReach) + Character::kReachMargin;
            if (!(reach * reach > dx * dx + dz * dz) || !(tangent > std::fabs(side / ahead)))
                continue;
            if (victim.team != attacker.team)
                victim.health -= kDamage;
        }
    }
}

} // namespace

int main()
{
    auto* root = new Tessaly::Plugins();
    Tessaly::RegisterPlugin<Character>(root);
    auto* actions = Tessaly::RegisterPlugin<Actions::ActionsManager>(root);
    Tessaly::BuildTypeCompatibilityTable();
    root->PreInit();
    root->Start();
    Actions::ActionData* data = actions->RegisterAction(Actions::ACTION_MELEE, 5);
    data->SetParam(2, kHalfAngle);

    std::vector<Character*> characters;
    std::vector<PlainCharacter> plain;
    std::vector<Character*> attackers;
    std::vector<int> plainAttackers;
    for (int i = 0; i < kCharacters; ++i) {
        auto* character = static_cast<Character*>(Tessaly::Plugins::CreateByTypeKey("Character"));
        character->Pos = {float(i % kGrid), 0.0f, float(i / kGrid)};
        character->NetworkID = 100 + i;
        character->Health = kHealth;
        character->m_maxHealth = kHealth;
        character->MeleeRange = kReach;
        character->MeleeDamage = kDamage;
        character->m_actionSet.m_hitFactor = 1.0f;
        // Every twentieth character strikes, for the team of attackers.
        const bool attacker = i % (kCharacters / kAttackers) == 7;
        character->TeamID = attacker ? 2 : 0;
        character->GetActionSet().SetOwner(character);
        Tessaly::Map::RegisterGameActor(character);
        characters.push_back(character);
        plain.push_back({character, character->GetRadius(), character->TeamID, kHealth});
        if (attacker) {
            attackers.push_back(character);
            plainAttackers.push_back(i);
        }
    }
    std::vector<Actions::Action> strikes(attackers.size());
    for (Actions::Action& strike : strikes)
        strike.m_data = data;

    double handlerFrame = 1e30, plainFrame = 1e30;
    long allocations = 0;
    for (int round = 0; round < kRounds; ++round) {
        HandlerFrame(attackers, strikes);  // the first frame sizes the registry copy
        double seconds = 0.0;
        for (int f = 1; f < kFrames; ++f) {
            const auto start = std::chrono::steady_clock::now();
            allocations += CountAllocations([&] { HandlerFrame(attackers, strikes); });
            seconds += Seconds(start);
        }
        handlerFrame = std::min(handlerFrame, seconds / (kFrames - 1));
        PlainFrame(plain, plainAttackers);
        seconds = 0.0;
        for (int f = 1; f < kFrames; ++f) {
            const auto start = std::chrono::steady_clock::now();
            PlainFrame(plain, plainAttackers);
            seconds += Seconds(start);
        }
        plainFrame = std::min(plainFrame, seconds / (kFrames - 1));
    }
    // Both ways struck the same victims the same number of times.
    int differing = 0;
    for (std::size_t i = 0; i < characters.size(); ++i)
        differing += characters[i]->Health == plain[i].health ? 0 : 1;
    std::printf("%d characters, %d attackers: hit tests' frame %.3f ms, plain loop %.3f ms, allocations after the "
                "first frame %ld, victims whose health differs %d\n",
                kCharacters, kAttackers, handlerFrame * 1e3, plainFrame * 1e3, allocations, differing);
    const int ratioStatus = ReportRatioGoal("melee hit tests' frame / plain loop", handlerFrame / plainFrame, 2.0);

    for (Character* character : characters) {
        character->GetActionSet().Reset();
        Tessaly::Map::UnregisterGameActor(character);
        character->Delete();
    }
    root->Uninit();
    root->Delete();
    return allocations == 0 && differing == 0 ? ratioStatus : 1;
}
