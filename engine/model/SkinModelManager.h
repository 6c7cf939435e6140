// The skinned-model manager ("SkinModelManager", "SkinModelManagerBase", resource type "SkinModel"):
// keeps the skinned models and their instances, holds the global skinning options every instance
// reads ("ForceSoftwareSkinning", "ShowBonesBoundingBoxes", stored only, and "Lod", clamped to
// 0..3) and the two shared dynamic rings of 65,535 entries that processor skinning writes into
// (vertex format 5, 32-bit indices). The rings exist from onAllPluginsInit until Stop, not at all
// with the low-memory profile, and are used on the main thread while drawing.
#pragma once
#include "engine/resource/ResourceManager.h"
#include "engine/runtime/app/RendererResources.h"

#include <cstdint>

namespace Tessaly {

class RenderBuffer;

class SkinModelManager : public EntityResourceManager, public IRendererResource {
    TESSALY_CLASS(SkinModelManager)

public:
    static constexpr uint32_t kRingEntries = 65535;
    static constexpr uint32_t kRingVertexFormat = 5;

    // The manager constructed last becomes the process's skinned-model manager.
    SkinModelManager();
    ~SkinModelManager() override;
    static SkinModelManager* Instance();

    void RegisterMembers(const char* key) override;
    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "SkinModelManagerBase"; }
    const char* GetResourceType() const override { return "SkinModel"; }
    bool HasResourceFile() const override { return true; }
    // Registers the engine's skinned model and instance under "SkinModel" and "SkinModelInstance".
    void RegisterPlugins() override;
    // The resource manager's step, then the rings (without the low-memory profile).
    void onAllPluginsInit() override;
    // Releases the rings, then the resource manager's stop.
    void Stop() override;

    void OnDeviceLost() override {}
    // Both ring offsets go back to 0.
    void OnDeviceReset() override;
    void OnSettingsChanged() override {}
    void OnDeviceRelease() override {}

    // Reserves `count` entries of a ring and maps them for writing: from offset 0 (flags 5, the
    // first write after a wrap) when they do not fit below 65,534, else after the last
    // reservation (flags 9). `start` receives the first entry. Null, the offset kept, when there is
    // no buffer, the count is 0 or above 65,535, or the map fails.
    void* ReserveVertices(uint32_t count, uint32_t& start);
    void* ReserveIndices(uint32_t count, uint32_t& start);
    void UnlockVertices();
    void UnlockIndices();
    // Binds the vertex ring at stream 0 and the index ring; false when either is missing or not ready.
    bool BindRings();

    void SetLodCB(const SValue& value, int index);

    uint32_t GetVertexOffset() const { return vertexOffset_; }
    uint32_t GetIndexOffset() const { return indexOffset_; }
    RenderBuffer* GetVertexRing() const { return vertexRing_; }
    RenderBuffer* GetIndexRing() const { return indexRing_; }

    bool ForceSoftwareSkinning = false;
    bool ShowBonesBoundingBoxes = false;
    int32_t Lod = 0;

private:
    void* Reserve(RenderBuffer* ring, uint32_t& offset, uint32_t count, uint32_t& start);
    void ReleaseRings();

    uint32_t vertexOffset_ = 0;
    uint32_t indexOffset_ = 0;
    RenderBuffer* vertexRing_ = nullptr;
    RenderBuffer* indexRing_ = nullptr;
};

} // namespace Tessaly
