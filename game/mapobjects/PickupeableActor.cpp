/*
 * Runs a pickup in the map: it binds a look for the item type, spins it, offers it to players in
 * reach, and hides, respawns or removes it. Changes of type go through SetItemType and changes of
 * state through SetEnabled; both bind or unbind the look and let the host tell its peers. Tick
 * drives the rest, and expiry and respawn are decided with authority. PickupTimer is shared by the
 * time to live, the respawn delay and the spin, so restarting it affects all three.
 */
#include "game/mapobjects/PickupeableActor.h"

#include "engine/resource/EntityResource.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/Timer.h"
#include "engine/runtime/object/SValue.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponManager.h"
#include "game/online/NetworkManager.h"
#include "game/players/Player.h"
#include "game/render/EffectEntity.h"
#include "game/render/EffectEntityTemplate.h"
#include "game/session/Game.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

// The position of a name is the item type's value, and the turret names are also parts of resource
// paths, so neither order nor spelling can change alone. The null ends the list.
const char* const PickupeableActor::kItemTypeNames[] = {"None", "HP+20", "HP+50", "HP+100", "Live", "UltraCharge",
    "Money", "Weapon", "PowerUp", "Grenade", "Turret/Sniper_Rifle", "Turret/Flamethrower", "Turret/Minigun",
    "Turret/Arcwell", "Turret/Rocket", nullptr};

// Indexed by WeaponType; the names are also the keys for looking weapons up in the WeaponManager.
const char* const PickupeableActor::kWeaponTypeNames[] = {"AK47", "Cluster_Bomber/1_Launcher", "Desert_Eagle",
    "Explosive_Crossbow/1_Launcher", "Flamethrower", "Frag_Bomber/1_Launcher", "Freezing_Spray",
    "Friendless_Talvex/1_Launcher", "Gravity/1_Launcher", "Healing_Gun", "Itaka", "Laser", "Minigun", "Mutilator",
    "Rocket_Launcher/1_Launcher", "Sniper_Rifle", "Arcwell_Gun/1_Launcher", "Shotgun_Explosive/1_Launcher", nullptr};

// The names complete the effect path, so type 1 looks for FX/Grenade/Burn/1_Throwable.
const char* const PickupeableActor::kGrenadeTypeNames[] = {"Standard/1_Throwable", "Burn/1_Throwable",
    "Freeze/1_Throwable", "Stun/1_Throwable", nullptr};

const char* const PickupeableActor::kPowerUpTypeNames[] = {"RATE_OF_FIRE_UP", "ACCURACY_UP", "WEAPON_DAMAGE_UP",
    "MELEE_DAMAGE_UP", "REPEL_AMMO", "SPEED_UP", "AIMING_SPEED_UP", "REVENGE_EXPLOSION", "ARMOR", "REGENERATION_UP",
    "SCORE_UP", "ULTRA_CHARGE_UP", nullptr};

namespace {

constexpr const char* kMedikitMesh = "Items/Medikit_A.obj";
constexpr const char* kMedikitFx = "FX/Pickups/Medikit_pickups_fx_1";
constexpr const char* kLifeMesh = "Items/Life_A.obj";
constexpr const char* kLifeCircleMesh = "Items/Items_Circle_Life.obj";
constexpr const char* kUltraChargeEffect = "FX/Ultra_Charge/Ultra_charge_drop";
constexpr const char* kMoneyMesh = "Items/Money.obj";
constexpr const char* kWeaponFx = "FX/Pickups/Weapon_pickups_fx_1";
constexpr const char* kTurretEffect = "FX/Turret";
// Spin: one turn a second; bob: height, swing and pace.
constexpr float kDegreesPerSecond = 360.0f;
constexpr float kBobHeight = 0.5f;
// Around the height of 0.5 this swings the look between 0.375 and 0.625.
constexpr float kBobSwing = 0.125f;
// Radians per second: one bob takes 2 pi / 5, about 1.26 seconds.
constexpr float kBobPace = 5.0f;

// An entity resource (or an effect template) of that name; null when none is.
PluginNode* FindNamedResource(const std::string& name)
{
    if (PluginNode* found = Character::FindEntityResource(name.c_str()))
        return found;
    return EffectEntity::FindTemplate(name.c_str());
}

// Types whose look is an effect: turned off and on with the pickup.
bool HasEffectLook(uint32_t type)
{
    // The test is a range, so an item type inserted between these two values counts as an effect
    // too. Other types stay bound while disabled and are hidden by scale 0 alone.
    return type == PickupeableActor::ITEM_ULTRA_CHARGE ||
           (type >= PickupeableActor::ITEM_POWER_UP && type <= PickupeableActor::ITEM_LAST_TURRET);
}

} // namespace

