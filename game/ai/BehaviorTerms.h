// What the attack and movement behaviours share: the geometry of the owner and its current target
// on the ground plane (d, f, along, across), the wedge and awareness tests, the charge band from
// the creature type's charge data, the owner's weapon, action requests carrying the owner's heading,
// the spawner's values read by attribute name, and the phase clock. Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"

#include <cstdint>

class AIController;
class Character;
class GameActor;
class IBehavior;
class Weapon;
class WeaponInstance;

namespace BehaviorTerms {

// The arrival range behaviours walk to points with: exactly half the owner's width plus 0.2.
constexpr float kPointArrival = 0.2f;

// The owner and its current target at one moment.
struct TargetGeometry {
    // The live actor behind the current target; none for a point target.
    GameActor* actor = nullptr;
    // The target's refreshed position.
    Tessaly::Vector2 target{0.0f, 0.0f};
    // Target minus owner position.
    Tessaly::Vector2 d{0.0f, 0.0f};
    // The owner's unit forward direction.
    Tessaly::Vector2 f{0.0f, 1.0f};
    // f . d, the distance ahead.
    float along = 0.0f;
    // f.z * d.x - f.x * d.z, the signed offset to the side.
    float across = 0.0f;
    // |d| squared.
    float distanceSquared = 0.0f;
};

// The geometry toward the controller's current target; false without an owner or a current target.
bool ReadTarget(AIController& controller, TargetGeometry& out);
// The geometry toward a current target with a live actor; false, and the behaviour done, otherwise.
bool ReadLiveTarget(IBehavior& behavior, TargetGeometry& out);
// As ReadLiveTarget, the owner aimed at the target, and false (done) when the target is beyond the
// owner's awareness.
bool ReadAwareTarget(IBehavior& behavior, TargetGeometry& out);

// Ahead of the owner within 45 degrees on either side: along > 0 and |across| < along (a target
// behind or level with the owner never counts).
bool InsideWedge(float along, float across);
// Squared distance below max(half the owner's width + 0.2, AwarenessRadius - 0.2) squared.
bool IsAware(const Character& owner, float distanceSquared);
// The charge band: parameters 4 and 5 of the charge data of the owner's creature type; 0 and 0
// without that data.
void ReadChargeBand(const Character& owner, float& minimum, float& maximum);
// |across| < 1 and minimum <= along <= maximum.
bool InsideChargeBand(const TargetGeometry& g, float minimum, float maximum);

// The owner's current weapon instance and its resource; none when unarmed.
WeaponInstance* HeldInstance(const Character& owner);
Weapon* HeldWeapon(const Character& owner);
// The action requested on the owner's set with the owner's heading and the parameter word.
void RequestWithHeading(Character& owner, int32_t id, uint32_t parameter);
// A shot with the NetworkID of the owner's weapon; false (nothing requested) when unarmed.
bool RequestShot(Character& owner);
void SetAim(Character& owner, const Tessaly::Vector2& direction);

// The spawner's values, read by attribute name so that any actor carrying them serves.
int32_t SpawnerInt(const GameActor& spawner, const char* name);
float SpawnerFloat(const GameActor& spawner, const char* name);
Tessaly::Vector2 PlanarPosition(const GameActor& actor);
float SquaredGap(const Tessaly::Vector2& a, const Tessaly::Vector2& b);
// The arrival radius of a behaviour walking to a point: max(0.8, half the owner's width + 0.2).
float ArrivalRadius(const Character& owner);

// The game clock in microseconds; 0 without a game.
uint64_t GameClock();
// A phase timer advanced by the frame's delta seconds.
void AdvancePhaseTimer(uint64_t& timer);
// A phase timer in seconds.
double TimerSeconds(uint64_t timer);

} // namespace BehaviorTerms
