// The player character that a person controls: a Character that also holds timed power-ups, owns
// an Inventory (made at construction, deleted when the player leaves its scene), keeps the input
// record of its device and a pointer to the game session's slot it plays in. Players are never
// saved. The game session creates them when it spawns a slot; a player's death frees the slot
// for respawn. Main thread only.
#pragma once
#include "game/core/Character.h"
#include "game/core/Inventory.h"
#include "game/core/PlayerInput.h"
#include "game/core/PowerUp.h"

#include <memory>

struct PlayerSlot;

class Player : public Character, public PowerUp::Powerapeable {
    TESSALY_CLASS(Player)

public:
    // Seconds within which an attached power-up effect ends once its power-up expires.
    static constexpr float kPowerUpEffectStopSeconds = 5.0f;
    // Written into the activation effect's setting when a power-up is added.
    static constexpr float kActivationEffectValue = 5.0f;

    Player();
    ~Player() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Player"; }
    bool IsPlayer() const override { return true; }

    Inventory* GetInventory() const { return static_cast<Inventory*>(inventory_); }
    PlayerSlot* GetSlot() const { return slot_; }
    void SetSlot(PlayerSlot* slot) { slot_ = slot; }
    // A new input record for this player and the device, in place of the old one.
    void CreateInput(int32_t device);
    PlayerInput* GetInput() const { return input_.get(); }

    // The "Inventory" attribute only reads: writes leave the player's own inventory.
    void IgnoreInventoryCB(const Tessaly::SValue&, int) {}
    // Whatever is written, user control stays on and the input is enabled.
    void SetEnableUserControlCB(const Tessaly::SValue& value, int index);

    // Death in play hands the slot to the game session (lives, respawn time); the slot is let go.
    void OnDie() override;
    // Leaving the scene: the slot let go, the character's exit, then the inventory deleted.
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
    // The inventory is an object of the plug-in tree; it goes through its Delete.
    void DeleteInventory();

    // The Inventory made at construction; null once the player has left its scene.
    Tessaly::PluginNode* inventory_ = nullptr;
    PlayerSlot* slot_ = nullptr;
    std::unique_ptr<PlayerInput> input_;
};
