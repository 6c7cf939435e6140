// What the player shows of itself each frame: the marker on the ground under players of the local
// team, health regained under the regeneration power-up, and the models drawn through what hides
// them.
#include "game/players/Player.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/render/Material.h"
#include "engine/resource/Camera.h"
#include "engine/runtime/plugins/PerRun.h"
#include "game/players/PlayerSlot.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/session/Game.h"
#include "game/world/GroundMesh.h"

using namespace Tessaly;

namespace {

// Half the side of the turret placement marker.
constexpr float kTurretMarkerHalfSize = 4.0f;

} // namespace

PluginNode* Player::GetTurretPlaceMarker()
{
    static PerRun<PluginNode*> marker;
    // A ground quad's material: the material manager's.
    return marker.Get([]() -> PluginNode* {
        MaterialManager* materials = MaterialManager::Instance();
        return materials ? materials->FindResource("GUI/Turret_Place_Angle_90") : nullptr;
    });
}

void Player::QueueGroundMarker()
{
    Game* game = Game::Instance();
    if (!game || game->GetLocalSlotIndex() < 0 || TeamID != game->GetSlot(game->GetLocalSlotIndex()).team)
        return;
    if (!SelectionCircleMaterial() || !CurrentSceneCamera())
        return;
    const Vector4 color = GetPlayerColor(CreatureType);
    const Actions::Action* placement = m_actionSet.FindRunning(Actions::ACTION_CARRY);
    // Until the placement ends.
    if (placement && placement->m_state < Actions::STATE_ENDING) {
        const float half = kTurretMarkerHalfSize;
        GroundMesh::AddQuad({Pos.x - half, Pos.z - half}, {Pos.x + half, Pos.z + half},
                            GroundMesh::MaterialId(GetTurretPlaceMarker()), GetHeading() - 90.0f, 0.0f, nullptr,
                            nullptr, color);
        return;
    }
    QueueSelectionCircle(color);
}

void Player::UpdateRegenerationAndOcclusion(float dt)
{
    if (GetPowerUpMask() & (1u << kRegenerationPowerUp))
        Health += GetFactor(kRegenerationFactorKind) * dt;
    const bool occluded = !m_actionSet.IsRunning(Actions::ACTION_ULTRA) && !m_actionSet.IsRunning(Actions::ACTION_DIE);
    for (PluginNode* slot : {Model, WeaponModel})
        if (auto* model = dynamic_cast<SkinModelInstance*>(slot))
            if (auto* material = dynamic_cast<QuorlMaterialInstance*>(model->GetMaterialInstance()))
                material->RenderOccluded = occluded;
}
