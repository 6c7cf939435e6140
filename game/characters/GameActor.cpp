/*
 * Handles an actor's network id, its impact effect and the overlay material of its model. Values
 * set through the two attributes arrive in the change callbacks, which convert them and pass them
 * on to the shared setters. The blend material goes through the virtual GetModelMaterial, so a
 * derived actor takes part by overriding that alone.
 */
#include "game/characters/GameActor.h"

#include "game/online/NetworkManager.h"
#include "game/render/EffectEntity.h"
#include "game/render/QuorlMaterialInstance.h"

using namespace Tessaly;

GameActor::GameActor()
{
    flags_ |= NODE_GAME_ACTOR;
}

void GameActor::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    Declare(key, "NetworkID", NetworkID, &GameActor::SetNetworkIDCB);
    Declare(key, "ImpactEffect", ImpactEffect, &GameActor::SetImpactEffectCB);
}

void GameActor::SetNetworkIDFromValue(GameActor* actor, int32_t id)
{
    if (!actor)
        return;
    // The id is stored even without a network manager; only the raising of the next id is skipped
    // then.
    actor->NetworkID = id;
    if (NetworkManager* network = NetworkManager::Instance())
        network->RaisePast(uint32_t(id));
}

void GameActor::SetNetworkIDCB(const SValue& value, int)
{
    SetNetworkIDFromValue(this, value.ToInt());
}

void GameActor::SetImpactEffectCB(const SValue& value, int index)
{
    // The type is tested before the object is read, and an object that is no PluginNode ends up as
    // null too.
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    SetInstance(this, &ImpactEffect, FindAttribute(this, "ImpactEffect"), index, object);
}

void GameActor::SetBlendMaterial(PluginNode* material)
{
    if (QuorlMaterialInstance* instance = GetModelMaterial())
        instance->SetBlendMaterialCB(SValue(static_cast<Scriptable*>(material)), 0);
}

EffectEntity* GameActor::SpawnImpactEffect(const Vector3& position, const Quaternion& rotation)
{
    EffectEntity* effect = EffectEntity::Spawn(ImpactEffect, "Impact");
    if (!effect)
        return nullptr;
    effect->SetRotation(rotation);
    effect->SetPosition(position);
    // Caps the life of the spawned effect whatever its template holds, so hits cannot leave
    // effects behind.
    effect->MaxLifeTime = kImpactEffectLife;
    return effect;
}

int32_t GameActor::OnMessage(int32_t, void*, void*)
{
    return 0;
}
