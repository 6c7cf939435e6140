// The skinned-model instance over cal3d ("SkinModelInstance", "SkinModelInstanceCal"): one cal3d
// model per level of detail of its master, animated through its channels (SkinChannels) and its
// mixer (SkinMixer), with the bone rows of each skinning piece of the active LOD for drawing on
// the graphics card, bone queries in the instance's model space and the master's animation
// callbacks run as scripts with the instance as "this". It draws itself through its material (its
// own, else the master's) with the x axis mirrored: on the graphics card from the LOD's static
// buffers with each drawn piece's bone rows at the skinning registers, or skinned by cal3d on the
// processor into the manager's two shared rings, one draw per submesh.
//
// A load (onMasterLoaded, LoadLod) runs on a loader thread while the main thread may already use
// the instance.
// The loading state hands the LOD models over: while the instance is loading only the loader
// thread writes the models, their mixers and bone rows, and the main thread touches them only
// once it has seen the instance loaded (a load marks it loaded only after onMasterLoaded, never
// runs on a loaded instance, and unloads on the main thread). The channel list is shared under the
// channel lock: a loader thread hands it to each new model; a detach during the load clears it and
// leaves the mixers to be rebuilt from it at the main thread's first animation step. Meshes are
// attached under the master's model lock, and bone rows are read from the master's hardware model
// under that lock (frozen on the main thread, held on a loader thread). The bone constant buffers
// are made and filled on the main thread.
#pragma once
#include "engine/model/SkinChannels.h"
#include "engine/model/SkinModelInstance.h"

#include <cal3d/global.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CalModel;
class CalRenderer;

namespace Tessaly {

class MaterialInstance;
class ShaderConstantBuffer;
class SkinMixer;
class SkinModelCal;

class SkinModelInstanceCal : public SkinModelInstance, private SkinChannelHost {
    TESSALY_CLASS_AS(SkinModelInstanceCal, "SkinModelInstance")

public:
    static constexpr int kLodCount = 4;
    static constexpr int kMaxBones = 48;
    // One bone's three rows of four floats.
    static constexpr int kRowFloats = 12;
    static constexpr uint32_t kConstantBytes = kMaxBones * kRowFloats * sizeof(float);
    // The processor path's draw-range table: meshes and submeshes past these are not drawn.
    static constexpr int kMaxDrawMeshes = 8;
    static constexpr int kMaxDrawSubmeshes = 16;

    // Where one submesh skinned on the processor lies in the manager's shared rings.
    struct SubmeshDrawRange {
        int32_t startIndex = 0;
        int32_t indexCount = 0;
        int32_t baseVertex = 0;
        int32_t vertexCount = 0;
    };

    SkinModelInstanceCal() = default;
    // Logs "m_cb.size() > 0" when a LOD still holds constant buffers, and releases them.
    ~SkinModelInstanceCal() override;
    const char* GetTypeName() const override { return "SkinModelInstanceCal"; }
    void Start() override;
    // On an entity: the speed list sized to the animation count of the manager's LOD, the LOD
    // switch, the animation step; then the base's masks and transform.
    void Update() override;
    // The LOD models from the loaded master: LOD 0, then each further LOD the master names.
    void onMasterLoaded() override;
    bool onUnload() override;
    void onAttach(Entity* entity) override;
    void onDetach(Entity* entity) override;

    // Main thread, inside the frame: nothing unless loaded with a model for the active LOD and a
    // material. The pieces in the draw mask on the graphics card, or (no shader support, or the
    // manager's ForceSoftwareSkinning) the meshes in it skinned by cal3d into the shared rings,
    // which must exist; a ring that cannot be reserved ends the draw for this frame.
    void Render() override;
    // Called back by the material: piece `index` on the graphics card, or submesh index % 16 of
    // mesh index / 16 skinned on the processor.
    void RenderGeometry(int32_t index) override;

    void BindBoneConstants() override;
    int GetLod() const override { return ActiveLod; }
    int32_t GetAnimationId(const char* name) const override;
    void PlayAnimation(int32_t id, float fadeTime, bool loop, float delay) override;
    void BlendAnimation(int32_t id, float weight, float fadeTime, bool loop, float delay) override;
    void StopAnimation(int32_t id, float fadeTime, float delay) override;
    void StopAllAnimations(float fadeTime, float delay) override;
    float GetAnimationTime(int32_t id) const override;
    float GetAnimationDuration(int32_t id) const override;
    int32_t GetAnimationCount() const override;
    std::string GetAnimationName(int32_t id) const override;
    int32_t GetBoneCount() const override;
    int32_t GetBoneId(const char* name) const override;
    // Position and rotation of the bone in the drawn axes (x mirrored). Bone -1, an instance not
    // loaded or without a model for its LOD: false with the origin and the identity; a bone the
    // skeleton lacks: false, outputs untouched.
    bool GetBoneTransform(int32_t bone, Vector3& position, Quaternion& rotation) const override;
    bool GetBoneBoxPoints(int32_t bone, Vector3 points[8]) const override;
    bool GetBoneBox(int32_t bone, Vector3& min, Vector3& max) const override;

