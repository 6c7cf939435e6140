/*
 * Ties a character to its scene, spawner, AI controller, physics body and scripts. RegisterMembers
 * exposes the attributes and script methods; writes to many attributes land in the Set...CB
 * callbacks, which check the value and bind the resource. Entering the scene registers the
 * character with the map, game and AI, then ApplyCreatureValues runs the scripts that tune it, and
 * only afterwards are the maximum health and a default body settled. Leaving undoes those
 * registrations. Kill, OnDie, scene removal and the destructor overlap, so the Leave... helpers
 * clear their pointer and do nothing when called again.
 */
#include "game/characters/Character.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/physics/PhysicCharacter.h"
#include "engine/physics/PhysicManager.h"
#include "engine/render/Material.h"
#include "engine/resource/Resource.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/text/Format.h"
#include "game/actions/ActionIds.h"
#include "game/actions/ActionWords.h"
#include "game/ai/AIController.h"
#include "game/ai/AIManager.h"
#include "game/characters/CreatureTypes.h"
#include "game/combat/Weapon.h"
#include "game/combat/WeaponInstance.h"
#include "game/mapobjects/CreatureSpawner.h"
#include "game/mapobjects/SurvivalSystem.h"
#include "game/render/EffectEntity.h"
#include "game/session/Game.h"
#include "game/world/Map.h"

#include <cmath>
#include <cstring>

using namespace Tessaly;

// SetAITypeCB passes this table to ToEnum without a length, so the closing null marks its end. The
// result is stored as AIType, so moving or removing an entry changes what a stored number means.
const char* const Character::kAITypeNames[] = {"None", "Idle", "Melee - Walking", "Melee - Running",
    "Melee - Evading", "Melee - Shield Wielding", "Ranged - Waves", "Ranged - Stay Away", "Ranged - Teleport",
    "Ranged - Shield Wielding", "Ranged - Melee", "Trap", "Wanderer", "Kamikaze", "Hold ground ranged",
    "Hold ground melee", "Turret", "Assist friends", "Scripted", nullptr};

// The deprecated entry holds its place in the numbering: without it "Bleeding" would move from
// position 5 to 4 and "Radioactive" from 6 to 5.
const char* const Character::kDamageTypeNames[] = {"Normal", "Fire", "Freeze", "Electric",
    "Tranquilizer_DEPRECATED", "Bleeding", "Radioactive", nullptr};

Character::Character()
{
    WeaponBone.Reserve(32);
    WeaponBone = EngineString("grip_r");
}

Character::~Character()
{
    // A creature freed without leaving a scene (dropped before it entered) still leaves its spawner.
    LeaveSpawner();
    RemoveHealthBar();
    for (Attachment& attachment : m_attachments)
        attachment.entity->Release();
    // A child slot may be empty, hence the test, which the attachments do not need because each
    // holds an entity.
    for (Child& child : m_children)
        if (child.entity)
            child.entity->Release();
    for (PluginNode* kept : {m_keptBody, m_keptBodyAux})
        if (kept)
            kept->Release();
}

