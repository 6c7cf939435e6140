// One character's copy of a Weapon, attached to its holder through the holder's Weapon or
// SecondaryWeapons attribute. It puts the weapon model into the holder's model slot, tracks where
// the muzzle is and where the weapon points, paces shots, drains the ammunition of continuous
// weapons and keeps the effects that follow the muzzle, burn on the weapon model or mark where a
// lobbed shot lands. Main thread only.
#pragma once
#include "engine/resource/EntityResource.h"
#include "engine/runtime/math/Matrix.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"
#include "game/combat/HeldCast.h"
#include "game/combat/SameBits.h"
#include "game/combat/ShootManager.h"
#include "game/combat/Weapon.h"

#include <cstdint>
#include <vector>

class Character;
class EffectEntity;
struct AmmoRecord;
namespace Tessaly {
class SkinModelInstance;
}

class WeaponInstance : public Tessaly::TransformableEntityResourceInstance {
    TESSALY_CLASS(WeaponInstance)

public:
    ~WeaponInstance() override;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "WeaponInstance"; }

    // Binds the weapon to a Character holder: sounds, flags, timer, muzzle sums, the weapon model
    // in the holder's slot, the weapon bone and a player's ammunition record.
    void onAttach(Tessaly::Entity* entity) override;
    // Releases the weapon effects and the marker, stops firing, empties the model slot.
    void onDetach(Tessaly::Entity* entity) override;
    // The frame: shot timer, muzzle, continuous ammunition, shot interval, landing point, then the
    // base loadable step.
    void Update() override;
    // The muzzle, weapon rotation, weapon model placement, averaged muzzle, beam end and the
    // effects' upkeep; replaces the base world-matrix recompute.
    void UpdateWorldMatrix() override;

    // The weapon resource of the instance; null without one.
    Weapon* GetWeapon() const;
    Character* GetHolder() const { return holder_; }
    // The instance in the holder's model slot for this weapon; null when none.
    Tessaly::TransformableEntityResourceInstance* GetWeaponModel() const;
    // The bone of the holder's skinned model named by the weapon's Bone (index 0 counts as
    // missing), else by the holder's WeaponBone; -1 without a skinned model.
    int32_t FindWeaponBone() const;
    // BulletSpeed for bullets, MeshSpeed z for mesh bullets, else (and without a weapon) 999999.
    float GetProjectileSpeed() const;
    // The averaged muzzle point: the holder's position until the first sample.
    Tessaly::Vector3 GetMuzzlePosition() const;

    // Sounds: a one-off shoot sound plays at the muzzle; a looping one starts once.
    void PlayShootSound();
    void PlayReloadSound();
    void StopReloadSound();
    // Bind the instance's own sound attributes.
    void SetShootSound(Tessaly::PluginNode* sound);
    void SetReloadSound(Tessaly::PluginNode* sound);
    bool IsLoopingSoundOn() const { return loopingSoundOn_; }
    void SetLoopingSoundOn(bool on) { loopingSoundOn_ = on; }

    // One pull of the trigger (WeaponShooting.cpp): paced by the trigger type and the shot interval,
    // it launches the shot the weapon type names through the shot manager; true when it shot. A
    // refused pull sets only the hold flag, a semi-automatic's firing flag and the aim point.
    bool Fire(const Tessaly::Vector3& target, WeaponInstance* instance, int32_t shotId, int32_t animation, bool hold);
    // Release of the trigger: looping sound, after-fire effect, flags, shoot animation, the held
    // beams fade out, the held sprays end, the effects of a continuous weapon, chain lightning.
    void StopFire();
    // The start of a held charge of `seconds`: the charge animation and effect, hold flag set.
    void StartCharge(float seconds, WeaponInstance* instance, const Tessaly::Vector3& target);
    // The aim point: the target, or for a boss at most 30 degrees off the weapon's forward direction
    // at the same ground distance.
    void SetAimTarget(const Tessaly::Vector3& target);

    // Chain lightning (ChainLightning.cpp): while the held beams of the weapon of exactly this name
    // strike characters, up to kChainArcs arcs of its SubWeapon leap from the struck characters to
    // the nearest enemies ahead of the holder within kChainRange of them.
    static constexpr const char* kChainWeaponName = "Arcwell_Gun/1_Launcher";
    static constexpr int kChainArcs = 4;
    static constexpr float kChainRange = 10.0f;
    // The chain becomes active, finds its targets from the `count` struck characters (UpdateChain)
    // and makes one arc of the sub-weapon per end, each bound between the struck point and its end.
    void StartChain(int32_t count, Character* const* struck, float offset);
    // The struck point becomes the struck characters' average raised by `offset`, the enemies in
    // range are found again and the ends follow them; none struck ends the chain.
    void UpdateChain(Character* const* struck, int32_t count, float offset);
    // Inactive, no targets, every arc ended.
    void ClearChain();
    bool IsChainActive() const { return chainActive_; }
    int32_t GetChainTargetCount() const { return chainTargets_; }
    // Arc `arc` while it lasts; null when none.
    ShootManager::Beam* GetChainBeam(int arc) const { return OwnChainBeam(arc); }
    const Tessaly::Vector3& GetChainEnd(int arc) const { return chainEnds_[arc]; }
    const Tessaly::Vector3& GetStruckPoint() const { return struckPoint_; }
    // The NetworkIDs of the characters this frame's held beams struck first (at most kChainArcs),
    // and the height of the last one's beam end above the last of them still in the level.
    int32_t GetStruckCount() const { return struckCount_; }
    int32_t GetStruckId(int index) const { return struckIds_[index]; }
    float GetStruckOffset() const;

    // The beam's old effects released, then `effect` kept at its end (a reference added).
    static void BindBeamEndFX(EffectEntity* effect, ShootManager::Beam* beam);
    // The record lets its old instance go; with an instance it holds it and tracks its two points.
    static void BindBeamSource(ShootManager::Beam* beam, WeaponInstance* instance, const Tessaly::Vector3* muzzle,
                               const Tessaly::Vector3* end);
    static void BindSpraySource(ShootManager::Spray* spray, WeaponInstance* instance,
                                const Tessaly::Vector3* muzzle, const Tessaly::Vector3* end);
    // The beams and sprays a held continuous trigger keeps.
    const std::vector<ShootManager::Beam*>& GetBeams() const { return beams_; }
    const std::vector<ShootManager::Spray*>& GetSprays() const { return sprays_; }

    // Effects: appended with a reference (life capped at 5 s with `cap`); none is ignored.
    void AddEffect(EffectEntity* effect, bool cap);
    // Each running weapon effect stopped within 5 s and released.
    void ReleaseWeaponFX();

    // Script methods "OpenFire" and "StopShooting".
    Tessaly::SValue OpenFire(int argc, Tessaly::SValue* argv);
    Tessaly::SValue StopShooting(int argc, Tessaly::SValue* argv);
    // Developer script methods: "GetWeaponEffect" (index 0-3) and "GetLandingMarker" answer the
    // running effect, or nothing; "GetShotCount" the shot counter.
    Tessaly::SValue GetWeaponEffect_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetLandingMarker_f(int argc, Tessaly::SValue* argv);
    Tessaly::SValue GetShotCount_f(int argc, Tessaly::SValue* argv);

    // The holder's ammunition for this weapon (owned by its inventory); null otherwise.
    AmmoRecord* GetAmmo() const { return ammo_; }
    void SetAmmo(AmmoRecord* ammo) { ammo_ = ammo; }

    // State read by shooting, the tests and the shot manager.
    float GetShotInterval() const { return shotInterval_; }
    int64_t GetShotTimer() const { return shotTimer_; }
    // After a shot: the timer keeps what it ran past the interval (see WeaponShooting.cpp).
    void SpendShotInterval();
    void SetShotTimer(int64_t microseconds) { shotTimer_ = microseconds; }
    int32_t GetShotCounter() const { return shotCounter_; }
    // The boss volley counts its clip from here.
    void SetShotCounter(int32_t count) { shotCounter_ = count; }
    bool IsFiring() const { return firing_; }
    void SetFiring(bool firing) { firing_ = firing; }
    bool IsHolding() const { return hold_; }
    void SetHolding(bool hold) { hold_ = hold; }
    bool IsBoss() const { return boss_; }
    float GetAimBlend() const { return aimBlend_; }
    const Tessaly::Vector3& GetAimPoint() const { return aimPoint_; }
    void SetAimPoint(const Tessaly::Vector3& point) { aimPoint_ = point; }
    const Tessaly::Vector3& GetMuzzlePoint() const { return muzzlePoint_; }
    const Tessaly::Vector3& GetBeamEndPoint() const { return beamEndPoint_; }
    const Tessaly::Vector3& GetForwardDirection() const { return forwardDirection_; }
    // The bone that carries the weapon in the world, plus the holder's model offset, as the last
    // placement on a skinned model found it.
    const Tessaly::Vector3& GetBonePoint() const;
    const Tessaly::Quaternion& GetWeaponRotation() const { return weaponRotation_; }
    const Tessaly::Vector3& GetLandingPoint() const { return landingPoint_; }
    int32_t GetWeaponBone() const { return weaponBone_; }
    uint32_t GetMuzzleSampleCount() const { return muzzleCount_; }
    const std::vector<EffectEntity*>& GetEffects() const { return effects_; }
    EffectEntity* GetWeaponEffect(int index) const { return weaponEffects_[index]; }
    EffectEntity* GetLandingMarker() const { return landingMarker_; }

    // Reflected members.
    Tessaly::PluginNode* ShootSound = nullptr;
    Tessaly::PluginNode* ReloadSound = nullptr;

