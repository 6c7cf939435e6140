// The character's script methods that only scripts start (health, children, effects, size and
// offsets, queries, animation calls, sounds) and the attribute callbacks that change what the
// character is made of: creature type, model variation, weapons, template and auxiliary body.
#include "engine/model/SkinModelInstance.h"
#include "engine/audio/Sound.h"
#include "engine/physics/PhysicBodyBullet.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterManager.h"
#include "game/characters/CreatureTypes.h"
#include "game/combat/Weapon.h"
#include "game/render/MeshBullet.h"

using namespace Tessaly;

namespace {

// Turns script calls and attribute writes into changes on one character. The _f methods share a
// pattern: they look at the argument count, convert the values and hand them to a plain method or
// field, so a short call does nothing or falls back to a default. The CB methods check the new
// value before it replaces the old one. Two things span several methods: m_applyingTemplate, set
// while a template is bound, keeps SetCreatureTypeCB from running LoadCreatureModel, and
// RestorePhysicBodies hands back only what an earlier KeepPhysicBodies set aside. Child slots and
// kept bodies hold references that have to be given back.
constexpr int32_t kLastModelVariation = 7;
// The delay between a template's binding and its PostAttachScript.
constexpr float kPostAttachDelay = 0.1f;
// An ultra shot's target lies this far along the forward direction.
constexpr float kUltraReach = 10.0f;
// The weapon kinds an ultra shot launches: bullets, mesh bullets, an explosion.
constexpr int32_t kUltraBullet = 0;
constexpr int32_t kUltraMesh = 3;
constexpr int32_t kUltraExplosion = 5;

// A void argument counts as missing, so a script can leave out an optional value and still pass a
// later one. With two arguments given, index 2 yields the fallback.
float FloatArg(int argc, const SValue* argv, int index, float fallback)
{
    return index < argc && !argv[index].IsVoid() ? argv[index].ToFloat() : fallback;
}

// Only an argument past the end gives 0 here; a void one still goes through ToInt, unlike in
// FloatArg.
int32_t IntArg(int argc, const SValue* argv, int index)
{
    return index < argc ? argv[index].ToInt() : 0;
}

} // namespace

// ---- Script methods ----------------------------------------------------------------------------

SValue Character::SetHealth_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    Health = argv[0].ToFloat();
    // Without a second value the new health is also the new maximum: SetHealth(50) leaves the
    // character at 50 of 50, a share of 1, while SetHealth(50, 200) leaves it at a share of 0.25.
    m_maxHealth = argc >= 2 && !argv[1].IsVoid() ? argv[1].ToFloat() : Health;
    return SValue();
}

// Each filled slot owns one reference to its entity, taken at the end and given back when the slot
// is next written. An index outside 0 to kChildren - 1 is ignored, and a null entity empties the
// slot.
void Character::SetChild(int32_t index, Entity* entity)
{
    if (index < 0 || index >= kChildren)
        return;
    Child& child = m_children[index];
    if (child.entity) {
        // The old child leaves the scene before its reference is released, since the release may
        // be the last one and the scene must not be left with a dead pointer.
        if (SceneManager* scenes = SceneManager::Instance())
            scenes->Remove(child.entity);
        child.entity->Release();
    }
    child.entity = entity;
    // The name is stored beside the pointer, so it has to change together with it; an empty slot
    // gets an empty name.
    child.name = entity ? entity->GetName() : EngineString();
    if (entity)
        entity->AddRef();
}

void Character::ClearChildren()
{
    for (int32_t i = 0; i < kChildren; ++i)
        SetChild(i, nullptr);
}

SValue Character::SetChild_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    const int32_t index = argv[0].ToInt();
    // A call with the index alone, or with an object that is not an Entity, gives null here and so
    // clears the slot.
    Entity* entity = argc >= 2 ? dynamic_cast<Entity*>(argv[1].GetObject()) : nullptr;
    SetChild(index, entity);
    return SValue();
}

SValue Character::StopAction_f(int argc, SValue* argv)
{
    if (argc >= 1)
        m_actionSet.StopAction(argv[0].ToInt());
    return SValue();
}

