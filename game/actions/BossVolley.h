// The bosses' volley (table B, ACTION_SHOOT and ids 35-44): a wind-up, a shooting phase and a
// recovery, each announced to the action data's Script, during which a group of the boss's weapons
// shoots together in bursts at an aim point, optionally sweeping the boss's facing. The group lives
// in the volley action's owned slot. Main thread only.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "game/actions/ActionOwned.h"

#include <cstdint>

class Character;
class WeaponInstance;

namespace Actions {

class ActionSet;
struct Action;

// Up to eleven of the boss's weapons chosen by a mask: bit 0 the current weapon, bits 1 to 10 the
// secondary slots 0 to 9, each held by a counted reference when it is a weapon instance (a set bit
// over anything else leaves its slot empty). It also records the NetworkID of the target the
// boss's AI had when the group was made (-1 without one). Released with its action.
class WeaponGroup : public ActionOwned {
public:
    static constexpr int32_t kSlots = 11;

    WeaponGroup(ActionSet& set, Action& action, int32_t mask);
    ~WeaponGroup() override;

    // When the mask is not 0: each weapon fires toward the point with shot id = the action's
    // parameter word 1 + the volley's shot counter, and the aiming flag as its hold flag; the
    // counter advances after each weapon that shot.
    void FireAll(const Tessaly::Vector3& point, bool aiming);
    void StopAll();
    // WeaponInstance::StartCharge on every weapon.
    void ChargeAll(float seconds, const Tessaly::Vector3& point);
    // The weapon of a slot; null when empty, outside 0 to 10, or deleted since (a weapon the boss
    // let go of is held until the group goes, but no longer used).
    WeaponInstance* GetWeapon(int32_t slot) const;
    // The weapon the volley aims and paces by: the current weapon's slot when mask bit 0 is set,
    // else the lowest secondary slot of the mask; null when that slot is empty.
    WeaponInstance* GetReference() const;
    int32_t GetMask() const { return mask_; }
    int32_t GetTargetId() const { return targetId_; }

private:
    WeaponInstance* weapons_[kSlots] = {};
    // The boss: the group lives in its action set, so it never outlives it and holds no reference.
    Character* owner_;
    Action* action_;
    int32_t mask_;
    int32_t targetId_ = -1;
};

} // namespace Actions
