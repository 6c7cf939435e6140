// Status effects, the same in both tables: bleeding (ACTION_BLEED) and radiation (ACTION_IRRADIATED)
// hurt a character over time, body heat away from its base sets it on fire or freezes it
// (ACTION_BODY_HEAT), an electric hit stuns it with sparks (ACTION_ELECTRIFIED), and some creatures
// irradiate the players around them (ACTION_RADIATION_AURA). Damage over time is dealt in ticks of
// 0.25 s, only by the machine with authority over the victim.
#include "engine/model/SkinModelInstance.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/actions/ActionWords.h"
#include "game/actions/ActionsManager.h"
#include "game/characters/Character.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/render/EffectEntity.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>

namespace Actions {
namespace {

constexpr float kTickSeconds = 0.25f;
constexpr int32_t kDamageTick = 0;
// The body-heat ratio's band of the normal look, and the band it must stay in to finish.
constexpr float kBurningRatio = 1.01f;
constexpr float kCoolingRatio = 0.99f;
constexpr float kNormalBand = 0.05f;
constexpr float kNormalSeconds = 1.0f;
// The body-heat states: deciding, cooling, frozen solid, burning, normal again.
constexpr int32_t kHeatDeciding = STATE_ACTIVE;
constexpr int32_t kHeatCooling = STATE_ACTIVE + 1;
constexpr int32_t kHeatFrozen = STATE_ACTIVE + 2;
constexpr int32_t kHeatBurning = STATE_ACTIVE + 3;
constexpr int32_t kHeatNormal = STATE_ACTIVE + 4;
// Everything a frozen character may still do: die, thaw, irradiate and warp.
constexpr uint64_t kFrozenAllowed = ActionMask::Bit(ACTION_DIE) | ActionMask::Bit(ACTION_BODY_HEAT) |
                                    ActionMask::Bit(ACTION_RADIATION_AURA) | ActionMask::Bit(ACTION_WARP);
// The effect numbers of LaunchActionFX and StopActionFX: frost and flames.
constexpr int32_t kFrostFX = 1;
constexpr int32_t kFlamesFX = 2;
// The aura doses the first four player slots once a second.
constexpr int32_t kAuraSlots = 4;
constexpr float kAuraSeconds = 1.0f;
// The sparks fade out over this long.
constexpr float kSparksFade = 1.0f;
constexpr int32_t kSaveableTurret = Character::kTurretType;

constexpr const char* kOnFireMaterial = "FX/Character_fx/Onfire";
constexpr const char* kFreezeMaterial = "FX/Character_fx/Freeze_material";
constexpr const char* kElectrifiedMaterial = "FX/Character_fx/Electrified";
constexpr const char* kElectrifiedEffect = "FX/Character_fx/Electrified_fx";
constexpr const char* kElectrifiedPrefix = "FX/Electrified";

Tessaly::PluginNode* FindMaterial(const char* name)
{
    auto* materials = dynamic_cast<Tessaly::ResourceManager*>(Tessaly::Plugins::FindRegistered("MaterialManager"));
    return materials ? materials->FindResource(name) : nullptr;
}

} // namespace

void SetOverlay(Character& character, const char* material, float factor)
{
    Tessaly::QuorlMaterialInstance* instance = character.GetModelMaterial();
    if (!instance)
        return;
    character.SetBlendMaterial(material ? FindMaterial(material) : nullptr);
    instance->Factor = factor;
}

void SetOverlayFactor(Character& character, float factor)
{
    if (Tessaly::QuorlMaterialInstance* instance = character.GetModelMaterial())
        instance->Factor = factor;
}

namespace {

// The attacker a tick names: a player hurts itself, anyone else takes the recorded attacker.
int32_t TickAttacker(const Character& victim, int32_t recorded)
{
    return victim.IsPlayer() ? victim.NetworkID : recorded;
}

// Adds the frame time to the accumulator (a float kept in a word); past 0.25 s one tick of `amount`
// (none on an invulnerable victim or with `harmless`), then the accumulator is drawn down by one
// tick or, with `restart`, emptied.
void DamageTick(const ActionSet& set, Character& victim, float amount, uint32_t& accumulator, int32_t attacker,
                bool restart, bool harmless)
{
    if (!DecidesDamage(set, victim))
        return;
    float seconds = WordFloat(accumulator) + set.m_stepSeconds;
    if (seconds > kTickSeconds) {
        if (!victim.Invulnerable && !harmless)
            victim.ApplyDamage(kDamageTick, amount, victim.GetYaw(), nullptr, TickAttacker(victim, attacker), false,
                               false, true, 0.0f);
        seconds = restart ? 0.0f : seconds - kTickSeconds;
    }
    accumulator = FloatWord(seconds);
}

bool IsSaveableTurret(const Character& character)
{
    return character.CreatureType == kSaveableTurret && character.Saveable;
}

// Body heat: the recovery step toward the base, the clamp, and the ratio (0 below zero heat).
float RecoverHeat(const ActionSet& set, Character& character)
{
    const float base = character.m_baseBodyHeat;
    float heat = character.BodyHeat;
    const float sign = base - heat >= 0.0f ? 1.0f : -1.0f;
    float step = set.m_stepSeconds * character.BodyHeatRecovery * sign;
    if (std::fabs(base - (heat + step)) > std::fabs(base - heat))
        step = base - heat;
    heat = std::clamp(heat + step, -base, 2.0f * base);
    character.BodyHeat = heat;
    return heat >= 0.0f ? heat / base : 0.0f;
}

void HeatStopCallback(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    SetTimeScale(character, 1.0f);
    SetOverlay(character, nullptr, 0.0f);
    action.StopFX(&character, kFrostFX, 0.0f);
    action.StopFX(&character, kFlamesFX, 0.0f);
}

void DecideHeat(Character& character, Action& action, float ratio)
{
    if (ratio > kBurningRatio) {
        action.m_state = kHeatBurning;
        action.LaunchFX(&character, kEffectBone, kFlamesFX, 10.0f);
        SetOverlay(character, kOnFireMaterial, 0.0f);
    } else if (ratio < kCoolingRatio) {
        action.m_state = kHeatCooling;
        SetOverlay(character, kFreezeMaterial, 0.0f);
    } else {
        action.StopFX(&character, kFrostFX, 0.0f);
        action.StopFX(&character, kFlamesFX, 0.0f);
        SetTimeScale(character, 1.0f);
        SetOverlay(character, nullptr, 0.0f);
        action.m_state = kHeatNormal;
        action.m_elapsed = 0.0f;
    }
}

// The colder, the slower and the more frozen; the hotter, the more flames.
void ShowHeat(ActionSet& set, Character& character, float ratio)
{
    if (ratio < 1.0f) {
        const float r = std::max(ratio, 0.0f);
        set.m_translationFactor *= r;
        set.m_rotationFactor *= r;
        SetTimeScale(character, r);
        SetOverlayFactor(character, 1.0f - r);
    } else {
        SetTimeScale(character, 1.0f);
        SetOverlayFactor(character, std::clamp(ratio - 1.0f, 0.0f, 1.0f));
    }
}

void UpdateHeatState(ActionSet& set, Character& character, Action& action, float ratio)
{
    switch (action.m_state) {
    case kHeatDeciding:
        DecideHeat(character, action, ratio);
        break;
    case kHeatCooling:
        if (ratio >= 1.0f) {
            character.ResetBodyHeat();
            action.m_state = kHeatDeciding;
        } else if (ratio <= 0.0f) {
            action.LaunchFX(&character, kEffectBone, kFrostFX, 10.0f);
            action.m_state = kHeatFrozen;
        }
        break;
    case kHeatFrozen:
        set.m_suppressedMask |= ~kFrozenAllowed;
        if (ratio > 0.0f) {
            action.StopFX(&character, kFrostFX, 0.0f);
            action.m_state = kHeatCooling;
        }
        break;
    case kHeatBurning:
        if (ratio <= 1.0f) {
            character.ResetBodyHeat();
            action.m_state = kHeatDeciding;
            action.StopFX(&character, kFlamesFX, 0.0f);
        } else if (action.m_params[0] != 0) {
            DamageTick(set, character, WordFloat(action.m_params[0]) * character.DamageTypeFactors[1],
                       action.m_handlerWords[1], int32_t(action.m_params[1]), true, false);
        }
        break;
    default:
        if (std::fabs(ratio - 1.0f) > kNormalBand) {
            action.m_state = kHeatDeciding;
            action.m_elapsed = 0.0f;
        } else if (action.m_elapsed > kNormalSeconds) {
            action.Finish();
        }
        break;
    }
}

// The sparks the electric action started, held in its owned slot with a reference; null when none.
using HeldEffect = OwnedNode<EffectEntity>;

EffectEntity* HeldSparks(const Action& action)
{
    const HeldEffect* held = action.m_owned.Get<HeldEffect>();
    return held ? held->Get() : nullptr;
}

// A running electric effect's sparks and overlay end (the sparks fade over a second), once.
void EndSparks(Character& character, Action& action)
{
    EffectEntity* sparks = HeldSparks(action);
    if (!sparks)
        return;
    SetOverlay(character, nullptr, 0.0f);
    sparks->Stop(kSparksFade);
    action.m_owned.Release();
}

void ElectrifiedStopCallback(ActionSet& set, Action& action)
{
    EndSparks(*set.GetOwner(), action);
}

// A main phase of `duration` seconds begins.
void BeginPhase(Action& action, float duration)
{
    action.m_elapsed = 0.0f;
    action.m_duration = duration;
    action.m_state = STATE_ACTIVE;
}

// A player whose type has no radiation dose data is not dosed: the request could never start.
bool CanBeIrradiated(const Character& character)
{
    const ActionsManager* manager = ActionsManager::Instance();
    return manager && manager->GetActionData(character.CreatureType, ACTION_IRRADIATED);
}

} // namespace

bool BleedAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START:
        if (IsSaveableTurret(character)) {
            action.m_state = STATE_FINISHED;
            return true;
        }
        action.LaunchFX(&character, kEffectBone, -1, 10.0f);
        action.m_handlerWords[0] = action.m_params[1];
        action.m_params[1] = FloatWord(0.0f);
        return false;
    case STATE_ACTIVE: {
        const float perTick = WordFloat(action.m_params[0]);
        DamageTick(set, character, perTick * character.DamageTypeFactors[5], action.m_params[1],
                   int32_t(action.m_handlerWords[0]), false, perTick == 0.0f);
        if (action.m_elapsed >= action.m_data->GetParam(0) || character.Health < 0.0f)
            action.Finish();
        return true;
    }
    case STATE_FINISHED:
        if (!IsSaveableTurret(character)) {
            action.RunScript(&character);
            action.StopFX(&character, -1, 0.0f);
        }
        return false;
    default:
        return false;
    }
}

