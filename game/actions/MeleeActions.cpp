// Melee strikes (ACTION_MELEE and ids 45-47): an optional wind-up, a strike that may lunge along
// the heading of the request, and a recovery; at the hit moment of the strike a cone in front of
// the attacker (starting where the lunge began) is swept: characters of other teams within reach
// take melee damage and bleed, and a map actor in front takes damage through a ground-plane ray.
// Table A serves every creature type but the bosses; table B (the bosses) differs in the lunge,
// the animations, the facing, the stagger suppression and who may decide hits.
#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/ai/AIController.h"
#include "game/ai/AITargets.h"
#include "game/characters/Character.h"
#include "game/mapobjects/MapActor.h"
#include "game/online/NetworkManager.h"
#include "game/world/Map.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Actions {
namespace {

// A cone half-angle outside (0, 89) degrees puts no angle limit on the hit.
constexpr float kWidestLimitedAngle = 89.0f;
// Damage types of a strike: the stagger, and the knock-down of parameter 4.
constexpr int32_t kStaggerDamage = 7;
constexpr int32_t kKnockdownDamage = 8;
// The states after the wind-up.
constexpr int32_t kStrikeBeforeHit = STATE_ACTIVE + 1;
constexpr int32_t kStrikeAfterHit = STATE_ACTIVE + 2;
constexpr int32_t kRecovery = STATE_ACTIVE + 3;

// The registry copy a hit test walks; kept between tests so that a strike allocates nothing once
// the copy has grown to the registry's size. A hit test started while another walks its copy (a
// victim's reaction striking back at once) takes a copy of its own.
std::vector<GameActor*> g_snapshot;
bool g_snapshotInUse = false;

// Where the strike sweeps: the direction u, its side p, the cone origin o, the reach and the limit.
struct Sweep {
    Tessaly::Vector3 u;
    Tessaly::Vector3 side;
    Tessaly::Vector3 origin;
    float reach = 0.0f;
    bool limited = false;
    float tangent = 0.0f;
};

Sweep MakeSweep(const Character& attacker, const Action& action, const Tessaly::Vector3& u)
{
    const ActionData& data = *action.m_data;
    Sweep sweep;
    sweep.u = u;
    sweep.side = {u.z, 0.0f, -u.x};
    // The cone starts where the lunge began. A lunge word below 0 asked for no lunge (a blocked
    // muzzle's strike): the attacker has not moved, and the cone starts where it stands.
    const float remaining = WordFloat(action.m_params[1]);
    const float covered = remaining < 0.0f ? 0.0f : data.GetParam(1) - remaining;
    sweep.origin = {attacker.Pos.x - covered * u.x, attacker.Pos.y - covered * u.y, attacker.Pos.z - covered * u.z};
    sweep.reach = attacker.MeleeRange;
    const float angle = data.GetParam(2);
    sweep.limited = angle > 0.0f && angle < kWidestLimitedAngle;
    sweep.tangent = sweep.limited ? std::tan(angle * Tessaly::Math::kDegToRad) : 0.0f;
    return sweep;
}

// Inside the cone: ahead of its origin within the half-angle, or anywhere without a limit; `rel`
// receives the place from the origin.
inline bool InCone(const Sweep& sweep, const Tessaly::Vector3& position, Tessaly::Vector3& rel)
{
    rel = {position.x - sweep.origin.x, position.y - sweep.origin.y, position.z - sweep.origin.z};
    if (!sweep.limited)
        return true;
    const float side = rel.x * sweep.side.x + rel.y * sweep.side.y + rel.z * sweep.side.z;
    const float ahead = rel.x * sweep.u.x + rel.y * sweep.u.y + rel.z * sweep.u.z;
    return ahead > 0.0f && sweep.tangent > std::fabs(side / ahead);
}

bool IsFoe(const Character& victim, const Character& attacker, bool boss)
{
    return boss ? !victim.IsSameTeam(&attacker) : victim.TeamID != attacker.TeamID;
}

// What the registry copy keeps: within the cone, characters of another team within the reach and
// every map actor (whose reach is a physics ray, cast after the registry is unlocked).
inline bool MayBeStruck(GameActor& actor, const Sweep& sweep, const Character& attacker, bool boss)
{
    Tessaly::Vector3 rel;
    if (!InCone(sweep, actor.Pos, rel))
        return false;
    if (const Character* victim = actor.ToCharacter())
        return Character::IsCharacterInReach(*victim, attacker, sweep.reach) && IsFoe(*victim, attacker, boss);
    return dynamic_cast<MapActor*>(&actor) != nullptr;
}

// Table B's decision: the local player of a player type, or another character where this machine
// is the host or no client.
bool BossDrivesHits(const ActionSet& set, const Character& attacker)
{
    if (attacker.IsPlayerCreatureType())
        return set.m_localPlayer != 0;
    const NetworkManager* network = NetworkManager::Instance();
    return !network || network->IsHost() || !network->IsConnected();
}

void StrikeCharacter(Character& victim, const Character& attacker, const Action& action, const Tessaly::Vector3& rel,
                     bool damage, bool boss)
{
    const int32_t type = action.m_data->GetParam(4) > 0.0f ? kKnockdownDamage : kStaggerDamage;
    float dealt = 0.0f;
    if (damage && !victim.Invulnerable)
        dealt = victim.ApplyDamage(type, attacker.MeleeDamage, PlanarHeading(rel.x, rel.z) + 180.0f, nullptr,
                                   attacker.NetworkID, false, false, true, 0.0f);
    if (boss && !victim.Invulnerable && !(dealt > 0.0f))
        return;
    Tessaly::Vector3 direction{victim.Pos.x - attacker.Pos.x, victim.Pos.y - attacker.Pos.y,
                               victim.Pos.z - attacker.Pos.z};
    float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length == 0.0f)
        length = 1.0f;
    victim.SpawnBloodFX({direction.x / length, direction.y / length, direction.z / length});
}

