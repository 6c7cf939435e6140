/*
 * Runs a placed gun on top of the character code: it equips the weapon of its type, colours its
 * models by team, limits its turning and draws its ground marker. Entering the scene sets up base,
 * weapon and materials in that order and then records the yaw as ForwardYaw, which the turn limit
 * and the marker both use. After that the tick keeps the base still and queues the marker, while
 * the movement step turns the gun and pulls a remote turret towards its received place.
 */
#include "game/characters/Turret.h"

#include "engine/model/MeshResource.h"
#include "engine/model/SkinModel.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/render/Material.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/text/Format.h"
#include "game/actions/ActionData.h"
#include "game/ai/AIController.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/combat/WeaponManager.h"
#include "game/players/Player.h"
#include "game/players/PlayerSlot.h"
#include "game/session/Game.h"
#include "game/world/GroundMesh.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

// The position in this list is the TurretType value, and the text is also the last part of the
// weapon's resource name. The order, the names and kTurretTypeCount therefore have to change
// together.
const char* const Turret::kTurretTypeNames[] = {"Sniper_Rifle", "Flamethrower", "Minigun", "Arcwell", "Rocket",
                                                nullptr};

namespace {

constexpr const char* kBaseMesh = "weapons/Turrets/Base";
// The colours of teams, by a value AND 7.
const Vector4 kTeamColours[8] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
                                 {0, 1, 1, 1}, {1, 0, 1, 1}, {0, 0, 0, 1}, {1, 1, 1, 1}};
constexpr int32_t kGreen = 2;
// Beyond these squared distances a remote turret is put at its received place (4 and 8 units).
constexpr float kTurretPlaceHiddenBeyondSquared = 16.0f;
constexpr float kTurretPlaceBeyondSquared = 64.0f;
constexpr float kTurretCorrectionShare = 0.5f;
// The map's movement step answers a displacement of one frame at 60 frames a second.
constexpr float kTurretMapFrameRate = 60.0f;

bool IsTeamMode(int32_t mode)
{
    return mode != GM_COOPERATIVE && mode != GM_DEATHMATCH && !IsSurvivalGameMode(mode);
}

// An angle folded into -180..180.
float FoldDegrees(float degrees)
{
    // The remainder lies between -360 and 360 and keeps its sign, so one correction is enough: 350
    // becomes -10 and -270 becomes 90.
    float folded = std::fmod(degrees, 360.0f);
    if (folded > 180.0f)
        folded -= 360.0f;
    else if (folded < -180.0f)
        folded += 360.0f;
    return folded;
}

// "<material>_<colour>" of the resource material `material` from the material manager; null when
// there is no such material.
PluginNode* TeamMaterial(const ResourceInstance* material, const char* colour)
{
    const Resource* master = material ? material->GetMaster() : nullptr;
    MaterialManager* materials = MaterialManager::Instance();
    if (!master || !materials)
        return nullptr;
    return materials->FindResource(Format("%s_%s", master->GetName().c_str(), colour));
}

SValue ObjectValue(PluginNode* object)
{
    return object ? SValue(static_cast<Scriptable*>(object)) : SValue();
}

// The model instance takes the team variant of its resource's material, when the resource has one.
void ApplyTeamMaterial(PluginNode* slot, const char* colour)
{
    if (auto* mesh = dynamic_cast<MeshResourceInstance*>(slot)) {
        // The name is built from the shared resource's material, not from the one the instance
        // wears now. A second call after a team change thus gives "_Blue" and not "_Red_Blue".
        const MeshResource* resource = mesh->GetMesh();
        if (const ResourceInstance* material = resource ? resource->GetMaterial(0) : nullptr)
            mesh->SetMaterialCB(ObjectValue(TeamMaterial(material, colour)), 0);
    } else if (auto* skinned = dynamic_cast<SkinModelInstance*>(slot)) {
        const auto* resource = dynamic_cast<const SkinModel*>(skinned->GetMaster());
        if (const ResourceInstance* material = resource ? resource->Material : nullptr)
            skinned->SetMaterialCB(ObjectValue(TeamMaterial(material, colour)), 0);
    }
}

} // namespace

