// Every creature of the game (zombies, Martians, bosses, the hostage, traps, and the base of players
// and turrets): a game actor with its creature type, team, health and body heat, its models, its AI
// controller while it is a creature in play, and the entities attached to it that follow it or a
// bone of its model.
//
// Entering a scene it registers with the level's actor registry, the game's character lists and the
// AI manager, takes its creature values and the physics manager's "Player" body; leaving it undoes
// all of that and stops what is attached. Main thread only; the attachment list has its own
// re-entrant spin lock.
#pragma once
#include "engine/physics/PhysicManager.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/threads/SpinLock.h"
#include "game/actions/ActionSet.h"
#include "game/characters/GameActor.h"
#include "game/combat/ShootManager.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

class AIController;
class CreatureSpawner;
class EffectEntity;
class Game;
class MeshBullet;
class VolatileMapObject;
class Weapon;

namespace Tessaly {
class Camera;
class GUIGameActorHealth;
class Map;
class SkinModelInstance;
} // namespace Tessaly

class Character : public GameActor {
    TESSALY_CLASS(Character)

public:
    // The hostage, the turret and the range of the player types.
    static constexpr int32_t kHostageType = 4;
    static constexpr int32_t kTurretType = 22;
    static constexpr int32_t kFirstPlayerCreature = 96;
    static constexpr int32_t kLastPlayerCreature = 104;
    // The action set's movement-lock bit of a stopped enemy.
    static constexpr uint32_t kStoppedLock = 0x2000;
    static constexpr int kDamageTypes = 8;
    static constexpr int kSecondaryWeapons = 10;
    static constexpr int kMiscResources = 4;
    static constexpr int kChildren = 4;
    static constexpr int32_t kChannelCount = 3;

    // The value names of AIType and of the damage types (MeleeDamageType), each null-terminated.
    static const char* const kAITypeNames[];
    static const char* const kDamageTypeNames[];

    // An entity that follows the character (bone -1) or a bone of its model; holds a reference.
    struct Attachment {
        Tessaly::Entity* entity = nullptr;
        Tessaly::Vector3 offset{0.0f, 0.0f, 0.0f};
        Tessaly::Quaternion rotation = Tessaly::Quaternion::Identity;
        int32_t bone = -1;
    };
    // What one of the three action-animation channels plays: animation -1 when idle.
    struct Channel {
        int32_t animation = -1;
        bool looped = false;
    };
    // An entity the character owns, by reference and by name.
    struct Child {
        Tessaly::Entity* entity = nullptr;
        EngineString name;
    };

