// The two tables of 52 handlers by action id. Table B serves the boss creature types (28, 30, 33,
// 34 and 35) and differs from table A at ids 0, 5-7, 13, 35-47, 50 and 51 (none there: a boss
// asked for ACTION_SAY declines). An id without a handler declines, so the default transitions
// apply. SetHandler installs a handler in one table and returns the one it replaced (the tests
// install their own).
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/actions/Action.h"

#include <cstdint>

class Character;
struct CameraPathInstance;

namespace Actions {

enum class HandlerTable { A, B };

bool UsesBossTable(int32_t creatureType);
// The handler of an id in a table; null for ids outside 0 to 51 and for missing entries.
ActionHandler GetHandler(HandlerTable table, int32_t id);
// Replaces the entry and answers the previous one; nothing for ids outside 0 to 51.
ActionHandler SetHandler(HandlerTable table, int32_t id, ActionHandler handler);
// The handler a character of that creature type runs for the id.
ActionHandler HandlerFor(int32_t creatureType, int32_t id);

// The handlers of this library.
bool IdleAction(ActionSet& set, Action& action);
bool PlayerIdleAction(ActionSet& set, Action& action);
bool StagedIdleAction(ActionSet& set, Action& action);
bool TurnAction(ActionSet& set, Action& action);
bool MoveAction(ActionSet& set, Action& action);

// Charges (ChargeActions.cpp): ACTION_CHARGE and ACTION_CHARGE_2, table A and the bosses' table B.
bool ChargeAction(ActionSet& set, Action& action);
bool BossChargeAction(ActionSet& set, Action& action);

// Shooting (ShootActions.cpp): the dispatcher of ACTION_SHOOT and ids 35-44 in table A, which
// hands each action to the path ChooseShootPath names.
enum class ShootPath { MultiWeapon, Player, Type17, Turret, ThreePhase, Creature };
ShootPath ChooseShootPath(ActionSet& set, const Action& action);
bool ShootAction(ActionSet& set, Action& action);
// The variants the dispatcher hands over (ShootVariants.cpp): the three-phase sweeping burst, the
// multi-weapon salvo, creature type 17's timed shot and the burst of types 22 and 26.
bool ThreePhaseShootAction(ActionSet& set, Action& action);
bool SalvoShootAction(ActionSet& set, Action& action);
bool Type17ShootAction(ActionSet& set, Action& action);
bool TurretShootAction(ActionSet& set, Action& action);
// The bosses' volley of table B at ACTION_SHOOT and ids 35-44 (BossVolley.cpp).
bool BossVolleyAction(ActionSet& set, Action& action);
// The player types' shooting with their weapon poses (also the grenade throw of a non-player).
bool PlayerShootAction(ActionSet& set, Action& action);
// Told of every shot a shooting action makes (the shooter, the shot id, the target point); one
// for the process, null for none; main thread only. Tools and tests see the shot ids here.
using ShotListener = void (*)(const Character& shooter, uint32_t shotId, const Tessaly::Vector3& target);
void SetShotListener(ShotListener listener);

// Hit reactions (HitActions.cpp), the same in both tables.
bool GetHitAction(ActionSet& set, Action& action);
bool KnockdownAction(ActionSet& set, Action& action);

// Melee strikes (MeleeActions.cpp): ACTION_MELEE and ids 45-47, table A and the bosses' table B.
bool MeleeAction(ActionSet& set, Action& action);
bool BossMeleeAction(ActionSet& set, Action& action);
// The strike's sweep along the planar direction u (x, 0, z) from the set's character, with the
// rules of table B when `boss`: the data's Script, then the hits on the registered actors in the
// cone (characters of other teams and map actors in front). The handlers call it at the hit moment.
void MeleeHitTest(ActionSet& set, const Action& action, const Tessaly::Vector3& u, bool boss);

// Status effects (StatusActions.cpp), the same in both tables.
bool BleedAction(ActionSet& set, Action& action);
bool BodyHeatAction(ActionSet& set, Action& action);
bool ElectrifiedAction(ActionSet& set, Action& action);
bool RadiationAuraAction(ActionSet& set, Action& action);
bool IrradiatedAction(ActionSet& set, Action& action);

// Reload, weapon switch and grenade throw (WeaponActions.cpp).
bool ReloadAction(ActionSet& set, Action& action);
bool SwitchWeaponAction(ActionSet& set, Action& action);
bool ThrowGrenadeAction(ActionSet& set, Action& action);

// Evasion and movement (EvasionActions.cpp).
bool EvadeAction(ActionSet& set, Action& action);
bool RollAction(ActionSet& set, Action& action);
bool SlowTurnAction(ActionSet& set, Action& action);
bool ApproachAction(ActionSet& set, Action& action);
bool WalkToAction(ActionSet& set, Action& action);
bool RandomAnimAction(ActionSet& set, Action& action);
bool ShieldAction(ActionSet& set, Action& action);

// Carrying hostages and turrets (CarryActions.cpp).
bool CarryAction(ActionSet& set, Action& action);
bool CarriedAction(ActionSet& set, Action& action);

// Death, spawn and fade-out (DeathActions.cpp).
bool DieAction(ActionSet& set, Action& action);
bool BossDieAction(ActionSet& set, Action& action);
bool SpawnAction(ActionSet& set, Action& action);
bool FadeOutAction(ActionSet& set, Action& action);
// Starts the character's camera path of the kind: a new instance with a camera-event listener,
// kept by id in handler word 1, and StopCameraPath as the stop callback; null without a path.
CameraPathInstance* StartCameraPath(Character& character, Action& action, int32_t kind);
// Advances the instance in handler word 1: through the ultra camera when this machine `drives` the
// character's camera and the character owns it, on its own otherwise.
void AdvanceCameraPath(ActionSet& set, Action& action, bool drives);
// Lets go of the camera path instance in handler word 1: the driving machine hands the ultra
// camera back, any other deletes the instance; handler word 1 becomes 0. Without `drives`, a
// locally controlled set drives.
void StopCameraPath(ActionSet& set, Action& action);
void StopCameraPath(ActionSet& set, Action& action, bool drives);
// Whether this machine's camera follows the character's camera paths: the local player's set, a
// boss creature type, or (for a boss's death) a set that is not remote-driven.
bool DrivesCamera(const ActionSet& set, bool bossDeath);

// Special moments (SpecialActions.cpp): the ultra attacks (ACTION_ULTRA and ACTION_ULTRA_2) and
// their stop callback, which restores the view, the weapon and the player's input and spends the
// slot's ultra charge; the scripted pose, the warp, the staged camera pose, the scripted attack and
// the voice command (table A only).
bool UltraAction(ActionSet& set, Action& action);
void UltraStopCallback(ActionSet& set, Action& action);
bool CinematicAction(ActionSet& set, Action& action);
bool WarpAction(ActionSet& set, Action& action);
bool CameraPoseAction(ActionSet& set, Action& action);
bool ScriptedAttackAction(ActionSet& set, Action& action);
bool SayAction(ActionSet& set, Action& action);

} // namespace Actions
