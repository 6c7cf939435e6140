/*
 * Checks generated meshes in two stages. The MeshShapes tests call the Build functions, which
 * return plain position, texture coordinate and index arrays, so they run without a renderer. The
 * MeshGeneration tests boot a renderer fixture first, because the Create functions and
 * MeshGenerator put their results into vertex and index buffers. Those buffers are read back
 * through mapping and compared with the counts, facing and offsets that the shape's parameters
 * imply.
 */
#include "engine/model/MeshGenerator.h"
#include "engine/model/MeshShapes.h"
#include "engine/model/SegmentTriangle.h"
#include "engine/render/RenderBuffer.h"

#include "RendererFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Tessaly;
using SegmentTriangle::Dot;

constexpr uint32_t kFull = GeneratedMesh::OPTION_FULL;
constexpr uint32_t kInverted = GeneratedMesh::OPTION_INVERTED;

TEST(MeshShapes, VertexAndIndexCountsBeforeMendingFollowTheClampedParameters)
{
    struct Case {
        const char* name;
        std::function<MeshShapes::Geometry()> build;
        size_t vertices;
        size_t indices;
    };
    // A cylinder of n segments has 4n + 2 vertices and 12n indices with n held to 3..64, so 2
    // counts as 3 and 100 as 64 (258 vertices). A sphere has 24 * 4^level vertices with the level
    // held to 1..5: level 0 gives 96 like level 1, and level 9 gives 24576 like level 5. A
    // hemisphere has half of that.
    const Case cases[] = {
        {"box", [] { return MeshShapes::BuildBox(1, 2, 3, kFull); }, 24, 36},
        {"plane", [] { return MeshShapes::BuildPlane(1, 2, kFull); }, 4, 6},
        {"pyramid", [] { return MeshShapes::BuildPyramid(1, 2, 3, kFull); }, 5, 18},
        {"cylinder of 2 segments", [] { return MeshShapes::BuildCylinder(1, 1, 1, 2, kFull); }, 4 * 3 + 2, 12 * 3},
        {"cylinder of 3 segments", [] { return MeshShapes::BuildCylinder(1, 1, 1, 3, kFull); }, 4 * 3 + 2, 12 * 3},
        {"cylinder of 64 segments", [] { return MeshShapes::BuildCylinder(1, 1, 1, 64, kFull); }, 4 * 64 + 2, 12 * 64},
        {"cylinder of 100 segments", [] { return MeshShapes::BuildCylinder(1, 1, 1, 100, kFull); }, 4 * 64 + 2, 12 * 64},
        {"sphere of 0 levels", [] { return MeshShapes::BuildSphere(1, 0, kFull); }, 96, 96},
        {"sphere of 2 levels", [] { return MeshShapes::BuildSphere(1, 2, kFull); }, 384, 384},
        {"sphere of 5 levels", [] { return MeshShapes::BuildSphere(1, 5, kFull); }, 24576, 24576},
        {"sphere of 9 levels", [] { return MeshShapes::BuildSphere(1, 9, kFull); }, 24576, 24576},
        {"hemisphere of 0 levels", [] { return MeshShapes::BuildHemisphere(0, nullptr, 1, kFull); }, 48, 48},
        {"hemisphere of 2 levels", [] { return MeshShapes::BuildHemisphere(2, nullptr, 1, kFull); }, 192, 192},
    };
    for (const Case& c : cases) {
        MeshShapes::Geometry g = c.build();
        EXPECT_EQ(g.positions.size(), c.vertices) << c.name;
        EXPECT_EQ(g.uvs.size(), c.vertices) << c.name;
        EXPECT_EQ(g.indices.size(), c.indices) << c.name;
    }
}

