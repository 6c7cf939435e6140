// The player character that a person controls: a Character that also holds timed power-ups, owns
// an Inventory (made at construction, deleted when the player leaves its scene), keeps the input
// record of its device and a pointer to the game session's slot it plays in. Players are never
// saved. The game session creates them when it spawns a slot; a player's death frees the slot
// for respawn. Main thread only.
#pragma once
#include "game/characters/Character.h"
#include "game/characters/PowerUp.h"
#include "game/players/Inventory.h"
#include "game/players/PlayerInput.h"

#include <memory>

struct PlayerSlot;

class Player : public Character, public PowerUp::Powerapeable {
    TESSALY_CLASS(Player)

public:
    // Seconds within which an attached power-up effect ends once its power-up expires.
    static constexpr float kPowerUpEffectStopSeconds = 5.0f;
    // Written into the activation effect's setting when a power-up is added.
    static constexpr float kActivationEffectValue = 5.0f;

    // The power-up factor kinds of the player's speed and of its turn limit.
    static constexpr int32_t kSpeedFactorKind = 6;
    static constexpr int32_t kTurnFactorKind = 7;
    static constexpr int32_t kRegenerationFactorKind = 12;
    // The power-up type that regains health, by its bit in the power-up mask.
    static constexpr int32_t kRegenerationPowerUp = 9;

    Player();
    ~Player() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Player"; }
    bool IsPlayer() const override { return true; }

    Inventory* GetInventory() const { return static_cast<Inventory*>(inventory_); }
    // The held weapon instance lets go of its ammunition record (the record is going): of any record,
    // or, given one, only of that one.
    void UnlinkWeaponAmmo(const AmmoRecord* record = nullptr);
    PlayerSlot* GetSlot() const { return slot_; }
    void SetSlot(PlayerSlot* slot) { slot_ = slot; }
    // A new input record for this player and the device, in place of the old one.
    void CreateInput(int32_t device);
    PlayerInput* GetInput() const { return input_.get(); }

    // The aimed-at point: stored only when all three coordinates are finite (else an error line);
    // whether it was stored.
    bool SetTargetPos(const Tessaly::Vector3& point);
    const Tessaly::Vector3& GetTargetPos() const { return targetPos_; }
    // What a pad player's camera follows: the crosshair's position, else the target position.
    Tessaly::Vector3 GetTrackedPosition() const;
    // The local player's crosshair actor; null when it has none.
    Tessaly::Entity* GetCrosshair() const { return crosshair_; }
    // The point the shoot action fires at.
    const Tessaly::Vector3& GetAimPoint() const { return aimPoint_; }
    // Seconds until the next grenade may be shown in the hand; not positive when it may.
    float GetGrenadeCooldown() const { return grenadeCooldown_; }
    // With a model: the aim point 100 units ahead at the player's height, or, with the game
    // camera, at the last listed enemy character ahead whose height span the plane through the
    // muzzle (along the camera's view axis and the player's forward) crosses, aimed as high above
    // its feet as the muzzle is above the player's.
    void UpdateAimPoint();

    // The secondary weapon slots (0 and 1) of the inventory: the slot holding the current
    // weapon, and the slot to change to next; -1 when none.
    int32_t GetCurrentWeaponSlot() const;
    int32_t GetNextWeaponSlot() const;
    // Puts the weapon into slot 0 or 1 (the current weapon dropped first when it sits there);
    // unless `keepCurrent` the weapon is also equipped and the change of weapon requested.
    // Answers the slot, or -1 for no weapon, no inventory, a slot outside 0-1, or when the
    // equipped weapon left no instance.
    int32_t SetWeaponSlot(::Weapon* weapon, int32_t slot, bool keepCurrent);
    // Equips the weapon whose id the slot holds; false for an empty or unknown slot.
    bool EquipWeaponSlot(int32_t slot);
    // The current weapon leaves the inventory and its slot; with a held weapon model and the
    // weapon's pickup model (else its model) a thrown copy of that model flies off for 2 s.
    void DropWeapon() override;
    // The effect entity that shows the weapon's pickup model (else its model) thrown from where
    // the held weapon model is; null without either model or a scene.
    EffectEntity* ThrowWeaponModel(const ::Weapon& weapon);
    // The weapon bound as a character binds it, with the player's inventory: a weapon not in a
    // slot takes the free slot (or slot 1, the current weapon dropped first when none is free)
    // and its ammunition; a slotted weapon's empty clip is reloaded.
    void SetWeaponValue(const Tessaly::SValue& value, int index) override;

    // The "Inventory" attribute only reads: writes leave the player's own inventory.
    void IgnoreInventoryCB(const Tessaly::SValue&, int) {}
    // Whatever is written, user control stays on and the input is enabled.
    void SetEnableUserControlCB(const Tessaly::SValue& value, int index);

