// A recording skinned-model instance for the game's tests: registered under "SkinModelInstance"
// in place of the engine's, it keeps the animation lengths and bones (model-space transforms) it
// is given, its box, and a record of the recent (up to 4096) play, blend, stop and time-factor
// calls, so that tests can check what the game asked of a model without animating one.
#pragma once
#include "engine/model/SkinModelInstance.h"
#include "engine/runtime/memory/BoundedRecord.h"

#include <string>
#include <vector>

namespace TestSupport {

class RecordingSkinModel : public Tessaly::SkinModelInstance {
    TESSALY_CLASS_AS(RecordingSkinModel, "SkinModelInstance")

public:
    enum class CallKind { Play, Blend, Stop, StopAll, TimeFactor, AnimationTimeFactor };
    struct Call {
        CallKind kind;
        int32_t animation;
        // Blend weight or time factor, by kind.
        float value;
        float blendSeconds;
        bool looped;
        // The delay.
        float start;
    };
    // A playing game asks its models for animations every frame: past this many calls the older
    // half is forgotten.
    static constexpr std::size_t kMaxCalls = 4096;

    int32_t GetAnimationCount() const override { return int32_t(durations_.size()); }
    float GetAnimationDuration(int32_t id) const override
    {
        return id >= 0 && id < GetAnimationCount() ? durations_[std::size_t(id)] : 0.0f;
    }
    void PlayAnimation(int32_t id, float fadeTime, bool loop, float delay) override
    {
        Record({CallKind::Play, id, 1.0f, fadeTime, loop, delay});
    }
    void BlendAnimation(int32_t id, float weight, float fadeTime, bool loop, float delay) override
    {
        Record({CallKind::Blend, id, weight, fadeTime, loop, delay});
    }
    void StopAnimation(int32_t id, float fadeTime, float delay) override
    {
        Record({CallKind::Stop, id, 0.0f, fadeTime, false, delay});
    }
    void StopAllAnimations(float fadeTime, float delay) override
    {
        Record({CallKind::StopAll, -1, 0.0f, fadeTime, false, delay});
    }
    void SetTimeFactor(float factor) override
    {
        SkinModelInstance::SetTimeFactor(factor);
        Record({CallKind::TimeFactor, -1, factor, 0.0f, false, 0.0f});
    }
    void SetAnimationTimeFactor(int32_t id, float factor) override
    {
        SkinModelInstance::SetAnimationTimeFactor(id, factor);
        Record({CallKind::AnimationTimeFactor, id, factor, 0.0f, false, 0.0f});
    }
    int32_t GetBoneCount() const override { return int32_t(bones_.size()); }
    int32_t GetBoneId(const char* name) const override
    {
        for (std::size_t i = 0; i < bones_.size(); ++i)
            if (name && bones_[i].name == name)
                return int32_t(i);
        return -1;
    }
    bool GetBoneTransform(int32_t bone, Tessaly::Vector3& position, Tessaly::Quaternion& rotation) const override
    {
        if (bone < 0 || std::size_t(bone) >= bones_.size())
            return false;
        position = bones_[std::size_t(bone)].position;
        rotation = bones_[std::size_t(bone)].rotation;
        return true;
    }
    void GetBoundingBox(Tessaly::Vector3& min, Tessaly::Vector3& max) const override
    {
        min = boxMin_;
        max = boxMax_;
    }

    // The model's animations by their lengths in seconds (the time factors sized to them).
    void SetAnimationDurations(std::vector<float> durations)
    {
        durations_ = std::move(durations);
        AnimationTimeFactors.assign(durations_.size(), 1.0f);
    }
    // Adds a bone, or sets the transform of the bone of that name; answers its index.
    int32_t SetBone(const char* name, const Tessaly::Vector3& position, const Tessaly::Quaternion& rotation)
    {
        int32_t index = GetBoneId(name);
        if (index < 0) {
            bones_.push_back({name ? name : "", position, rotation});
            return int32_t(bones_.size() - 1);
        }
        bones_[std::size_t(index)].position = position;
        bones_[std::size_t(index)].rotation = rotation;
        return index;
    }
    void SetBoundingBox(const Tessaly::Vector3& min, const Tessaly::Vector3& max)
    {
        boxMin_ = min;
        boxMax_ = max;
    }
    // The time factor last set for the animation (1 until set or outside the list).
    float GetAnimationSpeed(int32_t id) const
    {
        return id >= 0 && std::size_t(id) < AnimationTimeFactors.size() ? AnimationTimeFactors[std::size_t(id)] : 1.0f;
    }
    const std::vector<Call>& GetCalls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // The calls of one kind, oldest first.
    std::vector<Call> CallsOf(CallKind kind) const
    {
        std::vector<Call> found;
        for (const Call& call : calls_)
            if (call.kind == kind)
                found.push_back(call);
        return found;
    }

private:
    struct Bone {
        std::string name;
        Tessaly::Vector3 position{0.0f, 0.0f, 0.0f};
        Tessaly::Quaternion rotation = Tessaly::Quaternion::Identity;
    };
    void Record(const Call& call) { Tessaly::AppendBounded(calls_, call, kMaxCalls); }

    std::vector<float> durations_;
    std::vector<Bone> bones_;
    std::vector<Call> calls_;
    Tessaly::Vector3 boxMin_{0.0f, 0.0f, 0.0f};
    Tessaly::Vector3 boxMax_{0.0f, 0.0f, 0.0f};
};

// The model as a recording one; null when it is not.
inline RecordingSkinModel* Recorded(Tessaly::SkinModelInstance* model)
{
    return dynamic_cast<RecordingSkinModel*>(model);
}

} // namespace TestSupport
