// Stand-in for the skinned model instance until skinned models animate: the instance of the
// skinned-model manager's masters. It keeps the animation count and lengths it is given, the
// playback speeds and the animation time scale it is told, and a record of the recent (up to
// 4096) play, blend, stop, speed, release and channel clear calls, which the tests read; its bones
// by name with their model-space transforms, its bounding box and its material instance are set by
// the tests. Main thread only.
#pragma once
#include "engine/asset/InstanceMaterial.h"
#include "engine/resource/EntityResource.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

class SkinModelInstance : public TransformableEntityResourceInstance {
    TESSALY_CLASS_AS(SkinModelInstance, "SkinModelInstance")

public:
    enum class CallKind { Play, Blend, Stop, Speed, SpeedAll, Release, Clear };
    // The per-instance material values a character changes.
    using MaterialInstance = InstanceMaterial;
    struct Bone {
        std::string name;
        // In model space.
        Vector3 position{0.0f, 0.0f, 0.0f};
        Quaternion rotation = Quaternion::Identity;
    };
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
    // The model's animation time scale (1 until set; 0 freezes every animation in its pose).
    virtual void SetTimeScale(float scale) { timeScale_ = scale; }
    float GetTimeScale() const { return timeScale_; }
    // Lets the playing animations run out (value 1) on every channel.
    virtual void ReleaseAnimations(int32_t value);

    // Clears the animations of the channels (recorded with the two values).
    virtual void ClearChannels(float first, float second);

    // The bone's index by name; -1 when the model has none of that name.
    int32_t FindBone(const char* name) const;
    // How many bones the model has; bones are only ever added, so an index stays valid.
    std::size_t GetBoneCount() const { return bones_.size(); }
    // The bone's model-space transform; false for an index the model does not have.
    bool GetBoneTransform(int32_t index, Vector3& position, Quaternion& rotation) const;
    // Adds a bone, or sets the transform of the bone of that name; answers its index.
    int32_t SetBone(const char* name, const Vector3& position, const Quaternion& rotation);
    // The model's box in its own space; empty until set.
    void GetBoundingBox(Vector3& min, Vector3& max) const override;
    void SetBoundingBox(const Vector3& min, const Vector3& max);
    // The material instance; null until made.
    MaterialInstance* GetMaterialInstance() { return material_.Get(); }
    // Makes the material instance from the model's material (values as they were) when there is none.
    MaterialInstance& MakeMaterialInstance() { return material_.Make(); }
    void SetMeshRenderFlags(int32_t flags) { meshRenderFlags_ = flags; }
    int32_t GetMeshRenderFlags() const { return meshRenderFlags_; }
    // A 32-bit setting its users write (a player's model takes 1); nothing reads it yet.
    int32_t m_updateMode = 0;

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
    std::vector<Bone> bones_;
    Vector3 boxMin_{0.0f, 0.0f, 0.0f};
    Vector3 boxMax_{0.0f, 0.0f, 0.0f};
    InstanceMaterialSlot material_;
    int32_t meshRenderFlags_ = 0;
    float timeScale_ = 1.0f;
};

} // namespace Tessaly
