// The engine's small heightmap resource. A Heightmap ("Heightmap", "HeightmapBase") turns an image
// into a mesh of at most 128 x 128 vertices, one a pixel from the top-left corner, a unit apart
// and centred on the origin, the third byte of each pixel giving its height as a signed byte; the
// mesh gets tangent frames from the mender and is drawn with the resource's Material. A
// HeightmapInstance ("HeightmapInstance", "HeightmapInstanceInstance") places it on an entity and is
// listed in the renderer's main render scene while attached; its box is the resource's bounds
// through its world matrix.
//
// Loads run on loader threads; drawing runs on the main thread.
#pragma once
#include "engine/render/RenderableEntityResourceInstance.h"
#include "engine/resource/EntityResource.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

class Image;
class RenderBuffer;
struct MeshVertex;

class Heightmap : public EntityResource {
    TESSALY_CLASS(Heightmap)

public:
    // The most vertices a side takes: larger images are cut.
    static constexpr uint32_t kMaxSide = 128;
    static constexpr uint32_t kVertexFormat = 8;

    ~Heightmap() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "HeightmapBase"; }
    const char* GetInstanceTypeKey() const override { return "HeightmapInstance"; }
    // Builds the mesh from Image (none without a name or an image; the resource loads anyway).
    bool onLoad() override;
    bool onUnload() override;
    // (-w/2, -128, -h/2) .. (w/2, 128, h/2) of the built mesh.
    void GetBoundingBox(Vector3& min, Vector3& max) const override;

    // The grid of an image before tangents: vertices (position, normal up, texture coordinates)
    // and the indices, one diagonal a cell. Nothing for an image under 2 x 2.
    static void BuildGrid(const Tessaly::Image& image, std::vector<MeshVertex>& vertices, std::vector<uint16_t>& indices,
                          uint32_t& width, uint32_t& height);

    RenderBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    RenderBuffer* GetIndexBuffer() const { return indexBuffer_; }
    uint32_t GetTriangleCount() const { return triangleCount_; }

    void SetMaterialCB(const SValue& value, int index);

    ResourceInstance* Material = nullptr;
    EngineString Image;
    int32_t LightMask = 1;
    int32_t RenderMask = 1;

private:
    void ReleaseBuffers();
    // Tangents, then both buffers and the bounds.
    void Upload(const std::vector<MeshVertex>& grid, const std::vector<uint16_t>& indices, uint32_t width,
                uint32_t height);

    RenderBuffer* vertexBuffer_ = nullptr;
    RenderBuffer* indexBuffer_ = nullptr;
    uint32_t triangleCount_ = 0;
    Vector3 boundsMin_{0.0f, 0.0f, 0.0f};
    Vector3 boundsMax_{0.0f, 0.0f, 0.0f};
};

class HeightmapInstance : public RenderableEntityResourceInstance {
    TESSALY_CLASS(HeightmapInstance)

public:
    ~HeightmapInstance() override;
    const char* GetTypeName() const override { return "HeightmapInstanceInstance"; }
    bool onDelete() override;
    // The resource's masks, then the transformable step.
    void Update() override;
    void onAttach(Entity* entity) override;
    void onDetach(Entity* entity) override;

    // Binds the buffers (triangle list, format 8) and draws through the resource's material.
    void Render() override;
    // The whole mesh: triangle count x 3 indices from the first.
    void RenderGeometry(int32_t index) override;

    Heightmap* GetHeightmap() const;
};

} // namespace Tessaly