bool BodyHeatAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    // With no base heat there is no ratio to show: the action only finishes.
    if (!(character.m_baseBodyHeat > 0.0f)) {
        if (action.m_state >= STATE_ENDING)
            return false;
        action.Finish();
        return true;
    }
    const float ratio = RecoverHeat(set, character);
    switch (action.m_state) {
    case STATE_START:
        action.m_stopCallback = &HeatStopCallback;
        return false;
    case kHeatDeciding:
    case kHeatCooling:
    case kHeatFrozen:
    case kHeatBurning:
    case kHeatNormal:
        UpdateHeatState(set, character, action, ratio);
        ShowHeat(set, character, ratio);
        return true;
    case STATE_ENDING:
        action.RunStopCallback(set);
        return false;
    default:
        return false;
    }
}

bool ElectrifiedAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START:
        if (EffectEntity* sparks = EffectEntity::Spawn(EffectEntity::FindTemplate(kElectrifiedEffect),
                                                       kElectrifiedPrefix)) {
            action.m_owned.Emplace<HeldEffect>(sparks);
            character.AttachToBone({0.0f, 0.0f, 0.0f}, sparks, &character, kEffectBone,
                                   Tessaly::Quaternion::Identity, false);
            SetOverlay(character, kElectrifiedMaterial, 1.0f);
            action.m_stopCallback = &ElectrifiedStopCallback;
        }
        BeginPhase(action, action.m_data->GetParam(0));
        return true;
    case STATE_ACTIVE:
        if (action.m_elapsed > action.m_duration) {
            action.m_state = STATE_COOLDOWN;
            EndSparks(character, action);
            action.m_stopCallback = nullptr;
        }
        return true;
    default:
        return false;
    }
}

