/*
 * Gives the game's characters their exposed attributes, their tests of kind and team, and their
 * entry to and exit from the scene. RegisterMembers names the fields; those that need binding or
 * conversion come back through the CB callbacks, the resource ones by way of BindSlot.
 * OnAddToScene enters the character with the map, the game and the AI manager, then
 * ApplyCreatureValues settles its stats and spawn point. OnRemoveFromScene and OnDie take this
 * down again; m_registered and m_aiController record what is still held, so whichever teardown
 * comes second skips what is already gone.
 */
#include "game/core/Character.h"

#include "engine/physics/PhysicManager.h"
#include "engine/resource/Resource.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/Format.h"
#include "game/ai/AIManager.h"
#include "game/core/Game.h"
#include "game/world/Map.h"

using namespace Tessaly;

namespace {

// Fills the gaps of kCreatureTypeNames so that a name's index is its creature type:
// "Hostage_Minita" sits at 4 and the player types run from 96 to 104.
constexpr const char* kUndefined = "< undefined >";

} // namespace

// clang-format off
const char* const Character::kCreatureTypeNames[] = {
    kUndefined, kUndefined, kUndefined, kUndefined, "Hostage_Minita", "Zombie_Base", "Zombie_Bayonet",
    "Zombie_Evasive", "Zombie_Radioactive", "Zombie_Sergeant", "Zombie_Dictator", "Zombie_General", "Zombie_Chicken",
    "Zombie_Kamikaze", "Zombie_Farmer_Rifle", "Zombie_Farmer_Trident", "Martian_Shield", "Martian_Tank", "Martian_UFO",
    "Zombie_Cart", "Martian_Teleporter", "Trap", "Turret", "Martian_Pod", "Zombie_Astronaut", "Zombie_Coffin",
    "Martian_Crater", "Martian_Rover", "Boss_Mars", kUndefined, "Boss_Cemetery", "Zombieficator", "CommDevice",
    "Boss_Pumpkin", "Boss_Jazzy", "Boss_Fred",
    // 36 to 95
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    "Player_Cuban", "Player_American", "Player_English", "Player_Chinese", "Player_Cuban_Halloween",
    "Player_American_Halloween", "Player_English_Halloween", "Player_Chinese_Halloween", "Player_Santa_Clause",
    // 105 to 128
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    nullptr};
// clang-format on

const char* const Character::kAITypeNames[] = {"None", "Idle", "Melee - Walking", "Melee - Running",
    "Melee - Evading", "Melee - Shield Wielding", "Ranged - Waves", "Ranged - Stay Away", "Ranged - Teleport",
    "Ranged - Shield Wielding", "Ranged - Melee", "Trap", "Wanderer", "Kamikaze", "Hold ground ranged",
    "Hold ground melee", "Turret", "Assist friends", "Scripted", nullptr};

const char* const Character::kDamageTypeNames[] = {"Normal", "Fire", "Freeze", "Electric",
    "Tranquilizer_DEPRECATED", "Bleeding", "Radioactive", nullptr};

Character::Character()
{
    WeaponBone.Reserve(32);
    WeaponBone = EngineString("grip_r");
}

Character::~Character()
{
    for (Attachment& attachment : m_attachments)
        attachment.entity->Release();
    // OnDie may already have released a child and nulled its entity, hence the test.
    for (Child& child : m_children)
        if (child.entity)
            child.entity->Release();
}

