// Meshes as the physics and the world use them, until the mesh loader exists: a mesh resource keeps
// a CPU copy of its vertex positions (three floats each) and of its indices (16- or 32-bit), which
// code fills; its instance places it on an entity; the mesh manager finds meshes by name
// (resource type "Mesh"). A mesh is filled before anything reads it; readers only read.
#pragma once
#include "engine/resource/EntityResource.h"
#include "engine/resource/ResourceManager.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

class MeshResourceManager : public EntityResourceManager {
    TESSALY_CLASS(MeshResourceManager)

public:
    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "MeshResourceManagerBase"; }
    const char* GetResourceType() const override { return "Mesh"; }
    bool HasResourceFile() const override { return true; }
    // Registers MeshResource, then MeshResourceInstance.
    void RegisterPlugins() override;
};

class MeshResource : public EntityResource {
    TESSALY_CLASS(MeshResource)

public:
    // The index data of a mesh: null data and count 0 when it has none.
    struct Indices {
        const void* data = nullptr;
        bool is32Bit = false;
        uint32_t count = 0;
    };

    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MeshResourceBase"; }
    const char* GetInstanceTypeKey() const override { return "MeshResourceInstance"; }
    // The box of the CPU positions; the empty box without them.
    void GetBoundingBox(Vector3& min, Vector3& max) const override;

    // Copies `count` positions of three floats each.
    void SetPositions(const float* positions, uint32_t count);
    void SetIndices16(const uint16_t* indices, uint32_t count);
    void SetIndices32(const uint32_t* indices, uint32_t count);

    // The CPU copy of the positions (three floats each), null when the mesh keeps none.
    const float* GetPositions() const { return positions_.empty() ? nullptr : positions_.data(); }
    uint32_t GetVertexCount() const { return uint32_t(positions_.size() / 3); }
    // The index data with its width and count.
    Indices GetIndices() const;

    // Binds a new instance of a given material master, or a copy of a given instance.
    void SetMaterialCB(const SValue& value, int index);

    ResourceInstance* Material = nullptr;

private:
    std::vector<float> positions_;
    std::vector<uint8_t> indexData_;
    bool indices32_ = false;
    uint32_t indexCount_ = 0;
};

class MeshResourceInstance : public TransformableEntityResourceInstance {
    TESSALY_CLASS(MeshResourceInstance)

public:
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MeshResourceInstanceBase"; }
    // The master as a mesh, or null.
    MeshResource* GetMesh() const;
    // Binds the instance's own material (drawn in place of the mesh's): a new instance of a given
    // material master, or a copy of a given instance.
    void SetMaterialCB(const SValue& value, int index);

    ResourceInstance* Material = nullptr;
    // The values the instance's material is drawn with, kept here until the renderer's materials
    // exist: its alpha, and whether and in which colour the mesh shows through what hides it.
    float MaterialAlpha = 1.0f;
    bool RenderOccluded = false;
    Vector3 RenderOccludedColor{0.0f, 0.0f, 0.0f};
};

} // namespace Tessaly