void StrikeMapActor(MapActor& actor, Character& attacker, bool damage)
{
    Tessaly::Vector2 at;
    Tessaly::Quaternion turn;
    if (!MapActorRayAhead(attacker, at, turn))
        return;
    const Tessaly::Vector3 point{at.x, attacker.Pos.y, at.y};
    if (damage)
        actor.ApplyDamageAndHit(point, turn, attacker.MeleeDamage, attacker.NetworkID);
    else
        actor.SpawnImpactEffect(point, turn);
}

void WalkSnapshot(std::vector<GameActor*>& actors, ActionSet& set, const Action& action, const Sweep& sweep,
                  bool damage, bool boss)
{
    Character& attacker = *set.GetOwner();
    Tessaly::Vector3 rel;
    for (GameActor* actor : actors) {
        if (actor->IsDeleted())
            continue;
        if (Character* victim = actor->ToCharacter()) {
            InCone(sweep, victim->Pos, rel);
            StrikeCharacter(*victim, attacker, action, rel, damage, boss);
        } else if (Character::IsInReach(actor, attacker, sweep.reach)) {
            StrikeMapActor(*static_cast<MapActor*>(actor), attacker, damage || boss);
        }
    }
}

void HitTest(ActionSet& set, const Action& action, const Tessaly::Vector3& u, bool boss)
{
    Character& attacker = *set.GetOwner();
    const bool damage = boss ? BossDrivesHits(set, attacker) : DecidesDamage(set, attacker);
    if (boss && !damage)
        return;
    action.RunScript(&attacker);
    const Sweep sweep = MakeSweep(attacker, action, u);
    // The actors the strike may reach are copied with a reference on each under the registry's
    // lock; the hits are delivered (and the map actors' rays cast) after unlocking, so a death or a
    // spawn they cause changes no list being walked.
    std::vector<GameActor*> own;
    std::vector<GameActor*>& actors = g_snapshotInUse ? own : g_snapshot;
    const bool tookShared = !g_snapshotInUse;
    g_snapshotInUse = true;
    Tessaly::Map::HoldGameActorsIf(actors, [&](GameActor& actor) { return MayBeStruck(actor, sweep, attacker, boss); });
    WalkSnapshot(actors, set, action, sweep, damage, boss);
    Tessaly::Map::ReleaseGameActors(actors);
    if (tookShared)
        g_snapshotInUse = false;
}

bool HasRecovery(const Action& action, bool boss)
{
    const int32_t count = action.m_data->GetAnimationCount();
    return boss ? count >= 2 : count == 3;
}

void StartStrike(ActionSet& set, Action& action, bool boss)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    const int32_t count = data.GetAnimationCount();
    if (!boss)
        set.StopAction(ACTION_CARRY);
    if (WordFloat(action.m_params[1]) == 0.0f) {
        const bool lunges = !boss || data.TranslationFactor > 0.0f;
        action.m_params[1] = FloatWord(lunges ? data.GetParam(1) : 0.0f);
    }
    if (!boss && character.IsPlayer() && !set.m_localPlayer)
        character.SetYaw(WordFloat(action.m_params[0]));
    action.LaunchFX(&character, kEffectBone, 1, 10.0f);
    const int32_t index = boss || count == 3 || count < 2 ? 0 : platform::Random15() % count;
    PlayIndex(character, action, index);
    action.m_duration = IndexLength(character, action, index);
    action.m_elapsed = 0.0f;
    action.m_state = STATE_ACTIVE;
    if (count == 3)
        return;
    const float moment = data.GetParam(0);
    const float hitAt = data.GetParam(3);
    // A hit time with a hit moment of 0 would stop the animation: it keeps its speed then.
    const float speed = hitAt > 0.0f ? moment / hitAt : 0.0f;
    if (speed > 0.0f) {
        action.m_duration /= speed;
        if (Tessaly::SkinModelInstance* model = character.GetSkinModel())
            model->SetAnimationTimeFactor(data.GetAnimation(index), speed);
    }
    action.m_state = kStrikeBeforeHit;
}

