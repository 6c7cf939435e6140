// The game's searches for characters on the ground plane: in a cone from a point, for an
// aim-assisted shot, and the nearest in front of a character. Each walks the character registry
// under its lock (the cone search under a freeze of it, a read hold).
#include "game/session/Game.h"

#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"

#include <cmath>
#include <utility>
#include <vector>

using Tessaly::ScopedFreeze;
using Tessaly::ScopedLock;
using Tessaly::Vector2;
using Tessaly::Vector3;

namespace {

constexpr float kConeTangent = 1.0f;
constexpr float kAimAssistRangeSquared = 400.0f;
// tan(15 degrees).
constexpr float kAimAssistTangent = 0.26794919f;

// Ahead along `ahead` and within the angle whose tangent is given of `axis` (the aim-assist cone
// takes the two from the shot and the facing).
bool InCone(const Vector2& ahead, const Vector2& axis, const Vector2& v, float tangent)
{
    const float along = ahead.x * v.x + ahead.y * v.y;
    const float across = axis.x * v.y - axis.y * v.x;
    return along > 0.0f && std::fabs(across) < tangent * along;
}

// Inside the cone at the apex along `d` with that half-angle tangent: ahead of the apex and within
// the angle of the axis (the sign of the cross product does not matter).
bool InCone(const Vector2& d, const Vector2& v, float tangent)
{
    return InCone(d, d, v, tangent);
}

Vector2 Offset(const Character& candidate, float x, float z)
{
    return {candidate.Pos.x - x, candidate.Pos.z - z};
}

float SquaredLength(const Vector2& v)
{
    return v.x * v.x + v.y * v.y;
}

// Whether the character's weapon is a weapon instance whose weapon targets allies.
bool TargetsAllies(const Character& source)
{
    const auto* instance = dynamic_cast<const WeaponInstance*>(source.Weapon);
    const Weapon* weapon = instance ? instance->GetWeapon() : nullptr;
    return weapon && weapon->FireConfiguration == ::Weapon::kAlliesOnly;
}

bool Targetable(const Character& candidate)
{
    return !candidate.UnTargeteable && !candidate.m_dead;
}

} // namespace

int32_t Game::GetCharactersInCone(const Character* source, Character** out, int32_t capacity, int32_t team,
                                  const Vector3& point, const Vector3& direction, float range)
{
    if (!out || capacity <= 0)
        return 0;
    for (int32_t i = 0; i < capacity; ++i)
        out[i] = nullptr;
    const Vector2 axis{direction.x, direction.z};
    // The kept characters' squared distances: on the stack for the usual small searches, which
    // run every few frames per chain and so allocate nothing.
    constexpr int32_t kStackCapacity = 16;
    float kept[kStackCapacity];
    std::vector<float> more(capacity > kStackCapacity ? std::size_t(capacity) : 0u);
    float* distance = capacity > kStackCapacity ? more.data() : kept;
    int32_t count = 0;
    // A read hold: the search changes nothing, and the chains and the AI's target choices search
    // many times a frame, where the full lock's take and release were 6 % of a chain's step.
    ScopedFreeze hold(characterLock_);
    for (Character* candidate : characters_) {
        // The place first: most candidates are out of range, and it is all they need to be read.
        const Vector2 v = Offset(*candidate, point.x, point.z);
        const float squared = SquaredLength(v);
        if (squared > range * range || !InCone(axis, v, kConeTangent))
            continue;
        if (!Targetable(*candidate) || candidate->Health <= 0.0f)
            continue;
        if (team >= 0 ? candidate->TeamID != team
                      : candidate->IsSameTeam(source) != (team < -1))
            continue;
        // Appended while there is room, else in place of the farthest when nearer than it; then
        // moved forward until the list is sorted nearest first.
        int32_t at;
        if (count < capacity)
            at = count++;
        else if (squared < distance[count - 1])
            at = count - 1;
        else
            continue;
        out[at] = candidate;
        distance[at] = squared;
        for (; at > 0 && distance[at] < distance[at - 1]; --at) {
            std::swap(out[at], out[at - 1]);
            std::swap(distance[at], distance[at - 1]);
        }
    }
    return count;
}

Character* Game::FindAimAssistTarget(const Character* source, float dx, float dz)
{
    if (!source)
        return nullptr;
    const bool targetsAllies = TargetsAllies(*source);
    Character* best = nullptr;
    float bestSquared = 0.0f;
    ScopedLock lock(characterLock_);
    for (Character* candidate : characters_) {
        if (!Targetable(*candidate))
            continue;
        const Vector2 v = Offset(*candidate, source->Pos.x, source->Pos.z);
        const float squared = SquaredLength(v);
        if (squared >= kAimAssistRangeSquared ||
            Character::AreCreatureTypesHostile(source->CreatureType, candidate->CreatureType) == targetsAllies)
            continue;
        // The shot's direction decides ahead or behind; the angle is taken from the facing.
        if (!InCone({dx, dz}, source->m_forward, v, kAimAssistTangent))
            continue;
        if (!best || squared < bestSquared) {
            best = candidate;
            bestSquared = squared;
        }
    }
    return best;
}

Character* Game::FindNearestCharacterInCone(const Character* source, float halfAngle, float range, bool interactOnly)
{
    if (!source)
        return nullptr;
    const bool targetsAllies = TargetsAllies(*source);
    const float tangent = std::tan(halfAngle * Tessaly::Math::kDegToRad);
    Character* best = nullptr;
    float bestSquared = 0.0f;
    ScopedLock lock(characterLock_);
    for (Character* candidate : characters_) {
        if (!Targetable(*candidate) || (interactOnly && !candidate->Interactuable))
            continue;
        const Vector2 v = Offset(*candidate, source->Pos.x, source->Pos.z);
        const float squared = SquaredLength(v);
        if (squared > range * range)
            continue;
        if (!interactOnly && (candidate->TeamID == source->TeamID) != targetsAllies)
            continue;
        if (!InCone(source->m_forward, v, tangent))
            continue;
        if (!best || squared < bestSquared) {
            best = candidate;
            bestSquared = squared;
        }
    }
    return best;
}
