/*
 * Tracks what a player owns and does the ammunition arithmetic for it. Weapon ids link the parts:
 * the slots hold ids, and the same id finds the AmmoRecord in the map, so a weapon may have a
 * record without a slot. Records are handed out as raw pointers that the owner's held weapon
 * keeps, so the owner must let go before a record is freed, and a record in use is refilled in
 * place. The script methods at the end work on the same records, items and grenades as the C++
 * callers.
 */
#include "game/players/Inventory.h"

#include "engine/runtime/app/Log.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/combat/WeaponManager.h"
#include "game/players/Player.h"
#include "game/session/Game.h"

using namespace Tessaly;

void AmmoRecord::Init(int32_t total, int32_t maximumAmmo, int32_t size, int32_t weapon)
{
    reserve = total < 0 ? -1 : total;
    maximum = maximumAmmo < 0 ? -1 : maximumAmmo;
    clipSize = size < 0 ? -1 : size;
    clip = 0;
    weaponId = weapon;
    // Total 90 with clip size 30 gives clip 30 and reserve 60; total 20 gives clip 20 and reserve
    // 0.
    if (total >= 0 && size != 0) {
        if (total == 0) {
            clip = 0;
            reserve = 0;
        } else if (total < size) {
            clip = total;
            reserve = 0;
        } else {
            reserve = total - size;
            clip = size;
        }
        return;
    }
    // Either the total is unlimited, and the reserve is already -1, or the clip size is 0, and the
    // whole total stays in the reserve.
    clip = size;
}

void AmmoRecord::SetTotal(int32_t total)
{
    // A clip size of 0 has no split into clips: the record stays as it is.
    if (total < 0 || clipSize == 0)
        return;
    // The clip gets the remainder, not a full load: 70 with clip size 30 becomes clip 10 and
    // reserve 60, and 60 becomes clip 0 and reserve 60.
    clip = total % clipSize;
    if (IsUnlimited())
        return;
    reserve = total - clip;
    // A maximum of -1 lies below both values, so it fills the clip here and turns the reserve into
    // -1, which is unlimited.
    if (clip > maximum)
        clip = clipSize;
    if (reserve > maximum)
        reserve = maximum;
}

// Clip 5 of 30 with reserve 60 becomes clip 30 and reserve 30; with reserve 12 it becomes clip 12
// and reserve 0. With no reserve a part clip is emptied too.
void AmmoRecord::Reload()
{
    if (IsUnlimited() || clip == clipSize) {
        clip = clipSize;
    } else if (reserve == 0) {
        clip = 0;
    } else if (reserve < clipSize) {
        clip = reserve;
        reserve = 0;
    } else {
        clip = clipSize;
        reserve -= clipSize;
    }
}

void Inventory::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    DeclareGroup(key, "Methods");
    DeclareMethod(key, "Has", "(STRING)", "BOOL", 1, &Inventory::Has_f);
    DeclareMethod(key, "Remove", "(STRING)", "BOOL", 1, &Inventory::Remove_f);
    DeclareMethod(key, "Add", "(STRING)", "VOID", 1, &Inventory::Add_f);
    DeclareMethod(key, "AddAmmo", "(INT,INT)", "VOID", 2, &Inventory::AddAmmo_f);
    DeclareMethod(key, "FullAmmo", "()", "VOID", 0, &Inventory::FullAmmo_f);
    DeclareMethod(key, "GetClip", "(OBJECT)", "INT", 1, &Inventory::GetClip_f);
    DeclareMethod(key, "GetReserve", "(OBJECT)", "INT", 1, &Inventory::GetReserve_f);
    DeclareMethod(key, "SetAmmo", "(OBJECT,INT,INT)", "VOID", 3, &Inventory::SetAmmo_f);
    DeclareMethod(key, "GetGrenades", "()", "INT", 0, &Inventory::GetGrenades_f);
    DeclareMethod(key, "SetGrenades", "(STRING,INT)", "VOID", 2, &Inventory::SetGrenades_f);
}

int32_t Inventory::DefaultWeaponId()
{
    const Game* game = Game::Instance();
    return game ? game->GetDefaultWeaponId() : -1;
}

// The pointer lives until RemoveWeapon or Reset frees the record, so look it up again after
// either.
AmmoRecord* Inventory::GetAmmo(int32_t weaponId)
{
    auto found = ammo_.find(weaponId);
    return found == ammo_.end() ? nullptr : found->second.get();
}

