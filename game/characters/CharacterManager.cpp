/*
 * Fills one resource per creature name by running Lua on it, and copies a finished resource onto
 * the entities that use it. The manager's import walks the creature types, gets or makes each
 * resource and runs a script text with it as "this". That text calls the resource's own import,
 * which takes on the type, renames itself and runs the script that sets its values. Attribute
 * writes then go through the callbacks, where object references are counted by HoldReference and
 * given back in the destructor. Attaching an instance to an entity copies the master's values, so
 * the import has to come before the attach.
 */
#include "game/characters/CharacterManager.h"

#include "engine/resource/Entity.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "game/characters/Character.h"
#include "game/characters/CreatureTypes.h"

using namespace Tessaly;

namespace {
ProcessInstance<CharacterManager> g_characterManager;
} // namespace

// ---- The manager -------------------------------------------------------------------------------

CharacterManager::CharacterManager()
{
    g_characterManager.Set(this);
}

CharacterManager::~CharacterManager()
{
    g_characterManager.Clear(this);
}

CharacterManager* CharacterManager::Instance()
{
    return g_characterManager.Get();
}

void CharacterManager::RegisterMembers(const char* key)
{
    EntityResourceManager::RegisterMembers(key);
    DeclareMethod(key, "ImportFromLua", "()", "VOID", 0, &CharacterManager::ImportFromLua_f);
}

void CharacterManager::RegisterPlugins()
{
    RegisterPlugin<CharacterResourceInstance>(this);
    RegisterPlugin<CharacterResource>(this);
}

void CharacterManager::Start()
{
    g_characterManager.Set(this);
    EntityResourceManager::Start();
}

// Goes through the types in ascending order, so where several types share a name the highest one
// writes last and its values stay.
void CharacterManager::ImportFromLua()
{
    ScriptManager* scripts = ScriptManager::Instance();
    for (int32_t type = 0; type < CharacterResource::kTypeCount; ++type) {
        Resource* resource = GetOrCreate(CharacterResource::StaticTypeKey(), CreatureTypeName(type));
        // The cast also gives null for a null resource, so a failed creation and a resource of
        // another class are skipped alike.
        if (!dynamic_cast<CharacterResource*>(resource))
            continue;
        // Without a script manager the resources are still made, but keep the values they have.
        // For type 7 the text is "ImportFromLua(7)", which arrives at
        // CharacterResource::ImportFromLua_f with one argument.
        if (scripts)
            scripts->RunNow(Format("ImportFromLua(%u)", unsigned(type)), resource);
    }
}

SValue CharacterManager::ImportFromLua_f(int, SValue*)
{
    ImportFromLua();
    return SValue();
}

// ---- The resource ------------------------------------------------------------------------------

CharacterResource::CharacterResource()
{
    WeaponBone = EngineString("grip_r");
    ActionData = EngineString("template");
    PostAttachScript = EngineString("");
}

CharacterResource::~CharacterResource()
{
    // These are the four slots filled through HoldReference, each owning one reference while it
    // isn't null. SplatMaterial and SecondaryWeapons are declared without that callback, so
    // nothing is released for them here.
    for (PluginNode* held : {Model, BloodFX, Weapon, Grenade})
        if (held)
            held->Release();
}

void CharacterResource::RegisterMembers(const char* key)
{
    EntityResource::RegisterMembers(key);
    DeclareGroup(key, "Visual");
    DeclareEnum(key, "CreatureType", reinterpret_cast<uint32_t&>(CreatureType), &CharacterResource::SetCreatureTypeCB);
    Declare(key, "ModelVariation", ModelVariation, &CharacterResource::SetModelVariationCB);
    Declare(key, "Model", Model, &CharacterResource::ReferenceCB<&CharacterResource::Model>);
    Declare(key, "BloodFX", BloodFX, &CharacterResource::ReferenceCB<&CharacterResource::BloodFX>);
    Declare(key, "SplatMaterial", SplatMaterial);
    DeclareGroup(key, "Attributes");
    Declare(key, "Health", Health);
    Declare(key, "BodyHeat", BodyHeat, &CharacterResource::SetBodyHeatCB);
    Declare(key, "BodyHeatRecovery", BodyHeatRecovery);
    Declare(key, "Speed", Speed);
    Declare(key, "TurnRate", TurnRate);
    Declare(key, "Weight", Weight);
    Declare(key, "AwarenessRadius", AwarenessRadius);
    Declare(key, "Interactuable", Interactuable);
    Declare(key, "Invulnerable", Invulnerable);
    Declare(key, "UnTargeteable", UnTargeteable);
    Declare(key, "ShowHealth", ShowHealth);
    Declare(key, "UseSpawnerSpawnFx", UseSpawnerSpawnFx);
    DeclareGroup(key, "Ranged Weapons and melee stuff");
    Declare(key, "Weapon", Weapon, &CharacterResource::ReferenceCB<&CharacterResource::Weapon>);
    Declare(key, "WeaponBone", WeaponBone);
    Declare(key, "SecondaryWeapons", SecondaryWeapons);
    Declare(key, "ShootRange", ShootRange);
    Declare(key, "MeleeRange", MeleeRange);
    Declare(key, "MeleeDamage", MeleeDamage);
    DeclareEnum(key, "MeleeDamageType", MeleeDamageType);
    Declare(key, "Grenade", Grenade, &CharacterResource::ReferenceCB<&CharacterResource::Grenade>);
    DeclareGroup(key, "Artificial intelligence and actions");
    DeclareEnum(key, "AIType", AIType, &CharacterResource::SetAITypeCB);
    Declare(key, "PFTargetOffset", PFTargetOffset);
    DeclareGroup(key, "Physics");
    Declare(key, "CharSize", CharSize, &CharacterResource::SetCharSizeCB);
    Declare(key, "ActionData", ActionData);
    Declare(key, "PostAttachScript", PostAttachScript);
    DeclareMethod(key, "ImportFromLua", "(INT)", "VOID", 1, &CharacterResource::ImportFromLua_f);
}

