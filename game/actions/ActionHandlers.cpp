/*
 * Maps a creature type and an action id to the function that runs the action. Both tables sit in
 * one object built at the first lookup, and HandlerFor picks the table before GetHandler checks
 * the id and reads the entry. SetHandler writes to the same object, so a replacement holds for
 * every character using that table until another call changes it.
 */
#include "game/actions/ActionHandlers.h"

#include "game/actions/ActionIds.h"

namespace Actions {
namespace {

struct Tables {
    // Entries start null, so an id that is given no function below falls back on the default
    // transitions.
    ActionHandler a[kActionCount] = {};
    ActionHandler b[kActionCount] = {};

    Tables()
    {
        a[ACTION_IDLE] = &IdleAction;
        a[ACTION_MOVE] = a[ACTION_MOVE_ALT_1] = a[ACTION_MOVE_ALT_2] = a[ACTION_MOVE_ALT_3] = &MoveAction;
        a[ACTION_TURN] = &TurnAction;
        a[ACTION_GET_HIT] = &GetHitAction;
        a[ACTION_KNOCKDOWN] = &KnockdownAction;
        a[ACTION_SPAWN] = &SpawnAction;
        a[ACTION_FADE_OUT] = &FadeOutAction;
        a[ACTION_RELOAD] = &ReloadAction;
        a[ACTION_SWITCH_WEAPON] = &SwitchWeaponAction;
        a[ACTION_THROW_GRENADE] = &ThrowGrenadeAction;
        a[ACTION_EVADE] = &EvadeAction;
        a[ACTION_ROLL] = &RollAction;
        a[ACTION_SLOW_TURN] = &SlowTurnAction;
        a[ACTION_APPROACH] = &ApproachAction;
        a[ACTION_WALK_TO] = &WalkToAction;
        a[ACTION_RANDOM_ANIM] = &RandomAnimAction;
        a[ACTION_SHIELD] = &ShieldAction;
        a[ACTION_CARRY] = &CarryAction;
        a[ACTION_CARRIED] = &CarriedAction;
        a[ACTION_BLEED] = &BleedAction;
        a[ACTION_BODY_HEAT] = &BodyHeatAction;
        a[ACTION_ELECTRIFIED] = &ElectrifiedAction;
        a[ACTION_RADIATION_AURA] = &RadiationAuraAction;
        a[ACTION_IRRADIATED] = &IrradiatedAction;
        a[ACTION_CHARGE] = a[ACTION_CHARGE_2] = &ChargeAction;
        a[ACTION_MELEE] = a[ACTION_MELEE_2] = a[ACTION_MELEE_3] = a[ACTION_MELEE_4] = &MeleeAction;
        a[ACTION_DIE] = &DieAction;
        a[ACTION_SAY] = &SayAction;
        a[ACTION_ULTRA] = a[ACTION_ULTRA_2] = &UltraAction;
        a[ACTION_CINEMATIC] = &CinematicAction;
        a[ACTION_WARP] = &WarpAction;
        a[ACTION_CAMERA_POSE] = &CameraPoseAction;
        a[ACTION_SCRIPTED_ATTACK] = &ScriptedAttackAction;
        a[ACTION_SHOOT] = &ShootAction;
        // Relies on the secondary shot ids being consecutive, 35 to 44 inclusive.
        for (int32_t id = ACTION_SHOOT_SECONDARY_1; id <= ACTION_SHOOT_SECONDARY_10; ++id)
            a[id] = &ShootAction;

        // The copy has to stand between the two groups: earlier it would pick up nulls, later it
        // would overwrite the boss entries.
        for (int32_t id = 0; id < kActionCount; ++id)
            b[id] = a[id];
        b[ACTION_IDLE] = &StagedIdleAction;
        b[ACTION_CHARGE] = b[ACTION_CHARGE_2] = &BossChargeAction;
        b[ACTION_MELEE] = b[ACTION_MELEE_2] = b[ACTION_MELEE_3] = b[ACTION_MELEE_4] = &BossMeleeAction;
        b[ACTION_DIE] = &BossDieAction;
        // Cleared explicitly, because the copy has just put SayAction here.
        b[ACTION_SAY] = nullptr;
        b[ACTION_SHOOT] = &BossVolleyAction;
        for (int32_t id = ACTION_SHOOT_SECONDARY_1; id <= ACTION_SHOOT_SECONDARY_10; ++id)
            b[id] = &BossVolleyAction;
    }

    // Returns the bare array without a bounds check; callers test the id with ValidId first.
    ActionHandler* Of(HandlerTable table) { return table == HandlerTable::A ? a : b; }
};

Tables& TheTables()
{
    // Built on the first call, so a lookup made during another file's static initialisation still
    // finds filled tables.
    static Tables tables;
    return tables;
}

bool ValidId(int32_t id)
{
    return id >= 0 && id < kActionCount;
}

} // namespace

bool UsesBossTable(int32_t creatureType)
{
    switch (creatureType) {
    case 28: case 30: case 33: case 34: case 35:
        return true;
    default:
        return false;
    }
}

ActionHandler GetHandler(HandlerTable table, int32_t id)
{
    return ValidId(id) ? TheTables().Of(table)[id] : nullptr;
}

ActionHandler SetHandler(HandlerTable table, int32_t id, ActionHandler handler)
{
    if (!ValidId(id))
        return nullptr;
    // Passing the returned pointer back in restores the entry. Null can also mean that the entry
    // was empty or, from the check above, that the id was out of range.
    ActionHandler previous = TheTables().Of(table)[id];
    TheTables().Of(table)[id] = handler;
    return previous;
}

ActionHandler HandlerFor(int32_t creatureType, int32_t id)
{
    // For ACTION_DIE, type 30 gets BossDieAction and type 29 gets DieAction, unless SetHandler has
    // changed the entry.
    return GetHandler(UsesBossTable(creatureType) ? HandlerTable::B : HandlerTable::A, id);
}

} // namespace Actions