bool RadiationAuraAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START:
        action.LaunchFX(&character, nullptr, 0, -1.0f);
        BeginPhase(action, kAuraSeconds);
        return true;
    case STATE_ACTIVE: {
        if (!(action.m_elapsed > kAuraSeconds))
            return true;
        action.m_elapsed = 0.0f;
        Game* game = Game::Instance();
        const float radius = action.m_data->GetParam(0);
        for (int32_t slot = 0; game && slot < kAuraSlots; ++slot) {
            Player* player = game->GetSlot(slot).GetPlayer();
            if (!player || player->IsDeleted() || player->m_dead || !CanBeIrradiated(*player))
                continue;
            const Tessaly::Vector3 d = player->Pos - character.Pos;
            if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < radius)
                player->RunAction(ACTION_IRRADIATED, {double(action.m_data->GetParam(1))});
        }
        return true;
    }
    case STATE_ENDING:
        action.StopFX(&character, -1, 0.0f);
        action.m_state = STATE_FINISHED;
        return true;
    default:
        return false;
    }
}

bool IrradiatedAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    switch (action.m_state) {
    case STATE_START:
        if (!action.HasFX(&character))
            action.LaunchFX(&character, kEffectBone, -1, 10.0f);
        BeginPhase(action, action.m_data->GetParam(0));
        action.m_handlerWords[1] = FloatWord(0.0f);
        action.RunScript(&character);
        return true;
    case STATE_ACTIVE:
        DamageTick(set, character, WordFloat(action.m_params[0]), action.m_handlerWords[1], 0, true, false);
        if (action.m_elapsed >= action.m_duration)
            action.m_state = STATE_ENDING;
        return true;
    case STATE_RESTART:
        action.m_elapsed = 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_FINISHED:
        action.StopFX(&character, -1, 0.0f);
        return false;
    default:
        return false;
    }
}

} // namespace Actions
