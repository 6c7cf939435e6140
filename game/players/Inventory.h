// A player's belongings: the ammunition of every weapon it has held (one AmmoRecord per weapon id,
// the weapon resource's id), the two secondary weapon slots it switches between (slot 0 is the
// default weapon's), its grenades (a grenade type name and a count) and up to kMaxItems named
// items that scripts give, test and take. A new
// object per Create (not a singleton), owned by its player; scripts reach it as the player's
// "Inventory". Operations on a weapon without a record do nothing or answer null/false; slot
// numbers other than 0 and 1 read as empty. Main thread only.
#pragma once
#include "engine/runtime/plugins/PluginNode.h"
#include "engine/runtime/text/EngineString.h"

#include <cstdint>
#include <map>
#include <memory>

class Player;

// The ammunition of one weapon. A reserve or maximum of -1 means unlimited / no cap. A clip size of
// 0 cannot be divided into: SetTotal leaves such a record unchanged.
struct AmmoRecord {
    int32_t reserve = 0;
    int32_t maximum = 0;
    int32_t clip = 0;
    int32_t clipSize = 0;
    int32_t weaponId = -1;

    // A full clip taken from `total` (the rest in the reserve); an unlimited total or a clip
    // size of 0 gives clip = clip size. The maximum is stored, not applied.
    void Init(int32_t total, int32_t maximum, int32_t clipSize, int32_t weaponId);
    // Splits `total` into a part clip and the reserve, capped by the maximum; nothing for a
    // negative total. An unlimited reserve keeps only the new clip.
    void SetTotal(int32_t total);
    // A magazine swap: what was left in the clip is discarded.
    void Reload();
    bool IsUnlimited() const { return reserve < 0; }
};

class Inventory : public Tessaly::PluginNode {
    TESSALY_CLASS(Inventory)

public:
    static constexpr int kMaxItems = 32;
    static constexpr int kSecondarySlots = 2;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Inventory"; }

    // The id of the game's default weapon ("Desert_Eagle"); -1 without a game or that weapon.
    static int32_t DefaultWeaponId();

    AmmoRecord* GetAmmo(int32_t weaponId);
    // A record set up by AmmoRecord::Init; an existing record of that id is set up again in place.
    AmmoRecord* AddWeapon(int32_t weaponId, int32_t total, int32_t maximum, int32_t clipSize);
    // The record goes (false when there is none); the owner's held weapon lets go of it first.
    bool RemoveWeapon(int32_t weaponId);
    int32_t FindFreeSecondarySlot() const;
    int32_t GetSecondarySlot(int32_t slot) const;
    // Puts the weapon id into slot 0 or 1; false, changing nothing, for any other slot.
    bool SetSecondarySlot(int32_t slot, int32_t weaponId);
    // The default weapon goes to slot 0 (answers 0); another weapon to slot 1 when empty (1); else -1.
    int32_t AddToSlots(int32_t weaponId);
    // Every record gone, slot 0 the default weapon, slot 1 empty; the items and grenades stay. The
    // owner's held weapon lets go of its record first.
    void Reset();
    // Slot 1's weapon goes when it has no ammunition left: without a record only the slot empties;
    // with a record whose clip plus limited reserve is 0 or less the record goes too.
    void ClearEmptySecondarySlot();
    // The player whose held weapon reads this inventory's records; null when none.
    void SetOwner(Player* owner) { owner_ = owner; }
    // clip + reserve + amount handed to the record's SetTotal; nothing without a record.
    void AddAmmo(int32_t weaponId, int32_t amount);
    // Reset, then full ammunition for every usable weapon, in the weapon manager's list order, and
    // kFullGrenades of the current grenade type.
    void FullAmmo();

    // Grenades: the type name (as the pickups give it) and how many are left (never below 0).
    static constexpr int32_t kFullGrenades = 5;
    void ResetGrenades(const EngineString& type, int32_t count);
    const EngineString& GetGrenadeType() const { return grenadeType_; }
    int32_t GetGrenadeCount() const { return grenadeCount_; }
    // One grenade fewer; false, changing nothing, when none is left.
    bool TakeGrenade();

    bool HasItem(const EngineString& name) const;
    // Appends a name not yet held; the (kMaxItems + 1)-th name is refused with a warning.
    void AddItem(const EngineString& name);
    // The last item takes the removed one's place; false when the name is not held.
    bool RemoveItem(const EngineString& name);
    int32_t GetItemCount() const { return itemCount_; }
    const EngineString& GetItem(int32_t index) const { return items_[index]; }
    std::size_t GetWeaponCount() const { return ammo_.size(); }

    // Script methods "Has", "Remove", "Add", "AddAmmo" and "FullAmmo".
    Tessaly::SValue Has_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Remove_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Add_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue AddAmmo_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue FullAmmo_f(int argc, Tessaly::SValue* argv);
    // Developer script methods: "GetClip" and "GetReserve" (weapon: -1 without a record), "SetAmmo"
    // (weapon, clip, reserve; the record is made first when missing), "GetGrenades" and
    // "SetGrenades" (type name, count).
    Tessaly::SValue GetClip_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetReserve_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetAmmo_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetGrenades_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetGrenades_f(int argc, Tessaly::SValue* argv);

private:
    Player* owner_ = nullptr;
    std::map<int32_t, std::unique_ptr<AmmoRecord>> ammo_;
    int32_t slots_[kSecondarySlots] = {-1, -1};
    int32_t itemCount_ = 0;
    EngineString items_[kMaxItems];
    EngineString grenadeType_;
    int32_t grenadeCount_ = 0;
};
