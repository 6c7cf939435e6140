#include "game/actions/BossVolley.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/actions/ShotFiring.h"
#include "game/characters/Character.h"
#include "game/characters/GameActor.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/world/Map.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Actions {
namespace {

constexpr int32_t VOLLEY_SHOOTING = STATE_ACTIVE + 1;
constexpr int32_t VOLLEY_RECOVERY = STATE_ACTIVE + 2;
// The Script's state numbers: the start, the shooting after a wind-up, the recovery.
constexpr int32_t kVolleyScriptStart = 0;
constexpr int32_t kVolleyScriptShooting = 1;
constexpr int32_t kVolleyScriptRecovery = 2;
// Straight ahead, and a target mode's aim without a weapon, reach this far.
constexpr float kStraightReach = 100.0f;
// While sweeping, the body follows the facing at once.
constexpr float kSweepRotation = 1000.0f;
// Handler word 0 holds the time the last burst was marked at; this until the first.
constexpr float kNoBurstYet = -1.0f;
// Handler word 1: the shot counter in the low half, the script's run-once mark in the high half.
constexpr int32_t kScriptRanMark = 1;

// The mask a parameter names, truncated; a value past 32 bits or no number names none.
int32_t MaskOf(float value)
{
    return std::isfinite(value) && std::fabs(value) < 2147483648.0f ? int32_t(value) : 0;
}

// The parameters of the volley's data.
struct VolleyParams {
    float startDelay;
    float bursts;
    int32_t mask;
    float aimMode;
    float timeScale;
    float sweep;