// A negative frame time counts as 0, so the timers cannot run backwards.
double PickupeableActor::StepSeconds()
{
    Application* application = Application::Instance();
    return application ? std::max(application->GetDeltaSeconds(), 0.0) : 0.0;
}

// True without a network as well. On a client it is false, so its own timer neither expires nor
// respawns a pickup.
bool PickupeableActor::DecidesHere()
{
    NetworkManager* network = NetworkManager::Instance();
    return !network || network->HasAuthority();
}

void PickupeableActor::RegisterMembers(const char* key)
{
    MapActor::RegisterMembers(key);
    DeclareGroup(key, "Pickup");
    Declare(key, "InitialState", InitialState);
    Declare(key, "Enabled", Enabled, &PickupeableActor::SetEnabledCB);
    Declare(key, "ReSpawnTime", ReSpawnTime);
    Declare(key, "TimeToLive", TimeToLive, &PickupeableActor::SetTimeToLiveCB);
    Declare(key, "OnPickupRemove", OnPickupRemove);
    Declare(key, "OnPickupScript", OnPickupScript);
    Declare(key, "OnEnterScript", OnEnterScript);
    DeclareEnum(key, "ItemType", ItemType, &PickupeableActor::SetItemTypeCB);
    DeclareEnum(key, "WeaponType", WeaponType, &PickupeableActor::SetWeaponTypeCB);
    DeclareEnum(key, "PowerUpType", PowerUpType, &PickupeableActor::SetPowerUpTypeCB);
    DeclareEnum(key, "GrenadeType", GrenadeType, &PickupeableActor::SetGrenadeTypeCB);
    Declare(key, "Amount", Amount);
    Declare(key, "Saveable", Saveable, &PickupeableActor::SetSaveableCB);
}

// Item types without a subtype also get the weapon names, so the result is never null.
const char* const* PickupeableActor::SubTypeNames(int32_t itemType)
{
    if (itemType == kGrenadeItem)
        return kGrenadeTypeNames;
    if (itemType == kPowerUpItem)
        return kPowerUpTypeNames;
    return kWeaponTypeNames;
}

// ---- Life cycle --------------------------------------------------------------------------------

void PickupeableActor::OnAddToScene()
{
    // The value may have come in without passing the callback's range check.
    if (PowerUpType >= uint32_t(kPowerUpTypeCount))
        PowerUpType = 0;
    // m_listed remembers that the Game accepted the pickup, so it is registered once and taken off
    // again on leaving.
    if (Game* game = Game::Instance(); game && !m_listed)
        m_listed = game->RegisterItem(this);
    MapActor::OnAddToScene();
    SetActivationType(ACTIVATION_ALWAYS);
    SetEnabled(InitialState);
    const int32_t type = int32_t(ItemType);
    ItemType = uint32_t(-1);
    // SetItemType binds no look outside a scene, so a type set earlier is applied again here.
    SetItemTypeValue(type);
    Taken = false;
    // Runs last, so the script finds the type, the look and the enabled state already set.
    if (OnEnterScript.Length() > 0)
        if (ScriptManager* scripts = ScriptManager::Instance())
            scripts->DoString(OnEnterScript.c_str(), this, false, 0.0f);
}

void PickupeableActor::OnRemoveFromScene()
{
    for (int index = 0; index < 3; ++index)
        UnbindResource(index);
    if (Game* game = Game::Instance(); game && m_listed)
        game->UnRegisterItem(this);
    m_listed = false;
    MapActor::OnRemoveFromScene();
}

void PickupeableActor::Reset()
{
    PickupTimer = 0;
    // A RemoveWhenTaken pickup is left disabled, which makes the next Tick take it out of the
    // scene.
    SetEnabled(RemoveWhenTaken ? false : InitialState);
    HealthFullShown = false;
}

void PickupeableActor::SaveUserXML(void*)
{
    // A disabled pickup has scale 0; full scale is put back here while Enabled stays as it is.
    SetScale({1.0f, 1.0f, 1.0f});
    Health = InitialHealth;
}

