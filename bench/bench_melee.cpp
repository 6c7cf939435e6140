// 1,000 characters registered with the level on a 32 x 32 grid one unit apart, 50 of them attackers
// each running one melee hit test a frame for 600 frames (reach 2, a cone of 40 degrees each way,
// damage landing on the victims within it), against a plain loop doing the same cone and reach
// arithmetic and the same health change over an array of the same characters. Prints the
// allocations after the first frame (none expected: the registry copy is kept) and, last, the
// ratio (CPU time of the main thread); exit 1 above the goal or with allocations.
//
// What the plain loop does because the hit test must: it reads position, size and team from each
// character (a packed array of copies hides the cache misses of a thousand objects), tests the cone
// first as the registry filter does, and works with a strike direction it cannot fold into
// constants (a strike goes along any heading: the cone is two dot products, not a test of z
// alone). The hit test's profile before its filter was inlined into the registry walk: InCone
// 39 %, the filter called through a pointer (MayBeStruck) 19 %, the plain loop 17 %,
// HoldGameActors 5 %; after it, HitTest's walk 53 % and the plain loop 26 % of the samples.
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
#include "ThreadSeconds.h"

#include <algorithm>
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

// Everything the test reads of a character is read from the character itself, as the hit test
// must: position, size and team live in the character, and reading them from a thousand objects
// costs cache misses that a packed array of copies would hide. Only the health the loop lowers is
// its own (the characters' health is the hit tests' result, compared at the end).
struct PlainCharacter {
    const Character* character;
    float health;
};

// The direction of every strike, read through a volatile so that the plain loop cannot fold it
// into its arithmetic: a strike goes along its request's heading, any direction on the ground.
volatile float g_strikeDirection[3] = {0.0f, 0.0f, 1.0f};

Tessaly::Vector3 StrikeDirection()
{
    return {g_strikeDirection[0], g_strikeDirection[1], g_strikeDirection[2]};
}

// The attackers' strikes, as the handler's hit test makes them.
void HandlerFrame(const std::vector<Character*>& attackers, const std::vector<Actions::Action>& strikes)
{
    const Tessaly::Vector3 u = StrikeDirection();
    for (std::size_t i = 0; i < attackers.size(); ++i)
        Actions::MeleeHitTest(attackers[i]->GetActionSet(), strikes[i], u, false);
}

// The same cone, reach and damage arithmetic over the array, in the hit test's order: the cone
// first (the position only, along the strike's direction and its side), then the reach (the size)
// and the team of those inside it.
void PlainFrame(std::vector<PlainCharacter>& plain, const std::vector<int>& attackers)
{
    const float tangent = std::tan(kHalfAngle * 3.14159265f / 180.0f);
    const Tessaly::Vector3 u = StrikeDirection();
    const Tessaly::Vector3 across{u.z, 0.0f, -u.x};
    for (int a : attackers) {
        const Character& attacker = *plain[std::size_t(a)].character;
        const Tessaly::Vector3 from = attacker.Pos;
        for (PlainCharacter& victim : plain) {
            const Character& character = *victim.character;
            const Tessaly::Vector3 rel{character.Pos.x - from.x, character.Pos.y - from.y, character.Pos.z - from.z};
            const float side = rel.x * across.x + rel.y * across.y + rel.z * across.z;
            const float ahead = rel.x * u.x + rel.y * u.y + rel.z * u.z;
            if (!(ahead > 0.0f) || !(tangent > std::fabs(side / ahead)))
                continue;
            const float radius = character.GetRadius();
            const float reach = std::max(radius + attacker.GetRadius(), radius + kReach) + Character::kReachMargin;
            if (reach * reach > rel.x * rel.x + rel.z * rel.z && character.TeamID != attacker.TeamID)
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
        plain.push_back({character, kHealth});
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
            const double start = ThreadSeconds();
            allocations += CountAllocations([&] { HandlerFrame(attackers, strikes); });
            seconds += ThreadSeconds() - start;
        }
        handlerFrame = std::min(handlerFrame, seconds / (kFrames - 1));
        PlainFrame(plain, plainAttackers);
        seconds = 0.0;
        for (int f = 1; f < kFrames; ++f) {
            const double start = ThreadSeconds();
            PlainFrame(plain, plainAttackers);
            seconds += ThreadSeconds() - start;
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