void Turret::RegisterMembers(const char* key)
{
    Character::RegisterMembers(key);
    Declare(key, "ForwardYaw", ForwardYaw);
    DeclareEnum(key, "TurretType", TurretType, &Turret::SetTurretTypeCB);
}

void Turret::SetTurretType(const SValue& value)
{
    const int32_t type = value.ToEnum(kTurretTypeNames);
    if (type < 0 || type >= kTurretTypeCount)
        return;
    TurretType = uint32_t(type);
    WeaponManager* weapons = WeaponManager::Instance();
    const std::string name = std::string("Turret/") + kTurretTypeNames[type];
    auto* weapon = weapons ? dynamic_cast<::Weapon*>(weapons->FindResource(name.c_str())) : nullptr;
    // Setting the same type again keeps the held weapon instead of equipping it anew.
    if (weapon && HoldsWeapon(*weapon))
        return;
    SetWeaponValue(ObjectValue(weapon), 0);
}

void Turret::SetTurretTypeValue(int32_t type)
{
    SetTurretType(SValue(type));
}

void Turret::SetTurretTypeCB(const SValue& value, int)
{
    SetTurretType(value);
}

void Turret::OnAddToScene()
{
    Player::GetTurretPlaceMarker();
    // Set before the character's own entry, so that code already runs with the turret type.
    CreatureType = kTurretType;
    Character::OnAddToScene();
    if (PluginNode* base = FindEntityResource(kBaseMesh))
        SetMiscResCB(ObjectValue(base), 0);
    SetCalculateBoundingBox(true);
    // Goes through the setter although the number stays the same, because the setter is what
    // equips the weapon.
    SetTurretTypeValue(int32_t(TurretType));
    // Needs the base mesh and the weapon in place, as their models are the ones coloured.
    SetTeamMaterials(true);
    ForwardYaw = GetYaw();
}

void Turret::Tick()
{
    Character::Tick();
    const Game* game = Game::Instance();
    if (CreatureType < 0 || !game || game->GetState() != GS_GAME)
        return;
    // Negating w gives the inverse of a unit rotation, which cancels the turret's own turning for
    // the base. It is repeated here because Rot changes as the gun aims.
    if (auto* base = dynamic_cast<MeshResourceInstance*>(MiscRes[0]))
        base->SetRotation(Quaternion{Rot.x, Rot.y, Rot.z, -Rot.w});
    QueueMarker();
}

// Relies on Tick having checked that there is a game. Without a local slot, or for another team's
// turret, nothing is drawn.
void Turret::QueueMarker()
{
    Game* game = Game::Instance();
    const int32_t slot = game->GetLocalSlotIndex();
    if (slot < 0 || TeamID != game->GetSlot(slot).team)
        return;
    Vector4 colour = MarkerColour(game->GameMode, TeamID);
    colour.w = MarkerAlpha();
    const Vector3& at = Pos;
    const float half = kMarkerHalfSize;
    // The quad is 8 by 8 units, centred on the turret, and is turned by ForwardYaw rather than the
    // current yaw, so it shows the allowed arc while the gun swings.
    GroundMesh::AddQuad({at.x - half, at.z - half}, {at.x + half, at.z + half},
                        GroundMesh::MaterialId(Player::GetTurretPlaceMarker()), ForwardYaw - 90.0f, 0.0f, nullptr,
                        nullptr, colour);
}

// Team 9 is blue in deathmatch (9 AND 7 is 1). In team modes only the lowest bit counts, even red
// and odd blue, which matches the choice in SetTeamMaterials.
Vector4 Turret::MarkerColour(int32_t gameMode, int32_t teamId)
{
    if (gameMode == GM_COOPERATIVE || IsSurvivalGameMode(gameMode))
        return kTeamColours[kGreen];
    if (gameMode == GM_DEATHMATCH)
        return kTeamColours[teamId & 7];
    return kTeamColours[teamId & 1];
}

