// Charges (ACTION_CHARGE and ACTION_CHARGE_2): the character turns to the heading of the request
// and rushes along it, then recovers. While it rushes, up to three ground-plane rays sweep the
// space ahead and every character or destroyable map actor they meet is hit at most once per
// charge. Table A serves ordinary creatures and player types; table B (the bosses) adds a wind-up
// of three or more animations, times its rush the other way round and, without couples, freezes
// the body through its recovery. The serials already hit live in the action's owned slot.
#include "engine/model/SkinModelInstance.h"
#include "engine/physics/PhysicManager.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/Quaternion.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/characters/Character.h"
#include "game/mapobjects/MapActor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Actions {
namespace {

// Damage types of a hit: the stagger of mode 1 and the knock-down of mode 2.
constexpr int32_t kChargeStaggerDamage = 7;
constexpr int32_t kChargeKnockdownDamage = 8;
// The rush is the main phase; the recovery and the boss's wind-up follow it in number.
constexpr int32_t kRush = STATE_ACTIVE;
constexpr int32_t kChargeRecovery = STATE_ACTIVE + 1;
constexpr int32_t kWindUp = STATE_ACTIVE + 3;
// The handler word that is set once the cooldown or the finish has stopped the effect.
constexpr int kSettledWord = 1;
// Below this speed factor a phase timed by it lasts its plain duration.
constexpr float kSlowestFactor = 0.1f;
// The blend into the rush after the wind-up and into the recovery.
constexpr float kPhaseBlend = 0.2f;
// How far above the charger's feet a map actor takes its impact.
constexpr float kImpactLift = 1.0f;
// Wider characters sweep with two more rays from their sides.
constexpr float kSideRaysWidth = 1.0f;

enum class HitMode { None, Stop, Through };

// The scene serials a running charge has hit.
class HitSet : public ActionOwned {
public:
    // Adds the serial; false when it is in the set already.
    bool Add(uint32_t serial)
    {
        if (Has(serial))
            return false;
        serials_.push_back(serial);
        return true;
    }
    bool Has(uint32_t serial) const
    {
        return std::find(serials_.begin(), serials_.end(), serial) != serials_.end();
    }

private:
    std::vector<uint32_t> serials_;
};

HitSet& HitsOf(Action& action)
{
    HitSet* hits = action.m_owned.Get<HitSet>();
    return hits ? *hits : action.m_owned.Emplace<HitSet>();
}

HitMode ModeOf(const ActionData& data)
{
    const float mode = data.GetParam(2);
    if (mode <= 0.0f)
        return HitMode::None;
    return mode < 2.0f ? HitMode::Stop : HitMode::Through;
}

// Speed times the data's translation factor over the reference speed of parameter 0 (1 without one).
float SpeedFactor(const Character& character, const ActionData& data)
{
    const float reference = data.GetParam(0);
    return reference > 0.0f ? character.Speed * data.TranslationFactor / reference : 1.0f;
}

// What a phase timed by dividing by the speed factor divides by: the factor, or 1 when it is so
// small that the phase would never end.
float PhaseDivisor(float factor)
{
    return factor < kSlowestFactor ? 1.0f : factor;
}

void SetPlaybackSpeed(Character& character, const Action& action, float factor)
{
    if (Tessaly::SkinModelInstance* model = character.GetSkinModel())
        model->SetAnimationTimeFactor(action.m_data->GetAnimation(action.m_animIndex), factor);
}

// A destroyable map actor ahead takes the hit where the charger's forward ray meets it.
void StrikeMapActor(MapActor& actor, Character& charger, float amount)
{
    Tessaly::Vector2 at;
    Tessaly::Quaternion turn;
    if (MapActorRayAhead(charger, at, turn))
        actor.ApplyDamageAndHit({at.x, charger.Pos.y + kImpactLift, at.y}, turn, amount, charger.NetworkID);
}

// What a sweep decides once for all the serials it met.
struct SweepRules {
    HitMode mode;
    // This machine decides the charger's damage.
    bool decides;
    // A hit stops the rush (mode 1 while rushing).
    bool stops;
};

// One serial the sweep met, looked up in the scene now: an earlier hit's reaction may have ended it.
// Answers whether it stops the rush.
bool HitSerial(ActionSet& set, Action& action, uint32_t serial, const SweepRules& rules)
{
    Character& charger = *set.GetOwner();
    // One hit already is all a serial takes from a charge, unless meeting it stops the rush.
    const HitSet* hits = action.m_owned.Get<HitSet>();
    if (rules.decides && !rules.stops && hits && hits->Has(serial))
        return false;
    Tessaly::SceneManager* scenes = Tessaly::SceneManager::Instance();
    Tessaly::Entity* object = nullptr;
    if (!scenes || !scenes->FindObjectById(serial, &object) || !object || object == &charger)
        return false;
    if (object->IsDeleted() || object->m_removedFromScene)
        return false;
    auto* actor = dynamic_cast<GameActor*>(object);
    Character* victim = actor ? actor->ToCharacter() : nullptr;
    MapActor* prop = actor && !victim ? dynamic_cast<MapActor*>(actor) : nullptr;
    if (!victim && !prop)
        return false;
    if (!rules.decides || !HitsOf(action).Add(serial))
        return rules.stops;
    const float amount = action.m_data->GetParam(3);
    if (victim && !victim->Invulnerable) {
        const float heading = PlanarHeading(charger.Pos.x - victim->Pos.x, charger.Pos.z - victim->Pos.z);
        const int32_t damageType = rules.mode == HitMode::Stop ? kChargeStaggerDamage : kChargeKnockdownDamage;
        victim->ApplyDamage(damageType, amount, heading, nullptr, charger.NetworkID, false, false, true, 0.0f);
    } else if (prop && prop->Destroyable) {
        StrikeMapActor(*prop, charger, amount);
    }
    return rules.stops;
}

void AddUnique(std::vector<uint32_t>& serials, const std::vector<uint32_t>& more)
{
    for (uint32_t serial : more)
        if (std::find(serials.begin(), serials.end(), serial) == serials.end())
            serials.push_back(serial);
}

// The rays ahead, all ending CharSize ahead: one from the charger's place and, for a wide
// charger, one from each side. Answers whether a hit stops a mode 1 rush.
bool SweepCharge(ActionSet& set, Action& action)
{
    const HitMode mode = ModeOf(*action.m_data);
    Tessaly::PhysicManager* physics = Tessaly::PhysicManager::Instance();
    if (mode == HitMode::None || !physics)
        return false;
    Character& charger = *set.GetOwner();
    const Tessaly::Vector2 forward = charger.m_forward;
    const float size = charger.CharSize.x;
    const Tessaly::Vector2 from{charger.Pos.x, charger.Pos.z};
    const Tessaly::Vector2 to{from.x + forward.x * size, from.y + forward.y * size};
    std::vector<uint32_t> serials = physics->RaycastMulti2D(from, to, kActorRayGroup, kActorRayMask, &charger);
    if (size > kSideRaysWidth) {
        const Tessaly::Vector2 side{forward.y * size * 0.5f, -forward.x * size * 0.5f};
        for (const Tessaly::Vector2& start : {Tessaly::Vector2{from.x + side.x, from.y + side.y},
                                              Tessaly::Vector2{from.x - side.x, from.y - side.y}})
            AddUnique(serials, physics->RaycastMulti2D(start, to, kActorRayGroup, kActorRayMask, &charger));
    }
    const SweepRules rules{mode, DecidesDamage(set, charger), mode == HitMode::Stop && action.m_state == kRush};
    bool stopped = false;
    for (uint32_t serial : serials)
        stopped = HitSerial(set, action, serial, rules) || stopped;
    return stopped;
}

// A charge no longer moves the character: it is left standing.
void StandStill(ActionSet& set, Action&)
{
    set.m_moveDirection = {0.0f, 0.0f};
}

// The charge's run is over: the hits are forgotten and the character is left standing.
void EndRun(ActionSet& set, Action& action)
{
    action.m_owned.Release();
    action.m_stopCallback = nullptr;
    StandStill(set, action);
    action.EndActive();
}

// Both tables' start; false when the charge cannot run (no model or no animation).
bool Start(ActionSet& set, Action& action, bool boss)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    const int32_t count = data.GetAnimationCount();
    if (!character.GetSkinModel() || count == 0)
        return false;
    character.SetYaw(RequestHeading(set, action));
    const bool windUp = boss && count >= 3;
    action.m_animIndex = 0;
    character.PlayAnimation(data.Channel, data.GetAnimation(0), data.BlendTime, data.LoopedAnim && !windUp,
                            action.m_transition);
    action.m_elapsed = 0.0f;
    action.m_duration = IndexLength(character, action, 0) * (windUp ? 1.0f : data.GetParam(1));
    action.m_state = windUp ? kWindUp : kRush;
    if (!windUp)
        action.LaunchFX(&character, kEffectBone, -1, 10.0f);
    action.RunScript(&character);
    SetPlaybackSpeed(character, action, SpeedFactor(character, data));
    // Stopped from outside, it leaves the character standing too.
    action.m_stopCallback = &StandStill;
    return true;
}