TEST(MeshShapes, AHemisphereIsTheDomeAboveItsRim)
{
    MeshShapes::Geometry g = MeshShapes::BuildHemisphere(2, nullptr, 2, kFull);
    // Starting at the rim's height is enough, since the loop also requires that no vertex lies
    // below it.
    float top = 0.0f;
    for (const Vector3& p : g.positions) {
        EXPECT_GE(p.y, 0.0f);
        top = std::max(top, p.y);
    }
    EXPECT_FLOAT_EQ(top, 2.0f);
}

TEST(MeshShapes, EachBoxFaceCoversOneCellOfTheThreeByTwoAtlas)
{
    MeshShapes::Geometry g = MeshShapes::BuildBox(1, 1, 1, kFull);
    std::set<std::pair<int, int>> cells;
    for (int face = 0; face < 6; ++face) {
        // The minimum starts at 1 and the maximum at 0, the far ends of the texture range, so the
        // first corner replaces both.
        float uMin = 1, vMin = 1, uMax = 0, vMax = 0;
        for (int k = 0; k < 4; ++k) {
            const Vector2& uv = g.uvs[face * 4 + k];
            uMin = std::min(uMin, uv.x), uMax = std::max(uMax, uv.x);
            vMin = std::min(vMin, uv.y), vMax = std::max(vMax, uv.y);
        }
        EXPECT_NEAR(uMax - uMin, 1.0f / 3.0f, 1e-6f) << "face " << face;
        EXPECT_NEAR(vMax - vMin, 0.5f, 1e-6f) << "face " << face;
        // The lower corner scaled by 3 and 2 gives the cell's column and row; u = 0.6667, v = 0.5
        // becomes (2, 1). Rounding absorbs float error, and six distinct pairs mean that no two
        // faces share a cell.
        cells.insert({int(std::lround(uMin * 3)), int(std::lround(vMin * 2))});
    }
    EXPECT_EQ(cells.size(), 6u);
}

TEST(MeshShapes, InvertingReversesEachTrianglesCornerOrder)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> indices;
        std::vector<uint16_t> expected;
    };
    // Winding is what matters, not the starting corner: the second triangle (2, 3, 1) becomes (3,
    // 2, 1) in the plane and (2, 1, 3) in the box, which are the same cycle. In a cylinder of 3
    // segments, 12 is the first vertex after the 4 * 3 ring vertices.
    const Case cases[] = {
        {"plane", MeshShapes::BuildPlane(1, 1, kFull).indices, {0, 2, 1, 2, 3, 1}},
        {"inverted plane", MeshShapes::BuildPlane(1, 1, kFull | kInverted).indices, {0, 1, 2, 3, 2, 1}},
        {"first face of a box", MeshShapes::BuildBox(1, 1, 1, kFull).indices, {0, 2, 1, 2, 3, 1}},
        {"first face of an inverted box", MeshShapes::BuildBox(1, 1, 1, kFull | kInverted).indices, {0, 1, 2, 2, 1, 3}},
        {"first cap triangle of a cylinder", MeshShapes::BuildCylinder(1, 1, 1, 3, kFull).indices, {12, 1, 0}},
        {"first cap triangle inverted", MeshShapes::BuildCylinder(1, 1, 1, 3, kFull | kInverted).indices, {12, 0, 1}},
    };
    for (const Case& c : cases) {
        // Only the leading indices are compared, so a shape must have at least as many as its row
        // expects.
        std::vector<uint16_t> head(c.indices.begin(), c.indices.begin() + c.expected.size());
        EXPECT_EQ(head, c.expected) << c.name;
    }
}

TEST(MeshShapes, AConesPointedTopCapTakesTheCentreOfTheTexture)
{
    // A second radius of 0 makes the cone, whose first four vertices are the top ring. They all
    // fall on the tip at height 2, so their texture coordinates must fall on one point too.
    MeshShapes::Geometry g = MeshShapes::BuildCylinder(1, 0, 2, 4, kFull);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(g.uvs[k].x, 0.5f) << k;
        EXPECT_FLOAT_EQ(g.uvs[k].y, 0.5f) << k;
        EXPECT_FLOAT_EQ(g.positions[k].y, 2.0f) << k;
    }
}

