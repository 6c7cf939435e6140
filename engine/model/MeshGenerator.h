// Triangle meshes built in memory: turning positions, texture coordinates and indices into
// renderer buffers with full tangent frames (through the mender), and joining two generated
// meshes. The shapes themselves are in MeshShapes.h. The plug-in only stands for the service in
// the plug-in tree; the operations are static and need no plug-in object, but a started renderer.
#pragma once
#include "engine/runtime/math/Vector.h"
#include "engine/runtime/plugins/PluginNode.h"

#include <cstdint>
#include <vector>

namespace Tessaly {

class RenderBuffer;

// The full vertex (format 8): position, normal, texture coordinates, tangent with handedness.
struct MeshVertex {
    Vector3 position;
    Vector3 normal;
    float u, v;
    float tangent[4];
};
static_assert(sizeof(MeshVertex) == 48);

// A builder's result, owned by its caller (Release frees it).
struct GeneratedMesh {
    enum : uint32_t { OPTION_FULL = 0x1, OPTION_INVERTED = 0x2 };

    RenderBuffer* vertexBuffer = nullptr;
    // 16-bit indices.
    RenderBuffer* indexBuffer = nullptr;
    uint16_t vertexFormat = 0;
    uint32_t options = 0;

    // Destroys both buffers and frees the holder; null is ignored.
    static void Release(GeneratedMesh* mesh);
    // Destroys both buffers and forgets them.
    void DestroyBuffers();
};

class MeshGenerator : public PluginNode {
    TESSALY_CLASS(MeshGenerator)

public:
    ~MeshGenerator() override;
    int GetNodeKind() const override { return KIND_PLUGIN; }
    const char* GetTypeName() const override { return "Mesh Generator"; }
    // Only records this node as the generator of the process.
    void Start() override;
    // The generator of the process, or null.
    static MeshGenerator* Instance();

    // Replaces the mesh's buffers with format-8 buffers (both keeping their CPU copy) built from
    // the positions, indices and texture coordinates ((x, z) of each position without `uvs`),
    // with normals and tangent frames from the mender. More than 65,535 vertices after mending do
    // not fit 16-bit indices: an ERROR line naming `shape`, no buffers and false.
    static bool CreateMesh(GeneratedMesh& mesh, const std::vector<Vector3>& positions,
                           const std::vector<uint16_t>& indices, const std::vector<Vector2>* uvs, bool fixWrapping,
                           const char* shape);
    // Mends the vertices (normals and tangents zero on entry) and converts them to full vertices:
    // unit normal and tangent (zero stays zero), w = -1 where the binormal runs along
    // tangent x normal, else +1.
    static void GenerateTangentFrames(const std::vector<MeshVertex>& vertices, const std::vector<uint16_t>& indices,
                                      std::vector<MeshVertex>& outVertices, std::vector<uint32_t>& outIndices,
                                      bool fixWrapping);
    // A new mesh of a's and b's triangles (b's indices moved past a's vertices), mended again as a
    // whole; options a AND b. Null when either has no buffers.
    static GeneratedMesh* MergeMeshes(const GeneratedMesh& a, const GeneratedMesh& b);
};

} // namespace Tessaly