void CharacterResource::ImportFromLua(int32_t creatureType)
{
    // With the default argument of -1 and a CreatureType of 5, type becomes 5; an argument of 12
    // gives 12.
    const int32_t type = creatureType < 0 ? CreatureType : creatureType;
    // The resource's own CreatureType must be in range even when a type is passed: a resource
    // holding 200 refuses a request for 12. This test also keeps type from being negative, since a
    // negative argument has been replaced by CreatureType.
    if (CreatureType < 0 || CreatureType >= kTypeCount || type >= kTypeCount)
        return;
    // Set before the script runs, so that a script reading CreatureType from "this" finds the new
    // type.
    CreatureType = type;
    Rename(CreatureTypeName(type));
    if (ScriptManager* scripts = ScriptManager::Instance())
        scripts->RunNow(Format("SetCreatureValues(%i)", type), this);
}

SValue CharacterResource::ImportFromLua_f(int argc, SValue* argv)
{
    // No argument, or a void one, means the resource's own type, through the default of -1.
    if (argc < 1 || argv[0].IsVoid()) {
        ImportFromLua();
        return SValue();
    }
    // A type outside 0 to 127 is refused rather than taken as "the resource's own".
    const int32_t type = argv[0].ToInt();
    // Only the lower bound is tested here: -3 stops at this line, while 128 is passed on and
    // turned away by the range test in ImportFromLua.
    if (type >= 0)
        ImportFromLua(type);
    return SValue();
}

void CharacterResource::SetCreatureTypeCB(const SValue& value, int)
{
    CreatureType = value.ToEnum(CreatureTypeNames());
}

void CharacterResource::SetModelVariationCB(const SValue& value, int)
{
    ModelVariation = value.ToInt();
}

void CharacterResource::SetBodyHeatCB(const SValue& value, int)
{
    BodyHeat = value.ToFloat();
}

void CharacterResource::SetCharSizeCB(const SValue& value, int)
{
    CharSize = value.ToVector2();
}

void CharacterResource::SetAITypeCB(const SValue& value, int)
{
    AIType = uint32_t(value.ToEnum(Character::kAITypeNames));
}

// Points a slot at a new object and moves the slot's one reference with it. Text is looked up as
// an entity resource; a value that is neither text nor object, or an object that isn't a
// PluginNode, gives null and so empties the slot.
void CharacterResource::HoldReference(PluginNode*& slot, const SValue& value)
{
    PluginNode* object = value.Type() == TYPE_STRING   ? Character::FindEntityResource(value.ToStdString().c_str())
                         : value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject())
                                                       : nullptr;
    // Assigning the object already held leaves its count alone.
    if (object == slot)
        return;
    // The new object is taken before the old one is let go, in case the old one holds the last
    // other reference to it.
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// ---- The instance ------------------------------------------------------------------------------

void CharacterResourceInstance::onAttach(Entity* entity)
{
    EntityResourceInstance::onAttach(entity);
    // Comes after the base attach because ApplyTo needs GetMaster to return the resource; without
    // a master or an entity nothing is copied.
    ApplyTo(entity);
}

void CharacterResourceInstance::ApplyTo(Entity* entity)
{
    if (entity && GetMaster())
        entity->CopyAttributesFrom(GetMaster());
}