class MeshGeneration : public TestSupport::RendererFixture {
protected:
    void SetUp() override { Boot(true); }

    // Copies the vertices out before unmapping, so the result stays valid after the mesh is
    // released. The cast requires a buffer laid out as MeshVertex.
    static std::vector<MeshVertex> Vertices(const GeneratedMesh& mesh)
    {
        const auto* data = static_cast<const MeshVertex*>(mesh.vertexBuffer->Map(0, 0, RenderBuffer::MAP_READ));
        EXPECT_NE(data, nullptr);
        std::vector<MeshVertex> out(data, data + mesh.vertexBuffer->GetCount());
        mesh.vertexBuffer->Unmap();
        return out;
    }
    static std::vector<uint16_t> Indices(const GeneratedMesh& mesh)
    {
        // Indices are read as 16-bit values, the only width these tests expect.
        const auto* data = static_cast<const uint16_t*>(mesh.indexBuffer->Map(0, 0, RenderBuffer::MAP_READ));
        EXPECT_NE(data, nullptr);
        std::vector<uint16_t> out(data, data + mesh.indexBuffer->GetCount());
        mesh.indexBuffer->Unmap();
        return out;
    }
};

// Every vertex the triangles of a closed shape around the origin use faces outwards (inwards when
// inverted), and every frame is unit length, square and has a handedness of one. (The wrap repair
// leaves the vertices it copied unused.)
TEST_F(MeshGeneration, ClosedShapesFaceAwayFromTheirCentreWithSoundFrames)
{
    struct Case {
        const char* name;
        GeneratedMesh* mesh;
        // 1 for normals that point outwards, -1 for inverted shapes, so that one comparison serves
        // both.
        float facing;
    };
    const Case cases[] = {
        {"box", MeshShapes::CreateBox(1, 2, 3, kFull), 1.0f},
        {"sphere", MeshShapes::CreateSphere(0.5f, 3, kFull), 1.0f},
        {"inverted box", MeshShapes::CreateBox(1, 1, 1, kFull | kInverted), -1.0f},
        {"inverted sphere", MeshShapes::CreateSphere(0.5f, 2, kFull | kInverted), -1.0f},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.mesh->vertexBuffer, nullptr) << c.name;
        EXPECT_EQ(c.mesh->vertexFormat, 8u) << c.name;
        EXPECT_EQ(c.mesh->vertexBuffer->GetVertexFormat(), 8u) << c.name;
        EXPECT_TRUE(c.mesh->vertexBuffer->GetFlags() & RenderBuffer::CF_KEEP_COPY) << c.name;
        std::vector<MeshVertex> vertices = Vertices(*c.mesh);
        for (uint16_t index : Indices(*c.mesh)) {
            const MeshVertex& v = vertices[index];
            // On a flat face this product is the signed distance from the origin to the face's
            // plane, positive when the normal points away from the centre.
            EXPECT_GT(Dot(v.normal, v.position) * c.facing, 0.0f) << c.name;
            EXPECT_NEAR(Dot(v.normal, v.normal), 1.0f, 1e-5f) << c.name;
            Vector3 tangent{v.tangent[0], v.tangent[1], v.tangent[2]};
            EXPECT_NEAR(Dot(tangent, v.normal), 0.0f, 1e-5f) << c.name;
            // The fourth component carries only the sign of the bitangent, so it is compared
            // exactly.
            EXPECT_EQ(std::abs(v.tangent[3]), 1.0f) << c.name;
        }
        GeneratedMesh::Release(c.mesh);
    }
}