// The name strings are also used as keys elsewhere: BindSlot and the callbacks find their
// attribute by them, and OnAddToScene sets "PhysicBody" by name. Renaming one here means renaming
// it there too.
void Character::RegisterMembers(const char* key)
{
    GameActor::RegisterMembers(key);
    DeclareGroup(key, "Visual");
    DeclareEnum(key, "CreatureType", reinterpret_cast<uint32_t&>(CreatureType), &Character::SetCreatureTypeCB);
    Declare(key, "ModelVariation", ModelVariation, &Character::SetModelVariationCB);
    Declare(key, "Model", Model, &Character::SetModelCB);
    Declare(key, "BloodFX", BloodFX, &Character::SetBloodFXCB);
    Declare(key, "SplatMaterial", SplatMaterial);
    Declare(key, "CharacterTemplate", CharacterTemplate, &Character::SetCharacterTemplateCB);
    DeclareGroup(key, "Attributes");
    Declare(key, "TeamID", TeamID);
    Declare(key, "Stage", Stage);
    Declare(key, "Health", Health);
    Declare(key, "BodyHeat", BodyHeat, &Character::SetBodyHeatCB);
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
    Declare(key, "Weapon", Weapon, &Character::SetWeaponCB);
    Declare(key, "WeaponModel", WeaponModel, &Character::SetWeaponModelCB);
    Declare(key, "WeaponBone", WeaponBone);
    Declare(key, "SecondaryWeapons", SecondaryWeapons, &Character::SetSecondaryWeaponsCB);
    Declare(key, "SecondaryWeaponModels", SecondaryWeaponModels, &Character::SetSecondaryWeaponModelsCB);
    Declare(key, "ShootRange", ShootRange);
    Declare(key, "MeleeRange", MeleeRange);
    Declare(key, "MeleeDamage", MeleeDamage);
    DeclareEnum(key, "MeleeDamageType", MeleeDamageType, &Character::SetMeleeDamageTypeCB);
    Declare(key, "Grenade", Grenade, &Character::SetGrenadeCB);
    DeclareGroup(key, "Artificial intelligence and actions");
    DeclareEnum(key, "AIType", AIType, &Character::SetAITypeCB);
    Declare(key, "PFTargetOffset", PFTargetOffset);
    DeclareGroup(key, "Physics");
    Declare(key, "CharSize", CharSize, &Character::SetCharSizeCB);
    Declare(key, "PhysicBody", PhysicBody, &Character::SetPhysicBodyCB);
    Declare(key, "PhysicBodyAux", PhysicBodyAux, &Character::SetPhysicBodyAuxCB);
    DeclareGroup(key, "Misc res");
    Declare(key, "MiscRes", MiscRes, &Character::SetMiscResCB);
    DeclareMethod(key, "SetHealth", "(FLOAT, FLOAT)", "VOID", 2, &Character::SetHealth_f);
    DeclareMethod(key, "SetChild", "(INT,OBJECT)", "VOID", 2, &Character::SetChild_f);
    DeclareMethod(key, "GetSpawner", "()", "OBJECT", 0, &Character::GetSpawner_f);
    DeclareMethod(key, "GetAI", "()", "OBJECT", 0, &Character::GetAI_f);
    DeclareMethod(key, "Kill", "()", "VOID", 0, &Character::Kill_f);
    DeclareMethod(key, "Damage", "(FLOAT)", "FLOAT", 1, &Character::Damage_f);
    DeclareMethod(key, "RunAction", "(INT,FLOAT,FLOAT,FLOAT,FLOAT)", "VOID", 5, &Character::RunAction_f);
    DeclareMethod(key, "RunActionInt", "(INT,INT,INT,INT,INT)", "VOID", 5, &Character::RunActionInt_f);
    DeclareMethod(key, "StopAction", "(INT)", "VOID", 1, &Character::StopAction_f);
    DeclareMethod(key, "IsActionRunning", "(INT)", "BOOL", 1, &Character::IsActionRunning_f);
    DeclareMethod(key, "DropWeapon", "()", "VOID", 0, &Character::DropWeapon_f);
    DeclareMethod(key, "AddFX", "(OBJECT, STRING, VECTOR3, QUATERNION, BOOL)", "OBJECT", 5, &Character::AddFX_f);
    DeclareMethod(key, "HasFX", "(OBJECT)", "BOOL", 1, &Character::HasFX_f);
    DeclareMethod(key, "KillFX", "(OBJECT,FLOAT)", "VOID", 2, &Character::KillFX_f);
    DeclareMethod(key, "ShootUltra", "(OBJECT)", "VOID", 3, &Character::ShootUltra_f);
    DeclareMethod(key, "Size", "(VECTOR2)", "VOID", 1, &Character::Size_f);
    DeclareMethod(key, "ModelOffsetZ", "(FLOAT)", "VOID", 1, &Character::ModelOffsetZ_f);
    DeclareMethod(key, "ModelOffsetX", "(FLOAT)", "VOID", 1, &Character::ModelOffsetX_f);
    DeclareMethod(key, "GetYaw", "()", "FLOAT", 0, &Character::GetYaw_f);
    DeclareMethod(key, "GetForward", "()", "VECTOR2", 0, &Character::GetForward_f);
    DeclareMethod(key, "GetStuckTime", "()", "FLOAT", 0, &Character::GetStuckTime_f);
    DeclareMethod(key, "GetHealthPercentual", "()", "FLOAT", 0, &Character::GetHealthPercentual_f);
    DeclareMethod(key, "GetBoneTransform", "(STRING)", "STRUCT", 1, &Character::GetBoneTransform_f);
    DeclareMethod(key, "SetAlphaFactor", "()", "VOID", 1, &Character::SetAlphaFactor_f);
    DeclareMethod(key, "IsLocalPlayer", "()", "BOOL", 0, &Character::IsLocalPlayer_f);
    DeclareMethod(key, "HideWeapon", "()", "VOID", 0, &Character::HideWeapon_f);
    DeclareMethod(key, "ShowWeapon", "()", "VOID", 0, &Character::ShowWeapon_f);
    DeclareMethod(key, "PlayAnim", "(INT,INT,FLOAT,FLOAT)", "VOID", 4, &Character::PlayAnim_f);
    DeclareMethod(key, "PlayAnimLoop", "(INT,INT,FLOAT,FLOAT)", "VOID", 4, &Character::PlayAnimLoop_f);
    DeclareMethod(key, "BlendAnim", "(INT,INT,FLOAT,FLOAT,FLOAT)", "VOID", 5, &Character::BlendAnim_f);
    DeclareMethod(key, "BlendAnimLoop", "(INT,INT,FLOAT,FLOAT,FLOAT)", "VOID", 5, &Character::BlendAnimLoop_f);
    DeclareMethod(key, "StopAnim", "(INT,INT,FLOAT,FLOAT)", "VOID", 4, &Character::StopAnim_f);
    DeclareMethod(key, "StopAnimChannel", "(INT,FLOAT,FLOAT)", "VOID", 3, &Character::StopAnimChannel_f);
    DeclareMethod(key, "StopAllAnims", "(FLOAT,FLOAT)", "VOID", 2, &Character::StopAllAnims_f);
    DeclareMethod(key, "Play3D", "(STRING)", "VOID", 1, &Character::Play3D_f);
}

