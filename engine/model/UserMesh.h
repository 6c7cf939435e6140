// Meshes whose geometry code makes. A UserMesh ("UserMesh", "UserMeshBase") calls its owner's load
// callback when it loads (which fills the buffers and the triangle count with SetGeometry) and
// its unload callback when it unloads; it keeps the buffers, a material, a declared box and the
// render masks, and draws the whole index buffer as one triangle list of vertex format 5. A
// UserMeshInstance ("UserMeshInstance") places it on an entity.
#pragma once
#include "engine/render/RenderableEntityResourceInstance.h"
#include "engine/resource/EntityResource.h"

#include <cstdint>
#include <functional>

namespace Tessaly {

class RenderBuffer;

class UserMesh : public EntityResource {
    TESSALY_CLASS(UserMesh)

public:
    using Callback = std::function<void(UserMesh*)>;

    ~UserMesh() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "UserMeshBase"; }
    const char* GetInstanceTypeKey() const override { return "UserMeshInstance"; }
    bool onLoad() override;
    bool onUnload() override;
    // The declared BoundingBox.
    void GetBoundingBox(Vector3& min, Vector3& max) const override;

    void SetLoadCallback(Callback callback) { loadCallback_ = std::move(callback); }
    void SetUnloadCallback(Callback callback) { unloadCallback_ = std::move(callback); }
    // Takes both buffers (the old ones are destroyed) and the number of triangles to draw.
    void SetGeometry(RenderBuffer* vertices, RenderBuffer* indices, uint32_t triangles);
    RenderBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    RenderBuffer* GetIndexBuffer() const { return indexBuffer_; }
    uint32_t GetTriangleCount() const { return triangleCount_; }

    void SetMaterialCB(const SValue& value, int index);

    ResourceInstance* Material = nullptr;
    EngineString UserType;
    EngineString FileName;
    Vector3 BoundingBox[2] = {{1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    int32_t LightMask = 1;
    int32_t RenderMask = 1;

private:
    Callback loadCallback_;
    Callback unloadCallback_;
    RenderBuffer* vertexBuffer_ = nullptr;
    RenderBuffer* indexBuffer_ = nullptr;
    uint32_t triangleCount_ = 0;
};

class UserMeshInstance : public RenderableEntityResourceInstance {
    TESSALY_CLASS(UserMeshInstance)

public:
    ~UserMeshInstance() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "UserMeshInstance"; }
    bool onDelete() override;
    // The master's masks, then the transformable step.
    void Update() override;
    // Listed in the renderer's main render scene while attached.
    void onAttach(Entity* entity) override;
    void onDetach(Entity* entity) override;
    bool IsRendered() const { return rendered_; }

    void Render() override;
    // Draws `index` indices from the start (the count the material passes back).
    void RenderGeometry(int32_t index) override;

    UserMesh* GetUserMesh() const;
    void SetMaterialCB(const SValue& value, int index);

    ResourceInstance* Material = nullptr;

private:
    bool rendered_ = false;
};

} // namespace Tessaly