    explicit VolleyParams(const ActionData& data)
        : startDelay(data.GetParam(0)), bursts(data.GetParam(1)), mask(MaskOf(data.GetParam(2))),
          aimMode(data.GetParam(3)), timeScale(data.GetParam(4)), sweep(data.GetParam(5))
    {
    }
    // Parameter 1 as a length multiplier: 0 or less counts as 1.
    float Lengths() const { return bursts > 0.0f ? bursts : 1.0f; }
    bool TargetMode() const { return aimMode >= 2.0f && aimMode < 5.0f; }
    bool Aiming() const { return aimMode >= 2.0f && aimMode <= 4.0f; }
    bool Looped() const { return bursts > 1.0f; }
};

int16_t ShotCount(const Action& action)
{
    return LowHalf(action.m_handlerWords[1]);
}

void SetShotCount(Action& action, int32_t count)
{
    action.m_handlerWords[1] = PackHalves(count, HighHalf(action.m_handlerWords[1]));
}

// The height of the ground at (x, z): the terrain's, or the boss's own without a terrain.
float VolleyGroundHeight(const Character& boss, float x, float z)
{
    Tessaly::Map* map = Tessaly::Map::GetCurrentMap();
    return map && map->GetTerrain() ? Tessaly::Map::GetTerrainHeight(map, x, z) : boss.Pos.y;
}

// `distance` along the planar direction from `origin`, on the ground there.
Tessaly::Vector3 GroundPointAlong(const Character& boss, const Tessaly::Vector3& origin,
                                  const Tessaly::Vector2& direction, float distance)
{
    const float x = origin.x + direction.x * distance;
    const float z = origin.z + direction.y * distance;
    return {x, VolleyGroundHeight(boss, x, z), z};
}

// The reference weapon's forward direction on the ground plane, else the boss's.
Tessaly::Vector2 AimDirection(const Character& boss, const WeaponInstance* reference)
{
    if (reference) {
        const Tessaly::Vector3& forward = reference->GetForwardDirection();
        Tessaly::Vector2 direction{forward.x, forward.z};
        if (direction.x * direction.x + direction.y * direction.y > 0.0f) {
            Tessaly::Vector2::Normalize(direction, direction);
            return direction;
        }
    }
    return boss.GetPlanarForward();
}

// Where the volley shoots: at the recorded target by the aim mode, along the reference weapon's
// range when that target is gone, else straight ahead of the boss.
Tessaly::Vector3 AimPoint(const Character& boss, const WeaponGroup* group, const VolleyParams& params)
{
    const WeaponInstance* reference = group ? group->GetReference() : nullptr;
    const Tessaly::Vector2 direction = AimDirection(boss, reference);
    if (!params.TargetMode() || !group || group->GetTargetId() < 0)
        return GroundPointAlong(boss, boss.Pos, direction, kStraightReach);
    const Tessaly::Vector3 origin = reference ? reference->GetMuzzlePosition() : boss.Pos;
    GameActor* target = Tessaly::Map::GetGameActor(group->GetTargetId());
    if (!target || target->IsDeleted()) {
        const Weapon* resource = reference ? reference->GetWeapon() : nullptr;
        return GroundPointAlong(boss, origin, direction, resource ? resource->Range : kStraightReach);
    }
    if (params.aimMode == 4.0f) {
        const float distance = std::hypot(target->Pos.x - origin.x, target->Pos.z - origin.z);
        return GroundPointAlong(boss, origin, boss.GetPlanarForward(), distance);
    }
    if (params.aimMode == 3.0f)
        return Character::GetAimPoint(boss, target, boss.Pos);
    return target->Pos;
}

// The facing while sweeping: shut in before the shooting, then turned by the sweep factor.
void Sweep(ActionSet& set, const Action& action, const VolleyParams& params)
{
    if (params.sweep == 0.0f)
        return;
    if (action.m_state < VOLLEY_SHOOTING) {
        set.m_rotationFactor = 0.0f;
        return;
    }
    if (action.m_state != VOLLEY_SHOOTING)
        return;
    const float e = action.m_duration > 0.0f ? std::clamp(action.m_elapsed / action.m_duration, 0.0f, 1.0f) : 0.0f;
    float factor = e;
    if (params.aimMode <= 0.0f)
        factor = 2.0f * (e < 0.25f ? -e : e < 0.75f ? e - 0.5f : 1.0f - e);
    set.m_facingDirection = HeadingDirection(RequestHeading(set, action) + params.sweep * factor);
    set.m_rotationFactor = kSweepRotation;
}

// The time a burst after the first is marked at: when it was due (the last burst + the interval),
// so that bursts keep their spacing however long the frames; one after a reload pause and one
// more than an interval late are marked now.
float BurstTime(float elapsed, float last, float interval)
{
    const float due = last + interval;
    return interval > 0.0f && elapsed - due <= interval ? due : elapsed;
}

// Whether a burst is due this update of the shooting phase; a due burst marks its time. Bursts
// come after the start delay and before the phase's end: the first is marked at the delay's end,
// not at the frame that found it due, so that the bursts keep to the phase's own times and a last
// frame past the end (which would find one more due) fires none.
bool BurstDue(Action& action, const VolleyParams& params, WeaponInstance* reference)
{
    const float start = params.startDelay * params.timeScale;
    if (action.m_elapsed <= start || action.m_elapsed >= action.m_duration)
        return false;
    const Weapon* resource = reference ? reference->GetWeapon() : nullptr;
    const bool singleShot = !resource || resource->TriggerType == Weapon::kSemiAutomaticTrigger;
    const float last = WordFloat(action.m_handlerWords[0]);
    const bool first = last == kNoBurstYet;
    const float interval = singleShot && params.bursts >= 1.0f ? action.m_duration / params.bursts : 0.0f;
    bool due = first || action.m_elapsed - last > interval;
    if (due && !singleShot && resource->ClipAmmo > 0 && reference->GetShotCounter() >= resource->ClipAmmo) {
        due = action.m_elapsed - last > resource->ReloadTime;
        if (due)
            reference->SetShotCounter(0);
    }
    if (due)
        action.m_handlerWords[0] = FloatWord(first ? start : BurstTime(action.m_elapsed, last, interval));
    return due;
}

// Runs the data's Script with the phase's ActionParam table before it.
void RunPhaseScript(Character& boss, const Action& action, int32_t state, int32_t animation)
{
    const ActionData& data = *action.m_data;
    Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance();
    if (!scripts || data.Script.Length() == 0)
        return;
    scripts->DoString(Tessaly::Format("local ActionParam={state=%i,animation=%i,duration=%g};%s", state, animation,
                                      double(action.m_duration), data.Script.c_str()),
                      &boss, false, 0.0f);
}

void RunEndScript(Character& boss, const Action& action)
{
    const ActionData& data = *action.m_data;
    if (Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance(); scripts && data.Script.Length() > 0)
        scripts->DoString(Tessaly::Format("local ActionParam={state=3};%s", data.Script.c_str()), &boss, false, 0.0f);
}

// Plays the data's animation at `index` at speed 1/T; answers its id.
int32_t PlayScaled(Character& boss, Action& action, int32_t index, bool looped, float timeScale)
{
    const ActionData& data = *action.m_data;
    const int32_t animation = data.GetAnimation(index);
    action.m_animIndex = index;
    boss.PlayAnimation(data.Channel, animation, data.BlendTime, looped, action.m_transition);
    Tessaly::SkinModelInstance* model = boss.GetSkinModel();
    if (model && timeScale > 0.0f)
        model->SetAnimationTimeFactor(animation, 1.0f / timeScale);
    return animation;
}

// The group stops shooting and goes.
void DiscardGroup(Action& action)
{
    if (WeaponGroup* group = action.m_owned.Get<WeaponGroup>())
        group->StopAll();
    action.m_owned.Release();
}

void EndVolley(Character& boss, Action& action)
{
    DiscardGroup(action);
    action.StopFX(&boss, -1, 0.0f);
    action.EndActive();
}

void StartVolley(ActionSet& set, Character& boss, Action& action, const VolleyParams& params)
{
    const ActionData& data = *action.m_data;
    const WeaponGroup* group = action.m_owned.Get<WeaponGroup>();
    if (WeaponInstance* reference = group ? group->GetReference() : nullptr)
        reference->SetShotCounter(0);
    if (set.m_networkGame) {
        boss.SetYaw(float(LowHalf(action.m_params[0])));
        set.m_facingDirection = boss.GetPlanarForward();
    }
    int32_t animation = -1;
    if (data.GetAnimationCount() > 0) {
        const float length = IndexLength(boss, action, 0);
        const bool single = data.GetAnimationCount() == 1;
        action.m_duration = length * params.timeScale * (single ? params.Lengths() : 1.0f);
        action.m_state = single ? VOLLEY_SHOOTING : STATE_ACTIVE;
        animation = PlayScaled(boss, action, 0, single && params.Looped(), params.timeScale);
    } else {
        action.m_duration = params.timeScale * params.bursts;
        action.m_state = VOLLEY_SHOOTING;
    }
    action.m_elapsed = 0.0f;
    action.m_handlerWords[0] = FloatWord(kNoBurstYet);
    RunPhaseScript(boss, action, kVolleyScriptStart, animation);
    action.LaunchFX(&boss, kEffectBone, -1, 10.0f);
}

// The shooting phase's bursts: the group fires when one is due and holds its fire otherwise;
// without weapons the first due burst runs the Script once.
void FireBursts(Character& boss, Action& action, WeaponGroup* group, const VolleyParams& params,
           const Tessaly::Vector3& aim)
{
    const bool due = BurstDue(action, params, group ? group->GetReference() : nullptr);
    if (params.mask != 0) {
        if (group && due)
            group->FireAll(aim, params.Aiming());
        else if (group)
            group->StopAll();
        return;
    }
    if (due && HighHalf(action.m_handlerWords[1]) == 0) {
        action.m_handlerWords[1] = PackHalves(ShotCount(action), kScriptRanMark);
        action.RunScript(&boss);
    }
}

// The common work of every update below state 40: sweep, group, aim, bursts and charges.
void PrepareVolley(ActionSet& set, Character& boss, Action& action, const VolleyParams& params)
{
    Sweep(set, action, params);
    if (!action.m_owned.Get<WeaponGroup>() && params.mask != 0)
        action.m_owned.Emplace<WeaponGroup>(set, action, params.mask);
    WeaponGroup* group = action.m_owned.Get<WeaponGroup>();
    // The aim is worked out once the volley has started.
    if (action.m_state == STATE_START || action.m_state > VOLLEY_SHOOTING)
        return;
    const Tessaly::Vector3 aim = AimPoint(boss, group, params);
    if (action.m_state == VOLLEY_SHOOTING)
        FireBursts(boss, action, group, params, aim);
    if (group && params.Aiming() && params.mask != 0)
        group->ChargeAll(action.m_duration - action.m_elapsed, aim);
}

} // namespace