// Blends the data's next animation in for a new phase.
void NextPhase(Character& character, Action& action, bool looped)
{
    const ActionData& data = *action.m_data;
    action.m_animIndex += 1;
    action.m_elapsed = 0.0f;
    character.BlendAnimation(data.Channel, data.GetAnimation(action.m_animIndex), 1.0f, kPhaseBlend, looped,
                             action.m_transition);
}

void UpdateWindUp(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    const ActionData& data = *action.m_data;
    const float factor = SpeedFactor(character, data);
    set.m_translationFactor = 0.0f;
    if (action.m_elapsed < action.m_duration / PhaseDivisor(factor))
        return;
    NextPhase(character, action, data.GetParam(1) > 1.0f);
    action.m_duration = IndexLength(character, action, action.m_animIndex) * data.GetParam(1);
    action.m_state = kRush;
    action.LaunchFX(&character, kEffectBone, -1, 10.0f);
    SetPlaybackSpeed(character, action, factor);
}

void UpdateRush(ActionSet& set, Action& action, bool stopped, bool boss)
{
    Character& character = *set.GetOwner();
    const float factor = SpeedFactor(character, *action.m_data);
    const float limit = boss ? action.m_duration / PhaseDivisor(factor) : action.m_duration * factor;
    if (stopped || action.m_elapsed >= limit) {
        if (action.m_animIndex + 1 >= action.m_data->GetAnimationCount()) {
            EndRun(set, action);
            return;
        }
        NextPhase(character, action, false);
        const float length = IndexLength(character, action, action.m_animIndex);
        action.m_duration = factor < kSlowestFactor ? 1.0f : length / factor;
        action.m_state = kChargeRecovery;
    }
    SetPlaybackSpeed(character, action, factor);
}