    // Script methods. "ChangeWeapon" (slot) equips the slot's weapon; "AnimEvent" (kind) shows the
    // grenade in the left hand (kind 1, starting the grenade cooldown) or throws it (kind 2).
    void ChangeWeapon(int32_t slot);
    void AnimEvent(int32_t kind);
    Tessaly::SValue ChangeWeapon_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue AnimEvent_f(int argc, Tessaly::SValue* argv);
    // "AimAt" (point): the target at the point, held against a resting pointer until it moves.
    Tessaly::SValue AimAt_f(int argc, Tessaly::SValue* argv);

    // The colour of a player creature type 96-104 (white for any other type), and of a model
    // variation 1-7 (variation 0 and any other: all zero).
    static Tessaly::Vector4 GetPlayerColor(int32_t creatureType);
    static Tessaly::Vector4 GetModelVariationColor(int32_t variation);
    // The ground marker's material of a turret under placement, looked up once per run of the tree
    // in the material manager (ground quads draw with materials only); null when it has none.
    static Tessaly::PluginNode* GetTurretPlaceMarker();
    // The models' materials take the player's colours (RenderOccluded on, the occluded colour and
    // the colour mask), then the character's own model change runs.
    void OnModelChanged(bool restartActions) override;

    // The frame: power-ups counted down, input and auto-reload for the local player, the
    // grenade cooldown, the character's own tick, the ground marker, the interact timer, then
    // regeneration and the occluded drawing of the models while the game runs.
    void Tick() override;

    // Movement differs from a character's: the power-ups' turn and speed factors, every turn
    // however small, the game's player speed, and the network position followed by a copy of
    // another machine's player.
    float TurnLimitFactor() const override;
    float MinimumTurnSquared() const override { return 0.0f; }
    float GameSpeedFactor(const Game& game) const override;
    bool FollowsNetworkPosition() const override;

    // Death in play hands the slot to the game session (lives, respawn time); the slot is let go.
    void OnDie() override;
    // Entering the scene: the character's entry, the model's update mode 1, the local player's
    // crosshair, the aim point at the player, Interactuable and the game's JoystickAssistAngle.
    void OnAddToScene() override;
    // Leaving the scene: the slot let go, the crosshair removed, the character's exit, then the
    // inventory deleted.
    void OnRemoveFromScene() override;

    bool EnableUserControl = true;
    bool DebugNetworkMovement = false;
    float JoystickAssistAngle = 7.5f;

protected:
    // The power-up table entry's effects: attached at their bones and the activation effect
    // spawned at the player; on expiry the attached ones stop.
    void OnPowerUpAdded(int32_t type) override;
    void OnPowerUpRemoved(int32_t type) override;

private:
    // The device's input unless paused (the first frame after a pause is skipped).
    void ProcessInput();
    // The marker under a player of the local player's team: the turret placement marker while a
    // turret is being placed, else the selection circle, in the player's colour.
    void QueueGroundMarker();
    // Health regained under REGENERATION_UP, and the models drawn through what hides them except
    // during an ultra attack or death; the tick skips it while the game is paused.
    void UpdateRegenerationAndOcclusion(float dt);
    // The model's material coloured for this player; `line` names the model in the error line
    // of a material that cannot take the colours.
    void ColorModelMaterial(Tessaly::PluginNode* slot, int line);
    // An empty clip requests the reload once; a weapon without ammunition leaves the inventory
    // and a change to slot 0 is requested, when slot 0 holds a weapon and no change is under way.
    void AutoReload();
    // The weapon's ammunition record as the Weapon attribute leaves it: see SetWeaponValue.
    AmmoRecord* TakeAmmo(Inventory& inventory, const ::Weapon& weapon, bool inSlot);
    // The inventory is an object of the plug-in tree; it goes through its Delete.
    void DeleteInventory();
    // Aiming (PlayerAim.cpp). The frame's aiming (the tick skips it while paused): a remote player's
    // target ahead, the aim point unless a change of weapon, a cinematic or an ultra attack runs,
    // then the crosshair placed.
    void UpdateAiming();
    // The actor "Reticle/<name>" with the crosshair mesh and its material, placed at the player.
    void CreateCrosshair();
    // The crosshair leaves its scene and the player's reference.
    void RemoveCrosshair();
    // A pad player's crosshair ahead by the length of its aim vector, any other at the target;
    // turned with the player, faded beyond the weapon's range, shown only for keyboard and mouse.
    void PlaceCrosshair();

    // The Inventory made at construction; null once the player has left its scene.
    Tessaly::PluginNode* inventory_ = nullptr;
    PlayerSlot* slot_ = nullptr;
    std::unique_ptr<PlayerInput> input_;
    // Holds a reference while set.
    Tessaly::Entity* crosshair_ = nullptr;
    float grenadeCooldown_ = 0.0f;
    Tessaly::Vector3 aimPoint_{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 targetPos_{0.0f, 0.0f, 0.0f};
    float interactTimer_ = 0.0f;
};