WeaponGroup::WeaponGroup(ActionSet& set, Action& action, int32_t mask)
    : owner_(set.GetOwner()), action_(&action), mask_(mask)
{
    for (int32_t slot = 0; slot < kSlots && owner_; ++slot) {
        if ((uint32_t(mask) & (1u << slot)) == 0)
            continue;
        Tessaly::PluginNode* held = slot == 0 ? owner_->Weapon : owner_->SecondaryWeapons[slot - 1];
        if (auto* weapon = dynamic_cast<WeaponInstance*>(held)) {
            weapon->AddRef();
            weapons_[slot] = weapon;
        }
    }
    if (GameActor* target = owner_ ? AITarget(*owner_) : nullptr)
        targetId_ = target->NetworkID;
}

WeaponGroup::~WeaponGroup()
{
    for (WeaponInstance*& weapon : weapons_) {
        if (weapon)
            weapon->Release();
        weapon = nullptr;
    }
}

void WeaponGroup::FireAll(const Tessaly::Vector3& point, bool aiming)
{
    if (mask_ == 0 || !owner_)
        return;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        WeaponInstance* weapon = GetWeapon(slot);
        if (!weapon)
            continue;
        const int16_t count = ShotCount(*action_);
        if (FireShot(*owner_, *weapon, action_->m_params[1] + uint32_t(int32_t(count)), point, aiming))
            SetShotCount(*action_, count + 1);
    }
}

