// The player's colours: the table by player creature type, the table by model variation, and the
// colouring of the model and weapon model materials after a change of model.
#include "game/players/Player.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/text/Format.h"
#include "game/render/QuorlMaterialInstance.h"

#include <iterator>

using namespace Tessaly;

namespace {

// Creature types 96 to 104.
const Vector4 kPlayerColors[] = {
    {1.0f, 0.0f, 0.0f, 1.0f},
    {0.0f, 0.0f, 1.0f, 1.0f},
    {0.0f, 1.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f},
    {190.0f / 255.0f, 90.0f / 255.0f, 36.0f / 255.0f, 1.0f},
    {44.0f / 255.0f, 144.0f / 255.0f, 202.0f / 255.0f, 1.0f},
    {167.0f / 255.0f, 213.0f / 255.0f, 78.0f / 255.0f, 1.0f},
    {166.0f / 255.0f, 86.0f / 255.0f, 178.0f / 255.0f, 1.0f},
    {1.0f, 0.0f, 0.0f, 1.0f},
};

// Model variations 0 to 7.
const Vector4 kVariationColors[] = {
    {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
};

// The source lines the two models' error lines name.
constexpr int kModelLine = 489;
constexpr int kWeaponModelLine = 508;

} // namespace

// The range test guards the table index, so the table needs one entry for each type from first to
// last. Type 96 reads entry 0, red, and type 97 entry 1, blue; a type outside the range gives
// opaque white.
Vector4 Player::GetPlayerColor(int32_t creatureType)
{
    if (creatureType < kFirstPlayerCreature || creatureType > kLastPlayerCreature)
        return {1.0f, 1.0f, 1.0f, 1.0f};
    return kPlayerColors[creatureType - kFirstPlayerCreature];
}

Vector4 Player::GetModelVariationColor(int32_t variation)
{
    // An unknown variation reads as variation 0, whose colour is zero in all four parts, alpha
    // included.
    if (variation < 0 || variation >= int32_t(std::size(kVariationColors)))
        return kVariationColors[0];
    return kVariationColors[variation];
}

void Player::OnModelChanged(bool restartActions)
{
    // Both materials are coloured before the base class handles the change. An empty slot, or one
    // holding something other than a skin model, is passed over without an error line.
    ColorModelMaterial(Model, kModelLine);
    ColorModelMaterial(WeaponModel, kWeaponModelLine);
    Character::OnModelChanged(restartActions);
}

void Player::ColorModelMaterial(PluginNode* slot, int line)
{
    auto* model = dynamic_cast<SkinModelInstance*>(slot);
    if (!model)
        return;
    // The colours go into the model's own material instance, so they do not reach other models
    // that use the same material.
    auto* material = dynamic_cast<QuorlMaterialInstance*>(model->MakeMaterialInstance());
    if (!material) {
        TESSALY_LOG_ERROR_AT(Format("Player::onChangeModel(%d)", line), "%s",
                             "Weapon model material must be a QuorlMaterial");
        return;
    }
    const Vector4 variationColor = GetModelVariationColor(ModelVariation);
    // Variation 0 has no colour of its own and would show as black through walls, so the creature
    // type's colour stands in: type 97 with variation 0 shows blue, with variation 2 red. The
    // colour mask below still gets the plain variation colour.
    const Vector4 occludedColor = ModelVariation != 0 ? variationColor : GetPlayerColor(CreatureType);
    // Only a starting value: UpdateRegenerationAndOcclusion sets it again from the running
    // actions.
    material->RenderOccluded = true;
    material->RenderOccludedColor = {occludedColor.x, occludedColor.y, occludedColor.z};
    material->ColorMaskColor = variationColor;
}
