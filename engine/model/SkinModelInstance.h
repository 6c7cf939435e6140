// The skinned-model instance ("SkinModelInstance", "SkinModelInstanceBase"): one animated copy of
// a skinned model attached to an entity. It keeps the speed of all its animations (TimeFactor, 0
// or less freezes them), a speed per animation index, the meshes drawn (MeshRenderFlags, bit i
// draws mesh i, -1 all) and a material instance of its own. Its animation and bone operations answer
// "none" here (-1, 0, false, empty text; outputs untouched) and it draws nothing: the cal3d
// instance (SkinModelInstanceCal) answers them. Main thread, except onLoad on a loader thread.
#pragma once
#include "engine/render/RenderableEntityResourceInstance.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/math/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

class MaterialInstance;
class SkinModel;

class SkinModelInstance : public RenderableEntityResourceInstance {
    TESSALY_CLASS_AS(SkinModelInstance, "SkinModelInstance")

public:
    ~SkinModelInstance() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "SkinModelInstanceBase"; }
    // Copies the master's masks, then the transformable update.
    void Update() override;
    // Waits for the master (the resource instance's check); once it is loaded, marks the whole
    // transform changed and finishes the load.
    bool onLoad() override;
    bool onDelete() override;
    // Listed in the main render scene when the entity is in its scene, then placed.
    void onAttach(Entity* entity) override;
    // TimeFactor back to 1, out of the render scene.
    void onDetach(Entity* entity) override;
    void SetEnabled(bool enabled) override;
    // Lists the instance in the renderer's main render scene (sorted by its master's serial) or
    // takes it out; no change when the flag is the current one.
    void SetRendered(bool on);
    bool IsRendered() const { return rendered_; }

    void Render() override {}
    void RenderGeometry(int32_t index) override { (void)index; }

    // Binds the first skinning piece's bone rows for drawing on the model (decals).
    virtual void BindBoneConstants() {}
    virtual int GetLod() const { return 0; }
    virtual int32_t GetAnimationId(const char* name) const;
    // Plays the animation at full weight (a re-run blends to it), fading in over `fadeTime`,
    // after `delay` seconds.
    virtual void PlayAnimation(int32_t id, float fadeTime, bool loop, float delay);
    // Blends the animation in at `weight`; weight 0 fades a running one out.
    virtual void BlendAnimation(int32_t id, float weight, float fadeTime, bool loop, float delay);
    // Stops the first channel of the animation over `fadeTime` after `delay`.
    virtual void StopAnimation(int32_t id, float fadeTime, float delay);
    virtual void StopAllAnimations(float fadeTime, float delay);
    // The play time of the animation's first channel in seconds; 0 when none.
    virtual float GetAnimationTime(int32_t id) const;
    // Seconds; 0 for an id the model does not have.
    virtual float GetAnimationDuration(int32_t id) const;
    virtual void SetTimeFactor(float factor) { TimeFactor = factor; }
    // Sets the speed of animation `id` when it is inside AnimationTimeFactors; otherwise nothing.
    virtual void SetAnimationTimeFactor(int32_t id, float factor);
    virtual int32_t GetAnimationCount() const { return 0; }
    virtual std::string GetAnimationName(int32_t id) const;
    virtual int32_t GetBoneCount() const { return 0; }
    // The bone's index by name; -1 when there is none.
    virtual int32_t GetBoneId(const char* name) const;
    // The bone's position and rotation in the instance's model space; false when it has none.
    virtual bool GetBoneTransform(int32_t bone, Vector3& position, Quaternion& rotation) const;
    // The eight corners of the bone's box in the animation library's model space.
    virtual bool GetBoneBoxPoints(int32_t bone, Vector3 points[8]) const;
    // The axis-aligned box of those corners.
    virtual bool GetBoneBox(int32_t bone, Vector3& min, Vector3& max) const;

    // The master as a skinned model, or null.
    SkinModel* GetSkinModel() const;
    void SetMeshRenderFlags(int32_t flags) { MeshRenderFlags = flags; }
    // The instance's own material (the one the game writes per-use values on: alpha, colours);
    // null when it holds none.
    MaterialInstance* GetMaterialInstance() const;
    // Binds a copy of the model's Material when the instance holds no material of its own;
    // answers the instance's material, null when neither has one.
    MaterialInstance* MakeMaterialInstance();
    void SetMaterialCB(const SValue& value, int index);

    SValue SetMeshRenderFlags_f(int argc, SValue* argv);
    SValue GetAnim_f(int argc, SValue* argv);
    SValue SetTimeFactor_f(int argc, SValue* argv);
    SValue SetAnimationTimeFactor_f(int argc, SValue* argv);
    SValue PlayAnim_f(int argc, SValue* argv);
    SValue PlayAnimLoop_f(int argc, SValue* argv);
    SValue BlendAnim_f(int argc, SValue* argv);
    SValue BlendAnimLoop_f(int argc, SValue* argv);
    SValue StopAnim_f(int argc, SValue* argv);
    SValue StopAllAnims_f(int argc, SValue* argv);

    float TimeFactor = 1.0f;
    // Speed per animation index; sized to the animation count by the cal3d instance.
    std::vector<float> AnimationTimeFactors;
    int32_t MeshRenderFlags = -1;
    ResourceInstance* Material = nullptr;
    // A 32-bit setting its users write (a player's model takes 1); nothing reads it.
    int32_t m_updateMode = 0;

private:
    bool rendered_ = false;
};

} // namespace Tessaly