void WeaponGroup::StopAll()
{
    for (int32_t slot = 0; slot < kSlots; ++slot)
        if (WeaponInstance* weapon = GetWeapon(slot))
            weapon->StopFire();
}

void WeaponGroup::ChargeAll(float seconds, const Tessaly::Vector3& point)
{
    for (int32_t slot = 0; slot < kSlots; ++slot)
        if (WeaponInstance* weapon = GetWeapon(slot))
            weapon->StartCharge(seconds, weapon, point);
}

WeaponInstance* WeaponGroup::GetWeapon(int32_t slot) const
{
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    WeaponInstance* weapon = weapons_[slot];
    return weapon && !weapon->IsDeleted() ? weapon : nullptr;
}

WeaponInstance* WeaponGroup::GetReference() const
{
    if (mask_ & 1)
        return GetWeapon(0);
    const uint32_t secondaries = uint32_t(mask_) & ((1u << kSlots) - 2u);
    return secondaries != 0 ? GetWeapon(std::countr_zero(secondaries)) : nullptr;
}

bool BossVolleyAction(ActionSet& set, Action& action)
{
    Character& boss = *set.GetOwner();
    const ActionData& data = *action.m_data;
    const VolleyParams params(data);
    if (action.m_state < STATE_ENDING)
        PrepareVolley(set, boss, action, params);
    const int32_t animations = data.GetAnimationCount();
    switch (action.m_state) {
    case STATE_START:
        StartVolley(set, boss, action, params);
        return true;
    case STATE_ACTIVE:
        if (action.m_elapsed >= action.m_duration) {
            const int32_t animation = animations > 1 ? PlayScaled(boss, action, 1, params.Looped(), params.timeScale) : -1;
            action.m_elapsed = 0.0f;
            action.m_duration = params.Lengths() * params.timeScale * IndexLength(boss, action, 1);
            action.m_state = VOLLEY_SHOOTING;
            RunPhaseScript(boss, action, kVolleyScriptShooting, animation);
        }
        return true;
    case VOLLEY_SHOOTING:
        if (action.m_elapsed < action.m_duration)
            return true;
        if (animations >= 3) {
            const int32_t animation = PlayScaled(boss, action, 2, false, params.timeScale);
            action.m_duration = IndexLength(boss, action, 2) * params.timeScale;
            action.m_elapsed = 0.0f;
            action.m_state = VOLLEY_RECOVERY;
            RunPhaseScript(boss, action, kVolleyScriptRecovery, animation);
            return true;
        }
        if (animations > 0)
            StopCurrentAnimation(boss, action);
        EndVolley(boss, action);
        return true;
    case VOLLEY_RECOVERY:
        if (action.m_elapsed >= action.m_duration) {
            StopCurrentAnimation(boss, action);
            RunEndScript(boss, action);
            EndVolley(boss, action);
        }
        return true;
    case STATE_FINISHED:
        if (animations > 0)
            StopCurrentAnimation(boss, action);
        action.StopFX(&boss, -1, 0.0f);
        DiscardGroup(action);
        return false;
    default:
        return false;
    }
}

} // namespace Actions
