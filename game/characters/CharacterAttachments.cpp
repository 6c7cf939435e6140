// The character's attached entities: attaching, finding and stopping effects, the blood of a hit,
// and the per-frame pass that keeps them on the character or on a bone of its model.
#include "game/characters/Character.h"

#include "engine/resource/Resource.h"
#include "engine/resource/ResourceInstance.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/math/MathScalar.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/text/Format.h"
#include "game/render/BloodParticle.h"
#include "game/render/EffectEntity.h"
#include "game/world/GroundMesh.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {

// Splats on the ground last this long, in seconds.
constexpr float kGroundBloodLife = 5.0f;

// The comparison is exact: a rotation merely close to four zeros or four -1 components is no
// marker to AttachToBone.
bool AllComponents(const Quaternion& q, float value)
{
    return q.x == value && q.y == value && q.z == value && q.w == value;
}

// Holds the lock for its own scope, so the return from inside the loop of KillFX still unlocks.
// Copying is deleted because a second owner would unlock the same lock twice.
class AttachmentLock {
public:
    explicit AttachmentLock(SpinLock& lock) : lock_(lock) { lock_.Lock(); }
    ~AttachmentLock() { lock_.Unlock(); }
    AttachmentLock(const AttachmentLock&) = delete;
    AttachmentLock& operator=(const AttachmentLock&) = delete;

private:
    SpinLock& lock_;
};

} // namespace

// offset and rotation are in the character's space and come out in the world's. The entity's
// transform is not refreshed here: AttachToBone does that afterwards, and UpdateAttachments does
// it for StrongAttach effects.
void Character::PlaceAtCharacter(Entity* entity, const Vector3& offset, const Quaternion& rotation) const
{
    Vector3 position;
    Matrix4::TransformPoint(m_worldMatrix, offset, position);
    Quaternion turned;
    Quaternion::Multiply(rotation, Rot, turned);
    entity->SetPosition(position);
    entity->SetRotation(turned);
}

// The list takes one reference to the entity, which UpdateAttachments or StopAttachments gives
// back; the failure path returns it at once, and a null entity changes nothing. The bone is looked
// up in character, but the record joins this object's list and UpdateAttachments resolves the
// index on this object's model, so the callers here pass this.
bool Character::AttachToBone(const Vector3& offset, Entity* entity, Character* character, const char* boneName,
                             const Quaternion& rotation, bool mustHaveBone)
{
    if (!entity)
        return false;
    entity->AddRef();
    Attachment record;
    record.entity = entity;
    record.offset = offset;
    // Four zeros are no valid rotation and stand for none given.
    record.rotation = AllComponents(rotation, 0.0f) ? Quaternion::Identity : rotation;
    entity->SetPosition(offset);
    entity->SetRotation(record.rotation);
    if (boneName && *boneName) {
        const int32_t bone = character ? character->FindModelBone(boneName) : -1;
        const bool hasModel = character && character->GetSkinModel();
        if (bone < 0 && mustHaveBone) {
            entity->Release();
            return false;
        }
        // A bone that was not found but is not required falls back to bone 0 of the model, or to
        // -1, the character itself, when there is no model.
        record.bone = bone >= 0 ? bone : (hasModel ? 0 : -1);
    }
    if (record.bone >= 0) {
        character->PlaceAtBone(entity, record.bone, record.offset, record.rotation);
        // A rotation of four -1 components asks for a single placement at the bone: the entity
        // gets the identity rotation and the record drops the bone, so UpdateAttachments no longer
        // follows it.
        if (AllComponents(record.rotation, -1.0f)) {
            entity->SetRotation(Quaternion::Identity);
            record.bone = -1;
        }
    } else {
        PlaceAtCharacter(entity, record.offset, record.rotation);
    }
    entity->UpdateTransform();
    AttachmentLock lock(m_attachmentLock);
    m_attachments.push_back(record);
    return true;
}

EffectEntity* Character::AddFX(PluginNode* effectTemplate, const char* bone, const Vector3& offset,
                              const Quaternion& rotation, bool testBone)
{
    if (testBone && bone && *bone && GetSkinModel() && FindModelBone(bone) < 0)
        return nullptr;
    auto* instance = dynamic_cast<ResourceInstance*>(effectTemplate);
    // A template can be an instance of a resource; the name then comes from its master. A resource
    // Spark on a character Guard gives the prefix Spark/Guard.
    auto* resource = dynamic_cast<Resource*>(instance ? instance->GetMaster() : effectTemplate);
    if (!resource)
        return nullptr;
    const std::string prefix = Format("%s/%s", resource->GetName().c_str(), GetName().c_str());
    EffectEntity* effect = EffectEntity::Spawn(effectTemplate, prefix.c_str());
    if (!effect)
        return nullptr;
    if (!AttachToBone(offset, effect, this, bone, rotation, false)) {
        effect->Stop(0.0f);
        return nullptr;
    }
    effect->Restart();
    return effect;
}

// Matches by pointer against the effect's template master, and counts effects that are already
// stopping. SpawnDamageEffect relies on it to avoid stacking.
bool Character::HasFX(PluginNode* effectTemplate)
{
    AttachmentLock lock(m_attachmentLock);
    return std::any_of(m_attachments.begin(), m_attachments.end(), [effectTemplate](const Attachment& attachment) {
        auto* effect = dynamic_cast<EffectEntity*>(attachment.entity);
        return effect && effect->GetTemplateMaster() == effectTemplate;
    });
}

