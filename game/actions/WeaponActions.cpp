// Preparing what a character shoots with: ACTION_RELOAD (the clip refilled from the reserve after
// the weapon's ReloadTime under a rising "Reloading" text; ammunition and the statistic change only
// on the machine that drives the character), ACTION_SWITCH_WEAPON (one of a player's two slots
// equipped) and ACTION_THROW_GRENADE (one grenade counted off and the throw played; the player code
// launches it from the animation).
#include "engine/audio/Sound.h"
#include "engine/audio/SoundManager.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/app/Timer.h"
#include "engine/script/ScriptManager.h"
#include "game/actions/ActionData.h"
#include "game/actions/ActionHandlers.h"
#include "game/actions/ActionMotion.h"
#include "game/actions/ActionSet.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/players/Inventory.h"
#include "game/players/Player.h"
#include "game/render/RendererTalvex.h"
#include "game/screens/LocalisedTexts.h"

namespace Actions {
namespace {

constexpr const char* kEmptyGrenadeSound = "audio/weapons/players/grenades/empty.ogg";
// The billboards' size over the local player's character and over any other.
constexpr float kLocalBillboardSize = 0.3f;
constexpr float kBillboardSize = 0.25f;
// The shadow sits slightly aside and below the light green-yellow text.
const Tessaly::Vector3 kShadowOffset{0.1f, 1.9f, 0.0f};
const Tessaly::Vector3 kTextOffset{0.0f, 2.0f, 0.0f};
const Tessaly::Vector4 kShadowColour{0.0f, 0.0f, 0.0f, 1.0f};
const Tessaly::Vector4 kTextColour{0.9f, 1.0f, 0.48f, 1.0f};

// Compared by id, not by object. ReloadAction uses it to keep the default weapon out of the reload
// statistic.
bool IsDefaultWeapon(const Weapon& weapon)
{
    return weapon.GetWeaponId() == Inventory::DefaultWeaponId();
}

// Guard 2 of the reload: what the driving machine refuses (no record, a full clip, no reserve).
bool ReloadRefused(const AmmoRecord* ammo)
{
    // The order matters. The null test guards the reads below, and the unlimited test comes before
    // the counts, so an unlimited record is never refused for a full clip or an empty reserve.
    // Otherwise clip 30 of 30 is refused, 12 of 30 with reserve 0 is refused, and 12 of 30 with
    // reserve 5 goes ahead.
    if (!ammo)
        return true;
    if (ammo->IsUnlimited())
        return false;
    return ammo->clip == ammo->clipSize || ammo->reserve == 0;
}

// The same text is added twice, the shadow first and the coloured copy second. The life passed in
// is the weapon's ReloadTime, so the text lasts as long as the reload is meant to. Without a
// renderer the reload goes on with no text.
void AddReloadBillboards(const ActionSet& set, const Character& character, float life)
{
    RendererTalvex* renderer = RendererTalvex::Instance();
    if (!renderer)
        return;
    const float size = set.m_localPlayer ? kLocalBillboardSize : kBillboardSize;
    const std::string text = GetBillboardText("Reloading");
    renderer->AddBillboard(character.Pos + kShadowOffset, text, kShadowColour, life, size);
    renderer->AddBillboard(character.Pos + kTextOffset, text, kTextColour, life, size);
}

// Called from the start state only, with weapon and resource already checked. The ammunition
// record may still be null here on a machine that does not drive the character, because
// ReloadRefused is consulted only on the driving one.
void StartReload(ActionSet& set, Character& character, Action& action, WeaponInstance& weapon, const Weapon& resource)
{
    const ActionData& data = *action.m_data;
    const AmmoRecord* ammo = weapon.GetAmmo();
    // The spoken line is limited to the driving machine and to weapons other than the default one.
    // The reload sound, the action's script and the text below have no such limit.
    if (set.IsLocallyControlled() && ammo && ammo->weaponId != Inventory::DefaultWeaponId())
        if (Tessaly::ScriptManager* scripts = Tessaly::ScriptManager::Instance())
            scripts->RunNow("this._L.Play3D('reload')", &character);
    weapon.PlayReloadSound();
    action.RunScript(&character);
    AddReloadBillboards(set, character, resource.ReloadTime);
    if (data.GetAnimationCount() > 0)
        character.BlendAnimation(data.Channel, data.GetAnimation(action.m_animIndex), 1.0f, data.BlendTime,
                                 data.LoopedAnim, action.m_transition);
    action.m_elapsed = 0.0f;
    // The time comes from the weapon and not from the animation, unlike the switch and the throw.
    // A looped animation therefore runs for as long as needed and has to be stopped explicitly.
    action.m_duration = resource.ReloadTime;
    action.m_state = STATE_ACTIVE;
    // Remembers which weapon the reload began with. ReloadAction compares it on later calls to
    // notice a switch.
    action.m_handlerWords[0] = uint32_t(resource.NetworkID);
}

void StopLoopedAnimation(Character& character, const Action& action)
{
    // Only a looped animation needs stopping; one that plays once is left to run out.
    const ActionData& data = *action.m_data;
    if (data.GetAnimationCount() > 0 && data.LoopedAnim)
        character.StopAnimation(data.Channel, data.GetAnimation(action.m_animIndex), data.BlendTime,
                                action.m_transition);
}

} // namespace

// Goes from start through active to finished. The ammunition moves at the end of the active state,
// so a reload broken off by a weapon switch leaves clip and reserve as they were.
bool ReloadAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    WeaponInstance* weapon = CurrentWeapon(character);
    const Weapon* resource = weapon ? weapon->GetWeapon() : nullptr;
    AmmoRecord* ammo = weapon ? weapon->GetAmmo() : nullptr;
    const bool driving = set.IsLocallyControlled();
    // The stored id means something only once StartReload has written it, so the start state is
    // excluded. Having no weapon at all does not count as a switch, but on the driving machine it
    // ends the reload through the missing record.
    const bool switched = action.m_state > STATE_START && action.m_state != STATE_FINISHED && resource &&
                          action.m_handlerWords[0] != uint32_t(resource->NetworkID);
    // The refusals leave the finished reload alone, so that its sound is stopped.
    if (action.m_state < STATE_FINISHED && (switched || (driving && ReloadRefused(ammo)))) {
        action.m_state = STATE_ENDING;
        return false;
    }
    switch (action.m_state) {
    case STATE_START:
        // Nothing to reload without a weapon.
        if (!weapon || !resource) {
            action.m_state = STATE_ENDING;
            return false;
        }
        StartReload(set, character, action, *weapon, *resource);
        return true;
    case STATE_ACTIVE: {
        // For a remotely driven set the reload also ends early once the remote mask drops
        // ACTION_RELOAD. With a duration of 2.0 and 1.2 elapsed, a local reload continues, while a
        // remote one continues only if the bit is still set.
        const bool announced = !set.m_remoteDriven || ActionMask::Has(set.m_remoteMask, ACTION_RELOAD);
        if (action.m_elapsed < action.m_duration && announced)
            return true;
        StopLoopedAnimation(character, action);
        // The state moves on to finished just below, so the clip is refilled once per reload.
        if (driving && ammo) {
            ammo->Reload();
            if (resource && !IsDefaultWeapon(*resource))
                CountStat("Stat/Reloads");
        }
        action.m_state = STATE_FINISHED;
        return true;
    }
    case STATE_FINISHED:
        StopLoopedAnimation(character, action);
        // The weapon is looked up afresh on every call and may be gone by now.
        if (weapon)
            weapon->StopReloadSound();
        return true;
    default:
        return false;
    }
}

