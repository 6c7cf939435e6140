/*
 * Drives one player through its frame and keeps its held weapon, slots and ammunition in step.
 * Tick handles input and reloading before the base character's tick, then the camera, the
 * interaction timer and aiming. Weapons enter through SetWeaponValue, which binds the weapon and
 * has TakeAmmo find or make its record, and leave through DropWeapon, which frees the record and
 * empties the slot. The weapon instance only borrows its record from the inventory, so it has to
 * be detached through UnlinkWeaponAmmo before that record is freed. Power-up and death callbacks
 * attach or stop effects and report to the game.
 */
#include "game/players/Player.h"

#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/resource/EntityResource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/combat/WeaponManager.h"
#include "game/players/Inventory.h"
#include "game/render/EffectEntity.h"
#include "game/session/Game.h"
#include "game/world/GameCameras.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

Player::Player()
{
    inventory_ = GetPlugin<Inventory>();
    if (Inventory* inventory = GetInventory())
        inventory->SetOwner(this);
    Saveable = false;
}

Player::~Player()
{
    DeleteInventory();
    if (crosshair_)
        crosshair_->Release();
}

void Player::RegisterMembers(const char* key)
{
    Character::RegisterMembers(key);
    DeclareGroup(key, "Player Specific Attributes");
    Declare(key, "Inventory", inventory_, &Player::IgnoreInventoryCB);
    Declare(key, "EnableUserControl", EnableUserControl, &Player::SetEnableUserControlCB);
    Declare(key, "DebugNetworkMovement", DebugNetworkMovement);
    DeclareMethod(key, "ChangeWeapon", "(INT)", "0", 1, &Player::ChangeWeapon_f);
    DeclareGroup(key, "Aiming");
    Declare(key, "JoystickAssistAngle", JoystickAssistAngle);
    DeclareMethod(key, "AnimEvent", "(INT)", "VOID", 1, &Player::AnimEvent_f);
    DeclareMethod(key, "AimAt", "(VECTOR3)", "VOID", 1, &Player::AimAt_f);
}

void Player::CreateInput(int32_t device)
{
    input_ = std::make_unique<PlayerInput>(this, device);
}

void Player::Tick()
{
    Application* application = Application::Instance();
    const float dt = application ? float(application->GetDeltaSeconds()) : 0.0f;
    Game* game = Game::Instance();
    if (game && slot_)
        game->ComboTick(*slot_);
    UpdatePowerUps(dt);
    // Back to 1 each frame, so a limit on turning lasts only while something sets it again;
    // TurnLimitFactor multiplies by it.
    m_actionSet.m_fourthFactor = 1.0f;
    if (!m_dead && input_) {
        ProcessInput();
        AutoReload();
    }
    if (grenadeCooldown_ > 0.0f)
        grenadeCooldown_ -= dt;
    Character::Tick();
    QueueGroundMarker();
    if (game && NetworkID == game->GetLocalPlayerNetworkID())
        if (GameCamera* camera = game->GetGameCamera())
            camera->UpdateCamera();
    // A carry holds the timer at 0. Otherwise Interactuable comes back once more than a second has
    // added up: at 0.25 seconds a frame, on the fifth frame.
    if (m_actionSet.IsRunning(Actions::ACTION_CARRY))
        interactTimer_ = 0.0f;
    else if (!Interactuable)
        interactTimer_ += dt;
    if (interactTimer_ > 1.0f) {
        interactTimer_ = 0.0f;
        Interactuable = true;
    }
    if (!game || !game->IsPaused()) {
        UpdateAiming();
        UpdateRegenerationAndOcclusion(dt);
    }
}

float Player::TurnLimitFactor() const
{
    return GetFactor(kTurnFactorKind) * m_actionSet.m_fourthFactor;
}

float Player::GameSpeedFactor(const Game& game) const
{
    return GetFactor(kSpeedFactorKind) * game.GameplaySpeedFactor * game.PlayerSpeedFactor;
}

bool Player::FollowsNetworkPosition() const
{
    return !m_actionSet.IsLocallyControlled();
}

void Player::ProcessInput()
{
    if (!m_actionSet.IsLocallyControlled() || !input_->enabled || input_->device >= 5)
        return;
    // A pause sets skip, and the first frame after it only clears the flag, so processing starts
    // again one frame later.
    const Game* game = Game::Instance();
    if (game && game->IsPaused())
        input_->skip = true;
    else if (input_->skip)
        input_->skip = false;
    else
        input_->Process();
}

