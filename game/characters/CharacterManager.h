// Creature definitions as shared resources: one `CharacterResource` per creature type, held by the
// "Characters" resource family (`CharacterManager`, reading "resources/Characters.xml"). A resource
// carries the character's own attribute names, so the same Lua creature function fills either,
// and a character given one as its CharacterTemplate copies the shared attributes by name
// (`CharacterResourceInstance`). Main thread.
#pragma once
#include "engine/resource/EntityResource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>

class CharacterResource;

class CharacterManager : public Tessaly::EntityResourceManager {
    TESSALY_CLASS(CharacterManager)

public:
    CharacterManager();
    ~CharacterManager() override;
    // The character-resource manager of the process; null when none is started.
    static CharacterManager* Instance();

    int GetNodeKind() const override { return Tessaly::KIND_PLUGIN; }
    const char* GetTypeName() const override { return "CharacterManager"; }
    const char* GetResourceType() const override { return "Characters"; }
    bool HasResourceFile() const override { return true; }
    void RegisterMembers(const char* key) override;
    // Registers CharacterResourceInstance and CharacterResource below the manager.
    void RegisterPlugins() override;
    // Becomes the process's character-resource manager, then the base start.
    void Start() override;

    // For every creature type 0 to 127 in order: the resource of the type's name (made, or made
    // again when another class holds the name; the type is skipped when that fails), then
    // "ImportFromLua(<type>)" run with it as "this". Types sharing a name share one resource.
    void ImportFromLua();
    Tessaly::SValue ImportFromLua_f(int argc, Tessaly::SValue* argv);
};

class CharacterResource : public Tessaly::EntityResource {
    TESSALY_CLASS(CharacterResource)

public:
    // The creature types a resource can stand for: 0 to 127.
    static constexpr int32_t kTypeCount = 128;
    static constexpr int kSecondaryWeapons = 10;

    CharacterResource();
    ~CharacterResource() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "CharacterResource"; }
    const char* GetInstanceTypeKey() const override { return "CharacterResourceInstance"; }

    // With `creatureType` (or, when negative, the resource's own CreatureType): when both are
    // below 128 the resource becomes that type under the type's name (renamed through its manager,
    // whose lookup by name then finds it there) and runs "SetCreatureValues(<type>)" on itself;
    // otherwise nothing.
    void ImportFromLua(int32_t creatureType = -1);
    Tessaly::SValue ImportFromLua_f(int argc, Tessaly::SValue* argv);

    // Attribute callbacks.
    void SetCreatureTypeCB(const Tessaly::SValue& value, int index);
    void SetModelVariationCB(const Tessaly::SValue& value, int index);
    void SetBodyHeatCB(const Tessaly::SValue& value, int index);
    void SetCharSizeCB(const Tessaly::SValue& value, int index);
    void SetAITypeCB(const Tessaly::SValue& value, int index);
    // The object references "Model", "BloodFX", "Weapon" and "Grenade": an object, or a text
    // naming an entity resource; the referenced object is held by a reference.
    template <Tessaly::PluginNode* CharacterResource::*Slot>
    void ReferenceCB(const Tessaly::SValue& value, int)
    {
        HoldReference(this->*Slot, value);
    }

    // Attributes, in declaration order.
    int32_t CreatureType = 5;
    int32_t ModelVariation = 0;
    Tessaly::PluginNode* Model = nullptr;
    Tessaly::PluginNode* BloodFX = nullptr;
    Tessaly::PluginNode* SplatMaterial = nullptr;
    float Health = 100.0f;
    float BodyHeat = 100.0f;
    float BodyHeatRecovery = 0.0f;
    float Speed = 4.0f;
    float TurnRate = 180.0f;
    float Weight = 1.0f;
    float AwarenessRadius = 50.0f;
    bool Interactuable = false;
    bool Invulnerable = false;
    bool UnTargeteable = false;
    bool ShowHealth = false;
    bool UseSpawnerSpawnFx = false;
    Tessaly::PluginNode* Weapon = nullptr;
    EngineString WeaponBone;
    Tessaly::PluginNode* SecondaryWeapons[kSecondaryWeapons] = {};
    float ShootRange = 15.0f;
    float MeleeRange = 2.0f;
    float MeleeDamage = 10.0f;
    uint32_t MeleeDamageType = 0;
    Tessaly::PluginNode* Grenade = nullptr;
    uint32_t AIType = 0;
    float PFTargetOffset = 1.0f;
    Tessaly::Vector2 CharSize{0.5f, 1.8f};
    EngineString ActionData;
    // Run on a character 0.1 s after this resource became its CharacterTemplate.
    EngineString PostAttachScript;

private:
    void HoldReference(Tessaly::PluginNode*& slot, const Tessaly::SValue& value);
};

class CharacterResourceInstance : public Tessaly::EntityResourceInstance {
    TESSALY_CLASS(CharacterResourceInstance)

public:
    const char* GetTypeName() const override { return "CharacterResourceInstance"; }
    // The base attach, then ApplyTo.
    void onAttach(Tessaly::Entity* entity) override;
    // Every attribute the entity shares by name with the master takes the master's value.
    void ApplyTo(Tessaly::Entity* entity);
};