// ---- Tests of kind and team --------------------------------------------------------------------

bool Character::IsPlayerCreatureType(int32_t creatureType)
{
    // Both ends of the range count as players.
    return creatureType >= kFirstPlayerCreature && creatureType <= kLastPlayerCreature;
}

bool Character::IsPlayerOrHostage() const
{
    return CreatureType == kHostageType || IsPlayerCreatureType();
}

// Compares TeamID when there is another character. With null, a player type answers false and any
// other type true, so a missing partner is treated as being on the creatures' side.
bool Character::IsSameTeam(const Character* other) const
{
    if (other)
        return TeamID == other->TeamID;
    return !IsPlayerCreatureType();
}

// Goes by creature type and ignores TeamID: two players or two creatures are not hostile, a player
// and a creature are, and a hostage is hostile to nobody.
bool Character::AreCreatureTypesHostile(int32_t a, int32_t b)
{
    if (a == kHostageType || b == kHostageType)
        return false;
    return IsPlayerCreatureType(a) != IsPlayerCreatureType(b);
}

// Mode 0 accepts the other team, 1 anyone, 2 the same team, and an unknown mode refuses. The
// question is put to the target, so a null source works: in mode 0 it can then hit a player type
// but not a creature, and in mode 2 the reverse.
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

// The order of the tests decides: a player is refused before anything else, then the game's
// SaveCharacters overrides both the spawner test and the character's own flag. Without it a
// character still tied to a spawner is not saved, whatever its Saveable says.
bool Character::IsSaveable() const
{
    if (IsPlayer())
        return false;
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
    // The map registration comes with a reference on the character. The flag keeps a second entry
    // from taking another one, since OnRemoveFromScene gives back just one.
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
    // The controller must be known before ApplyCreatureValues, which sets it up for the AI type
    // the scripts leave.
    if (AIManager* ai = AIManager::Instance())
        if (AIController* controller = ai->RegisterCharacter(this))
            m_aiController = controller;
    // The scripts run by the next call can request actions through RunAction, so the action set
    // needs its owner first.
    m_actionSet.SetOwner(this);
    ApplyCreatureValues();
    const bool bodiless = CreatureType == kHostageType || CreatureType == kTurretType || CreatureType == 26 ||
                          CreatureType == 31 || CreatureType == 32;
    // Tested after the scripts, so a body they bound is kept and one is looked up only for a
    // character still without it. Setting it through the attribute brings in SetPhysicBodyCB,
    // which also gives the body the CharSize the scripts chose.
    if (!PhysicBody && !bodiless)
        if (PhysicManager* physics = PhysicManager::Instance())
            if (Resource* body = physics->FindResource("Player"))
                SetAttributeValue(SValue(static_cast<Scriptable*>(body)), this, "PhysicBody", 0);
    SetCalculateBoundingBox(true);
    SetBoundingBoxType(BOX_MANUAL);
}