// ---- The item type and the look ----------------------------------------------------------------

void PickupeableActor::UnbindResource(int index)
{
    // Assigning an empty value through the callback, rather than clearing the pointer, lets the
    // callback undo the binding.
    if (Resource[index])
        SetResourceCB(SValue(), index);
}

void PickupeableActor::SetItemTypeValue(int32_t type)
{
    SetItemType(SValue(type).ToEnum(kItemTypeNames));
}

// The old look goes before the type changes, and the event is sent before the scene test. A call
// outside the scene therefore stores the type and binds nothing.
void PickupeableActor::SetItemType(int32_t type)
{
    UnbindResource(0);
    UnbindResource(1);
    ItemType = uint32_t(type);
    PickupTimer = 0;
    // Item type in the low half, weapon in the high half: type 7 with weapon 2 gives 0x00020007.
    // The mask keeps a type of -1 from spilling into the weapon bits.
    SendEvent(NetworkManager::PICKUP_TYPE, (ItemType & 0xFFFFu) | (WeaponType << 16));
    if (!m_inScene)
        return;
    if (Enabled)
        BindTypeResources(true);
    // Changing the type brings back a pickup that was taken or had expired, provided it starts
    // enabled.
    if (InitialState)
        SetEnabled(true);
    FollowEnabled(Enabled);
}

// Slot 0 gets the main look and slot 1 the accompanying one. A name that matches no resource
// leaves its slot as it was, without an error.
void PickupeableActor::BindTypeResources(bool withSecond)
{
    std::string first;
    const char* second = nullptr;
    switch (int32_t(ItemType)) {
    case ITEM_NONE: return;
    case ITEM_HP20:
    case ITEM_HP50:
    case ITEM_HP100:
        first = kMedikitMesh;
        second = kMedikitFx;
        break;
    case ITEM_LIVE:
        first = kLifeMesh;
        second = kLifeCircleMesh;
        break;
    case ITEM_ULTRA_CHARGE: first = kUltraChargeEffect; break;
    case ITEM_MONEY: first = kMoneyMesh; break;
    case ITEM_WEAPON: {
        WeaponManager* weapons = WeaponManager::Instance();
        ::Weapon* weapon = weapons && WeaponType < uint32_t(kWeaponTypeCount)
                               ? weapons->FindWeaponByName(kWeaponTypeNames[WeaponType])
                               : nullptr;
        // The model comes from the weapon itself, so first stays empty and the lookup by name
        // below is skipped. An unknown weapon still gets the effect in slot 1.
        if (weapon && weapon->WeaponPickupModel)
            SetResourceCB(SValue(static_cast<Scriptable*>(weapon->WeaponPickupModel)), 0);
        second = kWeaponFx;
        break;
    }
    case ITEM_POWER_UP:
        // The remainder keeps the index inside the table even for a value that bypassed the
        // callback.
        first = Format("FX/PowerUp/%s", kPowerUpTypeNames[PowerUpType % kPowerUpTypeCount]);
        second = kWeaponFx;
        break;
    case ITEM_GRENADE:
        first = Format("FX/Grenade/%s", kGrenadeTypeNames[GrenadeType % kGrenadeTypeCount]);
        second = kWeaponFx;
        break;
    default:
        // The comparison is unsigned, so -1 counts as a huge type and ends here too.
        if (ItemType > uint32_t(ITEM_LAST_TURRET)) {
            TESSALY_LOG_ERROR_AT("PickupeableActor::SetItemType(753)", "%s", "Unknown item type");
            return;
        }
        // A turret may have its own effect, such as FX/Pickups/Turret/Minigun; otherwise the
        // common turret effect stands in.
        first = Format("FX/Pickups/%s", kItemTypeNames[ItemType]);
        if (!FindNamedResource(first))
            first = kTurretEffect;
        second = kWeaponFx;
        break;
    }
    if (!first.empty())
        if (PluginNode* found = FindNamedResource(first))
            SetResourceCB(SValue(static_cast<Scriptable*>(found)), 0);
    if (withSecond && second)
        if (PluginNode* found = FindNamedResource(second))
            SetResourceCB(SValue(static_cast<Scriptable*>(found)), 1);
}

