/*
 * Builds GPU meshes with tangent frames from plain positions, indices and optional texture
 * coordinates. CreateMesh and MergeMeshes both end in GenerateTangentFrames, which runs the mender
 * and converts its vertices to the buffer layout. MergeMeshes reads two finished meshes back and
 * sends their joined data through CreateMesh again. Index buffers here are 16-bit, so vertex
 * counts are checked before indices are narrowed.
 */
#include "engine/model/MeshGenerator.h"

#include "engine/model/MeshMender.h"
#include "engine/model/SegmentTriangle.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {

namespace {

ProcessInstance<MeshGenerator> g_generator;

constexpr uint16_t kFullFormat = 8;
constexpr uint32_t kMaxVertices = 65535;

Vector3 Unit(const Vector3& v)
{
    Vector3 out;
    Vector3::Normalize(v, out);
    return out;
}

MeshVertex ToMeshVertex(const MeshMender::Vertex& m)
{
    MeshVertex v{};
    v.position = m.position;
    v.normal = Unit(m.normal);
    v.u = m.s;
    v.v = m.t;
    Vector3 tangent = Unit(m.tangent);
    v.tangent[0] = tangent.x;
    v.tangent[1] = tangent.y;
    v.tangent[2] = tangent.z;
    // Only the sign counts, so the vectors need not be unit length. Tangent (1, 0, 0) and normal
    // (0, 1, 0) cross to (0, 0, 1): a binormal along it stores -1, an opposite one 1, and a zero
    // product also 1.
    float side = SegmentTriangle::Dot(m.binormal, SegmentTriangle::Cross(m.tangent, m.normal));
    v.tangent[3] = side > 0.0f ? -1.0f : 1.0f;
    return v;
}

// Reads the positions (and texture coordinates) of a format-8 buffer; false when it cannot be read.
bool ReadVertices(RenderBuffer* buffer, std::vector<Vector3>& positions, std::vector<Vector2>& uvs)
{
    const auto* vertices = static_cast<const MeshVertex*>(buffer->Map(0, 0, RenderBuffer::MAP_READ));
    if (!vertices)
        return false;
    // Appends without clearing, so reading two buffers in turn joins them.
    for (uint32_t i = 0; i < buffer->GetCount(); ++i) {
        positions.push_back(vertices[i].position);
        uvs.push_back({vertices[i].u, vertices[i].v});
    }
    buffer->Unmap();
    return true;
}

bool ReadIndices(RenderBuffer* buffer, uint16_t offset, std::vector<uint16_t>& indices)
{
    const auto* source = static_cast<const uint16_t*>(buffer->Map(0, 0, RenderBuffer::MAP_READ));
    if (!source)
        return false;
    for (uint32_t i = 0; i < buffer->GetCount(); ++i)
        indices.push_back(uint16_t(source[i] + offset));
    buffer->Unmap();
    return true;
}

} // namespace

// Accepts null. The mesh must come from new, as the one from MergeMeshes does.
void GeneratedMesh::Release(GeneratedMesh* mesh)
{
    if (!mesh)
        return;
    mesh->DestroyBuffers();
    delete mesh;
}

void GeneratedMesh::DestroyBuffers()
{
    if (vertexBuffer)
        vertexBuffer->Destroy();
    if (indexBuffer)
        indexBuffer->Destroy();
    vertexBuffer = nullptr;
    indexBuffer = nullptr;
}

MeshGenerator::~MeshGenerator()
{
    g_generator.Clear(this);
}

void MeshGenerator::Start()
{
    // Published here and not on construction, so Instance finds this generator only once Start has
    // run.
    g_generator.Set(this);
}

MeshGenerator* MeshGenerator::Instance()
{
    return g_generator.Get();
}

