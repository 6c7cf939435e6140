// A road: a map path drawn as a textured ribbon over the terrain, lifted 0.05 along its normal,
// with texture coordinates tiling along its length and an alpha fading in over its first EndSize
// units. A road with "Edit" set is rebuilt every frame into the buffer all roads share; any other
// road builds its mesh once into a buffer of its own and is drawn when its box is in view. Each
// road lists itself for the next road pass in its Update; the level entity runs the pass in its
// Default pass (RenderMapRoads) and empties the list when it joins or leaves a scene
// (ClearMapRoads). Main thread only; the list has its own re-entrant lock.
#pragma once
#include "game/world/MapPath.h"

#include <cstdint>

namespace Tessaly {
class Map;
class RenderBuffer;
class ResourceInstance;
} // namespace Tessaly

class MapRoad : public MapPath {
    TESSALY_CLASS(MapRoad)

public:
    // One vertex in the byte layout of vertex format 10 (52 bytes).
    struct Vertex {
        float position[3];
        float normal[3];
        // White with the row's alpha, in the renderer's device colour order.
        uint32_t color;
        float uv[2];
        // The horizontal side direction and w = -1.
        float tangent[4];
    };
    static_assert(sizeof(Vertex) == 52, "vertex format 10 is 52 bytes");
    static constexpr uint32_t kVertexFormat = 10;

    ~MapRoad() override;
    void RegisterMembers(const char* key) override;
    const char* GetTypeName() const override { return "MapRoad"; }

    // A manual bounding box, then the path's file.
    void onCreated() override;
    // The entity's update, the mesh-ready check, and the road listed for the next road pass
    // (once until that pass or ClearMapRoads).
    void Update() override;

    // The road pass: every listed road drawn in order with the pass's states, then released.
    static void RenderMapRoads();
    // Releases every listed road and empties the list.
    static void ClearMapRoads();
    // The number of roads listed for the next pass.
    static std::size_t ListedCount();

    // The width the mesh is built with: Width, at least 1.
    float BuildWidth() const;
    // Vertices of one row of the strip: two per column across the road and the two joining ones.
    uint32_t RowVertices() const;
    // Writes the strip over the terrain of `map` into `out`, which has room for `capacity`
    // vertices; answers the count. A road shorter than 0.5 writes nothing; rows stop before one
    // that would not fit, and a first row that does not fit logs one warning naming the road.
    uint32_t WriteStrip(const Tessaly::Map* map, Vertex* out, uint32_t capacity);

    // The road's own mesh (none until a static build succeeds).
    Tessaly::RenderBuffer* GetStaticBuffer() const { return staticBuffer_; }
    uint32_t GetStaticCount() const { return staticCount_; }
    // Takes a freshly built mesh, its box from the vertices.
    void SetStaticMesh(Tessaly::RenderBuffer* buffer, uint32_t count, const Vertex* vertices);
    bool IsMeshReady() const { return meshReady_; }
    const Tessaly::Vector3* GetCorners() const { return corners_; }

    void SetMaterialCB(const Tessaly::SValue& value, int index);

    float Width = 2.0f;
    float Tiling = 1.0f;
    float EndSize = 1.0f;
    Tessaly::ResourceInstance* Material = nullptr;

private:
    void ReleaseStaticMesh();

    Tessaly::RenderBuffer* staticBuffer_ = nullptr;
    uint32_t staticCount_ = 0;
    bool meshReady_ = false;
    bool listed_ = false;
    // A road too wide for one row says so once (a static road retries its build every frame).
    bool warnedTooWide_ = false;
    Tessaly::Vector3 corners_[8] = {};
};
