// Muzzle tracking of a weapon instance: the bone that carries the weapon, the weapon model placed on
// it (turned toward the aim point while the holder keeps it raised), the muzzle point and weapon
// rotation, the averaged muzzle offset and the beam end.
#include "game/combat/WeaponInstance.h"

#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/math/Matrix.h"
#include "game/characters/Character.h"
#include "game/render/EffectEntity.h"

#include <algorithm>
#include <cmath>

using namespace Tessaly;

namespace {
// Without a skinned model the weapon is held this far ahead of the holder.
constexpr float kBoneFrameAhead = 20.0f;
// Without the bone the weapon is held here in the model's frame.
constexpr Vector3 kDefaultBonePosition{0.0f, 1.0f, 1.0f};
constexpr float kAimBlendFall = 0.9f;
constexpr float kAimBlendRise = 0.1f;
constexpr float kAimBlendSettled = 0.999f;
constexpr float kFullyAimed = 0.99f;
// The averaged muzzle offset collapses into its mean after this many samples.
constexpr uint32_t kMuzzleWindow = 29;
constexpr float kMuzzleMean = 0.033333335f;
constexpr float kTinyLength = 1e-6f;
constexpr Vector3 kUnitScale{1.0f, 1.0f, 1.0f};

Vector3 Through(const Matrix4& matrix, const Vector3& point)
{
    Vector3 out;
    Matrix4::TransformPoint(matrix, point, out);
    return out;
}

Quaternion Then(const Quaternion& first, const Quaternion& second)
{
    Quaternion out;
    Quaternion::Multiply(first, second, out);
    return out;
}

// The rotation's Z axis: the third row of its matrix.
Vector3 ZAxis(const Quaternion& q)
{
    return {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vector3 Scaled(const Vector3& v, float factor)
{
    return {v.x * factor, v.y * factor, v.z * factor};
}

Vector3 Plus(const Vector3& a, const Vector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vector3 Minus(const Vector3& a, const Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
} // namespace

SkinModelInstance* WeaponInstance::GetHolderSkinModel() const
{
    return holder_ ? holderSkinCast_.Get(holder_->Model) : nullptr;
}

SkinModelInstance* WeaponInstance::GetWeaponSkinModel() const
{
    return weaponSkinCast_.Get(GetWeaponModel());
}

int32_t WeaponInstance::FindWeaponBone() const
{
    const SkinModelInstance* skin = GetHolderSkinModel();
    if (!skin)
        return -1;
    const Weapon* weapon = GetWeapon();
    const int32_t bone = weapon ? skin->GetBoneId(weapon->Bone.c_str()) : -1;
    return bone > 0 ? bone : skin->GetBoneId(holder_->WeaponBone.c_str());
}

int32_t WeaponInstance::FindMuzzleBone(SkinModelInstance& model)
{
    if (!muzzleBoneModel_.Holds(&model) || std::size_t(model.GetBoneCount()) != muzzleBoneCount_) {
        muzzleBoneModel_.Get(&model);
        muzzleBoneCount_ = std::size_t(model.GetBoneCount());
        muzzleBone_ = model.GetBoneId("fx");
    }
    return muzzleBone_;
}

const Matrix4& WeaponInstance::ComposedMatrix::Of(const Vector3& s, const Quaternion& r, const Vector3& p)
{
    if (Holds(s, r, p))
        return matrix;
    scale = s;
    rotation = r;
    position = p;
    // A scale of 1 changes none of the rotation's rows: the same bits without the products.
    if (SameBits(scale, kUnitScale))
        Matrix4::FromRotationTranslation(rotation, position, matrix);
    else
        Matrix4::Compose(scale, rotation, position, matrix);
    ++version;
    return matrix;
}

void WeaponInstance::BoneRead::Of(const SkinModelInstance& model, int32_t bone)
{
    position = {0.0f, 0.0f, 0.0f};
    rotation = {0.0f, 0.0f, 0.0f, 0.0f};
    found = bone >= 0 && model.GetBoneTransform(bone, position, rotation);
}

const Quaternion& WeaponInstance::RotationProduct::Of(const Quaternion& a, const Quaternion& b)
{
    if (made && SameBits(first, a) && SameBits(second, b))
        return product;
    first = a;
    second = b;
    Quaternion::Multiply(first, second, product);
    made = true;
    return product;
}

void WeaponInstance::PlaceOnBone::Of(const ComposedMatrix& skinLocal, const Vector3& bone, const Quaternion& boneTurn)
{
    if (skinVersion == skinLocal.version && SameBits(bonePosition, bone) && SameBits(boneRotation, boneTurn))
        return;
    skinVersion = skinLocal.version;
    bonePosition = bone;
    boneRotation = boneTurn;
    position = Through(skinLocal.matrix, bone);
    rotation = Then(boneTurn, skinLocal.rotation);
}

const Matrix4& WeaponInstance::MatrixProduct::Of(const ComposedMatrix& first, const ComposedMatrix& second)
{
    if (firstVersion == first.version && secondVersion == second.version)
        return matrix;
    Matrix4::Multiply(first.matrix, second.matrix, matrix);
    firstVersion = first.version;
    secondVersion = second.version;
    return matrix;
}

void WeaponInstance::UpdateWorldMatrix()
{
    Recompute(false);
}

void WeaponInstance::PlaceForShot()
{
    if (holder_ && !holderWorld_.Holds(holder_->Scale, holder_->Rot, holder_->Pos))
        Recompute(false, true);
}

bool WeaponInstance::IsAiming() const
{
    return hold_ || (boss_ && aimBlend_ < kAimBlendSettled && GetWeaponModel());
}

bool WeaponInstance::Recompute(bool keepPlacement, bool holderMoved)
{
    const Weapon* weapon = GetWeapon();
    TransformableEntityResourceInstance* model = GetWeaponModel();
    // A skipped recompute keeps the last muzzle point and weapon rotation: resetting them first
    // would make a still holder shoot from the world's origin. (A plain store, not a locked
    // exchange: the recompute runs twice a frame.)
    m_transformDirty.store(0, std::memory_order_release);
    if (!weapon || !holder_ || (model && !holderMoved && !holder_->TransformChanged()))
        return false;
    SkinModelInstance* weaponSkin = weaponSkinCast_.Get(model);
    SkinModelInstance* holderSkin = keepPlacement ? nullptr : GetHolderSkinModel();
    // A holder marked moved that did not move, whose models and bones stayed, finds its weapon
    // where the last placement put it: not aiming, that placement ends with a settled blend.
    if (!keepPlacement && holderWorld_.Holds(holder_->Scale, holder_->Rot, holder_->Pos) &&
        PlacementStands(holderSkin, weaponSkin)) {
        aimBlend_ = 1.0f;
        keepPlacement = true;
    }
    if (!keepPlacement) {
        const bool aimed = IsAiming();
        const int32_t bone = weaponBone_;
        muzzlePoint_ = {0.0f, 0.0f, 0.0f};
        weaponRotation_ = Quaternion::Identity;
        // Without a skinned model the bone point stays the last one: made now, while the
        // matrices it comes from are still those of its placement.
        if (!holderSkin)
            GetBonePoint();
        holderWorld_.Of(holder_->Scale, holder_->Rot, holder_->Pos);
        Vector3 framePosition{0.0f, 0.0f, kBoneFrameAhead};
        if (holderSkin) {
            PlaceOnSkinnedModel(*holderSkin, model, framePosition);
        } else {
            weaponRotation_ = holder_->Rot;
            forwardDirection_ = holder_->GetForward();
        }
        // The weapon model's world matrix, once it is placed on the bone.
        if (model) {
            modelLocal_.Of(model->Scale, model->Rot, model->Pos);
            modelWorld_ = modelWorldProduct_.Of(modelLocal_, holderWorld_);
        } else {
            modelWorld_ = Matrix4::Identity;
        }
        // The weapon turns with its muzzle bone, else with the bone that holds it.
        if (!PlaceMuzzle(weaponSkin, framePosition) && holderSkin)
            weaponRotation_ = Then(placeOnBone_.rotation, holder_->Rot);
        // The instance's own frame is the muzzle's: sounds nested in it play from there.
        m_worldMatrix = frame_.Of(kUnitScale, weaponRotation_, muzzlePoint_);
        RecordPlacement(holderSkin, weaponSkin, bone, aimed);
    }
    FollowPlacement(*weapon, weaponSkin, keepPlacement);
    return true;
}

void WeaponInstance::FollowPlacement(const Weapon& weapon, SkinModelInstance* weaponSkin, bool placed)
{
    AddMuzzleSample();
    UpdateBeamEnd(weapon);
    UpdateEffectList();
    UpdateWeaponEffects(weapon, weaponSkin, placed);
    UpdateLandingMarker(weapon);
}

bool WeaponInstance::PlacementStands(SkinModelInstance* holderSkin, SkinModelInstance* weaponSkin)
{
    const Character& holder = *holder_;
    if (!placedHolderSkin_.Holds(holderSkin) || !placedWeaponSkin_.Holds(weaponSkin) || weaponBone_ != placedBone_ ||
        firing_ != placedFiring_ || IsAiming() || !SameBits(boneOffset_, holder.m_modelOffset) ||
        !skinLocal_.Holds(holderSkin->Scale, holderSkin->Rot, holderSkin->Pos) ||
        !modelLocal_.Holds(weaponSkin->Scale, weaponSkin->Rot, weaponSkin->Pos))
        return false;
    Vector3 grip = kDefaultBonePosition;
    Quaternion gripTurn = Quaternion::Identity;
    holderSkin->GetBoneTransform(weaponBone_, grip, gripTurn);
    if (!SameBits(grip, placeOnBone_.bonePosition) || !SameBits(gripTurn, placeOnBone_.boneRotation))
        return false;
    BoneRead read;
    read.Of(*weaponSkin, FindMuzzleBone(*weaponSkin));
    if (!(read == placedMuzzle_))
        return false;
    for (int i = 0; i < Weapon::kWeaponEffects; ++i) {
        const EffectEntity* effect = weaponEffects_[i];
        if (!effect)
            continue;
        const EffectPlacement& placed = placedEffects_[i];
        read.Of(*weaponSkin, i);
        if (!(read == placed.bone) ||
            (read.found && (!SameBits(effect->Pos, placed.position) || !SameBits(effect->Rot, placed.rotation))))
            return false;
    }
    return true;
}

void WeaponInstance::RecordPlacement(SkinModelInstance* holderSkin, SkinModelInstance* weaponSkin, int32_t bone,
                                     bool aimed)
{
    // Only a placement on both skinned models, from a bone found before it, not aimed, can stand.
    if (!holderSkin || !weaponSkin || bone < 0 || aimed || IsAiming()) {
        placedHolderSkin_.Reset();
        placedWeaponSkin_.Reset();
        return;
    }
    placedHolderSkin_.Get(holderSkin);
    placedWeaponSkin_.Get(weaponSkin);
    placedBone_ = bone;
    placedFiring_ = firing_;
}

void WeaponInstance::PlaceOnSkinnedModel(SkinModelInstance& skin, TransformableEntityResourceInstance* model,
                                         Vector3& position)
{
    Vector3 bonePosition = kDefaultBonePosition;
    Quaternion boneRotation = Quaternion::Identity;
    if (weaponBone_ < 0)
        weaponBone_ = FindWeaponBone();
    else
        skin.GetBoneTransform(weaponBone_, bonePosition, boneRotation);
    const Quaternion skinToWorld = Then(skin.Rot, holder_->Rot);
    forwardDirection_ = ZAxis(Then(boneRotation, skinToWorld));
    skinLocal_.Of(skin.Scale, skin.Rot, skin.Pos);
    AimBone(bonePosition, boneRotation);
    placeOnBone_.Of(skinLocal_, bonePosition, boneRotation);
    position = placeOnBone_.position;
    const Quaternion& rotation = placeOnBone_.rotation;
    // The model is marked moved only when its place on the bone changed.
    if (model) {
        if (!SameBits(model->Pos, position))
            model->SetPosition(position);
        if (!SameBits(model->Rot, rotation))
            model->SetRotation(rotation);
    }
    boneAt_ = bonePosition;
    boneOffset_ = holder_->m_modelOffset;
    bonePointPending_ = true;
}

const Vector3& WeaponInstance::GetBonePoint() const
{
    if (bonePointPending_) {
        bonePoint_ = Plus(Through(skinWorld_.Of(skinLocal_, holderWorld_), boneAt_), boneOffset_);
        bonePointPending_ = false;
    }
    return bonePoint_;
}

void WeaponInstance::AimBone(const Vector3& bonePosition, Quaternion& boneRotation)
{
    const bool aiming = IsAiming();
    if (!aiming) {
        aimBlend_ = 1.0f;
        return;
    }
    Matrix4 inverse;
    inverse.SetInverse(skinWorld_.Of(skinLocal_, holderWorld_));
    const Vector3 toAim = Minus(Through(inverse, aimPoint_), bonePosition);
    const float distance = Length(toAim);
    // An aim point on the bone gives no direction: the bone keeps its own rotation.
    Quaternion aimed = boneRotation;
    if (distance > kTinyLength) {
        const Vector3 d = Scaled(toAim, 1.0f / distance);
        Vector3 up = Cross(d, {1.0f, 0.0f, 0.0f});
        // Along x the cross product vanishes: the world's up stands in.
        if (Length(up) <= kTinyLength)
            up = {0.0f, 1.0f, 0.0f};
        Quaternion::FromDirections(d, up, aimed);
    }
    if (hold_)
        aimBlend_ = std::max(aimBlend_ * kAimBlendFall, 0.0f);
    else
        aimBlend_ = std::min(aimBlend_ + (1.0f - aimBlend_) * kAimBlendRise, 1.0f);
    if (!boss_ || std::fabs(1.0f - aimBlend_) > kFullyAimed)
        boneRotation = aimed;
    else
        Quaternion::InterpolateAxes(boneRotation, aimed, 1.0f - aimBlend_);
}

bool WeaponInstance::PlaceMuzzle(SkinModelInstance* weaponSkin, const Vector3& framePosition)
{
    BoneRead& fx = placedMuzzle_;
    fx = BoneRead{};
    if (weaponSkin)
        fx.Of(*weaponSkin, FindMuzzleBone(*weaponSkin));
    if (!fx.found) {
        muzzlePoint_ = Through(holderWorld_.matrix, framePosition);
        return false;
    }
    muzzlePoint_ = Through(modelWorld_, fx.position);
    if (firing_)
        return false;
    weaponRotation_ = Then(muzzleOnModel_.Of(fx.rotation, weaponSkin->Rot), holder_->Rot);
    return true;
}

void WeaponInstance::AddMuzzleSample()
{
    const Vector3& p = holder_->Pos;
    // The holder's Facing() is the x and z of its rotation's Z axis: the same values, no call.
    const Vector3 facing = ZAxis(holder_->Rot);
    const float fx = facing.x;
    const float fz = facing.z;
    const float dx = muzzlePoint_.x - p.x;
    const float dz = muzzlePoint_.z - p.z;
    muzzleSide_ += dx * fz - dz * fx;
    muzzleUp_ += muzzlePoint_.y - p.y;
    muzzleForward_ += dx * fx + dz * fz;
    muzzleCount_ += 1;
    if (muzzleCount_ <= kMuzzleWindow)
        return;
    muzzleSide_ *= kMuzzleMean;
    muzzleUp_ *= kMuzzleMean;
    muzzleForward_ *= kMuzzleMean;
    muzzleCount_ = 1;
}

void WeaponInstance::UpdateBeamEnd(const Weapon& weapon)
{
    if (weapon.WeaponType != Weapon::kBeamWeapon) {
        beamEndPoint_ = aimPoint_;
        return;
    }
    Vector3 direction = holder_->GetForward();
    if (firing_) {
        direction = Minus(aimPoint_, muzzlePoint_);
        const float length = Length(direction);
        direction = length > kTinyLength ? Scaled(direction, 1.0f / length) : Vector3{0.0f, 0.0f, 0.0f};
    }
    beamEndPoint_ = Plus(muzzlePoint_, Scaled(direction, weapon.Range));
}

Vector3 WeaponInstance::GetMuzzlePosition() const
{
    if (!holder_)
        return muzzlePoint_;
    const Vector3& p = holder_->Pos;
    if (muzzleCount_ == 0)
        return p;
    const float n = float(muzzleCount_);
    const Vector2 facing = holder_->Facing();
    const float fx = facing.x;
    const float fz = facing.y;
    const float forward = muzzleForward_ / n;
    const float side = muzzleSide_ / n;
    return {p.x + fx * forward + fz * side, p.y + muzzleUp_ / n, p.z + fz * forward - fx * side};
}