// Handles one match per call and passes over effects already stopping. The record stays in the
// list; removal is left to UpdateAttachments. True means a match was found, even a deleted one,
// which is not stopped again.
bool Character::KillFX(PluginNode* effectTemplate, float seconds)
{
    AttachmentLock lock(m_attachmentLock);
    for (const Attachment& attachment : m_attachments) {
        auto* effect = dynamic_cast<EffectEntity*>(attachment.entity);
        if (!effect || effect->IsStopping() || effect->GetTemplateMaster() != effectTemplate)
            continue;
        if (!effect->IsDeleted())
            effect->Stop(seconds);
        return true;
    }
    return false;
}

void Character::SpawnBloodParticle(const Quaternion& yaw, float height)
{
    SceneManager* scenes = SceneManager::Instance();
    Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    BloodParticle* blood = scene ? GetPlugin<BloodParticle>() : nullptr;
    if (!blood)
        return;
    scene->AddVolatileObject(blood);
    blood->SetParticle("FX/Blood");
    blood->SetPosition({Pos.x, Pos.y + height, Pos.z});
    blood->SetRotation(yaw);
    blood->AttachTo(this);
}

void Character::SpawnBloodFX(const Vector3& direction)
{
    Quaternion yaw;
    Quaternion::FromEuler(std::atan2(direction.x, direction.z) * Math::kRadToDeg, 0.0f, 0.0f, yaw);
    const float middle = CharSize.y * 0.5f;
    if (BloodFX) {
        if (EffectEntity* effect = EffectEntity::Spawn(BloodFX, "FX/BloodFX")) {
            // yaw is a world rotation, while an attachment is turned by the character's own Rot on
            // placement, hence the relative rotation.
            AttachToBone({0.0f, middle, 0.0f}, effect, this, nullptr, GetRelativeRotation(yaw), false);
            effect->Restart();
        }
    } else {
        SpawnBloodParticle(yaw, middle);
    }
    if (SplatMaterial)
        PlaceGroundBlood(direction);
}

void Character::PlaceGroundBlood(const Vector3& direction)
{
    SceneManager* scenes = SceneManager::Instance();
    Tessaly::Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    GroundMesh* splat = scene ? GetPlugin<GroundMesh>() : nullptr;
    if (!splat)
        return;
    splat->SetName("FX/groundblood");
    splat->SetMaterial(SplatMaterial);
    const float jitterX = Math::RandomSigned();
    const float jitterZ = Math::RandomSigned();
    // The scattered direction sets both the turn and the position, so the splat stays aligned with
    // the line it is thrown along.
    const Vector3 along{direction.x + 0.5f * jitterX, direction.y, direction.z + 0.5f * jitterZ};
    Quaternion turn;
    Quaternion::FromEuler(std::atan2(along.x, along.z) * Math::kRadToDeg - 90.0f, 0.0f, 0.0f, turn);
    splat->SetRotation(turn);
    const float distance = Math::Random01() + 1.0f;
    splat->SetPosition({Pos.x + distance * along.x, Pos.y + distance * along.y, Pos.z + distance * along.z});
    const float size = Math::Random01() * 0.6f + 1.8f;
    splat->Size = {size, size};
    splat->SetLifeTime(kGroundBloodLife);
    splat->AutoBanish = true;
    scene->AddVolatileObject(splat);
}

void Character::StopAttachments(float seconds)
{
    // The list is emptied under the lock and worked off outside it, so Stop and Release do not run
    // while it is held. Entities that are no effects are just released.
    std::vector<Attachment> stopped;
    {
        AttachmentLock lock(m_attachmentLock);
        stopped.swap(m_attachments);
    }
    for (const Attachment& attachment : stopped) {
        if (auto* effect = dynamic_cast<EffectEntity*>(attachment.entity))
            effect->Stop(seconds);
        attachment.entity->Release();
    }
}

void Character::Update()
{
    // The base update goes first, so the attachments are placed with the position and rotation it
    // leaves.
    GameActor::Update();
    UpdateAttachments();
}

void Character::UpdateAttachments()
{
    AttachmentLock lock(m_attachmentLock);
    for (std::size_t i = 0; i < m_attachments.size();) {
        Attachment& attachment = m_attachments[i];
        Entity* entity = attachment.entity;
        auto* effect = dynamic_cast<EffectEntity*>(entity);
        // An effect with less than 0.01 left counts as finished; a LifeTime of zero or less is no
        // expiry and keeps the attachment.
        if (!entity || entity->IsDeleted() || (effect && effect->LifeTime > 0.0f && effect->LifeTime < 0.01f)) {
            if (entity)
                entity->Release();
            // The next record moves into slot i, so i is not advanced here; the attachment
            // reference is invalid from this point.
            m_attachments.erase(m_attachments.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (attachment.bone != -1 && GetSkinModel())
            PlaceAtBone(entity, attachment.bone, attachment.offset, attachment.rotation);
        else
            PlaceAtCharacter(entity, attachment.offset, attachment.rotation);
        if (effect && effect->StrongAttach)
            effect->UpdateTransform();
        ++i;
    }
}

// A snapshot: the records hold plain pointers and the references stay with the list, so a later
// update may release an entity while the copy is still in use.
std::vector<Character::Attachment> Character::GetAttachments()
{
    AttachmentLock lock(m_attachmentLock);
    return m_attachments;
}