void EndWindUp(Character& character, Action& action)
{
    const ActionData& data = *action.m_data;
    const int32_t next = action.m_animIndex + 1;
    const float length = IndexLength(character, action, next);
    const float hitAt = data.GetParam(3);
    action.m_animIndex = next;
    character.BlendAnimation(data.Channel, data.GetAnimation(next), 1.0f, data.BlendTime, hitAt > length,
                             action.m_transition);
    action.m_elapsed = 0.0f;
    action.m_state = kStrikeBeforeHit;
    action.m_duration = std::max(hitAt, length);
}

// Ends the strike phase: the recovery animation when there is one, else the end of the main phase.
void EndStrike(Character& character, Action& action, bool boss)
{
    action.StopFX(&character, 1, 0.0f);
    if (!HasRecovery(action, boss)) {
        action.EndActive();
        return;
    }
    const int32_t next = action.m_animIndex + 1;
    action.m_animIndex = next;
    const ActionData& data = *action.m_data;
    character.BlendAnimation(data.Channel, data.GetAnimation(next), 1.0f, data.BlendTime, false, action.m_transition);
    action.m_duration = IndexLength(character, action, next);
    action.m_elapsed = 0.0f;
    action.m_state = kRecovery;
}

// The lunge along u while distance remains, shrinking by what the character really moved.
void Lunge(ActionSet& set, Character& character, Action& action, const Tessaly::Vector2& u)
{
    const float remaining = WordFloat(action.m_params[1]);
    if (remaining > 0.0f) {
        set.m_moveDirection = u;
        set.m_facingDirection = u;
        const float moved = u.x * character.m_frameDisplacement.x + u.y * character.m_frameDisplacement.y;
        action.m_params[1] = FloatWord(std::max(remaining - moved, 0.0f));
    } else {
        set.m_facingDirection = character.GetPlanarForward();
    }
}

// A boss with parameter 5 faces its AI target's last known place.
void FaceTarget(ActionSet& set, Character& character)
{
    AIController* controller = character.GetAIController();
    TargetRef* target = controller ? controller->GetCurrentTarget() : nullptr;
    if (!target)
        return;
    const Tessaly::Vector2 last = target->GetLastPosition();
    Tessaly::Vector2 direction{last.x - character.Pos.x, last.y - character.Pos.z};
    if (direction.x * direction.x + direction.y * direction.y > 0.0f)
        Tessaly::Vector2::Normalize(direction, direction);
    set.m_facingDirection = direction;
}

void UpdateStrike(ActionSet& set, Action& action, bool boss)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    const float moment = data.GetParam(3) > 0.0f ? data.GetParam(3) : data.GetParam(0);
    bool hit = false;
    if (action.m_elapsed >= action.m_duration) {
        hit = action.m_state == kStrikeBeforeHit;
        EndStrike(character, action, boss);
    } else if (action.m_state == kStrikeBeforeHit && action.m_elapsed >= moment) {
        action.m_state = kStrikeAfterHit;
        hit = true;
    }
    const Tessaly::Vector2 u = boss && data.RotationFactor > 0.0f
                                   ? character.GetPlanarForward()
                                   : HeadingDirection(WordFloat(action.m_params[0]));
    Lunge(set, character, action, u);
    if (boss && data.GetParam(5) > 0.0f)
        FaceTarget(set, character);
    if (!hit)
        return;
    if (action.m_handlerWords[0] == 0) {
        action.m_handlerWords[0] = 1;
        action.LaunchFX(&character, kEffectBone, 2, 10.0f);
    }
    HitTest(set, action, {u.x, 0.0f, u.y}, boss);
}

bool Strike(ActionSet& set, Action& action, bool boss)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START:
        StartStrike(set, action, boss);
        return true;
    case STATE_ACTIVE:
        set.m_translationFactor = 0.0f;
        if (action.m_elapsed >= action.m_duration)
            EndWindUp(character, action);
        return true;
    case kStrikeBeforeHit:
    case kStrikeAfterHit:
        UpdateStrike(set, action, boss);
        return true;
    case kRecovery:
        if (action.m_elapsed >= action.m_duration)
            action.EndActive();
        return true;
    default:
        return false;
    }
}

} // namespace

bool MeleeAction(ActionSet& set, Action& action)
{
    return Strike(set, action, false);
}

bool BossMeleeAction(ActionSet& set, Action& action)
{
    const ActionData& data = *action.m_data;
    if (data.GetParam(1) > 0.0f)
        set.m_moveDirection = {0.0f, 0.0f};
    if (action.m_state <= kStrikeAfterHit)
        set.m_suppressedMask |= ActionMask::Bit(ACTION_GET_HIT) | ActionMask::Bit(ACTION_KNOCKDOWN);
    if (action.m_state == STATE_FINISHED) {
        action.StopFX(set.GetOwner(), -1, 0.0f);
        return false;
    }
    return Strike(set, action, true);
}

void MeleeHitTest(ActionSet& set, const Action& action, const Tessaly::Vector3& u, bool boss)
{
    HitTest(set, action, u, boss);
}

} // namespace Actions