    Character();
    ~Character() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "Character"; }

    // The entity's update (with the tick), then the attachment pass.
    void Update() override;
    // The game logic of a frame: the box always; in play, for a creature type that is not
    // negative, the heat timer, age, actions and movement (unless paused), the hostage's rescue,
    // the health bar, the area effects and the water.
    void Tick() override;
    // Turns toward the action set's facing and walks along its move direction for `dt`;
    // `velocity` receives the ground-plane velocity of the step. Whether it moved or turned.
    virtual bool Move(float dt, Tessaly::Vector2& velocity);
    // The speed of a frame of `dt` seconds ending at the knock-back time, per unit of the
    // knock-back: the push falls as 1 / (t + 0.1) over the first 0.3 s after the hit, and a frame
    // takes its mean over the part of the frame inside that window (0 after it).
    float KnockBackPush(float dt) const;
    // Forward rebuilt from the rotation, and the action set's facing set to it.
    void UpdateForward();
    // The effects of the active volatile map objects whose range covers the character and whose
    // fire configuration allows it, for a frame of `dt` seconds.
    void ApplyAreaEffects(float dt);

    // Hits and damage (CharacterDamage.cpp). A hit message of kind 0-4 (records in
    // game/combat/ShootManager.h and game/render/MeshBullet.h; `extra`, when given, the impact
    // point of a bullet) answers the damage applied as float bits; kind 5 answers the radius.
    int32_t OnMessage(int32_t kind, void* record, void* extra) override;
    float OnWeaponShot(const ShootManager::ShotNotice& shot);
    float OnBulletHit(const ShootManager::Bullet& bullet);
    float OnSegmentHit(ShootManager::Beam& beam);
    float OnMeshBulletHit(const MeshBullet& bullet);
    float OnSourceHit(const ShootManager::Spray& spray);
    // 0 without a weapon or when the fire configuration keeps `source` off `target`; the weapon's
    // FriendlyFireFactor between team mates; else 1.
    static float GetWeaponDamageFactor(const ::Weapon* weapon, const Character* source, const Character* target);
    // One hit by a weapon: push, damage, packets, hit reaction. A forced hit (a replay) needs no
    // weapon and sets Health to `forcedHealth`. Answers the damage applied.
    float Hit(float factor, const ::Weapon* weapon, const Tessaly::Vector3& direction, int32_t attackerId, bool forced,
              float forcedDamage, float forcedHealth);
    // The damage formula, health, death and the damage type's consequences; `angle` is the hit's
    // heading in degrees [0, 360). With `absolute` Health becomes `absoluteHealth`. Answers the
    // damage (0 when another machine decides this hit).
    float ApplyDamage(int32_t damageType, float amount, float angle, const ::Weapon* weapon, int32_t attackerId,
                      bool weak, bool absolute, bool notify, float absoluteHealth);
    // Starts dying once: the death action requested with its kind (frozen, burnt, electrocuted,
    // pushed by sector, special).
    void Die(bool scripted, bool special, bool ultra);
    // Heat within [-base, 2 x base]: at once, or gathered until the heat timer runs out.
    void AddBodyHeat(float amount, bool immediate);
    // Applies the gathered heat and tells the peers (event 12).
    void ApplyPendingHeat();
    void ResetBodyHeat();
    void SetBodyHeatValue(float value);
    void SetBodyHeatCB(const Tessaly::SValue& value, int index);
    // The slot's score for `damage` done to `target` ("EnemyScoreTable").
    static void AddDamageScore(int32_t slot, const Character* target, float damage);
    // The local slot's kill, its final-blow points ("FinalBlowPointsFactor") and the achievement.
    void OnKilledByLocalPlayer(int32_t creatureType, int32_t damageType);

    // Targeting, aiming and reach (CharacterTargeting.cpp), on the ground plane.
    // Where `source` should aim from `origin` to meet `target` (leading a moving character by the
    // projectile's travel time); without a target, 100 units ahead at the height of what lies there.
    static Tessaly::Vector3 GetAimPoint(const Character& source, Tessaly::Entity* target, const Tessaly::Vector3& origin);
    // What lies between the character and its weapon's muzzle (with the hit when `hit` is given);
    // null when the muzzle is free or there is no weapon model.
    static Tessaly::PluginNode* RaycastToMuzzle(const Character& source, Tessaly::PhysicManager::RaycastResult* hit);
    // Within melee reach of `source` at `range`: characters by their radii, a map actor when the
    // ground-plane ray along the source's forward meets it first, anything else by its position.
    // False without a target.
    static bool IsInReach(Tessaly::Entity* target, const Character& source, float range);
    // The same for a target known to be a character (no type test); here, as the AI's collectors
    // run it over every candidate each reselection.
    static bool IsCharacterInReach(const Character& target, const Character& source, float range)
    {
        const float radius = target.GetRadius();
        const float reach = std::max(radius + source.GetRadius(), radius + range) + kReachMargin;
        const float dx = target.Pos.x - source.Pos.x;
        const float dz = target.Pos.z - source.Pos.z;
        return reach * reach > dx * dx + dz * dz;
    }
    static bool IsPointInReach(const Character& source, const Tessaly::Vector3& point, float range);
    static bool IsPointInReach(const Character& source, const Tessaly::Vector2& point, float range);
    // The same from `from` (x, z) in place of the source's position.
    static bool IsPointInReachFrom(const Character& source, const Tessaly::Vector2& from, const Tessaly::Vector2& point,
                                   float range);
    // Where (x, z) the character stands once the frame's physics step has moved it: its position
    // plus the step its controller still takes this frame (nothing when it moves itself).
    Tessaly::Vector2 GetPositionAfterStep() const { return {Pos.x + m_stepAhead.x, Pos.z + m_stepAhead.y}; }
    // Half of CharSize's width.
    float GetRadius() const { return CharSize.x * 0.5f; }
    // Added to the reach of the reach tests.
    static constexpr float kReachMargin = 0.2f;

    Actions::ActionSet& GetActionSet() { return m_actionSet; }
    AIController* GetAIController() const { return m_aiController; }
    // Where the machine that drives this character last placed it (x, z); the character moves
    // toward it.
    void SetNetworkPosition(const Tessaly::Vector2& position)
    {
        m_networkPosition = position;
        m_hasNetworkPosition = true;
    }
    const Tessaly::Vector2& GetNetworkPosition() const { return m_networkPosition; }
    bool HasNetworkPosition() const { return m_hasNetworkPosition; }
    // Requests the action through its run adaptor (see Actions::ActionSet::RunAction).
    bool RunAction(int32_t id, std::initializer_list<double> arguments = {});
    // The end of a mission or a survival run: bleeding, body heat, electrification, a walk and
    // irradiation stopped, then the cinematic end pose (1 the winners' pose, 2 the other).
    void RunEndPose(int32_t pose);

    // The heading in degrees: the yaw of the rotation.
    float GetHeading() const { return GetYaw(); }
    // The rotation becomes the heading (degrees) about the vertical axis; forward and the action
    // set's facing follow it.
    void SetYaw(float heading);
    // The planar forward direction (x, z) of the rotation: (sine, cosine) of the heading.
    Tessaly::Vector2 GetPlanarForward() const;

    // Animation calls on the model by channel 0-2 (others are ignored); an error line without a
    // skinned model. Play stops the channel's previous animation when it or the loop flag differs;
    // blend does nothing when the channel plays that animation already; stop acts only on the
    // channel's current animation and frees the channel.
    void PlayAnimation(int32_t channel, int32_t animation, float blendTime, bool looped, float transition);
    void BlendAnimation(int32_t channel, int32_t animation, float weight, float blendTime, bool looped,
                        float transition);
    void StopAnimation(int32_t channel, int32_t animation, float blendTime, float transition);
    // Stops whatever the channel plays and frees it.
    void StopAnimationChannel(int32_t channel, float blendTime, float delay);
    // The model's channel operation with 0 (pause) or 1 (resume), once for all its channels.
    void PauseActionAnimations();
    void ResumeActionAnimations();
    // Every channel free, and the model's channels cleared (three clear calls).
    void ResetAnimationChannels();
    // After a change of Model, ModelVariation or Weapon: the model's offset, and with
    // `restartActions` the actions restarted; nothing without a skinned model.
    virtual void OnModelChanged(bool restartActions);
    // Channels and actions reset, the spawn action requested with the heading (and marked in the
    // remote mask), one update of the set without time.
    void RestartActions();
    // The weapon model's material alpha 0 or 1 (a material instance is made first when there is
    // none, which changes no alpha).
    void HideWeapon();
    // The "Weapon" attribute's work: anything but a weapon empties the slot; a weapon not yet held
    // is bound (a hidden weapon model stays hidden), then the model change runs. A player also
    // keeps its inventory and slots (Player).
    virtual void SetWeaponValue(const Tessaly::SValue& value, int index);
    // The current weapon leaves the player's inventory ("DropWeapon"); nothing for other characters.
    virtual void DropWeapon() {}
    Tessaly::SValue DropWeapon_f(int argc, Tessaly::SValue* argv);
    // (template, bone, offset, rotation, test the bone first): the effect, or nothing.
    Tessaly::SValue AddFX_f(int argc, Tessaly::SValue* argv);
    // "GetAI": the AI controller, or nothing.
    Tessaly::SValue GetAI_f(int argc, Tessaly::SValue* argv);
    // "RunAction" (id, numbers...) and "RunActionInt" (id, integers...) request the action: three
    // or four values give four 16-bit integers (a missing fourth 0); two give two floats (RunAction)
    // or two 32-bit integers (RunActionInt); one gives {value, 0}; none gives no words.
    Tessaly::SValue RunAction_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue RunActionInt_f(int argc, Tessaly::SValue* argv);
    void ShowWeapon();
    // The models' material alpha and every attached effect's fade factor.
    void SetAlphaFactor(float alpha);
    // The channel's current animation, -1 when free.
    int32_t GetChannelAnimation(int32_t channel) const;

    // What lies between the character and its weapon's muzzle, or null when the muzzle is free.
    Tessaly::PluginNode* RaycastToMuzzle() const { return RaycastToMuzzle(*this, nullptr); }

    // Entering the scene: always active, registered with the map, the game's lists and the AI,
    // creature values applied, the "Player" body taken (not by the hostage, turret, crater,
    // Zombieficator or CommDevice), the bounding box calculated.
    void OnAddToScene() override;
    // Leaving the scene: attachments stopped and released, every registration undone.
    void OnRemoveFromScene() override;
    // Run by the death action once it is over: attachments and children removed, the character
    // taken out of its scene and the AI.
    virtual void OnDie();
    // A character from a spawner kills itself; any other stays as it is.
    void ReloadScripts() override;
    // "Kill": once alive, Health 0, the spawner told, the body dropped, the actions reset and the
    // death requested; nothing once the character is dying.
    void Kill();
    Tessaly::SValue Kill_f(int argc, Tessaly::SValue* argv);
    // "Damage" (amount): damage of type 0 without weapon or attacker, decided on this machine (a
    // host tells the peers); answers the damage applied.
    Tessaly::SValue Damage_f(int argc, Tessaly::SValue* argv);
    // "GetSpawner": the spawner that made the character, or nothing.
    Tessaly::SValue GetSpawner_f(int argc, Tessaly::SValue* argv);
    // The spawner told of the character's end (once) and the link cleared.
    void LeaveSpawner();
    // A player never; the game's SaveCharacters; never one from a spawner; else Saveable.
    bool IsSaveable() const override;

    // Unregistered from the AI manager when registered, the controller link cleared.
    void LeaveAI();
    // "SetCreatureValues(n)" when not saveable, the AI set up for AIType, the spawner's
    // SpawnScript and "LocalScript" run on the character, the spawn point (the spawner's place, else
    // its own), forward rebuilt, maximum health and base body heat taken, age 0.
    void ApplyCreatureValues();
    // Forward from the rotation's Z axis on the ground plane (not normalised).
    void RebuildForward();
    // The facing on the ground plane (x, z) of the current rotation (not normalised), which m_forward
    // catches up with only at the next tick.
    Tessaly::Vector2 Facing() const;
    // The rotation changed since forward was built from it: its change flag is set, or it differs.
    bool RotationChanged() const;

    bool IsPlayerCreatureType() const { return IsPlayerCreatureType(CreatureType); }
    static bool IsPlayerCreatureType(int32_t creatureType);
    bool IsPlayerOrHostage() const;
    // A character driven by a player (the player class answers true).
    virtual bool IsPlayer() const { return false; }
    // Same TeamID as `other`; without one, whether this character is not of a player type.
    bool IsSameTeam(const Character* other) const;
    // False when either is the hostage, else whether exactly one of the two is a player type.
    static bool AreCreatureTypesHostile(int32_t a, int32_t b);
    // Fire configuration `mode`: 1 everybody, 0 only targets off the source's team, 2 only those
    // on it; any other mode nobody.
    static bool IsTargetAllowed(const Character* source, int32_t mode, const Character* target);

    // Attachments. Appends a record for `entity` (a reference is taken, and given back on every
    // refusal): without a bone name it follows the character; with one it follows that bone of
    // `character`'s skinned model (bone 0, or no bone without a model, when the bone is unknown
    // unless `mustHaveBone`). A rotation of four zeros is the identity; one of four -1 places the
    // entity at the bone once and then follows the character. False without an entity or, with
    // `mustHaveBone`, without that bone.
    bool AttachToBone(const Tessaly::Vector3& offset, Tessaly::Entity* entity, Character* character,
                      const char* boneName, const Tessaly::Quaternion& rotation, bool mustHaveBone);
    // An effect spawned from `effectTemplate` (a resource or an instance of one), named after the
    // template and the character, attached to the bone (bone 0 when unknown, none when empty) at
    // (offset, rotation) and started; null without a template, without a scene, or when `testBone`
    // finds the named bone missing from the character's skinned model.
    EffectEntity* AddFX(Tessaly::PluginNode* effectTemplate, const char* bone, const Tessaly::Vector3& offset,
                        const Tessaly::Quaternion& rotation, bool testBone);
    // Whether an attached effect comes from `effectTemplate` (a master).
    bool HasFX(Tessaly::PluginNode* effectTemplate);
    // Stops the first attached effect of that template that is not already stopping within
    // `seconds`; whether one was found.
    bool KillFX(Tessaly::PluginNode* effectTemplate, float seconds);
    // Blood for a hit along `direction`: the BloodFX effect attached at mid-height turned along
    // the hit (a "FX/Blood" blood particle following the character without one), and with
    // SplatMaterial a splat on the ground 1 to 2 units along the jittered direction for 5 s.
    void SpawnBloodFX(const Tessaly::Vector3& direction);
    // Every attached entity stopped within `seconds` (effects) and released; the list emptied.
    void StopAttachments(float seconds);
    // The attachment pass of the frame: records of deleted or ending entities go, the others are
    // placed at their bone or at the character.
    void UpdateAttachments();
    // Copies of the records, for inspection.
    std::vector<Attachment> GetAttachments();

    // "Model" when it is a skinned model instance, else null; the index of a bone by name (-1
    // without the model or the bone).
    Tessaly::SkinModelInstance* GetSkinModel() const;
    // The skinned model's material instance; when the model holds none, its material is bound
    // again from the model's resource first. Null without a model or when that gives no game
    // material.
    Tessaly::QuorlMaterialInstance* GetModelMaterial() override;
    Character* ToCharacter() override { return this; }
    int32_t FindModelBone(const char* name) const;
    // Places `entity` at the bone's world transform followed by (offset, rotation).
    void PlaceAtBone(Tessaly::Entity* entity, int32_t bone, const Tessaly::Vector3& offset,
                     const Tessaly::Quaternion& rotation) const;

    // The entity resource of that name in any started entity-resource manager; null when none.
    static Tessaly::PluginNode* FindEntityResource(const char* name);

    // Script methods of CharacterScript.cpp (their texts and defaults are declared in
    // RegisterMembers): health, children, effects, size and offsets, queries, animations, sounds.
    Tessaly::SValue SetHealth_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetChild_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue StopAction_f(int argc, Tessaly::SValue* argv);
    // (id): whether the action runs and is neither in cooldown nor finished; false for other ids.
    Tessaly::SValue IsActionRunning_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue HasFX_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue KillFX_f(int argc, Tessaly::SValue* argv);
    // (weapon [, origin offset, target offset]): ShootUltra when the first value is a weapon.
    Tessaly::SValue ShootUltra_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue Size_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue ModelOffsetZ_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue ModelOffsetX_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetYaw_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetForward_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetStuckTime_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetHealthPercentual_f(int argc, Tessaly::SValue* argv);
    // A struct of "Pos" and "Rot", the bone's world transform; empty without the model or bone.
    Tessaly::SValue GetBoneTransform_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue SetAlphaFactor_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue IsLocalPlayer_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue HideWeapon_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue ShowWeapon_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue PlayAnim_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue PlayAnimLoop_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue BlendAnim_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue BlendAnimLoop_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue StopAnim_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue StopAnimChannel_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue StopAllAnims_f(int argc, Tessaly::SValue* argv);
    // Runs "this._L.Play3D('<name>')" with the character as "this".
    Tessaly::SValue Play3D_f(int argc, Tessaly::SValue* argv);
    // The special weapon's shot from the WeaponBone of the skinned model (else the character's
    // place) toward 10 units along forward, both moved by the offsets when given: bullets or mesh
    // bullets (a fan of BulletCount, BulletSpread degrees apart) with the owner id (a player's
    // NetworkID, else -1), or an explosion at the origin; other kinds launch nothing. The shoot
    // sound plays at the origin.
    void ShootUltra(::Weapon& weapon, const Tessaly::Vector3* originOffset, const Tessaly::Vector3* targetOffset);
    // Health over maximum health; with a maximum of 0 or less, 1 while alive, else 0.
    float GetHealthPercentual() const;
    // Child slot 0-3 (others are refused): the old child leaves its scene and is released; the
    // slot then holds `entity` (by a reference) or nothing.
    void SetChild(int32_t index, Tessaly::Entity* entity);
    void ClearChildren();
    // The bone's world transform followed by (offset, rotation); false without the skinned model
    // or the bone.
    bool GetBoneWorldTransform(int32_t bone, const Tessaly::Vector3& offset, const Tessaly::Quaternion& rotation,
                               Tessaly::Vector3& position, Tessaly::Quaternion& turned) const;

    // Attribute callbacks.
    void SetModelVariationCB(const Tessaly::SValue& value, int index);
    void SetSecondaryWeaponsCB(const Tessaly::SValue& value, int index);
    void SetGrenadeCB(const Tessaly::SValue& value, int index);
    // Binds a character resource or an instance of one (copying its attributes, with TypeName and
    // Name kept and no model script run) and runs its PostAttachScript 0.1 s later.
    void SetCharacterTemplateCB(const Tessaly::SValue& value, int index);
    void SetCreatureTypeCB(const Tessaly::SValue& value, int index);
    void SetAITypeCB(const Tessaly::SValue& value, int index);
    void SetMeleeDamageTypeCB(const Tessaly::SValue& value, int index);
    void SetCharSizeCB(const Tessaly::SValue& value, int index);
    void SetPhysicBodyCB(const Tessaly::SValue& value, int index);
    void SetModelCB(const Tessaly::SValue& value, int index);
    void SetBloodFXCB(const Tessaly::SValue& value, int index);
    void SetWeaponModelCB(const Tessaly::SValue& value, int index);
    void SetWeaponCB(const Tessaly::SValue& value, int index);
    void SetSecondaryWeaponModelsCB(const Tessaly::SValue& value, int index);
    void SetMiscResCB(const Tessaly::SValue& value, int index);
    void SetPhysicBodyAuxCB(const Tessaly::SValue& value, int index);
    // The two body attributes set from code (null for none), through their callbacks.
    void SetPhysicBodyValue(Tessaly::PluginNode* body);
    void SetPhysicBodyAuxValue(Tessaly::PluginNode* body);
    // A carried character's bodies: taken away and kept (with references) while it is carried,
    // then given back; giving back without kept bodies changes nothing.
    void KeepPhysicBodies();
    void RestorePhysicBodies();

    // Attributes, in declaration order.
    int32_t CreatureType = 5;
    int32_t ModelVariation = 0;
    Tessaly::PluginNode* Model = nullptr;
    Tessaly::PluginNode* BloodFX = nullptr;
    Tessaly::PluginNode* SplatMaterial = nullptr;
    Tessaly::PluginNode* CharacterTemplate = nullptr;
    int32_t TeamID = 0;
    int32_t Stage = 0;
    float Health = 100.0f;
    float BodyHeat = 100.0f;
    float BodyHeatRecovery = 0.0f;
    float Speed = 4.0f;
    float TurnRate = 180.0f;
    float Weight = 1.0f;
    float AwarenessRadius = 50.0f;
    float DamageTypeFactors[kDamageTypes] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    bool Interactuable = false;
    bool Invulnerable = false;
    bool UnTargeteable = false;
    bool ShowHealth = false;
    bool UseSpawnerSpawnFx = false;
    bool Saveable = true;
    Tessaly::PluginNode* Weapon = nullptr;
    Tessaly::PluginNode* WeaponModel = nullptr;
    EngineString WeaponBone;
    Tessaly::PluginNode* SecondaryWeapons[kSecondaryWeapons] = {};
    Tessaly::PluginNode* SecondaryWeaponModels[kSecondaryWeapons] = {};
    float ShootRange = 15.0f;
    float MeleeRange = 2.0f;
    float MeleeDamage = 10.0f;
    uint32_t MeleeDamageType = 0;
    Tessaly::PluginNode* Grenade = nullptr;
    uint32_t AIType = 0;
    float PFTargetOffset = 1.0f;
    Tessaly::Vector2 CharSize{0.5f, 1.8f};
    Tessaly::PluginNode* PhysicBody = nullptr;
    Tessaly::PluginNode* PhysicBodyAux = nullptr;
    Tessaly::PluginNode* MiscRes[kMiscResources] = {};

    // Fields.
    // Unit facing on the ground plane (x, z).
    Tessaly::Vector2 m_forward{0.0f, 1.0f};
    // The rotation m_forward was last built from: a rotation set since then, whose change flag an
    // attach in the same frame has already applied, still counts as changed at the next tick.
    Tessaly::Quaternion m_forwardRotation = Tessaly::Quaternion::Identity;
    Tessaly::Vector2 m_spawnPoint{0.0f, 0.0f};
    // The last movement step's velocity times that frame's time.
    Tessaly::Vector2 m_frameDisplacement{0.0f, 0.0f};
    // The displacement (x, z) the controller's step of this frame still makes: the velocity given
    // to it times the frame's time; nothing when the character moves itself.
    Tessaly::Vector2 m_stepAhead{0.0f, 0.0f};
    Tessaly::Vector2 m_knockBack{0.0f, 0.0f};
    // (x, height, z): the height is the distance from the feet to the entity origin.
    Tessaly::Vector3 m_modelOffset{0.0f, 1.0f, 0.0f};
    float m_knockBackTime = 0.0f;
    float m_currentSpeed = 0.0f;
    float m_maxHealth = 0.0f;
    float m_baseBodyHeat = 0.0f;
    float m_stuckTime = 0.0f;
    float m_heatTimer = 0.0f;
    float m_pendingHeat = 0.0f;
    // Microseconds alive.
    uint64_t m_age = 0;
    Tessaly::Vector2 m_networkPosition{0.0f, 0.0f};
    bool m_hasNetworkPosition = false;
    bool m_dead = false;
    bool m_movementSuspended = false;
    bool m_applyingTemplate = false;
    bool m_survivalCreature = false;
    // Shown on the minimap in the survival modes; the survival director marks its enemies.
    bool ShowOnMinimap = false;
    int32_t m_navCellIndex = -1;
    // Set while this character's weight is counted in m_navCellIndex's cell.
    bool m_navWeightApplied = false;
    Child m_children[kChildren];
    // The spawner that made the character, or null; the spawner clears it when it goes first.
    CreatureSpawner* m_spawner = nullptr;
    AIController* m_aiController = nullptr;
    uint32_t m_movementLocks = 0;
    bool m_inWater = false;
    // The world-space health bar while ShowHealth is set; owned.
    Tessaly::GUIGameActorHealth* m_healthBar = nullptr;
    // The volatile map objects ApplyAreaEffects walks, kept so that its copy allocates once.
    std::vector<VolatileMapObject*> m_areaObjects;
    Channel m_channels[kChannelCount];
    Actions::ActionSet m_actionSet;
    // The bodies KeepPhysicBodies took, each holding a reference; null when none.
    Tessaly::PluginNode* m_keptBody = nullptr;
    Tessaly::PluginNode* m_keptBodyAux = nullptr;
    bool m_bodiesKept = false;

