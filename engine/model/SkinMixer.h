// The animation mixer of one cal3d model: a CalAbstractMixer set on the model (which owns it) that
// keeps, per core animation id, a manual animation (on, time, weight, scale, ramp value and
// composition) that the instance's channels set every frame. updateSkeleton blends every "on"
// animation of composition 1 (each track's state at its time, with its weight), locks that state,
// does the same for composition 2, locks and calculates the skeleton: a played animation at full
// weight covers the blends under it; blends alone share the bones by weight. Main thread.
#pragma once
#include <cal3d/mixer.h>

#include <vector>

class CalModel;

namespace Tessaly {

class SkinMixer : public CalAbstractMixer {
public:
    struct ManualAnimation {
        bool present = false;
        bool on = false;
        float time = 0.0f;
        float weight = 0.0f;
        float scale = 1.0f;
        float rampValue = 1.0f;
        int composition = 1;
    };

    explicit SkinMixer(CalModel* model) : model_(model) {}
    // Replaces the model's mixer with a new SkinMixer, which the model owns; answers it.
    static SkinMixer* Install(CalModel& model);

    bool isDefaultMixer() override { return false; }
    // Times are set by the channels: nothing advances here.
    void updateAnimation(float deltaTime) override { (void)deltaTime; }
    void updateSkeleton() override;

    // Each does nothing for an id outside the core model's animations.
    void AddManualAnimation(int id);
    void RemoveManualAnimation(int id);
    void SetOn(int id, bool on);
    void SetTime(int id, float time);
    void SetWeight(int id, float weight);
    void SetScale(int id, float scale);
    void SetRampValue(int id, float rampValue);
    void SetComposition(int id, int composition);
    // The manual animation of an id; null when it was not added.
    const ManualAnimation* Find(int id) const;
    // Removes every manual animation.
    void Clear() { animations_.clear(); }

private:
    ManualAnimation* Slot(int id);
    // The manual animation of an id that was added; null otherwise. An added id was checked
    // against the core model's animations then: the setters the channels call every frame read
    // no core model.
    ManualAnimation* Added(int id);
    void BlendComposition(int composition);

    CalModel* model_;
    std::vector<ManualAnimation> animations_;
};

} // namespace Tessaly