AmmoRecord* Inventory::AddWeapon(int32_t weaponId, int32_t total, int32_t maximum, int32_t clipSize)
{
    // An existing record is set up again in place, so a weapon instance holding it stays valid.
    std::unique_ptr<AmmoRecord>& record = ammo_[weaponId];
    if (!record)
        record = std::make_unique<AmmoRecord>();
    record->Init(total, maximum, clipSize, weaponId);
    return record.get();
}

bool Inventory::RemoveWeapon(int32_t weaponId)
{
    auto found = ammo_.find(weaponId);
    if (found == ammo_.end())
        return false;
    // As in Reset: the owner's held weapon lets go of the record before it is freed.
    if (owner_)
        owner_->UnlinkWeaponAmmo(found->second.get());
    ammo_.erase(found);
    return true;
}

int32_t Inventory::FindFreeSecondarySlot() const
{
    for (int32_t slot = 0; slot < kSecondarySlots; ++slot)
        if (slots_[slot] == -1)
            return slot;
    return -1;
}

int32_t Inventory::GetSecondarySlot(int32_t slot) const
{
    return slot >= 0 && slot < kSecondarySlots ? slots_[slot] : -1;
}

bool Inventory::SetSecondarySlot(int32_t slot, int32_t weaponId)
{
    if (slot < 0 || slot >= kSecondarySlots)
        return false;
    slots_[slot] = weaponId;
    return true;
}

int32_t Inventory::AddToSlots(int32_t weaponId)
{
    if (weaponId == DefaultWeaponId()) {
        slots_[0] = weaponId;
        return 0;
    }
    if (slots_[1] == -1) {
        slots_[1] = weaponId;
        return 1;
    }
    return -1;
}

void Inventory::Reset()
{
    // Called without a record, this detaches whichever one the held weapon reads, since the clear
    // below frees them all.
    if (owner_)
        owner_->UnlinkWeaponAmmo();
    ammo_.clear();
    slots_[0] = DefaultWeaponId();
    slots_[1] = -1;
}

void Inventory::ClearEmptySecondarySlot()
{
    const int32_t id = slots_[1];
    if (id == -1)
        return;
    const AmmoRecord* record = GetAmmo(id);
    if (!record) {
        slots_[1] = -1;
        return;
    }
    // The -1 of an unlimited reserve is a marker, not a count; added in, it would turn a last
    // round into 0 and lose the weapon.
    const int32_t left = record->clip + (record->IsUnlimited() ? 0 : record->reserve);
    if (left > 0)
        return;
    RemoveWeapon(id);
    slots_[1] = -1;
}

void Inventory::AddAmmo(int32_t weaponId, int32_t amount)
{
    AmmoRecord* record = GetAmmo(weaponId);
    if (!record)
        return;
    // Clip 10, reserve 60 and amount 20 make a total of 90, which SetTotal splits anew, so the
    // clip can shrink. An amount that takes the total below 0 changes nothing.
    const int32_t reserve = record->reserve > 0 ? record->reserve : 0;
    record->SetTotal(record->clip + reserve + amount);
}

void Inventory::FullAmmo()
{
    Reset();
    WeaponManager* weapons = WeaponManager::Instance();
    if (!weapons)
        return;
    for (Weapon* weapon : weapons->GetWeapons()) {
        if (!weapon->Usable)
            continue;
        const int32_t id = weapon->GetWeaponId();
        // Reset emptied the map, so a record is found only when an earlier weapon in the list has
        // the same id.
        if (AmmoRecord* record = GetAmmo(id)) {
            record->Init(weapon->MaxAmmo, weapon->MaxAmmo, weapon->ClipAmmo, id);
            continue;
        }
        AddWeapon(id, weapon->MaxAmmo, weapon->MaxAmmo, weapon->ClipAmmo);
        // The first weapon other than the default takes slot 1; later ones keep their record but
        // get no slot.
        AddToSlots(id);
    }
    grenadeCount_ = kFullGrenades;
}

void Inventory::ResetGrenades(const EngineString& type, int32_t count)
{
    grenadeType_ = type;
    grenadeCount_ = count > 0 ? count : 0;
}

