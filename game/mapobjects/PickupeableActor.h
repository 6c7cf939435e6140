// Stand-in for the pickup until pickups are built: a game actor registered under
// "PickupeableActor" that carries what it would give (item type, the weapon, grenade or power-up
// kind, the amount), whether it leaves once picked up, whether it is saved and whether it is
// offered (Enabled), and that is listed in the game's item registry while it is in a scene.
// Nothing picks it up yet. Main thread.
#pragma once
#include "game/characters/GameActor.h"

#include <cstdint>

class PickupeableActor : public GameActor {
    TESSALY_CLASS(PickupeableActor)

public:
    // The value names, each null-terminated: item types (0-14), weapon kinds, grenade kinds and
    // power-ups.
    static const char* const kItemTypeNames[];
    static const char* const kWeaponTypeNames[];
    static const char* const kGrenadeTypeNames[];
    static const char* const kPowerUpTypeNames[];
    static constexpr int32_t kGrenadeItem = 9;
    static constexpr int32_t kPowerUpItem = 8;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "PickupeableActor"; }

    // Saved with its scene only while Saveable.
    bool IsSaveable() const override { return Saveable; }
    // Entering a scene lists it in the game's item registry; leaving takes it off.
    void OnAddToScene() override;
    void OnRemoveFromScene() override;

    // The names of the sub-type argument for an item type: grenades, power-ups, else weapon kinds.
    static const char* const* SubTypeNames(int32_t itemType);

    void SetItemTypeCB(const Tessaly::SValue& value, int index);
    void SetWeaponTypeCB(const Tessaly::SValue& value, int index);
    void SetGrenadeTypeCB(const Tessaly::SValue& value, int index);
    void SetPowerUpTypeCB(const Tessaly::SValue& value, int index);

    uint32_t ItemType = 0;
    uint32_t WeaponType = 0;
    uint32_t GrenadeType = 0;
    uint32_t PowerUpType = 0;
    int32_t Amount = 1;
    bool OnPickupRemove = false;
    bool Saveable = true;
    // Offered to the players (and shown on the minimap) while set.
    bool Enabled = true;

private:
    bool m_listed = false;
};
