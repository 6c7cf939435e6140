/*
 * Adds to Character what a player needs: an inventory, an input object, power-up effects and the
 * link to a game slot. Power-up effects are spawned from templates on adding and found again by
 * template on removal. OnDie reports the death to the slot before the link is cut, and leaving the
 * scene deletes the inventory.
 */
#include "game/core/Player.h"

#include "engine/runtime/Log.h"
#include "engine/runtime/Plugins.h"
#include "game/core/Game.h"
#include "game/core/Inventory.h"
#include "game/render/EffectEntity.h"

using namespace Tessaly;

Player::Player()
{
    inventory_ = GetPlugin<Inventory>();
    // Being not Saveable also makes ApplyCreatureValues run the creature script for players.
    Saveable = false;
}

Player::~Player()
{
    DeleteInventory();
}

void Player::RegisterMembers(const char* key)
{
    Character::RegisterMembers(key);
    DeclareGroup(key, "Player Specific Attributes");
    Declare(key, "Inventory", inventory_, &Player::IgnoreInventoryCB);
    Declare(key, "EnableUserControl", EnableUserControl, &Player::SetEnableUserControlCB);
    Declare(key, "DebugNetworkMovement", DebugNetworkMovement);
    DeclareGroup(key, "Aiming");
    Declare(key, "JoystickAssistAngle", JoystickAssistAngle);
}

void Player::CreateInput(int32_t device)
{
    input_ = std::make_unique<PlayerInput>();
    input_->owner = this;
    input_->device = device;
}

void Player::SetEnableUserControlCB(const SValue&, int)
{
    EnableUserControl = true;
    if (input_)
        input_->enabled = true;
}

void Player::DeleteInventory()
{
    if (inventory_)
        inventory_->Delete();
    // The null lets both OnRemoveFromScene and the destructor call this.
    inventory_ = nullptr;
}

void Player::OnPowerUpAdded(int32_t type)
{
    const PowerUpDefinition* entry = PowerUp::GetDefinition(type);
    if (!entry)
        return;
    // Four zeros: the bone's own rotation.
    const Quaternion unturned{0.0f, 0.0f, 0.0f, 0.0f};
    // Effects and bones pair up by index, so attachmentPoints needs an entry for each named
    // effect.
    for (std::size_t i = 0; i < entry->attachedEffects.size(); ++i) {
        const std::string& name = entry->attachedEffects[i];
        if (name.empty())
            continue;
        EffectEntity* effect = EffectEntity::Spawn(EffectEntity::FindTemplate(name.c_str()), "");
        if (effect)
            AttachToBone(Vector3{0.0f, 0.0f, 0.0f}, effect, this, entry->attachmentPoints[i].c_str(), unturned, false);
    }
    if (entry->activationEffect.empty())
        return;
    // Unlike the effects above, this one is not attached to a bone; it takes the player's position
    // and rotation once.
    if (EffectEntity* effect = EffectEntity::Spawn(EffectEntity::FindTemplate(entry->activationEffect.c_str()), "")) {
        effect->SetRotation(Rot);
        effect->SetPosition(Pos);
        effect->m_spawnerSetting = kActivationEffectValue;
    }
}

void Player::OnPowerUpRemoved(int32_t type)
{
    const PowerUpDefinition* entry = PowerUp::GetDefinition(type);
    if (!entry)
        return;
    for (const std::string& name : entry->attachedEffects)
        if (PluginNode* effectTemplate = EffectEntity::FindTemplate(name.c_str()))
            KillFX(effectTemplate, kPowerUpEffectStopSeconds);
}

void Player::OnDie()
{
    Game* game = Game::Instance();
    // Looked up before slot_ is cleared below; without a game the index is -1.
    const int32_t index = game ? game->SlotIndexOf(slot_) : -1;
    TESSALY_LOG_INFO("|Pardock OnDie( %d )", index);
    // A death outside the GS_GAME state is not reported to the slot.
    if (game && slot_ && index >= 0 && game->GetState() == GS_GAME)
        game->OnSlotPlayerDied(index);
    slot_ = nullptr;
    Character::OnDie();
}

void Player::OnRemoveFromScene()
{
    slot_ = nullptr;
    Character::OnRemoveFromScene();
    DeleteInventory();
}
