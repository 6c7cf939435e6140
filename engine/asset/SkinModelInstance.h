// Stand-in for the skinned model instance until skinned models animate: the instance of the
// skinned-model manager's masters. It keeps the animation count and lengths it is given, the
// playback speeds it is told, and a record of every play, blend, stop, speed and release call,
// which the tests read. Main thread only.
#pragma once
#include "engine/resource/EntityResource.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

class SkinModelInstance : public TransformableEntityResourceInstance {
    TESSALY_CLASS_AS(SkinModelInstance, "SkinModelInstance")

public:
    enum class CallKind { Play, Blend, Stop, Speed, SpeedAll, Release };
    struct Call {
        CallKind kind;
        int32_t animation;
        // Blend weight, playback speed or release value, by kind.
        float value;
        float blendSeconds;
        bool looped;
        float start;
    };

    SkinModelInstance();

    virtual int32_t GetAnimationCount() const { return int32_t(durations_.size()); }
    // The animation's length in seconds; 0 for an index the model does not have.
    virtual float GetAnimationDuration(int32_t index) const;
    virtual void PlayAnimation(int32_t index, float blendSeconds, bool looped, float start);
    virtual void BlendAnimation(int32_t index, float weight, float blendSeconds, bool looped, float start);
    virtual void StopAnimation(int32_t index, float blendSeconds);
    // The playback speed of every animation.
    virtual void SetAnimationSpeed(float speed);
    virtual void SetAnimationSpeed(int32_t index, float speed);
    // Lets the playing animations run out (value 1) on every channel.
    virtual void ReleaseAnimations(int32_t value);

    // The model's animations by their lengths in seconds.
    void SetAnimationDurations(std::vector<float> durations);
    // The speed last set for the animation (1 until set).
    float GetAnimationSpeed(int32_t index) const;
    const std::vector<Call>& GetCalls() const { return calls_; }
    // Forgets the calls; the room they took is kept.
    void ClearCalls() { calls_.clear(); }
    // The calls of one kind, oldest first.
    std::vector<Call> CallsOf(CallKind kind) const;

private:
    void Record(const Call& call);

    std::vector<float> durations_;
    std::vector<float> speeds_;
    std::vector<Call> calls_;
};

} // namespace Tessaly