// The callbacks hand these same names to BindSlot, which looks the attribute up by name, so a
// renamed resource attribute must change in its callback too.
void Character::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "Visual");
    // CreatureType is signed while the enum declaration works on a uint32_t reference; C++ allows
    // a signed integer to be accessed through its unsigned counterpart.
    DeclareEnum(key, "CreatureType", reinterpret_cast<uint32_t&>(CreatureType), &Character::SetCreatureTypeCB);
    Declare(key, "ModelVariation", ModelVariation);
    Declare(key, "Model", Model, &Character::SetModelCB);
    Declare(key, "BloodFX", BloodFX, &Character::SetBloodFXCB);
    Declare(key, "SplatMaterial", SplatMaterial);
    Declare(key, "CharacterTemplate", CharacterTemplate);
    DeclareGroup(key, "Attributes");
    Declare(key, "TeamID", TeamID);
    Declare(key, "Stage", Stage);
    Declare(key, "Health", Health);
    Declare(key, "BodyHeat", BodyHeat);
    Declare(key, "BodyHeatRecovery", BodyHeatRecovery);
    Declare(key, "Speed", Speed);
    Declare(key, "TurnRate", TurnRate);
    Declare(key, "Weight", Weight);
    Declare(key, "AwarenessRadius", AwarenessRadius);
    Declare(key, "DamageTypeFactors", DamageTypeFactors);
    Declare(key, "Interactuable", Interactuable);
    Declare(key, "Invulnerable", Invulnerable);
    Declare(key, "UnTargeteable", UnTargeteable);
    Declare(key, "ShowHealth", ShowHealth);
    Declare(key, "UseSpawnerSpawnFx", UseSpawnerSpawnFx);
    Declare(key, "Saveable", Saveable);
    DeclareGroup(key, "Ranged Weapons and melee stuff");
    Declare(key, "Weapon", Weapon);
    Declare(key, "WeaponModel", WeaponModel, &Character::SetWeaponModelCB);
    Declare(key, "WeaponBone", WeaponBone);
    Declare(key, "SecondaryWeapons", SecondaryWeapons);
    Declare(key, "SecondaryWeaponModels", SecondaryWeaponModels, &Character::SetSecondaryWeaponModelsCB);
    Declare(key, "ShootRange", ShootRange);
    Declare(key, "MeleeRange", MeleeRange);
    Declare(key, "MeleeDamage", MeleeDamage);
    DeclareEnum(key, "MeleeDamageType", MeleeDamageType, &Character::SetMeleeDamageTypeCB);
    Declare(key, "Grenade", Grenade);
    DeclareGroup(key, "Artificial intelligence and actions");
    DeclareEnum(key, "AIType", AIType, &Character::SetAITypeCB);
    Declare(key, "PFTargetOffset", PFTargetOffset);
    DeclareGroup(key, "Physics");
    Declare(key, "CharSize", CharSize, &Character::SetCharSizeCB);
    Declare(key, "PhysicBody", PhysicBody, &Character::SetPhysicBodyCB);
    Declare(key, "PhysicBodyAux", PhysicBodyAux, &Character::SetPhysicBodyAuxCB);
    DeclareGroup(key, "Misc res");
    Declare(key, "MiscRes", MiscRes, &Character::SetMiscResCB);
}

// ---- Tests of kind and team --------------------------------------------------------------------

bool Character::IsPlayerCreatureType() const
{
    return CreatureType >= kFirstPlayerCreature && CreatureType <= kLastPlayerCreature;
}

bool Character::IsPlayerOrHostage() const
{
    return CreatureType == kHostageType || IsPlayerCreatureType();
}

bool Character::IsSameTeam(const Character* other) const
{
    if (other)
        return TeamID == other->TeamID;
    // With no one to compare against, a player creature counts as being on the other team and
    // anything else as being on the same one.
    return !IsPlayerCreatureType();
}

// Two types are hostile when exactly one is a player type and neither is the hostage: 5 and 96
// give true, 5 and 16 false (no player), 4 and 96 false (hostage). TeamID plays no part, unlike in
// IsSameTeam.
bool Character::AreCreatureTypesHostile(int32_t a, int32_t b)
{
    if (a == kHostageType || b == kHostageType)
        return false;
    const bool aPlayer = a >= kFirstPlayerCreature && a <= kLastPlayerCreature;
    const bool bPlayer = b >= kFirstPlayerCreature && b <= kLastPlayerCreature;
    return aPlayer != bPlayer;
}

