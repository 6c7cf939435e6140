// Per-vertex normals, tangents and binormals for an indexed triangle list, from its positions and
// texture coordinates. Around every position the triangles that may be smoothed together form
// groups; each group gets one averaged vector and a vertex is split into copies where groups
// disagree. Texture coordinates that wrap around a seam can be repaired first. Used by the mesh
// generator and the terrain; one mender per thread (it keeps its working lists between runs).
#pragma once
#include "engine/runtime/math/Vector.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace Tessaly {

class MeshMender {
public:
    // The vertex the caller passes and gets back.
    struct Vertex {
        Vector3 position;
        Vector3 normal;
        float s, t;
        Vector3 tangent;
        Vector3 binormal;
    };

    struct Triangle {
        uint32_t indices[3];
        Vector3 normal;
        Vector3 tangent;
        Vector3 binormal;
        bool processed;
        int32_t group;
        uint32_t id;
    };

    // Whether two triangles' face vectors of one kind may share a vertex vector. Both are made
    // unit length (a zero vector stays zero); a zero vector smooths only with another zero one.
    class CanSmoothChecker {
    public:
        virtual ~CanSmoothChecker() = default;
        virtual bool CanSmooth(const Triangle& a, const Triangle& b, float minCreaseCosine) const = 0;

    protected:
        static bool Compare(const Vector3& a, const Vector3& b, float minCreaseCosine);
    };
    class CanSmoothNormalsChecker : public CanSmoothChecker {
    public:
        bool CanSmooth(const Triangle& a, const Triangle& b, float minCreaseCosine) const override;
    };
    class CanSmoothTangentsChecker : public CanSmoothChecker {
    public:
        bool CanSmooth(const Triangle& a, const Triangle& b, float minCreaseCosine) const override;
    };
    class CanSmoothBinormalsChecker : public CanSmoothChecker {
    public:
        bool CanSmooth(const Triangle& a, const Triangle& b, float minCreaseCosine) const override;
    };

    // Fills in the vectors of `vertices`, appends split copies, rewrites `indices` (same triangles
    // in the same order, corners re-pointed at copies). `mapping` is refilled with one entry per
    // output vertex: the input vertex it came from. Always true.
    bool Mend(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, std::vector<uint32_t>& mapping,
              bool fixWrapping);

private:
    using Position = std::array<float, 3>;
    enum class Kind { Normal, Tangent, Binormal };

    void RepairWrapping(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, std::vector<uint32_t>& mapping);
    void SetUp(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices);
    void ProcessPosition(const Position& p, const std::vector<uint32_t>& list, Kind kind, std::vector<Vertex>& vertices,
                         std::vector<uint32_t>& mapping);
    void Grow(uint32_t id, const std::vector<uint32_t>& list, Kind kind, std::vector<std::vector<uint32_t>>& groups,
              const std::vector<Vertex>& vertices);
    void FindNeighbours(uint32_t id, const std::vector<uint32_t>& list, const std::vector<Vertex>& vertices,
                        int64_t& first, int64_t& second) const;
    bool SharesEdge(const Triangle& a, const Triangle& b, const std::vector<Vertex>& vertices) const;
    void AssignGroups(const Position& p, const std::vector<std::vector<uint32_t>>& groups, Kind kind,
                      std::vector<Vertex>& vertices, std::vector<uint32_t>& mapping);
    static void Orthogonalise(Vertex& v);

    float MinNormalsCreaseCosine = 0.3f;
    float MinTangentsCreaseCosine = 0.0f;
    float MinBinormalsCreaseCosine = 0.0f;
    float WeightNormalsByArea = 0.0f;
    int32_t RespectExistingSplits = 0;
    std::vector<Triangle> Triangles;
    std::map<Position, std::vector<uint32_t>> VertexChildren;
    uint32_t InputVertexCount = 0;
};

} // namespace Tessaly