SValue Character::IsActionRunning_f(int argc, SValue* argv)
{
    // A missing id becomes -1 and fails the range check, so the action set is asked only about ids
    // from 0 to kActionCount - 1.
    const int32_t id = argc >= 1 ? argv[0].ToInt() : -1;
    return SValue(id >= 0 && id < Actions::kActionCount && m_actionSet.IsRunning(id));
}

SValue Character::HasFX_f(int argc, SValue* argv)
{
    auto* effectTemplate = argc >= 1 ? dynamic_cast<PluginNode*>(argv[0].GetObject()) : nullptr;
    return SValue(effectTemplate != nullptr && HasFX(effectTemplate));
}

SValue Character::KillFX_f(int argc, SValue* argv)
{
    if (auto* effectTemplate = argc >= 1 ? dynamic_cast<PluginNode*>(argv[0].GetObject()) : nullptr)
        KillFX(effectTemplate, FloatArg(argc, argv, 1, 0.0f));
    return SValue();
}

// Launches one shot of the given weapon from the weapon bone toward a point ahead of the
// character. The weapon is the caller's and need not be the one the character holds. Both offsets
// have to be given for either to count, and they are added along the world's axes, not turned with
// the character.
void Character::ShootUltra(::Weapon& weapon, const Vector3* originOffset, const Vector3* targetOffset)
{
    Vector3 origin = Pos;
    Quaternion rotation = Rot;
    const int32_t bone = FindModelBone(WeaponBone.c_str());
    // If the bone is missing or its transform fails, origin keeps the character's own position,
    // because GetBoneWorldTransform writes its outputs only on success.
    if (bone >= 0)
        GetBoneWorldTransform(bone, {0.0f, 0.0f, 0.0f}, Quaternion::Identity, origin, rotation);
    // The target takes the height of Pos, not of the bone. At Pos (2, 0, 3) with forward (0, 1) it
    // is (2, 0, 13).
    Vector3 target{Pos.x + m_forward.x * kUltraReach, Pos.y, Pos.z + m_forward.y * kUltraReach};
    if (originOffset && targetOffset) {
        origin = origin + *originOffset;
        target = target + *targetOffset;
    }
    // Only a player's shot carries a network id; the shots of other creatures are marked with -1.
    const int32_t owner = IsPlayer() ? NetworkID : -1;
    ShootManager* shots = ShootManager::Instance();
    // A weapon with fewer than two bullets gets the one target. From two on, the weapon spreads
    // the targets itself and the loops below launch one projectile for each.
    const std::vector<Vector3> targets =
        weapon.BulletCount < 2 ? std::vector<Vector3>{target} : weapon.GetPelletTargets(origin, target);
    // Without a shoot manager, or with a weapon kind other than these three, nothing is launched,
    // but the sound below is still played.
    if (shots && weapon.WeaponType == kUltraBullet) {
        for (const Vector3& aim : targets)
            if (ShootManager::Bullet* bullet = shots->AddBullet(&weapon, origin, aim, 1.0f, nullptr))
                bullet->shooter = owner;
    } else if (shots && weapon.WeaponType == kUltraMesh) {
        // NextShotIdFor is called once for each bullet that was really spawned, so a failed spawn
        // uses up no id.
        for (const Vector3& aim : targets)
            if (MeshBullet* bullet = shots->SpawnMeshBullet(origin, &weapon, aim))
                MeshBullet::Register(bullet, this, int32_t(ShootManager::NextShotIdFor(owner)));
    } else if (shots && weapon.WeaponType == kUltraExplosion) {
        // The explosion goes off at the origin itself; the targets and the target offset play no
        // part.
        shots->FireWeapon(&weapon, origin, owner, false);
    }
    if (auto* sound = dynamic_cast<SoundInstance*>(weapon.ShootSound))
        sound->PlayAt(origin);
}

SValue Character::ShootUltra_f(int argc, SValue* argv)
{
    auto* weapon = argc >= 1 ? dynamic_cast<::Weapon*>(argv[0].GetObject()) : nullptr;
    if (!weapon)
        return SValue();
    // Both values must be Vector3. If either has another type, both are dropped and the shot goes
    // straight ahead.
    const bool offsets = argc >= 3 && argv[1].Type() == TYPE_VECTOR3 && argv[2].Type() == TYPE_VECTOR3;
    const Vector3 originOffset = offsets ? argv[1].ToVector3() : Vector3{0.0f, 0.0f, 0.0f};
    const Vector3 targetOffset = offsets ? argv[2].ToVector3() : Vector3{0.0f, 0.0f, 0.0f};
    ShootUltra(*weapon, offsets ? &originOffset : nullptr, offsets ? &targetOffset : nullptr);
    return SValue();
}

