// The player's aiming: the aim point its shots fly to, and the local player's crosshair actor.
#include "game/players/Player.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/model/MeshResource.h"
#include "engine/resource/Actor.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "engine/runtime/threads/CriticalSection.h"
#include "game/actions/ActionIds.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/session/Game.h"
#include "game/world/GameCameras.h"
#include "game/world/Map.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {

// Both names are looked up when the crosshair is created; a failed lookup skips that step and the
// actor is still set up.
constexpr const char* kCrosshairMesh = "gui/Player_Crosshair";
constexpr const char* kCrosshairMaterial = "reticle";
const Vector3 kCrosshairOccludedColour{0.75f, 0.75f, 0.75f};
// How far ahead the default aim point and a remote player's target lie.
constexpr float kAimPointDistance = 100.0f;
constexpr float kRemoteTargetDistance = 10.0f;
// A target point this close to the aiming plane counts as on it.
constexpr float kPlaneTolerance = 0.1f;
// A pad player's crosshair: its distance grows with the aim vector's length beyond its rest
// length, within these bounds.
constexpr float kRestAimLength = 0.5f;
constexpr float kCrosshairDistancePerAim = 24.0f;
constexpr float kNearestCrosshair = 5.0f;
constexpr float kFarthestCrosshair = 12.0f;
constexpr float kOutOfRangeAlpha = 0.5f;

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const Vector3& v)
{
    return std::sqrt(Dot(v, v));
}

// The held weapon instance if its weapon is set too, so callers may use GetWeapon() without
// another null test; null otherwise.
const WeaponInstance* ValidWeapon(const Character& character)
{
    const auto* weapon = dynamic_cast<const WeaponInstance*>(character.Weapon);
    return weapon && weapon->GetWeapon() ? weapon : nullptr;
}

PluginNode* FindMaterial(const char* name)
{
    auto* materials = dynamic_cast<ResourceManager*>(Plugins::FindRegistered("MaterialManager"));
    return materials ? materials->FindResource(name) : nullptr;
}

// Where the character stands: its position moved by its model offset, down to its feet.
Vector3 FeetOf(const Character& character)
{
    const Vector3& offset = character.m_modelOffset;
    return {character.Pos.x + offset.x, character.Pos.y - offset.y, character.Pos.z + offset.z};
}

// An enemy character the aim may take: visible, vulnerable, of another team, with a body.
bool IsAimTarget(const Character& candidate, const Character& player)
{
    return &candidate != &player && candidate.Visible && !candidate.Invulnerable && candidate.TeamID != player.TeamID &&
           (candidate.PhysicBody || candidate.PhysicBodyAux);
}

} // namespace

void Player::OnAddToScene()
{
    Character::OnAddToScene();
    if (SkinModelInstance* model = GetSkinModel())
        model->m_updateMode = 1;
    const Game* game = Game::Instance();
    // The null test keeps a crosshair that is still held, whose counted reference would otherwise
    // be overwritten. Players with another network id get none, so the crosshair methods below
    // test for null.
    if (!crosshair_ && game && NetworkID == game->GetLocalPlayerNetworkID())
        CreateCrosshair();
    // Until the first UpdateAimPoint the aim point is the player's own position, not one left from
    // an earlier stay in a scene.
    aimPoint_ = Pos;
    Interactuable = true;
    if (game)
        JoystickAssistAngle = game->JoystickAssistAngle;
}

void Player::CreateCrosshair()
{
    SceneManager* scenes = SceneManager::Instance();
    Entity* created = scenes ? scenes->CreateActor(Format("Reticle/%s", Name.c_str()), "") : nullptr;
    auto* actor = dynamic_cast<Actor*>(created);
    if (!actor)
        return;
    // The player's own reference, given back in RemoveCrosshair; it keeps the pointer usable even
    // after the scene has deleted the actor.
    actor->AddRef();
    crosshair_ = actor;
    if (PluginNode* mesh = FindEntityResource(kCrosshairMesh))
        actor->SetResource(mesh);
    if (auto* instance = dynamic_cast<MeshResourceInstance*>(actor->Resource[0])) {
        // A material the mesh already has is kept; the reticle material only fills an empty place.
        if (!instance->Material)
            if (PluginNode* material = FindMaterial(kCrosshairMaterial))
                instance->SetMaterialCB(SValue(static_cast<Scriptable*>(material)), 0);
        if (auto* material = dynamic_cast<QuorlMaterialInstance*>(instance->MakeMaterialInstance())) {
            material->RenderOccluded = true;
            material->RenderOccludedColor = kCrosshairOccludedColour;
        }
    }
    actor->SetPosition(Pos);
    actor->SetActivationType(ACTIVATION_MANUAL);
    actor->SetActive(true);
    actor->SetSaveableFlag(false);
}

void Player::RemoveCrosshair()
{
    if (!crosshair_)
        return;
    // An actor already marked deleted must not be removed from the scene again, but the player's
    // reference still has to be released below.
    if (!crosshair_->IsDeleted())
        if (SceneManager* scenes = SceneManager::Instance())
            scenes->Remove(crosshair_);
    crosshair_->Release();
    crosshair_ = nullptr;
}