namespace {

// The spawner's "LocalScript": the text a script gave `spawner._L.LocalScript`, else the one in its
// Locals struct (where the objective rules put theirs); empty when neither is text.
std::string SpawnerLocalScript(IScriptRunner& runner, CreatureSpawner& spawner)
{
    // A text written by a script wins even when it is empty: the Locals struct is then not
    // consulted and no local script runs.
    const SValue written = runner.ReadLocal(&spawner, "LocalScript");
    if (written.Type() == TYPE_STRING)
        return written.ToStdString();
    const SValue* local = spawner.GetLocals().Get("LocalScript");
    return local && local->Type() == TYPE_STRING ? local->ToStdString() : std::string();
}

} // namespace

// Runs the value scripts from general to specific, so that a later one overrides an earlier one,
// and then records the results as this character's starting state.
void Character::ApplyCreatureValues()
{
    // A character with Saveable set keeps the attributes it already has. For the others the type
    // number goes into the call, so type 26 runs "SetCreatureValues(26)".
    if (!Saveable)
        if (IScriptRunner* runner = GetScriptRunner())
            runner->RunTextFor(Format("SetCreatureValues(%i)", CreatureType), this);
    // If the script changed AIType through its attribute, SetAITypeCB has already set the
    // controller up; comparing with the last type avoids doing it twice.
    if (m_aiController && m_aiController->GetLastAIType() != int32_t(AIType))
        m_aiController->Setup(int32_t(AIType), CreatureType);
    // The spawner's own SpawnScript runs before its LocalScript, so the local text has the last
    // word on any attribute both of them set.
    if (m_spawner) {
        if (IScriptRunner* runner = GetScriptRunner()) {
            if (m_spawner->SpawnScript.c_str()[0] != '\0')
                runner->RunTextFor(m_spawner->SpawnScript.c_str(), this);
            const std::string local = SpawnerLocalScript(*runner, *m_spawner);
            if (!local.empty())
                runner->RunTextFor(local.c_str(), this);
        }
        // A spawned creature's spawn point is where the spawner stands, even if a script has moved
        // the creature itself.
        m_spawnPoint = {m_spawner->Pos.x, m_spawner->Pos.z};
    } else {
        // Wave modifiers reach only survival creatures without a spawner, and come before the
        // health is recorded below so that they count toward the maximum.
        if (SurvivalSystem* survival = SurvivalSystem::Instance(); survival && m_survivalCreature)
            survival->ApplyWaveModifiers(*this);
        m_spawnPoint = {Pos.x, Pos.z};
    }
    RebuildForward();
    // Taken last on purpose: if the scripts raise Health from 100 to 250, the maximum is 250.
    // Recording it earlier would leave the creature above its own maximum.
    m_maxHealth = Health;
    m_baseBodyHeat = BodyHeat;
    m_age = 0;
}

