// The game's scene object base: an entity with a network id, the key under which the level's
// actor registry (Tessaly::Map) finds it and the id that packets carry, an optional impact effect
// spawned where the actor is hit, and the message entry through which hits reach it. Setting a
// non-zero id keeps the network manager's next network id past it. Main thread only.
#pragma once
#include "engine/resource/Entity.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>

class Character;
class EffectEntity;

namespace Tessaly {
class QuorlMaterialInstance;
}

class GameActor : public Tessaly::Entity {
    TESSALY_CLASS(GameActor)

public:
    // The longest an impact effect lives, in seconds.
    static constexpr float kImpactEffectLife = 1.0f;

    // Marks the node a game actor (NODE_GAME_ACTOR), which senders of hits test.
    GameActor();

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "GameActor"; }

    // Run on every registered actor when play begins and when the level's scripts reload;
    // nothing here.
    virtual void ReloadScripts() {}
    // With an ImpactEffect: an effect spawned from it, turned and placed there, whose life ends
    // within kImpactEffectLife. Null without one.
    virtual EffectEntity* SpawnImpactEffect(const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation);
    // The actor as a character, null for any other actor: a cheap type test for walks over the
    // whole registry.
    virtual Character* ToCharacter() { return nullptr; }
    // The material instance of the actor's model that overlays go on; null here and for an actor
    // whose model has none.
    virtual Tessaly::QuorlMaterialInstance* GetModelMaterial() { return nullptr; }
    // Binds the material (a master as a new instance, an instance as a copy) as the "BlendMaterial"
    // of the model's material instance; none (or anything that is no material) clears it. Nothing
    // without a material instance.
    void SetBlendMaterial(PluginNode* material);
    // A hit or another message of that kind (0-5); answers 0 and does nothing here.
    virtual int32_t OnMessage(int32_t kind, void* record, void* extra);

    // Sets NetworkID; a non-zero id raises the next network id to at least id + 1 (never lowers it).
    static void SetNetworkIDFromValue(GameActor* actor, int32_t id);
    // The NetworkID attribute's change callback: the same rule for the value as an integer.
    void SetNetworkIDCB(const Tessaly::SValue& value, int index);
    // Binds the effect template (master: a new instance; instance: a copy; anything else: none).
    void SetImpactEffectCB(const Tessaly::SValue& value, int index);

    int32_t GetNetworkID() const { return NetworkID; }

    int32_t NetworkID = 0;
    PluginNode* ImpactEffect = nullptr;
};
