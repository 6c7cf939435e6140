// Static triangle meshes read from model files. A MeshResource ("MeshResource", "MeshResourceBase")
// holds one vertex buffer and one 16-bit index buffer split into parts (one a mesh of the file, at
// most 48) and subsets (runs of parts with one material, one indexed draw each), a CPU copy of the
// positions and the index buffer's kept copy, which segment tests and physics read. With
// MeshMatrices every part gets a 3 x 4 matrix of its own (the vertices carry the part index as a
// skinning index and are stored around the centre of their part's bounds).
//
// A MeshResourceInstance ("MeshResourceInstance", "MeshResourceInstanceBase") places a mesh on an
// entity and is listed in the renderer's main render scene while it is rendered; each subset is
// drawn through its material, which calls back RenderGeometry.
//
// Loads run on loader threads; drawing, SetMeshMatrix and BindConstants run on the main thread.
#pragma once
#include "engine/model/MeshImport.h"
#include "engine/model/ObjPreScan.h"
#include "engine/render/RenderableEntityResourceInstance.h"
#include "engine/resource/EntityResource.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Tessaly {

class MaterialInstance;
class RenderBuffer;
class ShaderConstantBuffer;

class MeshResource : public EntityResource {
    TESSALY_CLASS(MeshResource)

public:
    static constexpr int kMaterialSlots = 8;
    // Indices are 16 bits: a file with more vertices than this in its meshes is refused.
    static constexpr uint64_t kMaxVertices = ObjPreScan::kMaxVertices;

    // The index data of a mesh: null data and count 0 when it has none.
    struct Indices {
        const void* data = nullptr;
        bool is32Bit = false;
        uint32_t count = 0;
    };

    ~MeshResource() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MeshResourceBase"; }
    const char* GetInstanceTypeKey() const override { return "MeshResourceInstance"; }
    bool onLoad() override;
    bool onUnload() override;
    // The box of every vertex position (before any centring).
    void GetBoundingBox(Vector3& min, Vector3& max) const override;
    // The nearest crossing of the segment with the mesh's triangles, as placed by the instance;
    // `t` (0 to 1 from start) receives it.
    bool IntersectSegment(const EntityResourceInstance* instance, const Vector3& start, const Vector3& end,
                          float* t) const override;

    // A part or subset by index; an index out of range answers null.
    const MeshRange* GetPart(uint32_t index) const { return index < parts_.size() ? &parts_[index] : nullptr; }
    const MeshRange* GetSubset(uint32_t index) const { return index < subsets_.size() ? &subsets_[index] : nullptr; }
    uint32_t GetPartCount() const { return uint32_t(parts_.size()); }
    uint32_t GetSubsetCount() const { return uint32_t(subsets_.size()); }
    // The kept index copy with its width and count; null data and count 0 without an index buffer.
    Indices GetIndices() const;
    // The positions copy (three floats a vertex): count = vertices, stride = 12; null and count 0
    // (stride untouched) without a vertex buffer.
    const float* GetPositions(uint32_t& count, uint32_t& stride) const;
    // Draws subset `index` with the bound buffers.
    void DrawSubset(uint32_t index) const;

    RenderBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    RenderBuffer* GetIndexBuffer() const { return indexBuffer_; }
    // The material instance of a slot, or null.
    ResourceInstance* GetMaterial(uint32_t slot) const { return slot < kMaterialSlots ? Material[slot] : nullptr; }

    void SetFileNameCB(const SValue& value, int index);
    void SetScaleCB(const SValue& value, int index);
    void SetOffsetCB(const SValue& value, int index);
    void SetMeshMatricesCB(const SValue& value, int index);
    // Binds a new instance of a given material master, or a copy of a given instance, into a slot.
    void SetMaterialCB(const SValue& value, int index);