// Mode 0 admits targets of another team, 1 any target, 2 those of the same team; other modes admit
// none, and neither does a null target. A null source is accepted: through IsSameTeam, mode 0 then
// admits only player creatures and mode 2 only the rest.
bool Character::IsTargetAllowed(const Character* source, int32_t mode, const Character* target)
{
    if (!target)
        return false;
    switch (mode) {
    case 1:
        return true;
    case 0:
        return !target->IsSameTeam(source);
    case 2:
        return target->IsSameTeam(source);
    default:
        return false;
    }
}

// The tests run by precedence: the game's SaveCharacters overrides everything, then having a
// spawner rules saving out, and only then does the character's own Saveable decide.
bool Character::IsSaveable() const
{
    Game* game = Game::Instance();
    if (game && game->SaveCharacters)
        return true;
    if (m_spawner)
        return false;
    return Saveable;
}

// ---- Life cycle --------------------------------------------------------------------------------

void Character::OnAddToScene()
{
    SetActivationType(ACTIVATION_ALWAYS);
    UnloadTime = 0.0f;
    // The flag pairs one AddRef with one Release in OnRemoveFromScene. Entering the scene again
    // without leaving it takes no second reference and makes no second map entry.
    if (!m_registered) {
        Map::RegisterGameActor(this);
        AddRef();
        m_registered = true;
    }
    GameActor::OnAddToScene();
    if (Game* game = Game::Instance()) {
        if (!IsPlayerCreatureType())
            game->RegisterActiveEnemy(this);
        game->RegisterCharacter(this);
    }
    // Must come before ApplyCreatureValues, which sets the controller up for AIType and skips that
    // step while m_aiController is null.
    m_aiController = AIManager::RegisterCharacter(this);
    ApplyCreatureValues();
    // These types get no default body. By kCreatureTypeNames, 26 is "Martian_Crater", 31
    // "Zombieficator" and 32 "CommDevice".
    const bool bodiless = CreatureType == kHostageType || CreatureType == kTurretType || CreatureType == 26 ||
                          CreatureType == 31 || CreatureType == 32;
    // A body that is already bound is kept. Otherwise the "Player" resource is set through the
    // attribute instead of the field, as SetPhysicBodyCB does the binding; if the manager or the
    // resource is missing, PhysicBody stays null.
    if (!PhysicBody && !bodiless)
        if (PhysicManager* physics = PhysicManager::Instance())
            if (Resource* body = physics->FindResource("Player"))
                SetAttributeValue(SValue(static_cast<Scriptable*>(body)), this, "PhysicBody", 0);
    SetCalculateBoundingBox(true);
    SetBoundingBoxType(BOX_MANUAL);
}

void Character::ApplyCreatureValues()
{
    // The script supplies the stats of a creature that is not Saveable; type 5 runs
    // "SetCreatureValues(5)" on this character. A Saveable one keeps the values it already holds.
    if (!Saveable)
        if (IScriptRunner* runner = GetScriptRunner())
            runner->RunTextFor(Format("SetCreatureValues(%i)", CreatureType), this);
    // Tested after the script, which may have changed AIType. A controller already of the right
    // type is left alone.
    if (m_aiController && m_aiController->type != int32_t(AIType))
        m_aiController->Setup(int32_t(AIType), CreatureType);
    // No spawner or survival director exists yet: the spawn point is the character's own place.
    if (m_spawner)
        m_spawnPoint = {m_spawner->Pos.x, m_spawner->Pos.z};
    else
        m_spawnPoint = {Pos.x, Pos.z};
    RebuildForward();
    // Health and BodyHeat become the reference values here, so this has to follow the script;
    // taken earlier, they would miss what it sets.
    m_maxHealth = Health;
    m_baseBodyHeat = BodyHeat;
    m_age = 0;
}