// Stores the facing along with the rotation it was computed from; RotationChanged compares against
// that copy to tell whether the facing is out of date.
void Character::RebuildForward()
{
    m_forward = Facing();
    m_forwardRotation = Rot;
}

// The x and z parts of the local Z axis after rotation, for a unit quaternion. No rotation gives
// (0, 1); a quarter turn about Y, with y and w both about 0.707, gives (1, 0). When the body is
// pitched the result is shorter than 1, as the vertical part is left out.
Vector2 Character::Facing() const
{
    const Quaternion& q = Rot;
    return {2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

// A rotation still pending counts as changed. Otherwise the components are compared exactly, with
// no tolerance, so even a tiny turn is noticed.
bool Character::RotationChanged() const
{
    const Quaternion& q = Rot;
    const Quaternion& built = m_forwardRotation;
    return (m_pendingChanges & CHANGE_ROTATION) != 0 || q.x != built.x || q.y != built.y || q.z != built.z ||
           q.w != built.w;
}

void Character::OnRemoveFromScene()
{
    RemoveHealthBar();
    m_actionSet.Reset();
    StopAttachments(1.0f);
    // Gives back the reference taken in OnAddToScene, once. The rest of the method still uses the
    // character, so whoever removes it must hold a reference of their own.
    if (m_registered) {
        Map::UnregisterGameActor(this);
        m_registered = false;
        Release();
    }
    LeaveAI();
    LeaveSpawner();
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
    ClearChildren();
    if (SceneManager* scenes = SceneManager::Instance())
        scenes->Remove(this);
    // Does nothing if OnRemoveFromScene has already left the AI.
    LeaveAI();
}

// The pointer is cleared even when the manager is gone, so that GetAI answers void from then on
// and a second call returns at once.
void Character::LeaveAI()
{
    if (!m_aiController)
        return;
    if (AIManager* ai = AIManager::Instance())
        ai->UnregisterCharacter(this);
    m_aiController = nullptr;
}

SValue Character::GetAI_f(int, SValue*)
{
    return m_aiController ? SValue(static_cast<Scriptable*>(m_aiController)) : SValue();
}

namespace {

// The request words of a script's RunAction values (`count` of them after the id), or false for
// a request without words.
bool ScriptActionWords(int count, const SValue* values, bool floats, uint32_t (&words)[2])
{
    // Numbers are truncated toward zero.
    auto integer = [&](int index) {
        // A value the script left out counts as 0, so three values fill the fourth half with 0.
        if (index >= count)
            return 0;
        return floats ? int32_t(values[index].ToFloat()) : int32_t(values[index].ToInt());
    };
    // Three or four values are cut to integers and share the two words as halves, even for
    // RunAction, so 1.9, 2, 3 becomes the halves 1, 2 and 3, 0. With one or two values each has a
    // whole word to itself, and a float keeps its fraction.
    if (count >= 3) {
        words[0] = Actions::PackHalves(integer(0), integer(1));
        words[1] = Actions::PackHalves(integer(2), integer(3));
    } else if (count >= 1) {
        for (int index = 0; index < 2; ++index)
            words[index] = index >= count ? 0
                           : floats        ? Actions::FloatWord(values[index].ToFloat())
                                           : uint32_t(integer(index));
    } else {
        return false;
    }
    return true;
}

} // namespace

SValue Character::RunAction_f(int argc, SValue* argv)
{
    RequestScriptAction(argc, argv, true);
    return SValue();
}

SValue Character::RunActionInt_f(int argc, SValue* argv)
{
    RequestScriptAction(argc, argv, false);
    return SValue();
}

// Shared by RunAction and RunActionInt, which differ only in whether the values are read as
// floats. The first argument is the action id and the rest are its values.
void Character::RequestScriptAction(int argc, SValue* argv, bool floats)
{
    if (argc < 1)
        return;
    uint32_t words[2] = {};
    const bool withWords = ScriptActionWords(argc - 1, argv + 1, floats, words);
    // Null tells the action set that the script gave no values, which is not the same as giving
    // zeros.
    m_actionSet.Request(int32_t(argv[0].ToInt()), withWords ? words : nullptr);
}

// Only a character still tied to a spawner is killed; one placed in the level stays as it is.
void Character::ReloadScripts()
{
    if (m_spawner)
        Kill();
}

// The spawner is told before the body goes and before Die runs. As that also clears m_spawner, the
// later removal from the scene does not report the same death again.
void Character::Kill()
{
    if (m_dead)
        return;
    Health = 0.0f;
    LeaveSpawner();
    // A void value unbinds the body, which also moves the position by the model offset.
    SetPhysicBodyCB(SValue(), 0);
    m_actionSet.Reset();
    Die(true, false, false);
}

SValue Character::Kill_f(int, SValue*)
{
    Kill();
    return SValue();
}

SValue Character::GetSpawner_f(int, SValue*)
{
    return m_spawner ? SValue(static_cast<Scriptable*>(m_spawner)) : SValue();
}

// The pointer is cleared before the spawner is called, so if its handling leads back here the
// second call finds null. Each creature is thus reported once, whether it was killed, removed or
// freed.
void Character::LeaveSpawner()
{
    CreatureSpawner* spawner = m_spawner;
    m_spawner = nullptr;
    if (spawner)
        spawner->OnCreatureDied(this);
}

// ---- Attribute callbacks -----------------------------------------------------------------------

PluginNode* Character::FindEntityResource(const char* name)
{
    // Searches only the managers of entity resources and takes the first match, so with the same
    // name in two of them the order of StartedManagers decides.
    for (ResourceManager* manager : ResourceManager::StartedManagers())
        if (dynamic_cast<EntityResourceManager*>(manager))
            if (Resource* resource = manager->FindResource(name))
                return resource;
    return nullptr;
}

// True for a resource whose instances are skin models, judged by the type key, so no instance has
// to be created to find out.
bool Character::IsSkinModelMaster(PluginNode* object)
{
    auto* master = dynamic_cast<Resource*>(object);
    return master && std::strcmp(master->GetInstanceTypeKey(), SkinModelInstance::StaticTypeKey()) == 0;
}

// Any value that is not a plugin node object, void included, ends up as null and empties the slot.
void Character::BindSlot(PluginNode*& slot, const char* attribute, const SValue& value, int index)
{
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    SetResource(&slot, object, FindAttribute(this, attribute), index);
}

// The model may be given as a name or as an object. An unknown name or any other kind of value
// clears the current model.
void Character::SetModelCB(const SValue& value, int index)
{
    PluginNode* model = value.Type() == TYPE_STRING ? FindEntityResource(value.ToStdString().c_str())
                        : value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject())
                                                      : nullptr;
    // Something that is neither a skin model nor a master of one is turned into null, so the old
    // model is removed and not kept.
    if (model && !dynamic_cast<SkinModelInstance*>(model) && !IsSkinModelMaster(model))
        model = nullptr;
    SetResource(&Model, model, FindAttribute(this, "Model"), index);
    OnModelChanged(true);
}

void Character::SetBloodFXCB(const SValue& value, int index)
{
    BindSlot(BloodFX, "BloodFX", value, index);
}

void Character::SetWeaponModelCB(const SValue& value, int index)
{
    BindSlot(WeaponModel, "WeaponModel", value, index);
}

void Character::SetWeaponCB(const SValue& value, int index)
{
    SetWeaponValue(value, index);
}

void Character::SetWeaponValue(const SValue& value, int index)
{
    // The leading :: is needed because the member Weapon hides the class of the same name.
    auto* weapon = value.Type() == TYPE_OBJECT ? dynamic_cast<::Weapon*>(value.GetObject()) : nullptr;
    if (!weapon) {
        BindSlot(Weapon, "Weapon", SValue(), index);
        return;
    }
    // Setting the weapon already held keeps the current instance, together with whatever state it
    // carries; a rebind would replace it.
    if (!HoldsWeapon(*weapon))
        BindWeapon(*weapon, index);
    OnModelChanged(false);
}

// The slot holds an instance, so the comparison is with the weapon the instance was made from and
// not with the slot itself.
bool Character::HoldsWeapon(const ::Weapon& weapon) const
{
    const auto* instance = dynamic_cast<const WeaponInstance*>(Weapon);
    return instance && instance->GetWeapon() == &weapon;
}

void Character::BindWeapon(::Weapon& weapon, int index)
{
    // A weapon hidden before the change stays hidden.
    float alpha = 1.0f;
    // Read before the bind, while WeaponModel is still the old weapon's. Without a model or
    // material the alpha stays 1 and the new weapon is shown.
    if (auto* model = dynamic_cast<SkinModelInstance*>(WeaponModel))
        if (const MaterialInstance* material = model->GetMaterialInstance())
            alpha = material->Alpha;
    BindSlot(Weapon, "Weapon", SValue(static_cast<Scriptable*>(&weapon)), index);
    if (Weapon && alpha < kHiddenWeaponAlpha)
        HideWeapon();
}

SValue Character::DropWeapon_f(int, SValue*)
{
    DropWeapon();
    return SValue();
}

SValue Character::AddFX_f(int argc, SValue* argv)
{
    if (argc < 1)
        return SValue();
    auto* effectTemplate = dynamic_cast<PluginNode*>(argv[0].GetObject());
    const std::string bone = argc > 1 ? argv[1].ToStdString() : std::string();
    const Vector3 offset = argc > 2 ? argv[2].ToVector3() : Vector3{0.0f, 0.0f, 0.0f};
    const Quaternion rotation = argc > 3 ? argv[3].ToQuaternion() : Quaternion::Identity;
    // The bone test is on unless the script passes a fifth argument that is false; a void one
    // counts as left out.
    const bool testBone = argc < 5 || argv[4].IsVoid() || argv[4].ToBool();
    EffectEntity* effect = AddFX(effectTemplate, bone.c_str(), offset, rotation, testBone);
    return effect ? SValue(static_cast<Scriptable*>(effect)) : SValue();
}

void Character::SetSecondaryWeaponModelsCB(const SValue& value, int index)
{
    // An index outside the array is ignored, as it would otherwise pick a slot beyond its end.
    if (index >= 0 && index < kSecondaryWeapons)
        BindSlot(SecondaryWeaponModels[index], "SecondaryWeaponModels", value, index);
}

void Character::SetMiscResCB(const SValue& value, int index)
{
    if (index >= 0 && index < kMiscResources)
        BindSlot(MiscRes[index], "MiscRes", value, index);
}

// Without a controller only the number is stored; ApplyCreatureValues then sets the controller up
// on entering the scene. Setting the type it already runs does not restart it.
void Character::SetAITypeCB(const SValue& value, int)
{
    AIType = uint32_t(value.ToEnum(kAITypeNames));
    if (m_aiController && m_aiController->GetLastAIType() != int32_t(AIType))
        m_aiController->Setup(int32_t(AIType), CreatureType);
}

void Character::SetMeleeDamageTypeCB(const SValue& value, int)
{
    MeleeDamageType = uint32_t(value.ToEnum(kDamageTypeNames));
}

void Character::SetCharSizeCB(const SValue& value, int)
{
    ApplySize(value.ToVector2());
}

// Passes the planar size on to both bodies with a fixed third extent of 1. Binding a body calls
// this again, so a new one takes over the current CharSize.
void Character::ApplySize(const Vector2& size)
{
    CharSize = size;
    const SValue extents(Vector3{size.x, size.y, 1.0f});
    if (auto* controller = dynamic_cast<PhysicCharacterInstance*>(PhysicBody)) {
        SetAttributeValue(extents, controller, "Size", 0);
        SetCalculateBoundingBox(true);
    }
    // The auxiliary body can be of a kind that has no "Size", so the attribute is looked up before
    // it is set.
    if (PhysicBodyAux && FindAttribute(PhysicBodyAux, "Size"))
        SetAttributeValue(extents, PhysicBodyAux, "Size", 0);
    ApplyModelOffset();
}

// The y offset is kept as a distance downward, hence the minus: an offset of 0.5 puts the model at
// -0.5.
void Character::ApplyModelOffset()
{
    if (SkinModelInstance* model = GetSkinModel())
        model->SetPosition({m_modelOffset.x, -m_modelOffset.y, m_modelOffset.z});
}

void Character::SetPhysicBodyCB(const SValue& value, int index)
{
    PluginNode* object = value.Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(value.GetObject()) : nullptr;
    // Only a physics description or an instance can be bound; anything else is refused.
    if (object && !(object->GetFlags() & (NODE_ENTITY_RESOURCE | NODE_RESOURCE_INSTANCE)))
        return;
    if (!object) {
        // With no body there is nothing to unbind, and returning here keeps a repeated call from
        // touching the position.
        if (!PhysicBody)
            return;
        // The body is dropped where the feet were: the model offset goes into the position.
        SetPosition({Pos.x + m_modelOffset.x, Pos.y - m_modelOffset.y, Pos.z + m_modelOffset.z});
        // The offset now lives in the position, so it must be zeroed or the model would be shifted
        // twice. With Pos.y at 2 and an offset of 0.5, the position becomes 1.5 and the model sits
        // at 0 relative to it.
        m_modelOffset = {0.0f, 0.0f, 0.0f};
        ApplyModelOffset();
        SetResource(&PhysicBody, nullptr, FindAttribute(this, "PhysicBody"), index);
        return;
    }
    SetResource(&PhysicBody, object, FindAttribute(this, "PhysicBody"), index);
    ApplySize(CharSize);
    // The new controller is put at the character's own x and z, so that binding a body does not
    // move the character.
    if (auto* controller = dynamic_cast<PhysicCharacterInstance*>(PhysicBody))
        controller->SetPlanarPosition(Pos.x, Pos.z);
    if (GetSkinModel()) {
        m_modelOffset.y = 0.0f;
        ApplyModelOffset();
    }
}

// ---- Actions, heading and animation channels ---------------------------------------------------

void Character::RunEndPose(int32_t pose)
{
    // These are stopped before the pose starts so that none of them goes on running alongside it.
    for (int32_t action : {Actions::ACTION_BLEED, Actions::ACTION_BODY_HEAT, Actions::ACTION_ELECTRIFIED,
                           Actions::ACTION_WALK_TO, Actions::ACTION_IRRADIATED})
        m_actionSet.StopAction(action);
    RunAction(Actions::ACTION_CINEMATIC, {double(pose), 1.0, 0.0});
}

bool Character::RunAction(int32_t id, std::initializer_list<double> arguments)
{
    return m_actionSet.RunAction(id, arguments);
}

void Character::SetYaw(float heading)
{
    Quaternion rotation;
    Quaternion::FromEuler(heading, 0.0f, 0.0f, rotation);
    SetRotation(rotation);
    // The action set faces the new heading too, or the next tick would turn the body back.
    UpdateForward();
}

// The heading is in degrees, and the constant is pi / 180. Heading 0 gives (0, 1) and 90 gives (1,
// 0), the same axes as Facing, but the length here is 1 whatever the pitch.
Vector2 Character::GetPlanarForward() const
{
    const float radians = GetHeading() * 0.017453292f;
    return {std::sin(radians), std::cos(radians)};
}