private:
    // A matrix composed of a scale, rotation and position, kept while the three stay the same: the
    // models a weapon sits on rarely change them, a still holder keeps its own, and the recompute
    // runs twice a frame. The version counts the compositions, so products made of it can tell
    // when they are out of date.
    struct ComposedMatrix {
        Tessaly::Vector3 scale{0.0f, 0.0f, 0.0f};
        Tessaly::Quaternion rotation{0.0f, 0.0f, 0.0f, 0.0f};
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        Tessaly::Matrix4 matrix = Tessaly::Matrix4::Identity;
        uint64_t version = 0;
        // The matrix of the three, composed again only when one of them changed.
        const Tessaly::Matrix4& Of(const Tessaly::Vector3& s, const Tessaly::Quaternion& r, const Tessaly::Vector3& p);
        // Whether the matrix is composed of exactly these three.
        bool Holds(const Tessaly::Vector3& s, const Tessaly::Quaternion& r, const Tessaly::Vector3& p) const
        {
            // The position first: it is what changes most often.
            return version != 0 && SameBits(position, p) && SameBits(rotation, r) && SameBits(scale, s);
        }
    };
    // The product of two rotations, multiplied again only when either changed: a bone's
    // rotation after its model's stays while the holder walks.
    struct RotationProduct {
        Tessaly::Quaternion first{0.0f, 0.0f, 0.0f, 0.0f};
        Tessaly::Quaternion second{0.0f, 0.0f, 0.0f, 0.0f};
        Tessaly::Quaternion product = Tessaly::Quaternion::Identity;
        bool made = false;
        const Tessaly::Quaternion& Of(const Tessaly::Quaternion& a, const Tessaly::Quaternion& b);
    };
    // Where a bone puts the weapon model on the skinned model: the bone's place through the
    // skinned model's local matrix and its rotation after the model's. Made again only when the
    // bone or that matrix changed; a holder that walks keeps both.
    struct PlaceOnBone {
        uint64_t skinVersion = 0;
        Tessaly::Vector3 bonePosition{0.0f, 0.0f, 0.0f};
        Tessaly::Quaternion boneRotation{0.0f, 0.0f, 0.0f, 0.0f};
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        Tessaly::Quaternion rotation = Tessaly::Quaternion::Identity;
        void Of(const ComposedMatrix& skinLocal, const Tessaly::Vector3& bone, const Tessaly::Quaternion& boneTurn);
    };
    // The product of two composed matrices, multiplied again only when either was composed anew.
    struct MatrixProduct {
        Tessaly::Matrix4 matrix = Tessaly::Matrix4::Identity;
        uint64_t firstVersion = 0;
        uint64_t secondVersion = 0;
        const Tessaly::Matrix4& Of(const ComposedMatrix& first, const ComposedMatrix& second);
    };

    // A bone's transform as a skinned model answers it; `found` is the answer's result.
    struct BoneRead {
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        Tessaly::Quaternion rotation{0.0f, 0.0f, 0.0f, 0.0f};
        bool found = false;
        void Of(const Tessaly::SkinModelInstance& model, int32_t bone);
        bool operator==(const BoneRead& other) const
        {
            return found == other.found && SameBits(position, other.position) && SameBits(rotation, other.rotation);
        }
    };
    // A weapon effect's bone and where the last placement put the effect.
    struct EffectPlacement {
        BoneRead bone;
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        Tessaly::Quaternion rotation{0.0f, 0.0f, 0.0f, 0.0f};
    };

    // The model slot this instance fills: none, the primary WeaponModel, or SecondaryWeaponModels.
    static constexpr int32_t kNoSlot = -2;
    static constexpr int32_t kPrimarySlot = -1;

    // The sound attributes' setters: a sound instance dying under its owner unbinds itself
    // through them, and anything but an object empties the slot.
    void SetShootSoundCB(const Tessaly::SValue& value, int index);
    void SetReloadSoundCB(const Tessaly::SValue& value, int index);
    static Tessaly::PluginNode* SoundOf(const Tessaly::SValue& value);
    void BindSound(Tessaly::PluginNode*& slot, const char* attribute, Tessaly::PluginNode* sound);
    int32_t FindHolderSlot(const Character& holder) const;
    // Empties the holder's model attribute of `slot`, or puts `model` into it.
    void SetHolderModel(int32_t slot, Tessaly::PluginNode* model);
    void AttachModel(const Weapon& weapon, float alpha);
    void TakeAmmoRecord(const Weapon& weapon);

    // Update parts.
    void DrainContinuousAmmo(const Weapon& weapon);
    void UpdateShotInterval(const Weapon& weapon);
    void UpdateLandingPoint(const Weapon& weapon);
    void UpdateHeldBeams(const Weapon& weapon);
    void UpdateHeldSprays(const Weapon& weapon);
    // The frame's step of chain lightning, for the chaining weapon only (the caller skips it while
    // the game is paused).
    void UpdateChainLightning(const Weapon& weapon);
    // Keeps the first character the beam struck this frame and the height of its end, unless
    // kChainArcs are kept.
    void CollectStruck(const ShootManager::Beam& beam);
    // The kept struck characters still in the level, in order, and the offset from the last of
    // them; answers their count.
    int32_t ResolveStruck(Character** struck, float& offset) const;
    // Arc `arc` while its record is still this chain's; null otherwise.
    ShootManager::Beam* OwnChainBeam(int arc) const;
    // Ends arc `arc` when it is still this chain's, and forgets it.
    void EndChainBeam(int arc);

    // Shooting parts (WeaponShooting.cpp).
    bool PassesTrigger(const Weapon& weapon) const;
    void Launch(Weapon& weapon, int32_t shotId);
    void LaunchBullets(Weapon& weapon, float accuracy);
    void LaunchBeams(Weapon& weapon, float accuracy);
    void LaunchMeshBullets(Weapon& weapon, int32_t shotId);
    void LaunchSpray(Weapon& weapon);
    void StartShootAnimation(const Weapon& weapon, int32_t animation);
    void TakeRound();
    int32_t HolderNetworkID() const;
    void ReleaseHeldShots();

    // The skinned models of the holder and of the weapon; null when none.
    Tessaly::SkinModelInstance* GetHolderSkinModel() const;
    Tessaly::SkinModelInstance* GetWeaponSkinModel() const;
    // The index of the weapon model's "fx" bone, looked up again only when the model or its bones
    // change; -1 without one.
    int32_t FindMuzzleBone(Tessaly::SkinModelInstance& model);

    // UpdateWorldMatrix; with `keepPlacement` the bone frame, weapon model, muzzle point and weapon
    // rotation of the last recompute stand and only the samples and effects follow; `holderMoved`
    // recomputes with a weapon model also when the holder's transform is not marked changed. False
    // when the recompute stopped early.
    bool Recompute(bool keepPlacement, bool holderMoved = false);
    // What follows a placement, made or kept (`placed`): a muzzle sample, the beam end and the
    // effects' upkeep.
    void FollowPlacement(const Weapon& weapon, Tessaly::SkinModelInstance* weaponSkin, bool placed);
    // Before a shot: a holder moved or turned since the last placement (a script's move before the
    // holder's next update) has the muzzle placed again, so that the shot leaves from where the
    // muzzle now is.
    void PlaceForShot();
    // Whether nothing a placement on these two skinned models reads changed since the last one,
    // once the caller found the holder's transform the same (a holder that really moved fails
    // there at once): the skinned model's and the weapon model's transforms, the holder's model
    // offset, the grip and muzzle bones, each weapon effect's bone and place, the firing flag, and
    // neither then nor now aiming. Its result would be the last one, bit for bit.
    bool PlacementStands(Tessaly::SkinModelInstance* holderSkin, Tessaly::SkinModelInstance* weaponSkin);
    // Records a placement just made on these skinned models (either null: none to keep).
    void RecordPlacement(Tessaly::SkinModelInstance* holderSkin, Tessaly::SkinModelInstance* weaponSkin,
                         int32_t bone, bool aimed);
    // The weapon model turns toward the aim point this recompute (hold flag, or a boss's blend).
    bool IsAiming() const;
    // UpdateWorldMatrix parts, after holderWorld_ is composed: the bone frame's position relative
    // to the holder, with the weapon model (null when none) put on the bone.
    void PlaceOnSkinnedModel(Tessaly::SkinModelInstance& skin, Tessaly::TransformableEntityResourceInstance* model,
                             Tessaly::Vector3& position);
    void AimBone(const Tessaly::Vector3& bonePosition, Tessaly::Quaternion& boneRotation);
    // The muzzle point; true when the weapon rotation was taken from the muzzle bone.
    bool PlaceMuzzle(Tessaly::SkinModelInstance* weaponSkin, const Tessaly::Vector3& framePosition);
    void AddMuzzleSample();
    void UpdateBeamEnd(const Weapon& weapon);

    // Effect upkeep.
    void UpdateEffectList();
    // The four weapon effects on the bones of the weapon's skinned model (null when none), through
    // modelWorld_. With `placed` the effects already stand where the kept placement puts them.
    void UpdateWeaponEffects(const Weapon& weapon, Tessaly::SkinModelInstance* weaponSkin, bool placed);
    // Whether the kept placement leaves each weapon effect as it is: no effect to spawn, release
    // or restart.
    bool WeaponEffectsSettled(const Weapon& weapon, const Tessaly::SkinModelInstance* weaponSkin) const;
    void UpdateLandingMarker(const Weapon& weapon);
    void ReleaseLandingMarker();
    void ReleaseEffectList(bool stopRunning);

    Character* holder_ = nullptr;
    int32_t modelSlot_ = kNoSlot;
    int64_t shotTimer_ = 0;
    Tessaly::Vector3 muzzlePoint_{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 beamEndPoint_{0.0f, 0.0f, 0.0f};
    float muzzleSide_ = 0.0f;
    float muzzleUp_ = 0.0f;
    float muzzleForward_ = 0.0f;
    uint32_t muzzleCount_ = 0;
    Tessaly::Vector3 aimPoint_{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 forwardDirection_{0.0f, 0.0f, 0.0f};
    // The bone point is made when it is read, from what the last placement on a skinned model
    // kept: the bone's position and the holder's model offset here, the skinned model's local
    // matrix and the holder's world matrix in skinLocal_ and holderWorld_. A recompute without a
    // skinned model makes it first, before it composes the holder's matrix again.
    mutable Tessaly::Vector3 bonePoint_{0.0f, 0.0f, 0.0f};
    mutable bool bonePointPending_ = false;
    Tessaly::Vector3 boneAt_{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 boneOffset_{0.0f, 0.0f, 0.0f};
    Tessaly::Quaternion weaponRotation_ = Tessaly::Quaternion::Identity;
    float aimBlend_ = 0.0f;
    int32_t shootAnimation_ = 0;
    int32_t weaponBone_ = -1;
    bool firing_ = false;
    bool hold_ = false;
    bool boss_ = false;
    std::vector<EffectEntity*> effects_;
    EffectEntity* weaponEffects_[Weapon::kWeaponEffects] = {};
    // The weapon effects whose bone the last placement found (bit i for effect i): a kept
    // placement leaves them on those bones.
    uint32_t effectsOnBones_ = 0;
    EffectEntity* landingMarker_ = nullptr;
    EffectEntity* chargeEffect_ = nullptr;
    AmmoRecord* ammo_ = nullptr;
    float shotInterval_ = 0.0f;
    Tessaly::Vector3 landingPoint_{0.0f, 0.0f, 0.0f};
    int32_t shotCounter_ = 0;
    bool loopingSoundOn_ = false;
    // Casts the frame repeats: the master, the holder's model and the weapon model.
    mutable HeldCast<Weapon> weaponCast_;
    mutable HeldCast<Tessaly::SkinModelInstance> holderSkinCast_;
    mutable HeldCast<Tessaly::TransformableEntityResourceInstance> weaponModelCast_;
    mutable HeldCast<Tessaly::SkinModelInstance> weaponSkinCast_;
    // The matrices of the placement: the holder's world, the skinned model's and the weapon
    // model's local ones, their products, and the instance's own frame at the muzzle.
    ComposedMatrix holderWorld_;
    ComposedMatrix skinLocal_;
    ComposedMatrix modelLocal_;
    ComposedMatrix frame_;
    PlaceOnBone placeOnBone_;
    // The muzzle bone's rotation after the weapon model's.
    RotationProduct muzzleOnModel_;
    mutable MatrixProduct skinWorld_;
    MatrixProduct modelWorldProduct_;
    // The weapon model's world matrix from the last placement (identity without a model).
    Tessaly::Matrix4 modelWorld_ = Tessaly::Matrix4::Identity;
    HeldCast<Tessaly::SkinModelInstance> muzzleBoneModel_;
    // What the last placement read that the matrices above do not keep, for PlacementStands: the
    // two skinned models (held, so that no other model takes their address; none when it cannot
    // stand), the grip bone's index, the firing flag, the muzzle bone and the weapon effects'.
    HeldCast<Tessaly::SkinModelInstance> placedHolderSkin_;
    HeldCast<Tessaly::SkinModelInstance> placedWeaponSkin_;
    int32_t placedBone_ = -1;
    bool placedFiring_ = false;
    BoneRead placedMuzzle_;
    EffectPlacement placedEffects_[Weapon::kWeaponEffects];
    std::size_t muzzleBoneCount_ = 0;
    int32_t muzzleBone_ = -1;
    bool holderIsPlayer_ = false;
    std::vector<ShootManager::Beam*> beams_;
    std::vector<ShootManager::Spray*> sprays_;
    // Chain lightning: the arcs (each still ours while it tracks its end here), the targets found,
    // the microseconds since the last targeting, the struck point every arc starts from, the
    // struck characters' positions and the arcs' ends.
    ShootManager::Beam* chainBeams_[kChainArcs] = {};
    int32_t chainTargets_ = 0;
    int64_t chainTimer_ = 0;
    bool chainActive_ = false;
    Tessaly::Vector3 struckPoint_{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 struckPositions_[kChainArcs] = {};
    Tessaly::Vector3 chainEnds_[kChainArcs] = {};
    // This frame's struck characters by NetworkID (resolved when used: one may leave meanwhile).
    int32_t struckIds_[kChainArcs] = {};
    int32_t struckCount_ = 0;
    float struckEndHeight_ = 0.0f;
};