    // Builds LOD `lod`'s model from the master's core model and hands it the channels; false
    // (logged) when the master lacks it or went while it was built.
    bool LoadLod(int lod);
    // One frame's animation step of `frameSeconds` (before TimeFactor): channels, mixer weights,
    // the model's update and the bone rows or the processor-skinning mask.
    void Animate(float frameSeconds);
    // Switches the active LOD to `lod` when its model exists, handing the channels to its mixer.
    void SwitchLod(int lod);

    // The master as a cal3d model, or null.
    SkinModelCal* GetCalModel() const;
    // A copy of the channel list taken under the channel lock: a loader thread's LoadLod may
    // change the list meanwhile.
    std::vector<AnimationChannel> GetChannels() const;
    // The channel list's capacity, under the same lock.
    std::size_t GetChannelCapacity() const;
    // The LOD's model and mixer; null until the instance is loaded.
    CalModel* GetModel(int lod) const { return LoadedModel(lod); }
    SkinMixer* GetMixer(int lod) const;
    // The bone rows of skinning piece `piece` of LOD `lod` (48 bones of 12 floats); null past them
    // and until the instance is loaded.
    const float* GetBoneRows(int lod, int piece) const;
    const std::vector<ShaderConstantBuffer*>& GetConstantBuffers(int lod) const { return m_cb[std::size_t(lod & 3)]; }
    bool IsSkinningReady() const { return SkinningReady; }
    // The ring ranges of the LOD's mesh and submesh written by the last processor-skinned draw.
    const SubmeshDrawRange& GetDrawRange(int lod, int mesh, int submesh) const;
    int32_t GetDrawMask() const { return DrawMask; }

private:
    // SkinChannelHost
    bool IsReady() const override;
    float GetDuration(int32_t id) const override;
    SkinMixer& GetMixer() override { return *mixers_[ActiveLod]; }
    const std::vector<AnimationCallback>* GetCallbacks(int32_t id) const override;
    void RunCallback(const std::string& script) override;

    void RunAnimation(int32_t id, float fadeTime, float weight, int composition, bool loop, float delay);
    // Hands the channels to LOD `lod`'s new model, dropping those it cannot play. `master` is the
    // one the load started with: the instance's master answers null once it is marked deleted.
    void HandChannelsToNewModel(int lod, const SkinModelCal& master);
    // The bone rows of the selected pieces of the active LOD (all with `all`); `loaderThread`
    // holds the master's model lock instead of freezing it.
    void ComputeBoneRows(int lod, bool all, bool loaderThread);
    // Makes the LOD's constant buffers when missing and fills those of the drawn pieces.
    void UploadBoneRows(int lod, bool all);
    bool UsesHardwareSkinning() const;
    // The LOD's model once the instance is loaded (the models' hand-over), else null.
    CalModel* LoadedModel(int lod) const;
    // Empties every mixer and hands the channels to the active one (channel lock held).
    void RebuildMixers();
    void DropLodModel(int lod);
    void ReleaseConstantBuffers(int lod);
    // The instance's material, else the master's; null when neither is a material instance.
    Tessaly::MaterialInstance* DrawMaterial() const;
    void RenderOnCard(const SkinModelCal& master, Tessaly::MaterialInstance& material);
    void RenderOnProcessor(CalModel& model, Tessaly::MaterialInstance& material);
    // Skins the selected submesh into the rings and records its range; false when a ring cannot
    // be reserved or cal3d refuses the submesh.
    bool WriteSubmesh(CalRenderer& cal, SubmeshDrawRange& range);

    std::array<std::vector<ShaderConstantBuffer*>, kLodCount> m_cb;
    SkinChannels channels_;
    std::array<CalModel*, kLodCount> Models{};
    std::array<SkinMixer*, kLodCount> mixers_{};
    // Per LOD, per piece: 48 bones of 12 floats.
    std::array<std::vector<float>, kLodCount> boneRows_;
    std::atomic<bool> SkinningReady{false};
    uint8_t ActiveLod = 0;
    std::atomic<int32_t> DrawMask{0};
    // Guards the channel list against a loader thread's LoadLod; recursive, as callbacks run
    // while it is held may start animations.
    mutable std::recursive_mutex channelLock_;
    // Per LOD, mesh and submesh (8 x 16 each).
    std::array<SubmeshDrawRange, kLodCount * kMaxDrawMeshes * kMaxDrawSubmeshes> DrawRanges{};
    // Set while Render draws skinned on the processor: RenderGeometry reads DrawRanges then.
    bool drawingOnProcessor_ = false;
    // The processor path skipped meshes or submeshes past its table (logged once).
    bool loggedSkipped_ = false;
    // cal3d's faces of one submesh, before their last two indices are swapped into the ring.
    std::vector<CalIndex> faceScratch_;
    // Guarded by channelLock_: the channels were cleared while a load ran, so the mixers may hold
    // animations the list no longer has.
    bool mixersStale_ = false;
};

} // namespace Tessaly