SValue Character::Size_f(int argc, SValue* argv)
{
    if (argc >= 1)
        ApplySize(argv[0].ToVector2());
    return SValue();
}

SValue Character::ModelOffsetZ_f(int argc, SValue* argv)
{
    if (argc >= 1)
        m_modelOffset.z = argv[0].ToFloat();
    return SValue();
}

SValue Character::ModelOffsetX_f(int argc, SValue* argv)
{
    if (argc >= 1)
        m_modelOffset.x = argv[0].ToFloat();
    return SValue();
}

SValue Character::GetYaw_f(int, SValue*)
{
    return SValue(GetYaw());
}

SValue Character::GetForward_f(int, SValue*)
{
    return SValue(m_forward);
}

SValue Character::GetStuckTime_f(int, SValue*)
{
    return SValue(m_stuckTime);
}

// Gives a fraction, not a percentage: 50 of 200 is 0.25. It is not clamped, so health above the
// maximum gives more than 1 and negative health gives less than 0.
float Character::GetHealthPercentual() const
{
    // Without a positive maximum there is nothing to divide by, so the answer is just full or
    // empty.
    if (m_maxHealth <= 0.0f)
        return Health > 0.0f ? 1.0f : 0.0f;
    return Health / m_maxHealth;
}

SValue Character::GetHealthPercentual_f(int, SValue*)
{
    return SValue(GetHealthPercentual());
}

// Places an offset and rotation given in the bone's own space into the world. It returns false,
// with position and turned left as they were, when there is no skin model or the model does not
// know the bone; callers rely on that to keep their defaults.
bool Character::GetBoneWorldTransform(int32_t bone, const Vector3& offset, const Quaternion& rotation,
                                      Vector3& position, Quaternion& turned) const
{
    SkinModelInstance* model = GetSkinModel();
    Vector3 bonePosition;
    Quaternion boneRotation;
    if (!model || !model->GetBoneTransform(bone, bonePosition, boneRotation))
        return false;
    // (offset, rotation) x bone x the model's world matrix, in row-vector order.
    Matrix4 local, boneMatrix, modelWorld, world;
    Matrix4::FromRotationTranslation(rotation, offset, local);
    Matrix4::FromRotationTranslation(boneRotation, bonePosition, boneMatrix);
    model->GetWorldMatrix(modelWorld);
    // The order of the two products matters: with row vectors the left matrix acts first, so the
    // offset is turned by the bone and only then by the model.
    Matrix4::Multiply(local, boneMatrix, world);
    Matrix4::Multiply(world, modelWorld, world);
    Quaternion::FromMatrix(world, turned);
    Quaternion::Normalize(turned);
    // In row-vector order the translation sits in the fourth row.
    position = {world.m[3][0], world.m[3][1], world.m[3][2]};
    return true;
}

SValue Character::GetBoneTransform_f(int argc, SValue* argv)
{
    StructTable result;
    Vector3 position;
    Quaternion rotation;
    const std::string bone = argc >= 1 ? argv[0].ToStdString() : std::string();
    const int32_t index = FindModelBone(bone.c_str());
    // An unknown bone leaves the table empty, so a script can tell failure by the missing Pos and
    // Rot.
    if (index >= 0 && GetBoneWorldTransform(index, {0.0f, 0.0f, 0.0f}, Quaternion::Identity, position, rotation)) {
        result.Set("Pos", SValue(position));
        result.Set("Rot", SValue(rotation));
    }
    return SValue(result);
}

SValue Character::SetAlphaFactor_f(int argc, SValue* argv)
{
    // A call without a value, or with a void one, sets the factor back to 1.
    SetAlphaFactor(FloatArg(argc, argv, 0, 1.0f));
    return SValue();
}

SValue Character::IsLocalPlayer_f(int, SValue*)
{
    return SValue(m_actionSet.m_localPlayer != 0);
}

SValue Character::HideWeapon_f(int, SValue*)
{
    HideWeapon();
    return SValue();
}