bool MeshGenerator::CreateMesh(GeneratedMesh& mesh, const std::vector<Vector3>& positions,
                               const std::vector<uint16_t>& indices, const std::vector<Vector2>* uvs,
                               bool fixWrapping, const char* shape)
{
    // The old buffers go first, so a failed call leaves the mesh without any.
    mesh.DestroyBuffers();
    Renderer* renderer = Renderer::Instance();
    if (!renderer || positions.empty()) {
        TESSALY_LOG_ERROR("MeshGenerator: no renderer or no vertices for the %s", shape);
        return false;
    }
    std::vector<MeshVertex> vertices(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        vertices[i].position = positions[i];
        // Given texture coordinates must be as many as the positions. Without them the mesh is
        // mapped from above: position (3, 1, -2) gets u 3 and v -2.
        vertices[i].u = uvs ? (*uvs)[i].x : positions[i].x;
        vertices[i].v = uvs ? (*uvs)[i].y : positions[i].z;
    }
    std::vector<MeshVertex> outVertices;
    std::vector<uint32_t> outIndices;
    GenerateTangentFrames(vertices, indices, outVertices, outIndices, fixWrapping);
    // Checked after mending, because splitting vertices can push a mesh over the limit that was
    // under it before.
    if (outVertices.size() > kMaxVertices) {
        TESSALY_LOG_ERROR("MeshGenerator: the %s has %zu vertices after mending, more than 16-bit indices reach",
                          shape, outVertices.size());
        return false;
    }
    std::vector<uint16_t> shortIndices(outIndices.begin(), outIndices.end());
    mesh.vertexFormat = kFullFormat;
    // Both buffers ask for a kept copy; MergeMeshes maps such buffers for reading.
    mesh.vertexBuffer = renderer->CreateVertexBuffer(uint32_t(outVertices.size()), kFullFormat,
                                                     RenderBuffer::CF_KEEP_COPY, outVertices.data());
    mesh.indexBuffer =
        renderer->CreateIndexBuffer(uint32_t(shortIndices.size()), RenderBuffer::CF_KEEP_COPY, shortIndices.data());
    return true;
}

// Passes on only positions and texture coordinates; normals in the input are ignored, and the
// mender's are written out. Works without a renderer, which lets Heightmap pick its own index
// size.
void MeshGenerator::GenerateTangentFrames(const std::vector<MeshVertex>& vertices, const std::vector<uint16_t>& indices,
                                          std::vector<MeshVertex>& outVertices, std::vector<uint32_t>& outIndices,
                                          bool fixWrapping)
{
    std::vector<MeshMender::Vertex> mended(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        mended[i] = {};
        mended[i].position = vertices[i].position;
        mended[i].s = vertices[i].u;
        mended[i].t = vertices[i].v;
    }
    outIndices.assign(indices.begin(), indices.end());
    std::vector<uint32_t> mapping;
    MeshMender mender;
    // Changes the vertices and indices in place, so the output is sized from the mended list, not
    // from the input.
    mender.Mend(mended, outIndices, mapping, fixWrapping);
    outVertices.clear();
    outVertices.reserve(mended.size());
    for (const MeshMender::Vertex& m : mended)
        outVertices.push_back(ToMeshVertex(m));
}

// Leaves both sources as they are and returns a new mesh that the caller must release, or null
// when a buffer is absent or unreadable or the vertices are too many.
GeneratedMesh* MeshGenerator::MergeMeshes(const GeneratedMesh& a, const GeneratedMesh& b)
{
    if (!a.vertexBuffer || !a.indexBuffer || !b.vertexBuffer || !b.indexBuffer)
        return nullptr;
    // Also keeps the offset and the shifted indices within 16 bits.
    if (a.vertexBuffer->GetCount() + b.vertexBuffer->GetCount() > kMaxVertices) {
        TESSALY_LOG_ERROR("MeshGenerator: the two meshes together have more vertices than 16-bit indices reach");
        return nullptr;
    }
    std::vector<Vector3> positions;
    std::vector<Vector2> uvs;
    std::vector<uint16_t> indices;
    uint16_t offset = uint16_t(a.vertexBuffer->GetCount());
    if (!ReadVertices(a.vertexBuffer, positions, uvs) || !ReadVertices(b.vertexBuffer, positions, uvs) ||
        !ReadIndices(a.indexBuffer, 0, indices) || !ReadIndices(b.indexBuffer, offset, indices))
        return nullptr;
    auto* merged = new GeneratedMesh;
    // Keeps just the option bits both meshes have: 3 and 6 give 2.
    merged->options = a.options & b.options;
    // The tangents were not read back, so they are computed anew over the joined mesh.
    CreateMesh(*merged, positions, indices, &uvs, false, "merged mesh");
    return merged;
}

} // namespace Tessaly