    EngineString FileName;
    float Scale = 1.0f;
    Vector3 Offset{0.0f, 0.0f, 0.0f};
    ResourceInstance* Material[kMaterialSlots] = {};
    int32_t LightMask = 1;
    int32_t RenderMask = 1;
    bool MeshMatrices = false;

protected:
    // For meshes whose geometry is made, not read: takes both buffers as one part and one subset
    // of material slot 0, without a positions copy; the bounds are left as they are.
    void AdoptGeometry(RenderBuffer* vertices, RenderBuffer* indices);
    // Destroys the buffers and forgets the parts, subsets and positions; the bounds stay.
    void ReleaseGeometry();
    void SetBounds(const Vector3& min, const Vector3& max);

private:
    // Reads the file into the buffers; false leaves the mesh without geometry.
    bool Import();
    // Fills both buffers, the positions and the parts from a read file; false when refused.
    bool Fill(const MeshImport& import, const char* name);
    // The whole bounds joined from the parts' boxes (the import gives them) and the subsets.
    void FinishParts();
    // ReleaseGeometry and zero bounds.
    void FreeGeometry();
    void ReloadIfLoaded();
    // The segment against the triangles of `indices` (count of them), taken by `toLocal`.
    void TestTriangles(const uint16_t* indices, uint32_t count, const Matrix4& toLocal, const Vector3& start,
                       const Vector3& end, float& best) const;

    std::vector<MeshRange> parts_;
    std::vector<MeshRange> subsets_;
    RenderBuffer* vertexBuffer_ = nullptr;
    RenderBuffer* indexBuffer_ = nullptr;
    // The whole mesh's bounds, which instances read on the main thread while a loader thread
    // (re)loads the mesh.
    mutable std::mutex boundsLock_;
    Vector3 boundsMin_{0.0f, 0.0f, 0.0f};
    Vector3 boundsMax_{0.0f, 0.0f, 0.0f};
    std::vector<float> positions_;
};

class MeshResourceInstance : public RenderableEntityResourceInstance {
    TESSALY_CLASS(MeshResourceInstance)

public:
    // A part's matrix: row r holds column r of the rotation and then translation component r.
    struct alignas(16) MeshMatrix {
        float m[3][4];
    };

    ~MeshResourceInstance() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MeshResourceInstanceBase"; }
    // The part matrices (with the master's MeshMatrices), each placed at its part's centre.
    void onMasterLoaded() override;
    bool onUnload() override;
    bool onDelete() override;
    // While rendered: the transformable step and the master's masks.
    void Update() override;
    void onAttach(Entity* entity) override;
    void onDetach(Entity* entity) override;
    // Entering or leaving the scene lists or unlists the instance.
    void SetEnabled(bool enabled) override;

    // Lists the instance in the renderer's main render scene (sorted by its master's serial) or
    // takes it out.
    void SetRendered(bool on);
    bool IsRendered() const { return rendered_; }

    void Render() override;
    void RenderGeometry(int32_t index) override;

    // Copies the matrix into part `meshId`'s slot; only while loaded with absolute matrices.
    void SetMeshMatrix(const MeshMatrix& matrix, uint32_t meshId);
    uint32_t GetMeshCount() const;
    // Every part's matrix back to its place in the file (unless `absolute` is already set).
    void ResetMeshMatrices(bool absolute);
    bool HasAbsoluteMatrices() const { return absoluteMatrices_; }
    // Part `meshId`'s matrix, or null.
    const MeshMatrix* GetMeshMatrix(uint32_t meshId) const;
    // Where part `meshId` is placed: its matrix widened to 4 x 4, then the instance's world matrix
    // unless the matrices are absolute. False (out untouched) when the part has no matrix.
    bool GetPlacedPartMatrix(uint32_t meshId, Matrix4& out) const;
    // The matrices to the skinning registers (and the identity world with absolute matrices).
    void BindConstants();

    // The master as a mesh, or null.
    MeshResource* GetMesh() const;
    // Binds the instance's own material (drawn in place of the mesh's for every subset).
    void SetMaterialCB(const SValue& value, int index);
    // The instance's own material (the one the game writes per-use values on); null when it holds
    // none.
    MaterialInstance* GetMaterialInstance() const;
    // Binds a copy of the mesh's first material slot when the instance holds no material of its
    // own; answers the instance's material, null when neither has one.
    MaterialInstance* MakeMaterialInstance();

    ResourceInstance* Material = nullptr;

private:
    void FreeMatrices();

    std::vector<MeshMatrix> matrices_;
    ShaderConstantBuffer* constants_ = nullptr;
    bool matricesDirty_ = true;
    bool absoluteMatrices_ = false;
    bool rendered_ = false;
};

} // namespace Tessaly