void Player::AutoReload()
{
    auto* instance = dynamic_cast<WeaponInstance*>(Weapon);
    const ::Weapon* weapon = instance ? instance->GetWeapon() : nullptr;
    Inventory* inventory = GetInventory();
    // Looked up each frame and handed to the instance again: the inventory's Reset (the script's
    // FullAmmo) frees the records.
    AmmoRecord* ammo = weapon && inventory ? inventory->GetAmmo(weapon->GetWeaponId()) : nullptr;
    if (instance)
        instance->SetAmmo(ammo);
    // An unlimited reserve is -1, so it is tested apart; with an empty clip it goes on to the
    // reload below instead of losing the weapon.
    if (!ammo || (!ammo->IsUnlimited() && ammo->clip + ammo->reserve <= 0)) {
        DropWeapon();
        // Asked once, while it can change something: a switch asked for every frame would hold
        // back every action it is not a couple of (a carry) and start itself again.
        if (inventory && inventory->GetSecondarySlot(0) >= 0 && !m_actionSet.IsRunning(Actions::ACTION_SWITCH_WEAPON) &&
            !m_actionSet.IsRequested(Actions::ACTION_SWITCH_WEAPON))
            RunAction(Actions::ACTION_SWITCH_WEAPON, {0.0});
        // DropWeapon may have freed the record that ammo points to, so nothing below may run.
        return;
    }
    if (ammo->clip <= 0 && !m_actionSet.IsRequested(Actions::ACTION_RELOAD))
        m_actionSet.Request(Actions::ACTION_RELOAD);
}

int32_t Player::SetWeaponSlot(::Weapon* weapon, int32_t slot, bool keepCurrent)
{
    Inventory* inventory = GetInventory();
    if (!weapon || !inventory || slot < 0 || slot >= Inventory::kSecondarySlots)
        return -1;
    // The weapon in hand goes before its slot is overwritten, because DropWeapon finds it and its
    // record by the id in that slot.
    if (GetCurrentWeaponSlot() == slot)
        DropWeapon();
    // Stored before SetWeaponValue runs, which then sees the weapon as already in a slot and adds
    // no pickup ammunition to an existing record.
    inventory->SetSecondarySlot(slot, weapon->GetWeaponId());
    if (keepCurrent)
        return slot;
    SetWeaponValue(SValue(weapon), 0);
    if (!dynamic_cast<WeaponInstance*>(Weapon))
        return -1;
    RunAction(Actions::ACTION_SWITCH_WEAPON, {double(slot)});
    return slot;
}

bool Player::EquipWeaponSlot(int32_t slot)
{
    const Inventory* inventory = GetInventory();
    const int32_t id = inventory ? inventory->GetSecondarySlot(slot) : -1;
    WeaponManager* manager = WeaponManager::Instance();
    ::Weapon* weapon = id >= 0 && manager ? manager->FindWeaponById(id) : nullptr;
    if (!weapon)
        return false;
    SetWeaponValue(SValue(weapon), 0);
    return true;
}

void Player::SetWeaponValue(const SValue& value, int index)
{
    auto* weapon = value.Type() == TYPE_OBJECT ? dynamic_cast<::Weapon*>(value.GetObject()) : nullptr;
    Inventory* inventory = GetInventory();
    if (!weapon || !inventory) {
        Character::SetWeaponValue(value, index);
        return;
    }
    const int32_t id = weapon->GetWeaponId();
    const bool inSlot = inventory->GetSecondarySlot(0) == id || inventory->GetSecondarySlot(1) == id;
    if (!HoldsWeapon(*weapon)) {
        // With both slots taken, the weapon in hand makes room if it has a slot, and TakeAmmo then
        // finds that slot free.
        if (!inSlot && inventory->FindFreeSecondarySlot() < 0)
            DropWeapon();
        BindWeapon(*weapon, index);
    }
    // Done even when the weapon was already held, so taking one that has lost its slot gives it
    // ammunition and a slot again.
    if (auto* instance = dynamic_cast<WeaponInstance*>(Weapon))
        instance->SetAmmo(TakeAmmo(*inventory, *weapon, inSlot));
    OnModelChanged(false);
}

