/*
 * Keeps the state of one model instance and logs the animation calls made on it; nothing here
 * advances an animation. Play, blend, stop, speed, release and clear calls each become one Call
 * entry that goes through Record, and CallsOf filters that log by kind. Durations and speeds are
 * parallel lists indexed by animation, while bones are found by name and then addressed by index.
 */
#include "engine/asset/SkinModelInstance.h"

#include "engine/runtime/memory/BoundedRecord.h"

namespace Tessaly {
namespace {
// Calls kept before the record needs more room.
constexpr std::size_t kReservedCalls = 64;
// A playing game asks its models for animations every frame: past this many calls the older half
// is forgotten, so the record stays bounded.
constexpr std::size_t kMaxCalls = 4096;
} // namespace

SkinModelInstance::SkinModelInstance()
{
    calls_.reserve(kReservedCalls);
}

float SkinModelInstance::GetAnimationDuration(int32_t index) const
{
    return index >= 0 && index < GetAnimationCount() ? durations_[std::size_t(index)] : 0.0f;
}

void SkinModelInstance::PlayAnimation(int32_t index, float blendSeconds, bool looped, float start)
{
    Record({CallKind::Play, index, 1.0f, blendSeconds, looped, start});
}

void SkinModelInstance::BlendAnimation(int32_t index, float weight, float blendSeconds, bool looped, float start)
{
    Record({CallKind::Blend, index, weight, blendSeconds, looped, start});
}

void SkinModelInstance::StopAnimation(int32_t index, float blendSeconds)
{
    Record({CallKind::Stop, index, 0.0f, blendSeconds, false, 0.0f});
}

void SkinModelInstance::SetAnimationSpeed(float speed)
{
    for (float& each : speeds_)
        each = speed;
    // An index of -1 marks an entry that is not about one animation; the release and clear entries
    // use it too.
    Record({CallKind::SpeedAll, -1, speed, 0.0f, false, 0.0f});
}

void SkinModelInstance::SetAnimationSpeed(int32_t index, float speed)
{
    // An index outside the list changes no speed, yet the call is still recorded below.
    if (index >= 0 && std::size_t(index) < speeds_.size())
        speeds_[std::size_t(index)] = speed;
    Record({CallKind::Speed, index, speed, 0.0f, false, 0.0f});
}

void SkinModelInstance::ReleaseAnimations(int32_t value)
{
    Record({CallKind::Release, -1, float(value), 0.0f, false, 0.0f});
}

void SkinModelInstance::ClearChannels(float first, float second)
{
    // A clear entry has no speed or blend time of its own, so these fields carry the two
    // arguments: the first in value, the second in blendSeconds.
    Record({CallKind::Clear, -1, first, second, false, 0.0f});
}

int32_t SkinModelInstance::FindBone(const char* name) const
{
    // Testing the name first keeps a null pointer out of the string comparison and lets it end in
    // -1. Where names are equal the lowest index wins.
    for (std::size_t i = 0; i < bones_.size(); ++i)
        if (name && bones_[i].name == name)
            return int32_t(i);
    return -1;
}

bool SkinModelInstance::GetBoneTransform(int32_t index, Vector3& position, Quaternion& rotation) const
{
    // On failure both outputs keep what the caller had in them.
    if (index < 0 || std::size_t(index) >= bones_.size())
        return false;
    position = bones_[std::size_t(index)].position;
    rotation = bones_[std::size_t(index)].rotation;
    return true;
}

int32_t SkinModelInstance::SetBone(const char* name, const Vector3& position, const Quaternion& rotation)
{
    int32_t index = FindBone(name);
    if (index < 0) {
        // Adding at the end leaves the indices handed out earlier unchanged.
        bones_.push_back({name ? name : "", position, rotation});
        return int32_t(bones_.size() - 1);
    }
    bones_[std::size_t(index)].position = position;
    bones_[std::size_t(index)].rotation = rotation;
    return index;
}

void SkinModelInstance::GetBoundingBox(Vector3& min, Vector3& max) const
{
    min = boxMin_;
    max = boxMax_;
}

void SkinModelInstance::SetBoundingBox(const Vector3& min, const Vector3& max)
{
    boxMin_ = min;
    boxMax_ = max;
}

void SkinModelInstance::SetAnimationDurations(std::vector<float> durations)
{
    durations_ = std::move(durations);
    // The size is taken from the member, since the parameter has been moved from. New durations
    // also put every speed back to 1, which keeps the two lists equally long.
    speeds_.assign(durations_.size(), 1.0f);
}

float SkinModelInstance::GetAnimationSpeed(int32_t index) const
{
    return index >= 0 && std::size_t(index) < speeds_.size() ? speeds_[std::size_t(index)] : 1.0f;
}

std::vector<SkinModelInstance::Call> SkinModelInstance::CallsOf(CallKind kind) const
{
    // The entries are copied, so the result stays as it is when later calls are recorded or the
    // log is cleared.
    std::vector<Call> found;
    for (const Call& call : calls_)
        if (call.kind == kind)
            found.push_back(call);
    return found;
}

void SkinModelInstance::Record(const Call& call)
{
    AppendBounded(calls_, call, kMaxCalls);
}

} // namespace Tessaly