void Player::UpdateAiming()
{
    if (m_actionSet.m_remotePlayer) {
        const Vector2 forward = GetPlanarForward();
        SetTargetPos(Pos + Vector3{forward.x, 0.0f, forward.y} * kRemoteTargetDistance);
    }
    using namespace Actions;
    // During these three actions the aim point keeps its last value, while the crosshair is still
    // placed.
    if (!m_actionSet.IsRunning(ACTION_SWITCH_WEAPON) && !m_actionSet.IsRunning(ACTION_CINEMATIC) &&
        !m_actionSet.IsRunning(ACTION_ULTRA))
        UpdateAimPoint();
    PlaceCrosshair();
}

void Player::UpdateAimPoint()
{
    if (!Model)
        return;
    const Vector2 planar = GetPlanarForward();
    const Vector3 forward{planar.x, 0.0f, planar.y};
    const WeaponInstance* weapon = ValidWeapon(*this);
    // Without a usable weapon or its model, the muzzle is taken as one unit ahead of the player
    // and one unit up.
    const Vector3 muzzle =
        weapon && WeaponModel ? weapon->GetMuzzlePosition() : Pos + forward + Vector3{0.0f, 1.0f, 0.0f};
    // Written before the camera and the enemies are looked at, so it stands when there is no
    // camera or nobody crosses the plane.
    aimPoint_ = Pos + forward * kAimPointDistance;

    const Game* game = Game::Instance();
    const GameCamera* camera = game ? game->GetGameCamera() : nullptr;
    if (!camera)
        return;
    Matrix4 rotation;
    Quaternion::ToMatrix(camera->Rot, rotation);
    const Vector3 viewAxis{rotation.m[2][0], rotation.m[2][1], rotation.m[2][2]};
    // The plane holds the view axis and the forward direction; a zero normal counts as unit.
    Vector3 normal = Cross(viewAxis, forward);
    // With a unit normal the dot products below are distances in world units, which the comparison
    // with kPlaneTolerance relies on.
    Vector3::Normalize(normal);
    const float muzzleAboveFeet = muzzle.y - FeetOf(*this).y;

    // Held for the whole walk, since the loop reads the shared actor list and the actors in it.
    ScopedLock lock(Map::RegistryLock());
    for (GameActor* actor : Map::GetGameActors()) {
        const auto* candidate = dynamic_cast<const Character*>(actor);
        if (!candidate || !IsAimTarget(*candidate, *this))
            continue;
        const Vector3 feet = FeetOf(*candidate);
        // The horizontal offset along the forward direction: an enemy level with the muzzle or
        // behind it is passed over. Facing +z with the muzzle at z 5, an enemy at z 4 gives -1 and
        // is skipped.
        if ((feet.x - muzzle.x) * forward.x + (feet.z - muzzle.z) * forward.z <= 0.0f)
            continue;
        const Vector3 top = feet + Vector3{0.0f, candidate->CharSize.y, 0.0f};
        // Signed distances of feet and head from the plane. Values of -0.4 and 1.4 have different
        // signs, so the body crosses it; 0.05 and 1.8 do not, but the feet are within the
        // tolerance and count as well.
        const float feetSide = Dot(normal, feet - muzzle);
        const float topSide = Dot(normal, top - muzzle);
        const bool crosses = (feetSide < 0.0f) != (topSide < 0.0f);
        // Each match overwrites the one before, so list order decides, not distance. Feet at
        // height 2 and a muzzle 1.3 above the player's feet give an aim height of 3.3.
        if (crosses || std::fabs(feetSide) <= kPlaneTolerance || std::fabs(topSide) <= kPlaneTolerance)
            aimPoint_ = {feet.x, feet.y + muzzleAboveFeet, feet.z};
    }
}

void Player::PlaceCrosshair()
{
    if (!crosshair_)
        return;
    const int32_t device = input_ ? input_->device : -1;
    Vector3 place = targetPos_;
    if (PlayerInput::IsPad(device)) {
        // For a pad, targetPos_ is not a world point but the short aim vector from
        // PlayerInput::ProcessPad, 0.5 to 1.0 long. A length of 0.75 gives 0.25 * 24 = 6 units, a
        // full trigger 12, and a released one is raised from 0 to the nearest distance, 5.
        const float distance = std::clamp((Length(targetPos_) - kRestAimLength) * kCrosshairDistancePerAim,
                                          kNearestCrosshair, kFarthestCrosshair);
        const Vector2 forward = GetPlanarForward();
        place = {Pos.x + forward.x * distance, Pos.y, Pos.z + forward.y * distance};
    }
    crosshair_->SetPosition(place);
    Quaternion turned;
    Quaternion::FromEuler(GetHeading() + 180.0f, 0.0f, 0.0f, turned);
    crosshair_->SetRotation(turned);

    auto* actor = dynamic_cast<Actor*>(crosshair_);
    auto* mesh = actor ? dynamic_cast<MeshResourceInstance*>(actor->Resource[0]) : nullptr;
    MaterialInstance* material = mesh ? mesh->MakeMaterialInstance() : nullptr;
    // Range is compared with the straight distance from player to crosshair. Without a usable
    // weapon the alpha keeps its last value.
    if (const WeaponInstance* weapon = ValidWeapon(*this); weapon && material)
        material->Alpha = Length(place - Pos) > weapon->GetWeapon()->Range ? kOutOfRangeAlpha : 1.0f;

    using namespace Actions;
    // A pad player's crosshair is inactive but has still been moved above, because
    // GetTrackedPosition hands its position to the camera.
    const bool hidden = m_actionSet.IsRunning(ACTION_ULTRA) || m_actionSet.IsRunning(ACTION_CINEMATIC);
    crosshair_->SetActive(!hidden && !PlayerInput::IsPad(device));
}