AmmoRecord* Player::TakeAmmo(Inventory& inventory, const ::Weapon& weapon, bool inSlot)
{
    const int32_t id = weapon.GetWeaponId();
    AmmoRecord* ammo = inventory.GetAmmo(id);
    if (inSlot) {
        if (ammo && ammo->clip < 1)
            ammo->Reload();
        if (ammo)
            return ammo;
        TESSALY_LOG_INFO("%s", "No estoy seguro que esto deba pasar ...");
        return inventory.AddWeapon(id, weapon.PickupAmmo, weapon.MaxAmmo, weapon.ClipAmmo);
    }
    const int32_t free = inventory.FindFreeSecondarySlot();
    // Rounds kept from earlier are added to the pickup: 30 picked up with clip 10 and reserve 60
    // make 100, which at clip size 30 is clip 10 and reserve 90 when the maximum allows it. An
    // unlimited reserve counts as 0 in the sum.
    if (ammo)
        ammo->SetTotal(weapon.PickupAmmo + ammo->clip + std::max(ammo->reserve, 0));
    else
        ammo = inventory.AddWeapon(id, weapon.PickupAmmo, weapon.MaxAmmo, weapon.ClipAmmo);
    // Without a free slot, slot 1 is overwritten and slot 0 stays.
    inventory.SetSecondarySlot(free >= 0 ? free : 1, id);
    return ammo;
}

void Player::DropWeapon()
{
    Inventory* inventory = GetInventory();
    const int32_t slot = GetCurrentWeaponSlot();
    if (!inventory || slot < 0)
        return;
    // The id is needed after the slot is cleared, to find the model to throw. The weapon instance
    // itself stays bound, but without this record.
    const int32_t id = inventory->GetSecondarySlot(slot);
    inventory->RemoveWeapon(id);
    inventory->SetSecondarySlot(slot, -1);
    WeaponManager* weapons = WeaponManager::Instance();
    if (::Weapon* weapon = weapons ? weapons->FindWeaponById(id) : nullptr)
        ThrowWeaponModel(*weapon);
}

namespace {
// Seconds a thrown weapon model shows.
constexpr float kThrownWeaponLife = 2.0f;
} // namespace

EffectEntity* Player::ThrowWeaponModel(const ::Weapon& weapon)
{
    PluginNode* model = weapon.WeaponPickupModel ? weapon.WeaponPickupModel : weapon.WeaponModel;
    // An instance is followed to its master, because the script below refers to the resource by
    // its manager's type key and its name.
    auto* instance = dynamic_cast<ResourceInstance*>(model);
    auto* resource = dynamic_cast<Resource*>(instance ? instance->GetMaster() : model);
    auto* held = dynamic_cast<EntityResourceInstance*>(WeaponModel);
    SceneManager* scenes = SceneManager::Instance();
    if (!resource || !resource->GetManager() || !held || !scenes)
        return nullptr;
    Matrix4 world;
    held->GetWorldMatrix(world);
    Quaternion rotation;
    Quaternion::FromMatrix(world, rotation);
    Quaternion::Normalize(rotation);
    // The translation sits in the matrix's fourth row, so the thrown model starts where the held
    // one is.
    const Vector3 position{world.m[3][0], world.m[3][1], world.m[3][2]};
    const std::string script =
        Format("Pos = '%s';\nRot = '%s';\nResource[0] = g%s['%s'];\nCalculateBoundingBox = true;\n"
               "Resource[1] = gPhysicManager['Adaptables/Body/Box'];\n Resource[1].ApplyForce(1,2,3); "
               "Resource[1].ApplyTorque(2,5,10);\n",
               SValue(position).ToStdString().c_str(), SValue(rotation).ToStdString().c_str(),
               resource->GetManager()->GetTypeKey(), resource->GetName().c_str());
    const std::string name = scenes->MakeTemporaryName("ZTemp/ThrownWeapon/");
    auto* effect = dynamic_cast<EffectEntity*>(scenes->CreateEffectEntity(name.c_str(), script.c_str()));
    if (!effect)
        return nullptr;
    effect->TotalLifeTime = kThrownWeaponLife;
    effect->Restart();
    return effect;
}

void Player::UnlinkWeaponAmmo(const AmmoRecord* record)
{
    auto* instance = dynamic_cast<WeaponInstance*>(Weapon);
    // Without a record any link is cut; with one, only a link to that record, so removing another
    // weapon's ammunition leaves the held weapon alone.
    if (instance && (!record || instance->GetAmmo() == record))
        instance->SetAmmo(nullptr);
}

