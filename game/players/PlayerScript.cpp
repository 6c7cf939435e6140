// The player's script methods: an aim a script holds, the change of weapon by slot, and the
// animation events of a grenade throw (the grenade shown in the hand, then thrown).
#include "game/players/Player.h"

#include "engine/runtime/app/Log.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/render/EffectEntity.h"

using namespace Tessaly;

namespace {

constexpr float kGrenadeInHandSeconds = 0.25f;
// How far ahead a thrown grenade is aimed.
constexpr float kThrowDistance = 100.0f;
// A grenade of this trigger type is not thrown by the animation.

} // namespace

SValue Player::AimAt_f(int argc, SValue* argv)
{
    if (argc < 1 || argv[0].Type() != TYPE_VECTOR3) {
        TESSALY_LOG_ERROR("AimAt takes a point (a vector of three numbers)");
        return SValue();
    }
    if (SetTargetPos(argv[0].ToVector3()) && input_)
        input_->HoldAim();
    return SValue();
}

SValue Player::ChangeWeapon_f(int argc, SValue* argv)
{
    if (argc >= 1)
        ChangeWeapon(argv[0].ToInt());
    return SValue();
}

SValue Player::AnimEvent_f(int argc, SValue* argv)
{
    if (argc >= 1)
        AnimEvent(argv[0].ToInt());
    return SValue();
}

void Player::ChangeWeapon(int32_t slot)
{
    // The weapon's change sound plays here once weapons have sounds.
    EquipWeaponSlot(slot);
}

void Player::AnimEvent(int32_t kind)
{
    auto* grenade = dynamic_cast<WeaponInstance*>(Grenade);
    const ::Weapon* weapon = grenade ? grenade->GetWeapon() : nullptr;
    if (!weapon)
        return;
    if (kind == 1 && grenadeCooldown_ <= 0.0f) {
        // A plain effect showing the weapon's model for a moment.
        EffectEntity* effect = weapon->WeaponModel ? EffectEntity::Spawn(weapon->WeaponModel, "/FX") : nullptr;
        if (effect) {
            effect->SetResourceValue(0, weapon->WeaponModel);
            effect->SetTotalLifeTime(kGrenadeInHandSeconds);
            // Four zeros: the bone's own rotation.
            const Quaternion unturned{0.0f, 0.0f, 0.0f, 0.0f};
            AttachToBone(Vector3{0.0f, 0.0f, 0.0f}, effect, this, "Bip01 L Hand", unturned, false);
        }
        grenadeCooldown_ = weapon->RateOfFire != 0.0f ? 60.0f / weapon->RateOfFire : 1.0f;
    } else if (kind == 2 && weapon->TriggerType != ::Weapon::kContinuousTrigger) {
        const Vector2 forward = GetPlanarForward();
        const Vector3 target{Pos.x + forward.x * kThrowDistance, Pos.y, Pos.z + forward.y * kThrowDistance};
        grenade->Fire(target, grenade, 0, 0, false);
    }
}