SValue Character::ShowWeapon_f(int, SValue*)
{
    ShowWeapon();
    return SValue();
}

SValue Character::PlayAnim_f(int argc, SValue* argv)
{
    // The fixed false is all that sets this apart from PlayAnimLoop_f, which passes true in the
    // same place.
    PlayAnimation(IntArg(argc, argv, 0), IntArg(argc, argv, 1), FloatArg(argc, argv, 2, 0.0f), false,
                  FloatArg(argc, argv, 3, 0.0f));
    return SValue();
}

SValue Character::PlayAnimLoop_f(int argc, SValue* argv)
{
    PlayAnimation(IntArg(argc, argv, 0), IntArg(argc, argv, 1), FloatArg(argc, argv, 2, 0.0f), true,
                  FloatArg(argc, argv, 3, 0.0f));
    return SValue();
}

SValue Character::BlendAnim_f(int argc, SValue* argv)
{
    // The third argument defaults to 1 here, not to 0 as in PlayAnim_f.
    BlendAnimation(IntArg(argc, argv, 0), IntArg(argc, argv, 1), FloatArg(argc, argv, 2, 1.0f),
                   FloatArg(argc, argv, 3, 0.0f), false, FloatArg(argc, argv, 4, 0.0f));
    return SValue();
}

SValue Character::BlendAnimLoop_f(int argc, SValue* argv)
{
    BlendAnimation(IntArg(argc, argv, 0), IntArg(argc, argv, 1), FloatArg(argc, argv, 2, 1.0f),
                   FloatArg(argc, argv, 3, 0.0f), true, FloatArg(argc, argv, 4, 0.0f));
    return SValue();
}

SValue Character::StopAnim_f(int argc, SValue* argv)
{
    StopAnimation(IntArg(argc, argv, 0), IntArg(argc, argv, 1), FloatArg(argc, argv, 2, 0.0f),
                  FloatArg(argc, argv, 3, 0.0f));
    return SValue();
}

SValue Character::StopAnimChannel_f(int argc, SValue* argv)
{
    StopAnimationChannel(IntArg(argc, argv, 0), FloatArg(argc, argv, 1, 0.0f), FloatArg(argc, argv, 2, 0.0f));
    return SValue();
}

SValue Character::StopAllAnims_f(int argc, SValue* argv)
{
    // The two optional values are the same for every channel; they match the second and third
    // arguments of StopAnimChannel_f.
    for (int32_t channel = 0; channel < kChannelCount; ++channel)
        StopAnimationChannel(channel, FloatArg(argc, argv, 0, 0.0f), FloatArg(argc, argv, 1, 0.0f));
    return SValue();
}

SValue Character::Play3D_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->RunNow(Format("this._L.Play3D('%s')", argv[0].ToStdString().c_str()), this);
    return SValue();
}

// ---- Attribute callbacks -----------------------------------------------------------------------

void Character::SetCreatureTypeCB(const SValue& value, int)
{
    const int32_t type = value.ToEnum(CreatureTypeNames());
    // Writing the current type again must not restart anything, as the steps below drop the
    // attachments, the animation state and the children.
    if (type == CreatureType)
        return;
    StopAttachments(1.0f);
    CreatureType = type;
    ResetAnimationChannels();
    ClearChildren();
    // The new type is already stored at this point, so the script loads the model for it. While a
    // template is being applied the load is skipped here.
    if (!m_applyingTemplate)
        if (ScriptManager* scripts = ScriptManager::Instance())
            scripts->RunNow(Format("LoadCreatureModel(%i,%i)", CreatureType, ModelVariation), this);
}

void Character::SetModelVariationCB(const SValue& value, int)
{
    const int32_t variation = value.ToInt();
    if (variation == ModelVariation)
        return;
    // The stored value stays within 0 to 7: a request for 9 stores 7 and one for -2 stores 0.
    ModelVariation = std::clamp(variation, int32_t(0), kLastModelVariation);
    OnModelChanged(false);
}

void Character::SetSecondaryWeaponsCB(const SValue& value, int index)
{
    if (index >= 0 && index < kSecondaryWeapons)
        BindSlot(SecondaryWeapons[index], "SecondaryWeapons", WeaponOnly(value), index);
}