// Takes the x and z parts of the local z axis turned by Rot, which must be a unit quaternion. No
// rotation (0, 0, 0, 1) gives (0, 1); a quarter turn about y, with y and w about 0.707, gives (1,
// 0).
void Character::RebuildForward()
{
    const Quaternion& q = Rot;
    m_forward = {2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

void Character::OnRemoveFromScene()
{
    StopAttachments(1.0f);
    // Gives back the map entry and the reference taken in OnAddToScene; the flag is cleared before
    // Release so that neither can be given back twice.
    if (m_registered) {
        Map::UnregisterGameActor(this);
        m_registered = false;
        Release();
    }
    // OnDie does the same unregistering. Whichever runs first nulls the pointer, and the other
    // then passes over it.
    if (m_aiController) {
        AIManager::UnregisterCharacter(this);
        m_aiController = nullptr;
    }
    // A spawner would be told of its creature's end here; none exist yet.
    m_spawner = nullptr;
    GameActor::OnRemoveFromScene();
    if (Game* game = Game::Instance()) {
        if (!IsPlayerCreatureType())
            game->UnregisterActiveEnemy(this);
        game->UnregisterCharacter(this);
    }
}

void Character::OnDie()
{
    StopAttachments(1.0f);
    SceneManager* scenes = SceneManager::Instance();
    for (Child& child : m_children) {
        if (child.entity) {
            if (scenes)
                scenes->Remove(child.entity);
            // Drops the reference this character holds on the child, after the scene has let go of
            // it. The null that follows keeps the destructor from releasing it again.
            child.entity->Release();
            child.entity = nullptr;
        }
        child.name = EngineString();
    }
    if (scenes)
        scenes->Remove(this);
    if (m_aiController) {
        AIManager::UnregisterCharacter(this);
        m_aiController = nullptr;
    }
}

void Character::ReloadScripts()
{
    // Killing needs the death routine of the hits; until then a spawned creature only loses its
    // health and its spawner.
    if (!m_spawner)
        return;
    Health = 0.0f;
    m_spawner = nullptr;
}

// ---- Attribute callbacks -----------------------------------------------------------------------

void Character::BindSlot(PluginNode*& slot, const char* attribute, const SValue& value, int index)
{
    // A value that is no object, or an object that is no PluginNode, becomes null and is passed on
    // as such to SetResource. The index tells which element of an array attribute is meant.
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    SetResource(&slot, object, FindAttribute(this, attribute), index);
}

void Character::SetModelCB(const SValue& value, int index)
{
    BindSlot(Model, "Model", value, index);
}

void Character::SetBloodFXCB(const SValue& value, int index)
{
    BindSlot(BloodFX, "BloodFX", value, index);
}

void Character::SetWeaponModelCB(const SValue& value, int index)
{
    BindSlot(WeaponModel, "WeaponModel", value, index);
}

void Character::SetSecondaryWeaponModelsCB(const SValue& value, int index)
{
    // The index picks an array element, so one outside 0 to kSecondaryWeapons - 1 is dropped
    // before it can reach past the array.
    if (index >= 0 && index < kSecondaryWeapons)
        BindSlot(SecondaryWeaponModels[index], "SecondaryWeaponModels", value, index);
}

void Character::SetMiscResCB(const SValue& value, int index)
{
    if (index >= 0 && index < kMiscResources)
        BindSlot(MiscRes[index], "MiscRes", value, index);
}

void Character::SetPhysicBodyAuxCB(const SValue& value, int index)
{
    BindSlot(PhysicBodyAux, "PhysicBodyAux", value, index);
}

void Character::SetCreatureTypeCB(const SValue& value, int)
{
    CreatureType = value.ToEnum(kCreatureTypeNames);
}

void Character::SetAITypeCB(const SValue& value, int)
{
    AIType = uint32_t(value.ToEnum(kAITypeNames));
    // Before the character enters the scene there is no controller, and only AIType is stored;
    // ApplyCreatureValues makes up for the setup later.
    if (m_aiController && m_aiController->type != int32_t(AIType))
        m_aiController->Setup(int32_t(AIType), CreatureType);
}

void Character::SetMeleeDamageTypeCB(const SValue& value, int)
{
    MeleeDamageType = uint32_t(value.ToEnum(kDamageTypeNames));
}

void Character::SetCharSizeCB(const SValue& value, int)
{
    CharSize = value.ToVector2();
}

void Character::SetPhysicBodyCB(const SValue& value, int index)
{
    BindSlot(PhysicBody, "PhysicBody", value, index);
}
