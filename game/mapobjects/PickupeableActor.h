// An item lying on the map that a player walks over to take: health, a life, ultra charge, money,
// a weapon with its ammunition, a power-up for the players nearby, grenades or a turret to carry.
// It spins and bobs, may come back after ReSpawnTime or go after TimeToLive (decided by the host or
// offline), runs OnEnterScript when it is enabled and OnPickupScript when taken, and only the host
// (or an offline game) decides who takes it; a client takes one when the host's packet 14 arrives.
// It is listed in the game's item registry while it is in a scene. Main thread only.
#pragma once
#include "game/mapobjects/MapActor.h"

#include <cstdint>

class Player;

class PickupeableActor : public MapActor {
    TESSALY_CLASS(PickupeableActor)

public:
    enum ItemTypes : int32_t {
        ITEM_NONE = 0, ITEM_HP20 = 1, ITEM_HP50 = 2, ITEM_HP100 = 3, ITEM_LIVE = 4, ITEM_ULTRA_CHARGE = 5,
        ITEM_MONEY = 6, ITEM_WEAPON = 7, ITEM_POWER_UP = 8, ITEM_GRENADE = 9, ITEM_FIRST_TURRET = 10,
        ITEM_LAST_TURRET = 14
    };
    static constexpr int32_t kItemTypeCount = 15;
    static constexpr int32_t kWeaponTypeCount = 18;
    static constexpr int32_t kGrenadeTypeCount = 4;
    static constexpr int32_t kPowerUpTypeCount = 12;
    static constexpr int32_t kGrenadeItem = ITEM_GRENADE;
    static constexpr int32_t kPowerUpItem = ITEM_POWER_UP;
    // The weapon key that a pickup never offers: it turns into a small medikit.
    static constexpr uint32_t kHealingGunWeapon = 9;
    // A player takes a pickup within this squared distance on the ground plane.
    static constexpr float kTakeDistanceSquared = 2.25f;
    // A power-up reaches the live players within this squared distance of the taker.
    static constexpr float kPowerUpReachSquared = 100.0f;
    // The "full" messages are shown again after this many seconds.
    static constexpr float kMessageSeconds = 4.0f;
    // A display name keeps at most this many bytes; the list is rebuilt every this many calls.
    static constexpr int32_t kDisplayNameLength = 31;
    static constexpr uint32_t kDisplayNameRefreshCalls = 1200;
    // Weapon keys a player need not pick up for the weapon-tester achievement.
    static constexpr uint32_t kTestedMaskExcluded = (1u << 5) | (1u << 9) | (1u << 17);
    static constexpr uint32_t kTestedMaskComplete = ((1u << kWeaponTypeCount) - 1u) & ~kTestedMaskExcluded;
    static constexpr int32_t kMoneyPoints = 1000;
    static constexpr int32_t kGrenadesPerPickup = 5;
    // The creature type a carried turret is made as.
    static constexpr int32_t kTurretCreatureType = 22;

    // The value names, each null-terminated: item types, weapon keys, grenade and power-up types.
    static const char* const kItemTypeNames[];
    static const char* const kWeaponTypeNames[];
    static const char* const kGrenadeTypeNames[];
    static const char* const kPowerUpTypeNames[];
    // The names of the sub-type argument for an item type: grenades, power-ups, else weapon keys.
    static const char* const* SubTypeNames(int32_t itemType);

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "PickupeableActor"; }
    // Saved with its scene only while Saveable.
    bool IsSaveable() const override { return Saveable; }

    // Listed in the item registry, the map actor's entry, always active, Enabled from InitialState,
    // the item type applied anew, not taken, then OnEnterScript with the pickup as "this".
    void OnAddToScene() override;
    // Its three first resources unbound, off the item registry, the map actor's exit.
    void OnRemoveFromScene() override;
    // The timer at 0; Enabled from InitialState (off for a pickup a box spawned); "full" shown again.
    void Reset() override;
    // Saved at full size and full health.
    void SaveUserXML(void* element) override;
    // The map actor's tick, respawn and time to live, the players' takes, spin and bob, the
    // message timer.
    void Tick() override;

    // Applies an item type: its model and effect, the host's game event 2.
    void SetItemType(int32_t type);
    // The same for a number read through the item-type names.
    void SetItemTypeValue(int32_t type);
    // Shows or hides the pickup (scale, effects), restarting its timer when shown; the host's
    // game event 3.
    void SetEnabled(bool enabled);
    // The taken step: hidden, the timer at 0, taken; removed with OnPickupRemove.
    void OnTaken();

    // Gives the item to the player; true when it was taken. `pickup` may be null (its messages,
    // sounds and scripts are then left out); slotIndex -1 lets a weapon find its slot.
    static bool PickItem(int32_t itemType, bool fromNetwork, PickupeableActor* pickup, Player* player,
                         int32_t slotIndex);
    // The display name of every weapon key (null-terminated), rebuilt on the first call and every
    // kDisplayNameRefreshCalls calls: the weapon's DisplayName, else its name, else the key; at most
    // kDisplayNameLength bytes.
    static const char* const* GetItemDisplayNames();
    // The frame's step in seconds (0 without an application); whether this machine decides the
    // game (hosting, or not connected).
    static double StepSeconds();
    static bool DecidesHere();
    // The weapon key of a name: among the display names, else among the keys (0 when neither).
    static uint32_t WeaponKeyOf(const Tessaly::SValue& value);

    // Attribute callbacks.
    void SetEnabledCB(const Tessaly::SValue& value, int index);
    void SetTimeToLiveCB(const Tessaly::SValue& value, int index);
    void SetItemTypeCB(const Tessaly::SValue& value, int index);
    void SetWeaponTypeCB(const Tessaly::SValue& value, int index);
    void SetPowerUpTypeCB(const Tessaly::SValue& value, int index);
    void SetGrenadeTypeCB(const Tessaly::SValue& value, int index);
    void SetSaveableCB(const Tessaly::SValue& value, int index);

    // Attributes, in declaration order.
    bool InitialState = true;
    bool Enabled = true;
    float ReSpawnTime = -1.0f;
    float TimeToLive = -1.0f;
    bool OnPickupRemove = false;
    EngineString OnPickupScript;
    EngineString OnEnterScript;
    uint32_t ItemType = ITEM_NONE;
    uint32_t WeaponType = 0;
    uint32_t PowerUpType = 0;
    uint32_t GrenadeType = 0;
    int32_t Amount = 1;
    bool Saveable = true;

    // State.
    // Microseconds since the timer last restarted.
    int64_t PickupTimer = 0;
    // Set on pickups a box spawned: gone once taken or hidden.
    bool RemoveWhenTaken = false;
    bool Taken = false;
    bool HealthFullShown = false;
    bool HandsFullShown = false;
    float MessageTimer = 0.0f;

private:
    // Binds the type's resources into slots 0 and 1 (the second unless `withSecond` is false).
    void BindTypeResources(bool withSecond);
    void UnbindResource(int index);
    // Resource [1]'s "Enabled" follows `enabled` when it has one.
    void FollowEnabled(bool enabled);
    // Runs the live effect's OnEnd of an effect look and unbinds it.
    void EndEffectLook();
    // The players of slots 0-3 within reach take the pickup.
    void TickTakes();
    void TickSpin();
    // Applies the item type again as "None" then as itself (the model changes).
    void ReapplyItemType();
    // Sends game event `kind` with the NetworkID and `high` while hosting a running game.
    void SendEvent(uint32_t kind, uint32_t high) const;

    bool m_listed = false;
};