void PickupeableActor::FollowEnabled(bool enabled)
{
    // The attribute is looked up first because a bound resource need not have one called Enabled.
    if (Resource[1] && FindAttribute(Resource[1], "Enabled"))
        SetAttributeValue(SValue(enabled), Resource[1], "Enabled", 0);
}

void PickupeableActor::EndEffectLook()
{
    auto* look = dynamic_cast<EffectEntityTemplateInstance*>(Resource[0]);
    // Unbinding takes the live effect out of its scene, and the effect's leave runs its OnEnd.
    if (look && look->GetEffect())
        UnbindResource(0);
}

// Setting the current state again does nothing and sends nothing, so callers need not check.
// Enabling restarts PickupTimer; disabling lets it run on, and OnTaken clears it itself.
void PickupeableActor::SetEnabled(bool enabled)
{
    if (enabled == Enabled)
        return;
    Enabled = enabled;
    const float scale = enabled ? 1.0f : 0.0f;
    SetScale({scale, scale, scale});
    if (enabled)
        PickupTimer = 0;
    FollowEnabled(enabled);
    if (HasEffectLook(ItemType) && m_inScene) {
        if (enabled) {
            // Effects are bound afresh on enabling, because disabling may have ended the previous
            // one.
            UnbindResource(0);
            UnbindResource(1);
            BindTypeResources(ItemType != uint32_t(ITEM_ULTRA_CHARGE));
        } else {
            EndEffectLook();
        }
    }
    SendEvent(NetworkManager::SET_ENABLED, enabled ? 1u : 0u);
}

// The upper 32 bits carry the payload and the lower ones the NetworkID: enabling pickup 42 sends
// 0x000000010000002A. The cast to uint32_t stops a negative id from overwriting the payload by
// sign extension. Changes made outside the running game state are not sent.
void PickupeableActor::SendEvent(uint32_t kind, uint32_t high) const
{
    NetworkManager* network = NetworkManager::Instance();
    Game* game = Game::Instance();
    if (network && network->IsHost() && game && game->GetState() == GS_GAME)
        network->SendGameEvent(kind, (uint64_t(high) << 32) | uint32_t(NetworkID));
}

void PickupeableActor::ReapplyItemType()
{
    // SetItemType overwrites ItemType, so the type is saved first. In the scene, with InitialState
    // on, the ITEM_NONE step already enables the pickup, and the second call then finds it enabled
    // and binds the new look.
    const int32_t type = int32_t(ItemType);
    SetItemType(ITEM_NONE);
    SetItemType(type);
}

// ---- Attribute callbacks -----------------------------------------------------------------------

void PickupeableActor::SetEnabledCB(const SValue& value, int)
{
    SetEnabled(value.ToBool());
}

void PickupeableActor::SetTimeToLiveCB(const SValue& value, int)
{
    PickupTimer = 0;
    const float seconds = value.ToFloat();
    // Zero and negative times are stored as -1, meaning no limit; Tick tests for a value above 0.
    TimeToLive = seconds > 0.0f ? seconds : -1.0f;
}

void PickupeableActor::SetItemTypeCB(const SValue& value, int)
{
    SetItemType(value.ToEnum(kItemTypeNames));
}

uint32_t PickupeableActor::WeaponKeyOf(const SValue& value)
{
    const int32_t byName = value.ToEnum(GetItemDisplayNames());
    // A 0 from the display names is not taken as final, and the internal names are tried next. A
    // key outside the table, such as -1, becomes 0.
    const int32_t key = byName != 0 ? byName : value.ToEnum(kWeaponTypeNames);
    return key >= 0 && key < kWeaponTypeCount ? uint32_t(key) : 0u;
}

void PickupeableActor::SetWeaponTypeCB(const SValue& value, int)
{
    WeaponType = WeaponKeyOf(value);
    // For another item type the weapon is just stored and shows once the type becomes a weapon.
    if (ItemType == uint32_t(ITEM_WEAPON))
        ReapplyItemType();
}

void PickupeableActor::SetPowerUpTypeCB(const SValue& value, int)
{
    const int32_t type = value.ToEnum(kPowerUpTypeNames);
    // A value outside the table falls back to the first power-up.
    PowerUpType = type >= 0 && type < kPowerUpTypeCount ? uint32_t(type) : 0u;
    if (ItemType == uint32_t(ITEM_POWER_UP))
        ReapplyItemType();
}

