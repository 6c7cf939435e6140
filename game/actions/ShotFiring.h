// What the shooting handlers share (ShootActions.cpp): a pull of the trigger with a network shot
// id that tells the shot listener, the action's next shot id, a weapon's straight aim, the sweep
// of a shooting phase, tracking the AI's current target, and stopping the action's animation.
// Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>

class Character;
class GameActor;
class WeaponInstance;
namespace Tessaly {
class Entity;
}

namespace Actions {

struct Action;

// One pull of `weapon` toward `target` with the shot id and hold flag; true when it shot, and then
// the shot listener is told.
bool FireShot(Character& character, WeaponInstance& weapon, uint32_t shotId, const Tessaly::Vector3& target,
              bool hold);
// One pull with the action's next shot id (parameter word 1 + handler word 0); the count advances
// when it shot.
bool Shoot(Character& character, Action& action, WeaponInstance& weapon, const Tessaly::Vector3& target,
           bool hold = true);
// Where the weapon aims without a target: straight ahead of the character, from its muzzle point.
Tessaly::Vector3 StraightAimPoint(const Character& character, const WeaponInstance& weapon);
// The sweep's offset at t of the phase: 0 to +A at a quarter, -A at three quarters, 0 at the end.
float SweepOffset(float amplitude, float t);
// Elapsed over the phase duration; a phase of 0 or less counts as over (1).
float PhaseFraction(const Action& action);
// Stops the action's current animation on its channel (BlendTime, transition time).
void StopCurrentAnimation(Character& character, const Action& action);
// The current target of the character's AI controller; null without a controller or target.
GameActor* AITarget(const Character& character);

// The AI's target seen by a tracking shooter: where to aim, the planar direction to face, and
// whether the target lies inside the cone ahead whose half-angle has the tangent given.
struct Tracking {
    Tessaly::Vector3 aim{0.0f, 0.0f, 0.0f};
    Tessaly::Vector2 direction{0.0f, 0.0f};
    bool inCone = false;
};
// The target's aim point from the weapon's muzzle point (from the character's position without a
// weapon); the direction is taken from `from` to that point.
Tracking Track(const Character& character, Tessaly::Entity& target, const WeaponInstance* weapon,
               const Tessaly::Vector3& from, float tangent);

} // namespace Actions
