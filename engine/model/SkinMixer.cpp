/*
 * Blends the manual animations of one cal3d model into its skeleton. The setters change entries of
 * a vector indexed by core animation id, and updateSkeleton reads those entries in two passes, one
 * per composition. An id must be added before its setters take effect: the present flag tells an
 * added entry from a gap left when the vector grew.
 */
#include "engine/model/SkinMixer.h"

#include <cal3d/bone.h>
#include <cal3d/coreanimation.h>
#include <cal3d/coremodel.h>
#include <cal3d/coretrack.h>
#include <cal3d/model.h>
#include <cal3d/skeleton.h>

namespace Tessaly {

// A pointer to the replaced mixer is dead after this call, and the new mixer starts with no
// animations.
SkinMixer* SkinMixer::Install(CalModel& model)
{
    // cal3d's model deletes its mixer when it goes, but not the one a new mixer replaces.
    delete model.getAbstractMixer();
    auto* mixer = new SkinMixer(&model);
    model.setAbstractMixer(mixer);
    return mixer;
}

SkinMixer::ManualAnimation* SkinMixer::Slot(int id)
{
    if (id < 0 || !model_ || id >= model_->getCoreModel()->getCoreAnimationCount())
        return nullptr;
    // The vector grows to the highest id asked for: id 5 on an empty mixer makes six entries, and
    // 0 to 4 stay not present. Growing can move the entries, so a pointer to one must not be kept
    // across an add.
    if (std::size_t(id) >= animations_.size())
        animations_.resize(std::size_t(id) + 1);
    return &animations_[std::size_t(id)];
}

SkinMixer::ManualAnimation* SkinMixer::Added(int id)
{
    if (id < 0 || std::size_t(id) >= animations_.size() || !animations_[std::size_t(id)].present)
        return nullptr;
    return &animations_[std::size_t(id)];
}

const SkinMixer::ManualAnimation* SkinMixer::Find(int id) const
{
    if (id < 0 || std::size_t(id) >= animations_.size() || !animations_[std::size_t(id)].present)
        return nullptr;
    return &animations_[std::size_t(id)];
}

void SkinMixer::AddManualAnimation(int id)
{
    // Adding an id again resets it to the defaults, which are off and weight 0.
    if (ManualAnimation* slot = Slot(id)) {
        *slot = ManualAnimation();
        slot->present = true;
    }
}

void SkinMixer::RemoveManualAnimation(int id)
{
    // The entry is reset, not erased, so that higher ids keep their index.
    if (id >= 0 && std::size_t(id) < animations_.size())
        animations_[std::size_t(id)] = ManualAnimation();
}

void SkinMixer::SetOn(int id, bool on)
{
    if (ManualAnimation* slot = Added(id))
        slot->on = on;
}

void SkinMixer::SetTime(int id, float time)
{
    if (ManualAnimation* slot = Added(id))
        slot->time = time;
}

void SkinMixer::SetWeight(int id, float weight)
{
    if (ManualAnimation* slot = Added(id))
        slot->weight = weight;
}

void SkinMixer::SetScale(int id, float scale)
{
    if (ManualAnimation* slot = Added(id))
        slot->scale = scale;
}

void SkinMixer::SetRampValue(int id, float rampValue)
{
    if (ManualAnimation* slot = Added(id))
        slot->rampValue = rampValue;
}

void SkinMixer::SetComposition(int id, int composition)
{
    // updateSkeleton blends only 1 and 2; another value keeps the animation out of the pose.
    if (ManualAnimation* slot = Added(id))
        slot->composition = composition;
}

void SkinMixer::BlendComposition(int composition)
{
    CalSkeleton* skeleton = model_->getSkeleton();
    CalCoreModel* core = model_->getCoreModel();
    const std::vector<CalBone*>& bones = skeleton->getVectorBone();
    for (std::size_t id = 0; id < animations_.size(); ++id) {
        const ManualAnimation& animation = animations_[id];
        if (!animation.present || !animation.on || animation.composition != composition || animation.weight <= 0.0f)
            continue;
        CalCoreAnimation* coreAnimation = core->getCoreAnimation(int(id));
        if (!coreAnimation)
            continue;
        for (CalCoreTrack* track : coreAnimation->getListCoreTrack()) {
            // A track for a bone this skeleton lacks is skipped, and the animation's other tracks
            // still blend.
            const int boneId = track->getCoreBoneId();
            if (boneId < 0 || std::size_t(boneId) >= bones.size())
                continue;
            CalVector translation;
            CalQuaternion rotation;
            track->getState(animation.time, translation, rotation);
            bones[std::size_t(boneId)]->blendState(animation.weight, translation, rotation);
        }
    }
}

void SkinMixer::updateSkeleton()
{
    CalSkeleton* skeleton = model_ ? model_->getSkeleton() : nullptr;
    if (!skeleton)
        return;
    // The order sets the priority: the lock after composition 1 fixes its share of each bone, and
    // composition 2 gets the weight left over.
    skeleton->clearState();
    BlendComposition(1);
    skeleton->lockState();
    BlendComposition(2);
    skeleton->lockState();
    skeleton->calculateState();
}

} // namespace Tessaly