void PickupeableActor::SetGrenadeTypeCB(const SValue& value, int)
{
    const int32_t type = value.ToEnum(kGrenadeTypeNames);
    GrenadeType = type >= 0 && type < kGrenadeTypeCount ? uint32_t(type) : 0u;
    if (ItemType == uint32_t(ITEM_GRENADE))
        ReapplyItemType();
}

void PickupeableActor::SetSaveableCB(const SValue& value, int)
{
    Saveable = value.ToBool();
}

// ---- Frame -------------------------------------------------------------------------------------

void PickupeableActor::Tick()
{
    const double seconds = StepSeconds();
    // Counts in microseconds, so a frame of 0.016 s adds 16000. It also runs while disabled, since
    // the respawn below reads it.
    PickupTimer += SecondsToMicroseconds(seconds);
    MapActor::Tick();
    const double timer = double(PickupTimer) / 1000000.0;
    if (!Enabled) {
        // Any disabling leads here, expiry included, not just a take. The return keeps the rest of
        // the frame from running on a removed pickup.
        if (RemoveWhenTaken) {
            if (SceneManager* scenes = SceneManager::Instance())
                scenes->Remove(this);
            return;
        }
        // A pickup that was merely switched off or expired, without a take since it entered the
        // scene, does not come back. A ReSpawnTime of 0 or less means no respawn.
        if (Taken && DecidesHere() && ReSpawnTime > 0.0f && timer > double(ReSpawnTime))
            SetEnabled(true);
        return;
    }
    // Tested before the takes, so a pickup whose time is up cannot be picked up in the same frame.
    if (TimeToLive > 0.0f && timer >= double(TimeToLive) && DecidesHere()) {
        SetEnabled(false);
        return;
    }
    // Done before the takes, so no player receives the healing gun from here; the pickup gives
    // HP+20 instead.
    if (ItemType == uint32_t(ITEM_WEAPON) && WeaponType == kHealingGunWeapon)
        SetItemType(ITEM_HP20);
    TickTakes();
    TickSpin();
    MessageTimer += float(seconds);
    // Clearing the flags periodically lets the same notice appear again for a player who stays on
    // the pickup.
    if (MessageTimer > kMessageSeconds) {
        MessageTimer = 0.0f;
        HealthFullShown = false;
        HandsFullShown = false;
    }
}

void PickupeableActor::TickTakes()
{
    Game* game = Game::Instance();
    if (!game)
        return;
    // A take disables the pickup and so ends the loop: with two players in reach, the lower slot
    // is asked first and wins if it can take the item.
    for (int slot = 0; slot < Game::kPlayerSlots && Enabled; ++slot) {
        Player* player = game->GetSlot(slot).GetPlayer();
        if (!player || player->IsDeleted())
            continue;
        // Height is ignored, so a player above or below is in reach too. Distances are compared
        // squared: offsets of 3 and 4 give 25.
        const float dx = player->Pos.x - Pos.x;
        const float dz = player->Pos.z - Pos.z;
        // A refused item leaves the pickup in place, and the player is asked again next frame.
        if (dx * dx + dz * dz < kTakeDistanceSquared && PickItem(int32_t(ItemType), false, this, player, -1))
            OnTaken();
    }
}

void PickupeableActor::TickSpin()
{
    const float t = float(double(PickupTimer) / 1000000.0);
    Quaternion rotation;
    // The heading is FromEuler's first angle: the pickup turns about the vertical and stays upright.
    Quaternion::FromEuler(t * kDegreesPerSecond, 0.0f, 0.0f, rotation);
    SetRotation(rotation);
    if (auto* look = dynamic_cast<TransformableEntityResourceInstance*>(Resource[0])) {
        const Vector3 at = look->Pos;
        // Replaces the height and keeps x and z. At 0.1 seconds it is 0.5 + 0.125 * sin(0.5),
        // about 0.56.
        look->SetPosition({at.x, kBobHeight + kBobSwing * std::sin(kBobPace * t), at.z});
    }
}

void PickupeableActor::OnTaken()
{
    SetEnabled(false);
    // The respawn delay counts from the take, not from when the pickup appeared.
    PickupTimer = 0;
    Taken = true;
    if (OnPickupRemove)
        if (SceneManager* scenes = SceneManager::Instance())
            scenes->Remove(this);
}