void UpdateRecovery(ActionSet& set, Action& action, bool boss)
{
    if (boss && action.m_data->GetCouples() == 0) {
        set.m_translationFactor = 0.0f;
        set.m_rotationFactor = 0.0f;
    }
    if (action.m_elapsed >= action.m_duration)
        EndRun(set, action);
}

// Cooldown and finished: the effect stops and the hits are forgotten, once, when the charge first
// reaches either; the default transitions apply.
void Settle(ActionSet& set, Action& action)
{
    if (action.m_handlerWords[kSettledWord] != 0)
        return;
    action.m_handlerWords[kSettledWord] = 1;
    Character& character = *set.GetOwner();
    action.StopFX(&character, -1, 0.0f);
    action.m_owned.Release();
    SetPlaybackSpeed(character, action, SpeedFactor(character, *action.m_data));
}

// A refreshed charge runs again from its first animation: its effect starts anew, the hits it has
// made stay counted.
void Restart(ActionSet& set, Action& action, bool boss)
{
    action.StopFX(set.GetOwner(), -1, 0.0f);
    if (!Start(set, action, boss))
        action.Finish();
}

bool Charge(ActionSet& set, Action& action, bool stopped, bool boss)
{
    switch (action.m_state) {
    case STATE_START:
        if (!Start(set, action, boss))
            action.Finish();
        return true;
    case STATE_RESTART:
        Restart(set, action, boss);
        return true;
    case kWindUp:
        UpdateWindUp(set, action);
        return true;
    case kRush:
        UpdateRush(set, action, stopped, boss);
        return true;
    case kChargeRecovery:
        UpdateRecovery(set, action, boss);
        return true;
    case STATE_COOLDOWN:
    case STATE_FINISHED:
        Settle(set, action);
        return false;
    default:
        return false;
    }
}

} // namespace

bool ChargeAction(ActionSet& set, Action& action)
{
    bool stopped = false;
    if (action.m_state >= kRush && action.m_state < STATE_ENDING) {
        const Character& character = *set.GetOwner();
        set.m_moveDirection = character.m_forward;
        if (action.m_state > kRush && action.m_duration > 0.0f)
            set.m_translationFactor = std::max(0.0f, 1.0f - action.m_elapsed / action.m_duration);
        stopped = SweepCharge(set, action);
    }
    return Charge(set, action, stopped, false);
}

bool BossChargeAction(ActionSet& set, Action& action)
{
    const Character& character = *set.GetOwner();
    bool stopped = false;
    if (action.m_state == kRush) {
        set.m_facingDirection = character.m_forward;
        stopped = SweepCharge(set, action);
    }
    const bool handled = Charge(set, action, stopped, true);
    // Along the heading through every phase of the run (the start has just turned to it).
    if (action.m_state < STATE_ENDING)
        set.m_moveDirection = character.m_forward;
    return handled;
}

} // namespace Actions