TEST_F(MeshGeneration, MergingMovesTheSecondMeshsIndicesPastTheFirstsVertices)
{
    GeneratedMesh* box = MeshShapes::CreateBox(1, 1, 1, kFull | kInverted);
    GeneratedMesh* plane = MeshShapes::CreatePlane(4, 4, kFull);
    // The inputs differ in options, and the result must carry kFull without the box's inverted
    // flag. Both inputs stay usable, as their buffers are read again below.
    GeneratedMesh* merged = MeshGenerator::MergeMeshes(*box, *plane);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->options, kFull);
    std::vector<uint16_t> expected = Indices(*box);
    // The box's indices stay as they are, and the plane's are shifted by the box's vertex count:
    // after 24 box vertices, plane index 2 becomes 26.
    for (uint16_t index : Indices(*plane))
        expected.push_back(uint16_t(index + box->vertexBuffer->GetCount()));
    EXPECT_EQ(Indices(*merged), expected);
    EXPECT_EQ(merged->vertexBuffer->GetCount(), box->vertexBuffer->GetCount() + plane->vertexBuffer->GetCount());
    for (GeneratedMesh* mesh : {box, plane, merged})
        GeneratedMesh::Release(mesh);
}

TEST_F(MeshGeneration, ACapsuleIsItsCylinderAndTwoDomes)
{
    GeneratedMesh* capsule = MeshShapes::CreateCapsule(0.5f, 2, 5, kFull);
    ASSERT_NE(capsule->indexBuffer, nullptr);
    // A cylinder of 5 segments has 12 * 5 / 3 = 20 triangles and each dome, as a hemisphere of 2
    // levels, 192 / 3 = 64, so 20 + 2 * 64 = 148.
    EXPECT_EQ(capsule->indexBuffer->GetCount(), 148u * 3);
    float low = 0, high = 0;
    for (const MeshVertex& v : Vertices(*capsule)) {
        low = std::min(low, v.position.y);
        high = std::max(high, v.position.y);
    }
    // The cylinder stands on y = 0 and reaches 2; each dome adds its radius of 0.5 beyond an end.
    EXPECT_FLOAT_EQ(low, -0.5f);
    EXPECT_FLOAT_EQ(high, 2.5f);
    GeneratedMesh::Release(capsule);
}

TEST_F(MeshGeneration, AMeshBeyondSixteenBitIndicesAfterMendingIsRefused)
{
    // 21,845 separate triangles whose texture coordinates wrap: each gains a copy when mended.
    std::vector<Vector3> positions;
    std::vector<Vector2> uvs;
    std::vector<uint16_t> indices;
    // The last index is 3 * 21844 + 2 = 65534, which still fits 16 bits. One copy per triangle
    // would raise the count from 65535 to 87380 vertices.
    for (int t = 0; t < 21845; ++t) {
        float x = float(t);
        positions.insert(positions.end(), {{x, 0, 0}, {x + 0.5f, 0, 0}, {x, 1, 0}});
        uvs.insert(uvs.end(), {{0.1f, 0}, {0.9f, 0}, {0.5f, 0.4f}});
        for (int k = 0; k < 3; ++k)
            indices.push_back(uint16_t(3 * t + k));
    }
    GeneratedMesh mesh;
    TestSupport::LogCapture log;
    // The fifth argument turns the repair on. A refusal must leave both buffers null, so the same
    // mesh object can be filled by the second call.
    EXPECT_FALSE(MeshGenerator::CreateMesh(mesh, positions, indices, &uvs, true, "striped sheet"));
    EXPECT_EQ(mesh.vertexBuffer, nullptr);
    EXPECT_EQ(mesh.indexBuffer, nullptr);
    EXPECT_TRUE(log.Has("striped sheet")) << "no ERROR line names the shape";
    // Without the repair the same triangles fit.
    EXPECT_TRUE(MeshGenerator::CreateMesh(mesh, positions, indices, &uvs, false, "striped sheet"));
    EXPECT_EQ(mesh.vertexBuffer->GetCount(), 65535u);
    // The mesh lives on the stack, so only its buffers are given up here, not the object as
    // Release is used for elsewhere.
    mesh.DestroyBuffers();
}

} // namespace