bool Player::SetTargetPos(const Vector3& point)
{
    // One NaN or infinite coordinate is enough to refuse the whole point, so targetPos_ takes no
    // partial update.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
        TESSALY_LOG_ERROR("a target position that is not a finite number (%f, %f, %f) is refused; the target stays "
                          "at (%f, %f, %f)",
                          double(point.x), double(point.y), double(point.z), double(targetPos_.x),
                          double(targetPos_.y), double(targetPos_.z));
        return false;
    }
    targetPos_ = point;
    return true;
}

Vector3 Player::GetTrackedPosition() const
{
    return crosshair_ ? crosshair_->Pos : targetPos_;
}

int32_t Player::GetCurrentWeaponSlot() const
{
    const Inventory* inventory = GetInventory();
    const auto* weapon = dynamic_cast<const WeaponInstance*>(Weapon);
    if (!inventory || !weapon || !weapon->GetWeapon())
        return -1;
    const int32_t id = weapon->GetWeapon()->GetWeaponId();
    for (int32_t slot = 0; slot < Inventory::kSecondarySlots; ++slot)
        if (inventory->GetSecondarySlot(slot) == id)
            return slot;
    return -1;
}

int32_t Player::GetNextWeaponSlot() const
{
    const Inventory* inventory = GetInventory();
    if (!inventory)
        return -1;
    // From slot 0, or with no weapon in a slot, the next is 1; from slot 1 it is 0. An empty one
    // answers -1 and is not skipped.
    const int32_t next = GetCurrentWeaponSlot() == 1 ? 0 : 1;
    return inventory->GetSecondarySlot(next) >= 0 ? next : -1;
}

void Player::SetEnableUserControlCB(const SValue&, int)
{
    EnableUserControl = true;
    if (input_)
        input_->enabled = true;
}

void Player::DeleteInventory()
{
    // Cut first, so that the inventory cannot call back into this player while it is deleted. The
    // null at the end lets the destructor repeat the call after OnRemoveFromScene without a second
    // Delete.
    if (Inventory* inventory = GetInventory())
        inventory->SetOwner(nullptr);
    if (inventory_)
        inventory_->Delete();
    inventory_ = nullptr;
}

void Player::OnPowerUpAdded(int32_t type)
{
    const PowerUpDefinition* entry = PowerUp::GetDefinition(type);
    if (!entry)
        return;
    // Four zeros: the bone's own rotation.
    const Quaternion unturned{0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t i = 0; i < entry->attachedEffects.size(); ++i) {
        const std::string& name = entry->attachedEffects[i];
        // A blank name still uses up its index, so the effects after it keep their own attachment
        // points. The two lists must run in parallel.
        if (name.empty())
            continue;
        EffectEntity* effect = EffectEntity::Spawn(EffectEntity::FindTemplate(name.c_str()), "");
        if (effect)
            AttachToBone(Vector3{0.0f, 0.0f, 0.0f}, effect, this, entry->attachmentPoints[i].c_str(), unturned, false);
    }
    if (entry->activationEffect.empty())
        return;
    if (EffectEntity* effect = EffectEntity::Spawn(EffectEntity::FindTemplate(entry->activationEffect.c_str()), "")) {
        effect->SetRotation(Rot);
        effect->SetPosition(Pos);
        effect->MaxLifeTime = kActivationEffectValue;
    }
}

void Player::OnPowerUpRemoved(int32_t type)
{
    const PowerUpDefinition* entry = PowerUp::GetDefinition(type);
    if (!entry)
        return;
    // The same template lookup as when they were attached picks the effects to stop; the
    // activation effect is not looked up here.
    for (const std::string& name : entry->attachedEffects)
        if (PluginNode* effectTemplate = EffectEntity::FindTemplate(name.c_str()))
            KillFX(effectTemplate, kPowerUpEffectStopSeconds);
}

void Player::OnDie()
{
    Game* game = Game::Instance();
    const int32_t index = game ? game->SlotIndexOf(slot_) : -1;
    TESSALY_LOG_INFO("|Pardock OnDie( %d )", index);
    // The game is told only during GS_GAME, and before slot_ is cleared, as this test needs it.
    // From then on Tick skips ComboTick.
    if (game && slot_ && index >= 0 && game->GetState() == GS_GAME)
        game->OnSlotPlayerDied(index);
    slot_ = nullptr;
    Character::OnDie();
}

void Player::OnRemoveFromScene()
{
    slot_ = nullptr;
    RemoveCrosshair();
    // The records go with the inventory below, and DeleteInventory cuts the owner link first, so
    // the held weapon has to let go of its record here.
    UnlinkWeaponAmmo();
    Character::OnRemoveFromScene();
    DeleteInventory();
}