// A character that is not a player gets only the animation and its timing; slots and sounds are
// skipped.
bool SwitchWeaponAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    auto* player = dynamic_cast<Player*>(&character);
    switch (action.m_state) {
    case STATE_START: {
        Inventory* inventory = player ? player->GetInventory() : nullptr;
        // Done before the equip below, so the slot is chosen from the tidied inventory.
        if (inventory)
            inventory->ClearEmptySecondarySlot();
        PlayIndex(character, action, action.m_animIndex);
        if (player) {
            player->EquipWeaponSlot(int32_t(action.m_params[0]));
            // Read after the equip, so the change sound belongs to the weapon now in hand.
            WeaponInstance* weapon = CurrentWeapon(*player);
            const Weapon* resource = weapon ? weapon->GetWeapon() : nullptr;
            if (auto* sound = resource ? dynamic_cast<Tessaly::SoundInstance*>(resource->ChangeSound) : nullptr)
                sound->PlayAt(player->Pos);
        }
        // The animation's length sets the duration. A length of 0 finishes on the next active
        // call, as 0 >= 0.
        action.m_duration = IndexLength(character, action, action.m_animIndex);
        action.m_elapsed = 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    }
    case STATE_ACTIVE:
        if (action.m_elapsed >= action.m_duration)
            action.Finish();
        return true;
    default:
        return false;
    }
}

bool ThrowGrenadeAction(ActionSet& set, Action& action)
{
    Character& character = *set.GetOwner();
    auto* player = dynamic_cast<Player*>(&character);
    // Anyone but a player is handed over to the shooting action entirely.
    if (!player)
        return PlayerShootAction(set, action);
    if (!character.GetSkinModel())
        return false;
    // Worked out on every call, so the player keeps turning to the requested heading while the
    // throw plays.
    const float heading = RequestHeading(set, action);
    switch (action.m_state) {
    case STATE_START: {
        auto* grenade = dynamic_cast<WeaponInstance*>(character.Grenade);
        Inventory* inventory = player->GetInventory();
        const bool ready = grenade && Tessaly::Time::IsElapsed(grenade->GetShotTimer(), grenade->GetShotInterval());
        // TakeGrenade comes last because it uses one up: a throw refused by the shot interval or a
        // missing inventory costs nothing. Every refusal plays the empty sound, including one that
        // merely came too soon.
        if (!ready || !inventory || !inventory->TakeGrenade()) {
            action.Finish();
            Tessaly::SoundManager::PlayAt(kEmptyGrenadeSound, character.Pos);
            return false;
        }
        character.SetYaw(heading);
        PlayIndex(character, action, action.m_animIndex);
        action.m_duration = IndexLength(character, action, action.m_animIndex);
        action.m_elapsed = 0.0f;
        action.m_state = STATE_ACTIVE;
        return true;
    }
    // Continues a throw already begun: no second grenade is taken and the animation is not started
    // again.
    case STATE_RESUMED:
        character.SetYaw(heading);
        action.m_state = STATE_ACTIVE;
        return true;
    case STATE_ACTIVE:
        character.SetYaw(heading);
        if (action.m_elapsed >= action.m_duration)
            action.EndActive();
        return true;
    default:
        return false;
    }
}

} // namespace Actions