// A running death action decides over the plain dead flag once it fades or ends.
float Turret::MarkerAlpha()
{
    float alpha = m_dead ? 0.0f : 1.0f;
    const Actions::Action* death = m_actionSet.FindRunning(Actions::ACTION_DIE);
    if (!death)
        return alpha;
    if (death->m_state >= Actions::STATE_ENDING)
        return 0.0f;
    if (death->m_state == Actions::STATE_ACTIVE + 1) {
        const float p = death->m_data ? death->m_data->GetParam(0) : 0.0f;
        // A fade of no length is over at once.
        if (p <= 0.0f)
            return 0.0f;
        // The fade starts at duration + p and takes p seconds. With a duration of 1 and p of 2,
        // alpha is 1 up to 3 seconds, 0.5 at 4 and 0 from 5 on.
        alpha = std::clamp(1.0f - (death->m_elapsed - death->m_duration - p) / p, 0.0f, 1.0f);
    }
    return alpha;
}

void Turret::SetTeamMaterials(bool full)
{
    const Game* game = Game::Instance();
    if (game && IsTeamMode(game->GameMode)) {
        const char* colour = (TeamID & 1) != 0 ? "Blue" : "Red";
        ApplyTeamMaterial(MiscRes[0], colour);
        ApplyTeamMaterial(WeaponModel, colour);
    }
    // Called on the base class by name, because the turret's own OnModelChanged leads back here
    // and would recurse without end. It runs in all modes, coloured or not.
    Character::OnModelChanged(full);
}

// The difference is folded first so that the limit works across the 0/360 seam. With ForwardYaw 10
// and heading 300, the raw -290 folds to 70, which is over 45, so the result is -35. Results are
// not folded back.
float Turret::LimitHeading(float heading) const
{
    const float diff = FoldDegrees(ForwardYaw - heading);
    if (diff > kAimLimit)
        return ForwardYaw - kAimLimit;
    if (diff < -kAimLimit)
        return ForwardYaw + kAimLimit;
    return heading;
}

// Turns first, then corrects the place, then moves, and returns whether the turret turned or still
// has velocity. The velocity passed in is changed for the caller.
bool Turret::Aim(float dt, Vector2& velocity)
{
    m_stuckTime = 0.0f;
    const bool turned = Turn(dt);
    const Game* game = Game::Instance();
    const bool own = game && NetworkID == game->GetLocalPlayerNetworkID();
    if (!own && m_hasNetworkPosition) {
        // Both are ground-plane vectors, so their y is the world's z.
        const Vector2 gap{m_networkPosition.x - Pos.x, m_networkPosition.y - Pos.z};
        const float error = gap.x * gap.x + gap.y * gap.y;
        // A gap of 5 units (25 squared) is jumped only while the turret is out of sight, and one
        // of 9 units (81) in any case. A gap of 2 units adds 1 unit a second towards the received
        // place.
        if (error > kTurretPlaceBeyondSquared || (error > kTurretPlaceHiddenBeyondSquared && !Visible))
            PlaceBody(m_networkPosition);
        else
            velocity = {velocity.x + gap.x * kTurretCorrectionShare, velocity.y + gap.y * kTurretCorrectionShare};
    }
    Map* map = Map::GetCurrentMap();
    if (!map) {
        SetPosition({Pos.x + velocity.x * dt, Pos.y, Pos.z + velocity.y * dt});
    } else if (!TransformChanged() || turned) {
        const Vector3 before = Pos;
        SetPosition(Map::UpdateCharacterMovement(map, this, velocity, m_modelOffset.y));
        // Replaced by the distance really covered: 0.1 units in a step gives 6 units a second, and
        // a fully blocked step gives 0, so the result below reports no movement.
        velocity = {(Pos.x - before.x) * kTurretMapFrameRate, (Pos.z - before.z) * kTurretMapFrameRate};
    }
    return turned || velocity.x != 0.0f || velocity.y != 0.0f;
}
