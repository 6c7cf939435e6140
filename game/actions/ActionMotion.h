// Helpers the handlers share: the turn angle between where a character should look and where it
// faces, ACTION_TURN requests, a request's heading, and the animation calls of an action on its
// character with the action data's channel, blend time and loop flag.
#pragma once
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>

class Character;
class WeaponInstance;

namespace Actions {

class ActionSet;
struct Action;

// The bone the actions' effects start at.
inline constexpr const char* kEffectBone = "Bip01 Spine1";
// The ground-plane rays of strikes and charges: their collision group and mask.
inline constexpr int kActorRayGroup = 32;
inline constexpr int kActorRayMask = 0xffff;

// The planar direction of a heading in degrees: (sine, cosine).
Tessaly::Vector2 HeadingDirection(float degrees);
// The signed angle in degrees from the character's forward to the set's facing direction.
float FacingTurnAngle(const ActionSet& set, const Character& character);
// Requests ACTION_TURN from `start` to `target` (degrees, each truncated to 16 bits).
void RequestTurn(ActionSet& set, float target, float start);
// The character's current weapon instance; null without one.
WeaponInstance* CurrentWeapon(const Character& character);
// The player types' pose of a weapon: 1 for "Desert_Eagle", 2 for "Minigun", else (and without a
// weapon) 0. It picks the action data's animation slot that holds the pose's first animation id.
int32_t PoseOf(const WeaponInstance* weapon);
// Adds 1 to the statistic of that name (nothing without an achievements manager).
void CountStat(const char* name);
// The heading a request carries in word 0: a float offline, the low 16-bit half in a network game.
float RequestHeading(const ActionSet& set, const Action& action);
// Whether this machine decides the damage the set's character deals or takes: the local player of a
// player type, or any other character where this machine has network authority (offline: always).
bool DecidesDamage(const ActionSet& set, const Character& character);
// The heading in degrees, 0 to 360, of the planar direction (x, z).
float PlanarHeading(float x, float z);
// The time factor of the character's whole skinned model (nothing without one).
void SetTimeScale(Character& character, float scale);
// The map actor ray of strikes and charges: the closest body a ground-plane ray meets straight ahead
// of the character over half its width plus its MeleeRange. `at` receives the hit's (x, z) and
// `turn` a rotation facing against the surface; false when it meets nothing or without physics.
bool MapActorRayAhead(Character& character, Tessaly::Vector2& at, Tessaly::Quaternion& turn);
// The length of an animation id on the character's skinned model; 0 without one.
float AnimationLength(const Character& character, int32_t animation);
// The length of the data's animation at `index`; 0 without a model or past the animations.
float IndexLength(const Character& character, const Action& action, int32_t index);
// Plays the data's animation at `index` (which becomes the current index).
void PlayIndex(Character& character, Action& action, int32_t index);
// Blends the data's animation at `index` in (weight 1).
void BlendIndex(Character& character, const Action& action, int32_t index);
// Blends the animation id in (weight 1).
void BlendAnimationId(Character& character, const Action& action, int32_t animation);
// The overlay of the model's material instance (StatusActions.cpp): the blend material of that
// name (none for null) and how strongly it shows; the factor alone. Nothing without an instance.
void SetOverlay(Character& character, const char* material, float factor);
void SetOverlayFactor(Character& character, float factor);
// The start every idle shares: blend the current index, phase of 1 s in state 20, the effect
// launch at kEffectBone and the data's Script.
void StartIdle(Character& character, Action& action);

} // namespace Actions