bool Inventory::TakeGrenade()
{
    if (grenadeCount_ <= 0)
        return false;
    --grenadeCount_;
    return true;
}

bool Inventory::HasItem(const EngineString& name) const
{
    for (int32_t i = 0; i < itemCount_; ++i)
        if (items_[i] == name)
            return true;
    return false;
}

void Inventory::AddItem(const EngineString& name)
{
    if (HasItem(name))
        return;
    if (itemCount_ >= kMaxItems) {
        TESSALY_LOG_WARNING("Inventory full (%d items): '%s' not added", kMaxItems, name.c_str());
        return;
    }
    items_[itemCount_++] = name;
}

bool Inventory::RemoveItem(const EngineString& name)
{
    for (int32_t i = 0; i < itemCount_; ++i) {
        if (!(items_[i] == name))
            continue;
        // Order is not kept: removing b from a, b, c, d leaves a, d, c. Clearing the vacated entry
        // keeps stale names out of the array's tail.
        items_[i] = items_[itemCount_ - 1];
        items_[--itemCount_] = EngineString();
        return true;
    }
    return false;
}

SValue Inventory::Has_f(int argc, SValue* argv)
{
    return SValue(argc == 1 && HasItem(EngineString(argv[0].ToStdString().c_str())));
}

SValue Inventory::Remove_f(int argc, SValue* argv)
{
    return SValue(argc == 1 && RemoveItem(EngineString(argv[0].ToStdString().c_str())));
}

SValue Inventory::Add_f(int argc, SValue* argv)
{
    if (argc == 1)
        AddItem(EngineString(argv[0].ToStdString().c_str()));
    return SValue();
}

SValue Inventory::AddAmmo_f(int argc, SValue* argv)
{
    if (argc >= 2)
        AddAmmo(argv[0].ToInt(), argv[1].ToInt());
    return SValue();
}

SValue Inventory::FullAmmo_f(int, SValue*)
{
    FullAmmo();
    return SValue();
}

namespace {

// The weapon resource a script value names: a weapon, or the weapon of a weapon instance.
const Weapon* WeaponOf(const SValue& value)
{
    // Anything but an object answers null before GetObject is asked; a null object fails both
    // casts and ends as null too.
    if (value.Type() != TYPE_OBJECT)
        return nullptr;
    Scriptable* object = value.GetObject();
    if (auto* weapon = dynamic_cast<const Weapon*>(object))
        return weapon;
    auto* instance = dynamic_cast<const WeaponInstance*>(object);
    return instance ? instance->GetWeapon() : nullptr;
}

} // namespace

SValue Inventory::GetClip_f(int argc, SValue* argv)
{
    const Weapon* weapon = argc >= 1 ? WeaponOf(argv[0]) : nullptr;
    const AmmoRecord* record = weapon ? GetAmmo(weapon->GetWeaponId()) : nullptr;
    return SValue(record ? record->clip : -1);
}

SValue Inventory::GetReserve_f(int argc, SValue* argv)
{
    const Weapon* weapon = argc >= 1 ? WeaponOf(argv[0]) : nullptr;
    const AmmoRecord* record = weapon ? GetAmmo(weapon->GetWeaponId()) : nullptr;
    // -1 stands for a missing record as well as for an unlimited reserve.
    return SValue(record ? record->reserve : -1);
}

SValue Inventory::SetAmmo_f(int argc, SValue* argv)
{
    const Weapon* weapon = argc >= 3 ? WeaponOf(argv[0]) : nullptr;
    if (!weapon)
        return SValue();
    const int32_t id = weapon->GetWeaponId();
    AmmoRecord* record = GetAmmo(id);
    if (!record)
        record = AddWeapon(id, weapon->MaxAmmo, weapon->MaxAmmo, weapon->ClipAmmo);
    // Written straight into the record, without SetTotal's split or the maximum; a negative
    // reserve makes the weapon unlimited. A record made here gets no slot.
    record->clip = argv[1].ToInt();
    record->reserve = argv[2].ToInt();
    return SValue();
}

SValue Inventory::GetGrenades_f(int, SValue*)
{
    return SValue(grenadeCount_);
}

SValue Inventory::SetGrenades_f(int argc, SValue* argv)
{
    if (argc >= 2)
        ResetGrenades(EngineString(argv[0].ToStdString().c_str()), argv[1].ToInt());
    return SValue();
}