void Character::SetGrenadeCB(const SValue& value, int index)
{
    BindSlot(Grenade, "Grenade", WeaponOnly(value), index);
}

// Lets only weapon objects through. Everything else turns into an empty value, so a wrong object
// never lands in a weapon slot.
SValue Character::WeaponOnly(const SValue& value)
{
    return value.Type() == TYPE_OBJECT && dynamic_cast<::Weapon*>(value.GetObject()) ? value : SValue();
}

void Character::SetCharacterTemplateCB(const SValue& value, int index)
{
    // Type name and name belong to this character, not to its template. They are saved here and
    // written back at the end, so that binding the template cannot change them.
    const SValue typeName = GetAttributeValue(this, "TypeName", 0);
    const EngineString name = GetName();
    m_applyingTemplate = true;
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    auto* instance = dynamic_cast<CharacterResourceInstance*>(object);
    // The value may be a CharacterResource or an instance of one. For an instance the master is
    // checked and supplies the script, but the slot is given the instance itself.
    auto* resource = dynamic_cast<CharacterResource*>(instance ? instance->GetMaster() : object);
    if (resource && (instance || object == resource)) {
        SetResource(&CharacterTemplate, object, FindAttribute(this, "CharacterTemplate"), index);
        if (ScriptManager* scripts = ScriptManager::Instance())
            if (resource->PostAttachScript.c_str()[0] != '\0')
                scripts->DoString(resource->PostAttachScript.c_str(), this, false, kPostAttachDelay);
    }
    // This also runs when the value was refused, and the flag is cleared last so that it still
    // covers both writes.
    SetAttributeValue(typeName, this, "TypeName", 0);
    SetName(name);
    m_applyingTemplate = false;
}

void Character::SetPhysicBodyValue(PluginNode* body)
{
    SetPhysicBodyCB(body ? SValue(static_cast<Scriptable*>(body)) : SValue(), 0);
}

void Character::SetPhysicBodyAuxValue(PluginNode* body)
{
    SetPhysicBodyAuxCB(body ? SValue(static_cast<Scriptable*>(body)) : SValue(), 0);
}

// Takes both bodies off the character but keeps them alive for RestorePhysicBodies. A second call
// before the restore does nothing, otherwise it would overwrite the kept pointers with the emptied
// slots.
void Character::KeepPhysicBodies()
{
    if (m_bodiesKept)
        return;
    m_bodiesKept = true;
    m_keptBody = PhysicBody;
    m_keptBodyAux = PhysicBodyAux;
    // The extra references come before the slots are cleared, as clearing may drop the last other
    // one.
    for (PluginNode* kept : {m_keptBody, m_keptBodyAux})
        if (kept)
            kept->AddRef();
    SetPhysicBodyValue(nullptr);
    SetPhysicBodyAuxValue(nullptr);
}

void Character::RestorePhysicBodies()
{
    if (!m_bodiesKept)
        return;
    m_bodiesKept = false;
    PluginNode* body = m_keptBody;
    PluginNode* aux = m_keptBodyAux;
    // The members are emptied before the bodies are bound again, so the locals alone carry the
    // kept references from here on.
    m_keptBody = m_keptBodyAux = nullptr;
    if (body) {
        SetPhysicBodyValue(body);
        // The reference from KeepPhysicBodies is given back only after the slot has been handed
        // the body. If nothing was kept, the slot is left as it is.
        body->Release();
    }
    if (aux) {
        SetPhysicBodyAuxValue(aux);
        aux->Release();
    }
}

void Character::SetPhysicBodyAuxCB(const SValue& value, int index)
{
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    if (!object) {
        BindSlot(PhysicBodyAux, "PhysicBodyAux", SValue(), index);
        return;
    }
    // A body of the wrong kind is logged and the slot keeps what it had; only a value without an
    // object clears it.
    if (!dynamic_cast<PhysicBodyBullet*>(object) && !dynamic_cast<PhysicBodyBulletInstance*>(object)) {
        TESSALY_LOG_ERROR_AT("Character::SetPhysicBodyAuxCB(3070)", "%s", "PhysicBody isn't a PhysicBodyBullet");
        return;
    }
    BindSlot(PhysicBodyAux, "PhysicBodyAux", value, index);
    // The size is applied again because the body just bound has not been through ApplySize on this
    // character.
    ApplySize(CharSize);
}