protected:
    // RunAction_f and RunActionInt_f: the id and the words of the script's values.
    void RequestScriptAction(int argc, Tessaly::SValue* argv, bool floats);
    // Whether the object is a master whose instances are skinned-model instances.
    static bool IsSkinModelMaster(Tessaly::PluginNode* object);
    // CharSize = size; the bodies take (width, height, 1) and the model its offset again.
    void ApplySize(const Tessaly::Vector2& size);
    // The model's local offset: (model offset x, -height, z).
    void ApplyModelOffset();
    // The value when it is a weapon, else no value.
    static Tessaly::SValue WeaponOnly(const Tessaly::SValue& value);
    // Binds an object attribute's value (a master as a new instance, an instance as a copy).
    void BindSlot(Tessaly::PluginNode*& slot, const char* attribute, const Tessaly::SValue& value, int index);
    // The entity's world transform applied to `offset`, and its rotation followed by `rotation`.
    void PlaceAtCharacter(Tessaly::Entity* entity, const Tessaly::Vector3& offset,
                          const Tessaly::Quaternion& rotation) const;

    // The skinned model, or null after the error line naming the calling operation.
    Tessaly::SkinModelInstance* ModelFor(const char* operation) const;

    void ReleaseBusyChannels(int32_t value);
    void SetWeaponAlpha(float alpha);
    // Whether the weapon instance held is of this weapon.
    bool HoldsWeapon(const ::Weapon& weapon) const;
    // Binds the weapon; a weapon model hidden before (alpha below 0.1) hides the new weapon.
    void BindWeapon(::Weapon& weapon, int index);
    static constexpr float kHiddenWeaponAlpha = 0.1f;
    // The hostage's model and colours by its team (versus modes) or its NetworkID.
    void ApplyHostageVariant();
    void PlaceGroundBlood(const Tessaly::Vector3& direction);
    // A volatile blood particle of "FX/Blood" in the current scene, `height` above the character,
    // turned by `yaw` and following it.
    void SpawnBloodParticle(const Tessaly::Quaternion& yaw, float height);

    // Parts of the frame.
    void UpdateBoundingBox();
    void StepTime(float dt);
    // While paused: kept on the ground by a movement step without velocity.
    void HoldOnGround();
    bool Turn(float dt);
    // What the movement step asks of the kind of character: the turn limit's extra factor, the
    // smallest turn (squared degrees) worth making, the game's speed factor for it, and whether
    // it follows a received network position.
    virtual float TurnLimitFactor() const { return m_actionSet.m_fourthFactor; }
    virtual float MinimumTurnSquared() const { return 0.01f; }
    // The heading (degrees) a turn may end at, given the one it would reach.
    virtual float LimitHeading(float heading) const { return heading; }
    virtual float GameSpeedFactor(const Game& game) const;
    virtual bool FollowsNetworkPosition() const;
    // The correction toward the received position of a remote character; the new moved flag.
    bool FollowNetworkPosition(Tessaly::Vector2& velocity, bool moved);
    // The physics character body placed at (x, z).
    void PlaceBody(const Tessaly::Vector2& position);
    void TickHostage();
    // The first live, interactive player in slot order within MeleeRange rescues the hostage.
    void TryRescue();
    // The selection circle under the character for this frame, facing the scene's camera, in
    // `color`; nothing without the circle's material or a camera.
    void QueueSelectionCircle(const Tessaly::Vector4& color = {1.0f, 1.0f, 1.0f, 1.0f});
    // "GUI/Player_Selection_Circle" from the started managers, looked up once per run of the tree.
    static Tessaly::PluginNode* SelectionCircleMaterial();
    // The current scene's camera; null without a scene or camera.
    static Tessaly::Camera* CurrentSceneCamera();
    void SetModelTint(bool tinted);
    void UpdateHealthBar();
    void RemoveHealthBar();
    void ApplyAreaEffect(const VolatileMapObject& object, Character* owner, float dt);
    void UpdateWater();
    void StopWaterEffects(Tessaly::Map* map);

    // The hit handlers' common start and end.
    struct HitContext {
        Character* attacker = nullptr;
        int32_t attackerId = 0;
        // The attacker's player slot, -1 when the attacker is no slot's player.
        int32_t slot = -1;
        float factor = 0.0f;
    };
    // False when nothing is to happen (no creature type, no hit factor, invulnerable, factor 0).
    bool BeginHit(int32_t ownerId, const ::Weapon* weapon, HitContext& hit);
    float EndHit(const HitContext& hit, float damage);
    // The weapon's damage effect at `point` for a hit along `direction`; the effect when one was made.
    EffectEntity* SpawnDamageEffect(const ::Weapon* weapon, const Tessaly::Vector3& point,
                                    const Tessaly::Vector3& direction);
    void PlaceBloodDecals(const ShootManager::Bullet& bullet);
    // The impact effect of a beam: where a ray from just outside the character meets it, else on
    // its body toward the beam's origin.
    void PlaceSegmentImpact(const ShootManager::Beam& beam);
    // The death action requested with its kind and sector, chosen from the heat and the push.
    void ChooseDeath(bool ultra);
    // Game event 12 with the NetworkID and the BodyHeat bits, when this machine tells the peers.
    void SendBodyHeat();
    // The request of `id` with two parameter words.
    void RequestWithWords(int32_t id, uint32_t word0, uint32_t word1);

    Tessaly::SpinLock m_attachmentLock;
    // Guarded by m_attachmentLock.
    std::vector<Attachment> m_attachments;
    // Set between registering with the map (with the extra reference) and unregistering.
    bool m_registered = false;
};
