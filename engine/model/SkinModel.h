// The skinned model ("SkinModel", "SkinModelResourceBase"): the shared resource of an animated
// character or prop, independent of the animation library. It names the description file of each
// level of detail (LOD 0 in File, 1-3 in Lod1File..Lod3File), the material of all instances without
// their own, the animation played when an instance starts, the masks copied into its instances and,
// per LOD and animation index, the script callbacks the descriptions attach. Its queries answer
// "none" here (-1, 0, empty text, nulls); the cal3d model answers them.
#pragma once
#include "engine/model/SkinDescription.h"
#include "engine/resource/EntityResource.h"
#include "engine/runtime/text/EngineString.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessaly {

class RenderBuffer;

class SkinModel : public EntityResource {
    TESSALY_CLASS(SkinModel)

public:
    static constexpr int kLodCount = 4;
    using CallbackList = std::vector<AnimationCallback>;

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "SkinModelResourceBase"; }
    const char* GetInstanceTypeKey() const override { return "SkinModelInstance"; }
    // Frees the callback tables, then the loadable unload.
    bool onUnload() override;
    // For a skinned-model instance: the segment, taken into the instance's space with the drawn
    // x mirror undone, against the model's box and then the twelve triangles of each bone box of
    // LOD 0 (`t` keeps what the box test wrote). Otherwise the entity resource's box test.
    bool IntersectSegment(const EntityResourceInstance* instance, const Vector3& start, const Vector3& end,
                          float* t) const override;

    virtual int32_t GetAnimationId(int lod, const char* name) const;
    // Seconds; 0 for an id the LOD does not have.
    virtual float GetAnimationDuration(int lod, int32_t id) const;
    virtual int32_t GetAnimationCount(int lod) const;
    // The animation's name; empty for an id the LOD does not have.
    virtual std::string GetAnimationName(int lod, int32_t id) const;
    virtual int32_t GetBoneCount(int lod) const;
    virtual int32_t GetBoneId(int lod, const char* name) const;
    // LOD 0's vertex and index buffers; nulls when there are none.
    virtual void GetRenderBuffers(RenderBuffer*& vertices, RenderBuffer*& indices) const;
    // The LOD's positions copy (three floats a vertex) and its vertex count; null and 0 when none.
    virtual const float* GetVertexPositions(int lod, uint32_t& count) const;
    // LOD 0's kept 16-bit index copy and its index count; null and 0 when none. `is32Bit` is false.
    virtual const uint16_t* GetIndexData(uint32_t& count, bool& is32Bit) const;

    // The callbacks of animation `id` of LOD `lod`; null when there are none.
    const CallbackList* GetCallbacks(int lod, int32_t id) const;
    // The description file of LOD `lod` (File for 0); empty past 3.
    const EngineString& GetLodFile(int lod) const;

    // Each file attribute stores its text and reloads the model.
    void SetFileCB(const SValue& value, int index);
    void SetLod1FileCB(const SValue& value, int index);
    void SetLod2FileCB(const SValue& value, int index);
    void SetLod3FileCB(const SValue& value, int index);
    void SetMaterialCB(const SValue& value, int index);

    EngineString File;
    ResourceInstance* Material = nullptr;
    int32_t InitialAnimation = -1;
    EngineString Lod1File;
    EngineString Lod2File;
    EngineString Lod3File;
    int32_t LightMask = 1;
    int32_t RenderMask = 1;

protected:
    // An empty callback list for a new animation of the LOD (its index is the list's).
    void AddAnimationCallbacks(int lod) { callbacks_[lod].emplace_back(); }
    // Appends a copy of the callback to the list of animation `id` of LOD `lod`.
    void AddCallbackTo(int lod, int32_t id, const AnimationCallback& callback);
    void ClearCallbacks(int lod) { callbacks_[lod].clear(); }

private:
    std::array<std::vector<CallbackList>, kLodCount> callbacks_;
};

} // namespace Tessaly
