/*
 * Ties an attached actor to its owner. The attribute setters store a reference to the owner and a
 * cached bone index; each frame resolves the reference again and either follows the bone or takes
 * the extension out of its scene. The Owner attribute mirrors that reference and is emptied with
 * it once the owner cannot be found. Messages go straight to the owner, outside the frame update.
 */
#include "game/mapobjects/GameActorExtension.h"

#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/SValue.h"
#include "game/characters/Character.h"

using namespace Tessaly;

namespace {

// Extensions a message is passing through now (owners of owners).
int32_t g_forwardDepth = 0;

} // namespace

void GameActorExtension::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "GameActorExtension");
    Declare(key, "Owner", Owner, &GameActorExtension::SetOwnerCB);
    Declare(key, "Bone", Bone, &GameActorExtension::SetBoneCB);
    Declare(key, "PhysicBody", PhysicBody, &GameActorExtension::SetPhysicBodyCB);
}

// ---- Attribute callbacks -----------------------------------------------------------------------

void GameActorExtension::SetOwnerCB(const SValue& value, int)
{
    auto* owner = value.Type() == TYPE_OBJECT ? dynamic_cast<GameActor*>(value.GetObject()) : nullptr;
    if (owner == this) {
        TESSALY_LOG_PLAIN_WARNING("GameActorExtension %s: an extension cannot own itself", GetName().c_str());
        owner = nullptr;
    }
    Owner = owner;
    m_owner = owner;
    // Owner and Bone can be set in either order: both setters look the bone up, so the later one
    // finds the two values in place.
    m_bone = LookUpBone();
}

void GameActorExtension::SetBoneCB(const SValue& value, int)
{
    Bone = value.ToString();
    m_bone = LookUpBone();
}

void GameActorExtension::SetPhysicBodyCB(const SValue& value, int)
{
    if (PhysicBody)
        SetResource(&PhysicBody, nullptr, FindAttribute(this, "PhysicBody"), 0);
    PluginNode* body = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    SetResource(&PhysicBody, body, FindAttribute(this, "PhysicBody"), 0);
}

int32_t GameActorExtension::LookUpBone() const
{
    const auto* character = dynamic_cast<const Character*>(GetOwner());
    if (!character || Bone.Length() == 0 || !character->GetSkinModel())
        return -1;
    return character->FindModelBone(Bone.c_str());
}

GameActor* GameActorExtension::GetOwner() const
{
    PluginNode* target = m_owner.GetTarget();
    return target && !target->IsDeleted() ? static_cast<GameActor*>(target) : nullptr;
}

// ---- Frame -------------------------------------------------------------------------------------

void GameActorExtension::Update()
{
    GameActor* owner = m_owner.Get();
    // The return also skips the base update, as the extension has just been taken out of its
    // scene.
    if (!owner) {
        m_owner = nullptr;
        Owner = nullptr;
        m_bone = -1;
        if (SceneManager* scenes = SceneManager::Instance())
            scenes->Remove(this);
        return;
    }
    // The reference may have resolved to a new object of the same name, so the plain pointer is
    // refreshed.
    Owner = owner;
    // The bone is followed first, so the base update already works with this frame's position.
    if (Bone.Length() > 0)
        FollowBone(*owner);
    GameActor::Update();
}

void GameActorExtension::FollowBone(GameActor& owner)
{
    auto* character = dynamic_cast<Character*>(&owner);
    if (!character || !character->GetSkinModel())
        return;
    // The owner's model may have been missing when the names were set, so a failed lookup is
    // repeated every frame; a found index is kept.
    if (m_bone == -1)
        m_bone = LookUpBone();
    Vector3 position;
    Quaternion rotation;
    // On failure the extension stays where it last was.
    if (m_bone < 0 || !character->GetBoneWorldTransform(m_bone, {0.0f, 0.0f, 0.0f}, Quaternion::Identity, position,
                                                        rotation))
        return;
    SetPosition(position);
    SetRotation(rotation);
}

int32_t GameActorExtension::OnMessage(int32_t kind, void* record, void* extra)
{
    GameActor* owner = GetOwner();
    // The depth limit ends loops: if two extensions own each other, a message is forwarded at
    // depths 0 to 7 and the ninth call returns 0.
    if (!m_inScene || m_secondaryScene || !owner || g_forwardDepth >= kMaxForwardDepth)
        return 0;
    ++g_forwardDepth;
    owner->OnMessage(kind, record, extra);
    --g_forwardDepth;
    return 0;
}
